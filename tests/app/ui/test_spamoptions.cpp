// The spam options on an application object in this process, opened from its menu bar and
// driven with real clicks and keys: what OK saves, the scheme strip of "SpamCopUrl", the rule
// reload under the spam-engine lock (the window keeps serving while a scoring run holds it)
// and the re-score flag; Cancel; the sender-check rules with and without the DNS library
// ("DnsMxOff." tests run with it switched off, the program options' direct sending too); the
// rule files opened in notepad; every page photographed and checked for its layout.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/options.h"
#include "lib/comm/email.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::IniValue;
    using testutil::ShownPage;
    using testutil::States;

    // Gives the expected wording of a message from the language module, so the test does not
    // repeat it.
    std::string Text(int id)
    {
        return testutil::S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // Each test gets an application object of its own on fresh folders. Drive runs the given
    // function as the user, and whatever goes wrong there is noted in Seen, which the tests expect
    // to be empty at the end.
    struct SPAMOPTIONS : ::testing::Test, testutil::DIALOGRUN
    {
        // The main-window lock first (as every test with a main window takes it), then the
        // real-input lock, held while the window is on show.
        testutil::APPFOLDERS Folders{"vlspopt", true};   // real clicks on the menu bar and the pages
        probe::INPUTLOCK Input;
        // Message boxes are recorded and answered No unless a test sets another answer.
        testutil::BOXRECORDER Boxes{IDNO};
        APP* App = NULL;
        // Reads the file anew at each call, so a copy taken earlier can be compared with the state
        // on disk now.
        std::string Ini() { return testutil::ReadBytes(Folders.DataFile("vorlithane.ini")); }
        void TearDown() override { Folders.Stop(); }
        void SetUp() override
        {
            // Written before Start, so that the application comes up with these settings.
            testutil::WriteBytes(Folders.DataFile("vorlithane.ini"), "InboxVisible=0\r\nNoShowAgainEditAccounts=1\r\nConnectionType=0\r\n");
            App = Folders.Start(0);
            // Saving once makes the file one that the application wrote itself. Later comparisons
            // then show what the dialog changed, not the difference from the three lines above.
            ASSERT_TRUE(App->SaveSettings());
        }
        // The qualifier is needed: this Open hides the inherited one, although their parameters
        // differ.
        HWND Open() { return DIALOGRUN::Open(App->Hwnd(), 0, IDM_SPAMOPTIONS2, "Spam options"); }
        // Posts the command that opens the dialog (no real input).
        void Posted(int command) { PostMessageA(App->Hwnd(), WM_COMMAND, command, 0); }
        // In the driver: the posted dialog, its tab shown; the page, or NULL and a note.
        HWND PostedPage(HWND& sheet, int tab)
        {
            sheet = probe::FindOwn("Spam options", "#32770");
            if (!sheet || !testutil::XClickTab(sheet, IDC_OPTIONTABS, tab)) {
                // The note makes the test fail; without it a dialog that did not open would just
                // skip the steps.
                Seen.push_back("no dialog");
                return NULL;
            }
            return ShownPage(sheet);
        }
    };

    // Adds nothing to the fixture. The separate suite name lets these tests be picked by filter
    // for a process that runs without the DNS library.
    struct DnsMxOff : SPAMOPTIONS
    {
    };

    // A scoring run's hold on the spam-engine lock, from a thread of its own, until Release.
    struct HOLD
    {
        APP* App;
        // Release is set by the test to end the hold; Held is set by the thread once it has the
        // lock.
        HANDLE Release, Held;
    };
    DWORD WINAPI HoldSpamLock(LPVOID p)
    {
        HOLD* h = (HOLD*)p;
        // Taken and given back on this one thread, which stands in for the scoring run.
        h->App->SpamEngine.TakeLock();
        SetEvent(h->Held);
        // The limit of a minute ends the hold even if the test does not get as far as setting
        // Release.
        WaitForSingleObject(h->Release, 60000);
        h->App->SpamEngine.ReleaseLock();
        return 0;
    }

    // The number of visible top-level windows of Wine's notepad.
    int Notepads()
    {
        int n = 0;
        // With no parent given, FindWindowExA goes on among the top-level windows after h. The
        // search covers the whole desktop, so editors left by something else would count too.
        for (HWND h = FindWindowA("Notepad", NULL); h; h = FindWindowExA(NULL, h, "Notepad", NULL))
            n += IsWindowVisible(h) ? 1 : 0;
        return n;
    }

    void CloseNotepads()
    {
        // Searches from the start in each pass, because a window that has just closed is no valid
        // place to continue from.
        for (HWND h = FindWindowA("Notepad", NULL); h; h = FindWindowA("Notepad", NULL)) {
            PostMessageA(h, WM_CLOSE, 0, 0);
            probe::WaitGone(h, 5000);
        }
    }
}

