// setup's wizard frame with the copy page, run on this thread and driven from a second one
// as a user would: the buttons of each step, the step hook's events, Enter only while Next
// can be clicked, and a copy that the close box, Escape and Enter cannot end; a bad CRC
// answered No registers nothing.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "setup/install.h"
#include "setup/pagecopy.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lang/ids/setup.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"
#include "tests/setup/pagerun.h"

using testutil::ReadBytes;

namespace
{
    using setuptest::PageEvents;
    using setuptest::PageRecorder;

    int PlainPage(SETUPDIALOG* frame, DATADIALOG*) { return frame->RunPage(); }
    // A driver that failed ends the page with -99 (probe::DRIVER): the run then goes on to
    // its end instead of showing the page again.
    const SETUPPAGEFN kPlain = setuptest::Driven<PlainPage, 10781>, kCopy = setuptest::Driven<SETUP::PageCopy, 10781>;

    const SETUPSTEP kSteps[] = {
        { 1, IDS_SETUP_COPY_TITLE, IDS_SETUP_COPY_SUBTITLE, IDD_SETUP_COPY, 0, kPlain, 0 },
        { 4, IDS_SETUP_COPY_TITLE, IDS_SETUP_COPY_SUBTITLE, IDD_SETUP_COPY, 0, kCopy, 0 },
        { 7, IDS_SETUP_COPY_TITLE, IDS_SETUP_COPY_SUBTITLE, IDD_SETUP_COPY, 0, kPlain, 0 },
    };

    // The page tests' run (tests/setup/pagerun.h) with an archive of the fixtures as the
    // package's setup.fil.
    class SETUPRUN : public setuptest::PAGERUN
    {
    public:
        explicit SETUPRUN(const char* archive)
        {
            EXPECT_TRUE(Lib != NULL);
            std::string fx = testutil::WinePath(VL_UNZIP_FIXTURES) + "\\" + archive;
            EXPECT_TRUE(CopyFileA(fx.c_str(), Tmp.Path("setup.fil").c_str(), FALSE));
        }
    };

    struct FIND
    {
        const std::string* Caption;
        HWND Frame;
        HWND Found;
    };
    BOOL CALLBACK FindBoxProc(HWND h, LPARAM p)
    {
        FIND* f = (FIND*)p;
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (h != f->Frame && pid == GetCurrentProcessId() && IsWindowVisible(h) &&
            probe::ClassOf(h) == "#32770" && probe::Text(h) == *f->Caption) {
            f->Found = h;
            return FALSE;
        }
        return TRUE;
    }

    // A message box of this process with the caption, other than the frame itself.
    HWND FindBox(const std::string& caption, HWND frame)
    {
        FIND f = { &caption, frame, NULL };
        probe::WaitFor([&] {
            EnumWindows(FindBoxProc, (LPARAM)&f);
            return f.Found != NULL;
        });
        return f.Found;
    }
}

