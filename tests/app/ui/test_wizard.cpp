// The wizard frame on the pages of test_wizard.rc: the walk through the steps with Next, Back,
// skipped steps, Cancel and its question, the close box, values stored whatever ended a page,
// and Enter, Escape and the close box while Next and Cancel are disabled (real keys).
#include <gtest/gtest.h>
#include <windows.h>
#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include "app/ui/wizard.h"
#include "lib/core/hash.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    // One callback call as the test sees it afterwards. The frame's button state and texts are
    // read before the page runs, Result is filled in once the page has ended; a skipped step keeps
    // its entry with Result -1.
    struct VISIT
    {
        int Step, Result;
        bool BackShown;
        std::string Next, Title;
    };

    // One wizard over the given pages (step n shows page template pages[n-1]); each callback
    // binds the page's edit 201 to Rec[step], runs the page and returns Answer's value.
    struct WIZRUN
    {
        // Must stay declared before W: members are initialised in declaration order, and W's
        // constructor takes Cap.c_str(). The key presses also find the frame by this text.
        std::string Cap;
        HASH Rec;
        // Entries are added when a page has ended or was skipped, so this is read after Run has
        // returned, not from the drive function.
        std::vector<VISIT> Visits;
        // Counts callback calls, not distinct steps: a step shown again or skipped counts once
        // more. Atomic, as is Page, because the drive function polls it while the wizard is
        // running.
        std::atomic<int> Shown{0};
        std::atomic<HWND> Page{NULL};
        std::function<int(int step, int result)> Answer = [](int, int result) { return result; };
        std::function<void(WIZARD*, DATADIALOG*)> Prepare;
        // Steps are numbered from 1, so the 0 here skips none.
        int Skip = 0;           // this step returns -1 without running its page
        WIZARD W;

        // The process id in the caption keeps the frames of test processes running side by side
        // apart. Each step gets the this pointer as its data, so the object has to stay where it
        // is until the run is over.
        WIZRUN(const char* what, std::vector<int> pages)
            : Cap(std::string("VlWizard ") + what + " " + std::to_string(GetCurrentProcessId())),
              W(700, Cap.c_str(), "Go on with the wizard?", -1, GetModuleHandleA(NULL))
        {
            for (size_t i = 0; i < pages.size(); i++)
                W.AddStep((int)i + 1, pages[i], GetModuleHandleA(NULL), Callback, this);
        }
        static int Callback(WIZARD* w, DATADIALOG* page, int step, void* data)
        {
            WIZRUN* r = (WIZRUN*)data;
            // The record key is the step number as text, so a step visited twice binds the same
            // value: the edit on a return to step 1 again works on Rec["1"].
            page->AddItem(new DATAEDIT(201, r->Rec[std::to_string(step).c_str()], 50));
            if (r->Prepare)
                r->Prepare(w, page);
            VISIT v{step, 0, IsWindowVisible(GetDlgItem(w->Hwnd(), IDC_WIZBACK)) != 0,
                    probe::ItemText(w->Hwnd(), IDC_WIZNEXT), probe::ItemText(w->Hwnd(), IDC_WIZTITLE)};
            // Page is set before Shown goes up, so a drive function that has seen the new count
            // also finds the handle of that page.
            r->Page = page->Hwnd();
            r->Shown++;
            // Tested after the count went up: with Skip = 2, step 3 is the third page for At, not
            // the second.
            if (r->Skip == step) {
                v.Result = -1;
                r->Visits.push_back(v);
                return -1;
            }
            v.Result = w->RunPage();
            r->Visits.push_back(v);
            return r->Answer(step, v.Result);
        }
        // Waits until the n-th page (counted over the run) is on show.
        bool At(int n) { return probe::WaitFor([&] { return Shown == n; }, 10000); }
        HWND Frame() { return W.Hwnd(); }
        template <class FN>
        int Run(FN drive)
        {
            // Declared before the driver, which holds its address, and so destroyed after it.
            HWND frame = Frame();
            probe::DRIVER d(drive, &frame);
            return W.Run();
        }
        std::vector<int> Steps() const
        {
            std::vector<int> s;
            for (const VISIT& v : Visits)
                s.push_back(v.Step);
            return s;
        }
        std::vector<int> Results() const
        {
            std::vector<int> s;
            for (const VISIT& v : Visits)
                s.push_back(v.Result);
            return s;
        }
    };

    const int kNext = IDC_WIZNEXT, kBack = IDC_WIZBACK;
}