TEST_F(SPAMOPTIONS, FromTheMenuTypedValuesAreSavedAndTheRulesReloaded)
{
    // Cleared first, so that the 1 found at the end comes from OK.
    App->SpamEngine.Rescore = 0;
    int loads = App->SpamRules.Loads;
    std::string wordlog = Folders.ProgFile("spamwords.log");
    // Deleted so that finding the file afterwards proves that the rules were loaded again.
    DeleteFileA(wordlog.c_str());
    std::vector<std::string> titles, actions, recipients;
    Drive([&] {
        HWND sheet = Open();
        if (!sheet)
            return;
        titles = testutil::TabTitles(sheet, IDC_OPTIONTABS);
        HWND page = ShownPage(sheet);
        // Takes page by reference, so it reads whichever page the variable holds at the call. Both
        // calls come before the first change of tab.
        auto row = [&] {
            actions.push_back(States(page, {IDC_ACT_FORWARDPOINTS, IDC_ACT_FORWARDADDRESS, IDC_ACT_TRASHPOINTS}));
        };
        row();
        testutil::XClickControl(page, IDC_ACT_FORWARD);
        // Real input reaches the control some time after the click call returns, so the state is
        // awaited before it is recorded.
        probe::WaitFor([&] { return probe::Checked(page, IDC_ACT_FORWARD) == 1; }, 3000);
        row();
        testutil::XReplaceText(page, "Spam options", IDC_ACT_FORWARDADDRESS, "spam@report.example");
        testutil::XReplaceText(page, "Spam options", IDC_ACT_TRASHPOINTS, "300");
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 3);
        // Another tab shows another page window; the old handle would address controls of the page
        // just left.
        page = ShownPage(sheet);
        testutil::XReplaceText(page, "Spam options", IDC_RUL_COPURL, "HtTp://x.example/r");
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 4);
        page = ShownPage(sheet);
        recipients.push_back(States(page, {IDC_RCP_DISTR, IDC_RCP_DISTRLABEL, IDC_RCP_DISTRNOTE}));
        testutil::XClickControl(page, IDC_RCP_HAVEDISTR);
        probe::WaitFor([&] { return probe::Checked(page, IDC_RCP_HAVEDISTR) == 0; }, 3000);
        recipients.push_back(States(page, {IDC_RCP_DISTR, IDC_RCP_DISTRLABEL, IDC_RCP_DISTRNOTE}));
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 20000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(titles, (std::vector<std::string>{"Actions", "Sender check", "Languages", "Rules", "Recipients",
                                                "Interests"}));
    // One string for each call of row, an id and its sign for each control in the order asked.
    // Ticking the forward box turns 207 and 217 from - to +, while 201, which belongs to the trash
    // action, is + both times.
    EXPECT_EQ(actions, (std::vector<std::string>{"207- 217- 201+ ", "207+ 217+ 201+ "}));
    EXPECT_EQ(recipients, (std::vector<std::string>{"403+ 281+ 282+ ", "403- 281- 282- "}));
    std::string ini = Ini();
    struct { const char* key; const char* want; } rows[] = {
        {"SpamCopUrl", "x.example/r"}, {"SpamDoForward", "1"}, {"SpamTrashPoints", "300"},
        {"SpamHaveDistrLists", "0"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IniValue(ini, r.key), r.want) << r.key;
    EXPECT_STREQ(App->GetSetting("SpamForwardAddress"), "spam@report.example");
    EXPECT_GT(App->SpamRules.Loads, loads) << "the rules were loaded again";
    EXPECT_NE(testutil::ReadBytes(wordlog), "<missing>") << "the load rewrites the word log";
    EXPECT_EQ(App->SpamEngine.Rescore, 1) << "every mail is scored again at the next run";
}

TEST_F(SPAMOPTIONS, OnlyAPlainHttpSchemeIsStripped)
{
    struct { const char* typed; const char* stored; } cases[] = {
        {"HtTp://x.example/r", "x.example/r"}, {"http://", ""}, {"https://y.example/", "https://y.example/"},
        {"x.example/report", "x.example/report"}, {"http:/x", "http:/x"}, {"ftp://z.example", "ftp://z.example"},
    };
    for (const auto& c : cases) {
        // Posted before Drive: the command waits in the queue of the main window until its
        // messages are served.
        Posted(IDM_SPAMOPTIONS2);
        Drive([&] {
            // The order of the declarators matters: sheet must exist before the call that fills it
            // in by reference while page is being initialised.
            HWND sheet, page = PostedPage(sheet, 3);
            if (!page)
                return;
            // Set by message and not typed, which is enough here, as just the stored result
            // counts.
            probe::SetItemText(page, IDC_RUL_COPURL, c.typed);
            probe::Click(sheet, IDOK);
            probe::WaitGone(sheet, 20000);
        });
        EXPECT_STREQ(App->GetSetting("SpamCopUrl"), c.stored) << c.typed;
    }
    EXPECT_EQ(Seen, std::vector<std::string>{});
}

TEST_F(SPAMOPTIONS, CancelStoresSavesAndReloadsNothing)
{
    App->SpamEngine.Rescore = 0;
    int loads = App->SpamRules.Loads;
    std::string before = Ini();
    Drive([&] {
        HWND sheet = Open();
        if (!sheet)
            return;
        HWND page = ShownPage(sheet);
        // Both a box and a text are changed, so that Cancel has something to discard; the checks
        // below find the defaults "0" and "500" still in place.
        testutil::XClickControl(page, IDC_ACT_DELETE);
        testutil::XReplaceText(page, "Spam options", IDC_ACT_DELETEPOINTS, "77");
        testutil::XClickControl(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    // The whole file is compared, so a change to an unrelated setting would show as well.
    EXPECT_EQ(Ini(), before);
    EXPECT_STREQ(App->GetSetting("SpamDoDelete"), "0");
    EXPECT_STREQ(App->GetSetting("SpamDeletePoints"), "500");
    EXPECT_EQ(App->SpamRules.Loads, loads);
    EXPECT_EQ(App->SpamEngine.Rescore, 0);
}

TEST_F(SPAMOPTIONS, ReloadWaitsForAScoringRunWhileTheWindowKeepsServing)
{
    // Both events are manual-reset and start unset, so a signal stays up even if it comes before
    // the wait for it.
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, NULL);
    HOLD hold = {App, release, held};
    HANDLE scorer = CreateThread(NULL, 0, HoldSpamLock, &hold, 0, NULL);
    // The dialog is opened after the lock is known to be held; otherwise the reload could slip in
    // first and there would be nothing to wait for.
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    int loads = App->SpamRules.Loads;
    bool served = false, waited = false;
    Posted(IDM_SPAMOPTIONS2);
    Drive([&] {
        HWND sheet = probe::FindOwn("Spam options", "#32770");
        if (!sheet)
            return Seen.push_back("no dialog");
        probe::Click(sheet, IDOK);
        // The dialog goes away although the lock is still held: closing it does not depend on the
        // reload.
        probe::WaitGone(sheet, 10000);
        // The reload waits for the lock; the main window answers meanwhile.
        DWORD_PTR result = 0;
        // WM_NULL asks for nothing, so an answer within three seconds shows just that the window's
        // thread is handling messages.
        served = SendMessageTimeoutA(App->Hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &result) != 0;
        // Read before the release below; after it, the counter may go up at any moment.
        waited = App->SpamRules.Loads == loads;
        SetEvent(release);
    });
    // The thread uses hold, which lives on this function's stack, so it is awaited before the
    // handles are closed and the function returns.
    WaitForSingleObject(scorer, 10000);
    CloseHandle(scorer);
    CloseHandle(held);
    CloseHandle(release);
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_TRUE(served) << "the window kept serving messages while the reload waited";
    EXPECT_TRUE(waited) << "no reload while the scoring run held the lock";
    EXPECT_GT(App->SpamRules.Loads, loads) << "the reload came once the run let go";
}

TEST_F(SPAMOPTIONS, SenderCheckFollowsItsTwoBoxes)
{
    // The rules tested here need the DNS library; the DnsMxOff suite covers the opposite case.
    ASSERT_NE(IsDnsApiAvailable(), 0);
    std::vector<std::string> rows;
    bool notice = true;
    Posted(IDM_SPAMOPTIONS2);
    Drive([&] {
        HWND sheet, page = PostedPage(sheet, 1);
        if (!page)
            return;
        notice = probe::Visible(page, IDC_SCK_NODNS);
        auto row = [&] {
            rows.push_back(States(page, {IDC_SCK_VERIFY, IDC_SCK_POINTS, IDC_SCK_POINTS2, IDC_SCK_EXCEPTIONS,
                                         IDC_SCK_LABEL1, IDC_SCK_LABEL3, IDC_SCK_LABEL5, IDC_SCK_LABEL6}));
        };
        probe::Toggle(page, IDC_SCK_DOMAIN);    // off (on by default)
        row();
        probe::Toggle(page, IDC_SCK_DOMAIN);
        row();
        probe::Toggle(page, IDC_SCK_VERIFY);    // on (off by default)
        row();
        probe::Click(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_FALSE(notice) << "control 281 is hidden while the DNS library is there";
    // Columns: 242 202 203 204 283 285 287 288.
    EXPECT_EQ(rows, (std::vector<std::string>{"242- 202- 203- 204- 283- 285- 287- 288- ",
                                              "242+ 202- 203- 204- 283+ 285+ 287+ 288+ ",
                                              "242+ 202+ 203+ 204+ 283+ 285+ 287+ 288+ "}));
}

TEST_F(SPAMOPTIONS, RuleFilesOpenInNotepadTheMasterFilesAfterAQuestion)
{
    // An editor already open would be counted as the result of the first click.
    CloseNotepads();
    for (const char* key : {"SpamFilename", "SpamUserFilename", "SpamVarsFile"})
        testutil::WriteBytes(testutil::S(App->GetSetting(key)), "# rules\r\n");
    std::vector<std::string> steps;
    Posted(IDM_SPAMOPTIONS2);
    Drive([&] {
        HWND sheet, page = PostedPage(sheet, 3);
        if (!page)
            return;
        // Clicks one button and records two facts: whether a question came, seen by the growing
        // list of boxes, and whether an editor appeared. The result reads like "101 asked
        // nothing".
        auto step = [&](int button, int answer) {
            size_t boxes = Boxes.Boxes.size();
            Boxes.Answer = answer;
            probe::Click(page, button);
            // The wait ends as soon as an editor is there. When none is expected the full time
            // passes, hence the shorter limit for No.
            bool opened = probe::WaitFor([] { return Notepads() > 0; }, answer == IDNO ? 3000 : 15000);
            steps.push_back(std::to_string(button) + (Boxes.Boxes.size() > boxes ? " asked" : " direct") +
                            (opened ? " opened" : " nothing"));
            CloseNotepads();
        };
        step(IDC_RUL_MASTEREDIT, IDNO);
        // The answer No is deliberate: if this button did ask, the editor would stay shut and the
        // step would read "106 asked nothing".
        step(IDC_RUL_USEREDIT, IDNO);
        step(IDC_RUL_VARSEDIT, IDYES);
        probe::Click(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(steps, (std::vector<std::string>{"101 asked nothing", "106 direct opened", "104 asked opened"}));
    for (const auto& b : Boxes.Boxes)
        EXPECT_EQ(b.Text, Text(IDS_EDITRULESQUESTION));
}

TEST_F(SPAMOPTIONS, EveryPageShownWholeAtTheDefaultFont)
{
    Drive([&] {
        HWND sheet = Open();
        if (!sheet)
            return;
        // The count must match the six tabs of the dialog.
        ShootPages(sheet, "Spam options", "spamoptions", 6);
        probe::Click(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
}

TEST_F(DnsMxOff, SenderCheckIsOffAndSaysWhy)
{
    ASSERT_EQ(IsDnsApiAvailable(), 0) << "dnsapi is not switched off";
    std::string states;
    // Starts as false, so that the check for the notice fails if the page was not reached.
    bool notice = false;
    Drive([&] {
        HWND sheet = Open();
        if (!sheet)
            return;
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 1);
        HWND page = ShownPage(sheet);
        notice = probe::Visible(page, IDC_SCK_NODNS);
        states = States(page, {IDC_SCK_DOMAIN, IDC_SCK_VERIFY, IDC_SCK_POINTS, IDC_SCK_POINTS2, IDC_SCK_EXCEPTIONS,
                               IDC_SCK_LABEL1, IDC_SCK_LABEL2, IDC_SCK_LABEL3, IDC_SCK_LABEL4, IDC_SCK_LABEL5,
                               IDC_SCK_LABEL6});
        // A click on a disabled box changes nothing.
        testutil::XClickControl(page, IDC_SCK_DOMAIN);
        testutil::Shot("Spam options", "spamoptions-nodns");
        // OK and not Cancel, so that the page is really stored: the box is disabled, yet the
        // setting must come through as "1".
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 20000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_TRUE(notice) << "control 281 says the DNS library is missing";
    EXPECT_EQ(states, "246- 242- 202- 203- 204- 283- 284- 285- 286- 287- 288- ");
    EXPECT_STREQ(App->GetSetting("SpamDoDomain"), "1") << "the stored value stays";
}

// The program options' Sending page needs the same process without the DNS library.
TEST_F(DnsMxOff, ProgramOptionsKeepDirectSendingOff)
{
    ASSERT_EQ(IsDnsApiAvailable(), 0) << "dnsapi is not switched off";
    // Switched on and saved first, so that the "0" seen later can come from nothing but the
    // dialog, while the file still has the old value.
    App->SetSetting("SpamDoDnxMX", "1");
    ASSERT_TRUE(App->SaveSettings());
    std::string before = Ini(), immediate;
    bool enabled = true, selected = true;
    Drive([&] {
        HWND sheet = DIALOGRUN::Open(App->Hwnd(), 0, IDM_OPTIONS, "Options");
        if (!sheet)
            return;
        // Read before anything is clicked: opening the dialog alone has already changed the
        // setting.
        immediate = testutil::S(App->GetSetting("SpamDoDnxMX"));
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 3);
        HWND page = ShownPage(sheet);
        // A click on the disabled box, to show that it cannot be ticked again by hand.
        testutil::XClickControl(page, IDC_SND_DNSMX);
        enabled = probe::Enabled(page, IDC_SND_DNSMX);
        selected = probe::Checked(page, IDC_SND_DNSMX) == 1;
        testutil::Shot("Options", "options-nodns-sending");
        testutil::XClickControl(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(immediate, "0") << "at once when the dialog opens";
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(selected);
    EXPECT_STREQ(App->GetSetting("SpamDoDnxMX"), "0") << "also after Cancel";
    // Memory and file differ from here on: the setting is "0" in the application, while the file
    // is still the one saved before the dialog.
    EXPECT_EQ(Ini(), before) << "Cancel writes no file";
}