TEST(SetupPageCopy, InstallsThroughTheSteps)
{
    SETUPRUN run("plain.zip");
    SETUPDIALOG frame(run.Caption.c_str(), "Go on?", 0, -1);
    frame.StepHook = PageRecorder;
    HWND f = frame.hWnd;
    std::string screenshot = testutil::S(run.Before) + "\\setup-copy.png";
    int finished = -1;
    {
        probe::DRIVER drive([&] {
            // Welcome: no Back; Next is the default.
            ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(f) && probe::Visible(f, 10781); }));
            EXPECT_FALSE(probe::Visible(f, 10780));
            probe::Click(f, 10781);
            // Copy: done when Next comes back with text 2911.
            HWND page = NULL;
            ASSERT_TRUE(probe::WaitFor([&] {
                for (HWND c = GetWindow(f, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (probe::ClassOf(c) == "#32770" && GetDlgItem(c, 901) &&
                        _stricmp(probe::ClassOf(GetDlgItem(c, 901)).c_str(), "msctls_progress32") == 0)
                        page = c;
                return page != NULL;
            }));
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(f, 10781); }, 30000));
            probe::WaitFor([&] { return probe::ItemText(page, 201) == "All files have been copied. Click Next to go on."; });
            EXPECT_EQ(probe::ItemText(page, 201), "All files have been copied. Click Next to go on.");
            HWND bar = GetDlgItem(page, 901);
            EXPECT_STRCASEEQ(probe::ClassOf(bar).c_str(), "msctls_progress32");
            EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 100);
            EXPECT_FALSE(probe::Enabled(f, 10780));
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(f, IDCANCEL); }));
            probe::XShot(run.Caption.c_str(), screenshot);
            probe::Key(GetFocus() ? GetFocus() : GetDlgItem(f, 10781), VK_RETURN);
            // Last step: only Cancel, reading the finish text; Enter does not act as Next.
            ASSERT_TRUE(probe::WaitFor([&] { return !probe::Visible(f, 10781); }));
            EXPECT_FALSE(probe::Visible(f, 10780));
            EXPECT_EQ(probe::ItemText(f, IDCANCEL), "&Finish");
            probe::Key(GetDlgItem(f, IDCANCEL), VK_RETURN);
            probe::Command(f, IDOK);
            probe::Click(f, IDCANCEL);
        }, &f);
        finished = frame.RunSteps(kSteps, 7);
        ShowWindow(f, SW_HIDE);
    }
    EXPECT_EQ(finished, 1);
    std::string folder = run.Tmp.Path("Vt");
    std::vector<std::string> expected = {
        "N4 1 0", "N5 1 2a1d", "N4 4 0", "N6 0 0", "S7 " + folder, "N7 0 0", "N5 4 2a1d", "N4 7 0", "N5 7 0" };
    EXPECT_EQ(PageEvents(), expected);
    EXPECT_EQ(setuptest::Registered(run.Key, "UninstallPath"), folder);
    EXPECT_EQ(setuptest::Registered(run.Key, "UninstallFiles"), "readme.txt|big.txt|sub/|sub/data.bin|sub/deeper/stored.bin|"
                                                "empty.txt|Name With Blanks [1].txt");
    EXPECT_EQ(ReadBytes(folder + "\\readme.txt"), "stored member\n");
}

// The close box, Escape and Enter while the copy waits on the retry question do nothing; No
// ends the copy without registration, with Back and Cancel enabled and Next disabled.
TEST(SetupPageCopy, BadCrcAnsweredNoRegistersNothing)
{
    SETUPRUN run("badcrc.zip");
    SETUPDIALOG frame(run.Caption.c_str(), "Go on with the installation?", 0, -1);
    frame.StepHook = PageRecorder;
    HWND f = frame.hWnd;
    int finished = -1;
    {
        probe::DRIVER drive([&] {
            ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(f) && probe::Visible(f, 10781); }));
            probe::Click(f, 10781);
            HWND box = FindBox("Setup", f);
            ASSERT_TRUE(box != NULL);
            EXPECT_NE(probe::Text(GetDlgItem(box, 0xFFFF)).find("bad.txt"), std::string::npos);
            probe::CloseBox(f);
            probe::Command(f, IDCANCEL);
            probe::Command(f, IDOK);
            SendMessageA(f, WM_NULL, 0, 0);         // the frame has handled them
            EXPECT_TRUE(IsWindowVisible(f));
            probe::Click(box, IDNO);
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(f, IDCANCEL); }));
            EXPECT_TRUE(probe::Enabled(f, 10780));
            EXPECT_FALSE(probe::Enabled(f, 10781));
            probe::Click(f, IDCANCEL);
            HWND question = FindBox(run.Caption, f);
            ASSERT_TRUE(question != NULL);
            probe::Click(question, IDNO);
        }, &f);
        finished = frame.RunSteps(kSteps, 7);
        ShowWindow(f, SW_HIDE);
    }
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(PageEvents(), (std::vector<std::string>{ "N4 1 0", "N5 1 2a1d", "N4 4 0", "N6 0 0", "N5 4 0" }));
    EXPECT_EQ(setuptest::Registered(run.Key, "UninstallPath"), "<none>");
}