TEST(Wizard, OneStepKeepsNextTextAndNextOrCancelFinish)
{
    probe::INPUTLOCK lock;      // the frame takes the focus
    for (int button : {kNext, IDCANCEL}) {
        // Answers No to a question. If Cancel asked here, the box would be recorded and the No
        // would end the run with 0 instead of 1.
        testutil::BOXRECORDER boxes(IDNO);
        WIZRUN r("one", {710});
        int rc = r.Run([&] {
            if (r.At(1))
                probe::Click(r.Frame(), button);
        });
        EXPECT_EQ(rc, 1) << button;
        ASSERT_EQ(r.Visits.size(), 1u);
        EXPECT_FALSE(r.Visits[0].BackShown);
        EXPECT_EQ(r.Visits[0].Next, "&Next >");
        EXPECT_EQ(r.Visits[0].Title, "First page") << "the page's header text in the frame";
        EXPECT_TRUE(boxes.Boxes.empty()) << "Cancel on the last step asks nothing";
    }
}

TEST(Wizard, CancelAsksOnAMiddleStepYesStaysNoEnds)
{
    probe::INPUTLOCK lock;
    {
        testutil::BOXRECORDER boxes(IDYES);
        WIZRUN r("yes", {710, 711});
        int rc = r.Run([&] {
            if (r.At(1))
                probe::Click(r.Frame(), IDCANCEL);
            // The second page is step 1 once more, since Yes to the question means going on. Step
            // 2 is therefore page 3, and being the last step its Cancel finishes with 1.
            if (r.At(2))
                probe::Click(r.Frame(), kNext);
            if (r.At(3))
                probe::Click(r.Frame(), IDCANCEL);
        });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(r.Steps(), (std::vector<int>{1, 1, 2}));
        ASSERT_EQ(boxes.Boxes.size(), 1u) << "asked on the first step only";
        EXPECT_EQ(boxes.Boxes[0].Text, "Go on with the wizard?");
        EXPECT_EQ(boxes.Boxes[0].Caption, r.Cap);
    }
    {
        testutil::BOXRECORDER boxes(IDNO);
        WIZRUN r("no", {710, 711});
        int rc = r.Run([&] {
            if (r.At(1))
                probe::Click(r.Frame(), IDCANCEL);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(boxes.Boxes.size(), 1u);
    }
}

TEST(Wizard, SkippedStepFollowsTheTravelAndBackFromTheLastRestoresNext)
{
    probe::INPUTLOCK lock;
    testutil::BOXRECORDER boxes(IDNO);
    // Page counts in this run: 1 is step 1, 2 the skipped step 2, 3 is step 3, 4 is step 2 skipped
    // again on the way back, 5 is step 1. The drive function waits for 1, 3 and 5 only.
    WIZRUN r("skip", {710, 711, 712});
    r.Skip = 2;
    int rc = r.Run([&] {
        if (r.At(1))
            probe::Click(r.Frame(), kNext);
        if (r.At(3))
            probe::Click(r.Frame(), kBack);
        if (r.At(5))
            probe::Click(r.Frame(), IDCANCEL);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.Steps(), (std::vector<int>{1, 2, 3, 2, 1}));
    ASSERT_EQ(r.Visits.size(), 5u);
    EXPECT_EQ(r.Visits[2].Next, "Done") << "the finish label on the last step";
    EXPECT_TRUE(r.Visits[2].BackShown);
    EXPECT_EQ(r.Visits[2].Title, "Third page");
    EXPECT_EQ(r.Visits[4].Next, "&Next >") << "back on the first step";
    EXPECT_FALSE(r.Visits[4].BackShown);
}

TEST(Wizard, ValuesAreStoredOnBackAndTheCloseBoxShowsTheStepAgain)
{
    probe::INPUTLOCK lock;
    testutil::BOXRECORDER boxes(IDNO);
    WIZRUN r("store", {710, 711});
    int rc = r.Run([&] {
        if (r.At(1)) {
            probe::SetItemText(r.Page, 201, "one");
            probe::Click(r.Frame(), kNext);
        }
        if (r.At(2)) {
            probe::SetItemText(r.Page, 201, "two");
            probe::Click(r.Page, 301);      // a button of the page itself ends nothing
            probe::Click(r.Frame(), kBack);
        }
        // Page 3 is step 1 again, reached by Back. Its "three" replaces the "one" stored by Next,
        // and page 4 leaves the edit alone, so "three" is what remains at the end.
        if (r.At(3)) {
            probe::SetItemText(r.Page, 201, "three");
            probe::CloseBox(r.Frame());
        }
        if (r.At(4))
            probe::Click(r.Frame(), IDCANCEL);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.Steps(), (std::vector<int>{1, 2, 1, 1}));
    // The close box gives 2, the value of IDCANCEL, and the step comes again; Cancel answered with
    // No gives 0 and ends the run.
    EXPECT_EQ(r.Results(), (std::vector<int>{kNext, kBack, 2, 0}));
    EXPECT_EQ(testutil::Field(r.Rec, "2"), "two") << "stored after Back";
    EXPECT_EQ(testutil::Field(r.Rec, "1"), "three") << "stored after the close box";
}

namespace
{
    // The page button 301 enables Next and Cancel again (on the UI thread).
    STRING EnableButtons(int, HWND page, STRING value)
    {
        // The page is a child of the frame, and the two buttons belong to the frame, not to the
        // page.
        HWND frame = GetParent(page);
        EnableWindow(GetDlgItem(frame, IDC_WIZNEXT), TRUE);
        EnableWindow(GetDlgItem(frame, IDCANCEL), TRUE);
        return value;
    }
}

TEST(Wizard, EnterEscapeAndCloseBoxDoNothingWhileNextAndCancelAreDisabled)
{
    probe::INPUTLOCK lock;
    testutil::BOXRECORDER boxes(IDNO);
    WIZRUN r("keys", {711});
    STRING work("");
    // Called from the callback before RunPage, so the page starts its run with both buttons
    // already disabled.
    r.Prepare = [&](WIZARD* w, DATADIALOG* page) {
        EnableWindow(GetDlgItem(w->Hwnd(), IDC_WIZNEXT), FALSE);
        EnableWindow(GetDlgItem(w->Hwnd(), IDCANCEL), FALSE);
        page->AddItem(new DATAPUSH(301, work, EnableButtons, 0));
    };
    testutil::TempDir shots("vlwiz");
    // VL_SHOTDIR keeps the screenshot for a look.
    const char* keep = getenv("VL_SHOTDIR");
    std::string png = keep ? std::string(keep) + "\\wizard.png" : shots.Path("wizard.png");
    // Stays empty if the screenshot fails, which then fails the colour check at the end.
    std::string white;
    int rc = r.Run([&] {
        if (!r.At(1))
            return;
        // With a single step, a Return that got through would finish the wizard before the x is
        // typed, and neither the stored "x" nor the single result would come out as expected.
        probe::XKeys(r.Cap.c_str(), "Return");
        probe::XKeys(r.Cap.c_str(), "Escape");
        probe::CloseBox(r.Frame());
        probe::XKeys(r.Cap.c_str(), "x");
        // The keys come in order: once the x is typed, Return and Escape have been handled.
        probe::WaitFor([&] { return probe::ItemText(r.Page, 201) == "x"; }, 5000);
        // Window rectangles are in screen coordinates and so fit a shot of the whole screen. The
        // right edge is exclusive: for a header ending at 500 the pixel read is at 496, inside it.
        RECT head;
        GetWindowRect(GetDlgItem(r.Frame(), IDC_WIZHEAD), &head);
        if (probe::XShotScreen(png))
            white = probe::XPixel(png, head.right - 4, head.top + 3);
        probe::Click(r.Page, 301);
        // The last Return must not be sent before Next is enabled: it would be ignored like the
        // first one, and nothing after it would end the run.
        probe::WaitFor([&] { return probe::Enabled(r.Frame(), IDC_WIZNEXT); }, 5000);
        probe::XKeys(r.Cap.c_str(), "Return");
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(r.Results(), (std::vector<int>{kNext})) << "only the Enter after Next came back";
    EXPECT_EQ(testutil::Field(r.Rec, "1"), "x");
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(white, "255,255,255") << "the white header";
}
