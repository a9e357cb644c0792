// The main window's commands and menu state, and the pop-up it shows for a notification
// request, on an application object in this process driven through its window messages; the
// deletion log in the real program.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/notifyrequest.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/semitooltip.h"
#include "lib/ui/winhelp.h"
#include "lib/ui/wincomcontrols.h"
#include "tests/support/apptest.h"
#include "tests/support/expectassert.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"
#include "tests/probe/probe.h"

namespace
{
    using testutil::Pump;
    using testutil::PumpUntil;

    UINT ItemState(APP* app, int id)
    {
        return GetMenuState(GetMenu(app->Hwnd()), id, MF_BYCOMMAND);
    }

    NOTIFYREQUEST* Request(const char* text, int duration)
    {
        NOTIFYREQUEST* r = new NOTIFYREQUEST;
        r->Text = text;
        r->TextColour = RGB(0, 0, 0);
        r->BackColour = RGB(255, 192, 0);
        r->Duration = duration;
        r->AccountHandle = 0;
        return r;
    }

    HWND PopupWindow()
    {
        HWND h = FindWindowA("HarvoSemiTooltip", NULL);
        return h && IsWindowVisible(h) ? h : NULL;
    }

    struct APPCOMMANDS : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vlcmd", true};   // its pop-up is read from the screen
        testutil::BOXRECORDER Boxes;
        APP* App = NULL;
        void SetUp() override { App = Folders.Start(1); }
        int Command(int id) { return (int)SendMessageA(App->Hwnd(), WM_COMMAND, id, 0); }
    };
}

TEST_F(APPCOMMANDS, SpamFilterToggleShowsInTheMenuState)
{
    ASSERT_STREQ(App->GetSetting("SpamFilterDisabled"), "0");
    EXPECT_FALSE(ItemState(App, IDM_SPAMFILTEROFF) & MF_CHECKED);
    EXPECT_FALSE(ItemState(App, IDM_SPAMOPTIONS2) & MF_GRAYED);
    for (int pass = 1; pass <= 2; pass++) {
        EXPECT_EQ(Command(IDM_SPAMFILTEROFF), 1);
        bool off = pass == 1;
        EXPECT_STREQ(App->GetSetting("SpamFilterDisabled"), off ? "1" : "0");
        EXPECT_EQ((ItemState(App, IDM_SPAMFILTEROFF) & MF_CHECKED) != 0, off) << pass;
        EXPECT_EQ((ItemState(App, IDM_SPAMOPTIONS2) & MF_GRAYED) != 0, off) << pass;
    }
}

TEST_F(APPCOMMANDS, MenuBarAndTrayMenuShareMenu2000)
{
    // The pane that the default "InboxVisible" opened goes first: 2112 then needs an account.
    App->ShowInbox(0);
    ASSERT_TRUE(PumpUntil([&] { return App->pInbox == NULL; }, 3000));
    // The tray items are gone from the bar; without a selected account the account commands
    // are disabled, cancel is enabled.
    for (int id : {IDM_TRAY_SHOW, IDM_TRAY_EXIT, IDM_TRAY_POLLALL, IDM_TRAY_SUSPEND})
        EXPECT_EQ(ItemState(App, id), (UINT)-1) << id;
    for (int id : {IDM_EDITACCOUNT, IDM_DELETEACCOUNT, IDM_SUSPENDACCOUNT, IDM_POLLSELECTED,
                   IDM_SHOWALLAGAIN, IDM_STOPSOUND, IDM_INBOX})
        EXPECT_TRUE(ItemState(App, id) & MF_GRAYED) << id;
    EXPECT_FALSE(ItemState(App, IDM_CANCEL) & MF_GRAYED);
    EXPECT_EQ(Command(IDM_CANCEL), 0);
    EXPECT_TRUE(ItemState(App, IDM_CANCEL) & MF_GRAYED) << "cancel is disabled while the flag is set";
    EXPECT_EQ(App->bCancel, 1);

    // Suspending checks the bar's item; the tray's check follows the same flag.
    EXPECT_EQ(Command(IDM_TRAY_SUSPEND), 1);
    EXPECT_EQ(App->bSuspended, 1);
    EXPECT_TRUE(ItemState(App, IDM_SUSPEND) & MF_CHECKED);
    EXPECT_EQ(Command(IDM_SUSPEND), 1);
    EXPECT_FALSE(ItemState(App, IDM_SUSPEND) & MF_CHECKED);
}

TEST_F(APPCOMMANDS, CommandsWithoutASelectionDoNothingAndUnknownIdsSayWhat)
{
    // Without an account selected (and no pop-up account) nothing opens and no assertion box
    // shows; an unknown id shows only its number.
    struct { int id, rc; } cases[] = {
        {IDM_INBOX, 0}, {IDM_POPUPINBOX, 0}, {IDM_EDITACCOUNT, 1}, {IDM_DELETEACCOUNT, 1},
        {IDM_POLLSELECTED, 1}, {IDM_SUSPENDACCOUNT, 1}, {IDM_ACCOUNTMAILPROGRAM, 1},
        {IDM_POPUPDELETE, 0}, {IDM_STOPSOUND, 1}, {IDM_INBOX_FIRST, 0}, {IDM_INBOX_LAST, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App->DoCommand(c.id), c.rc) << c.id;
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes[0].Text;
    EXPECT_EQ(App->DoCommand(9999), 0);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "WM_COMMAND 9999");
    EXPECT_EQ(Boxes.Boxes[0].Caption, std::string(App->GetText()));
}

// Help without its help file says so in a box of the program's own; no viewer is started,
// which would ask for the file while the main window waited on it.
TEST_F(APPCOMMANDS, HelpWithoutTheHelpFileSaysSo)
{
    // No id file beside the help file either: no assertion, the box below says what is missing.
    long asserts = AssertFailureCount(1);
    gHelp.SetHelpFile(testutil::S(OSYS::GetStringFromResource(IDS_HELPFILE, gLangModule)).c_str());
    EXPECT_EQ(AssertFailureCount(1), asserts);
    gHelp.SetOwnerWindow(App->Hwnd());
    EXPECT_EQ(Command(IDM_HELPCONTENTS), 1);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "The help file vorlithane.hlp is not installed, so there is no help to show.");
    EXPECT_EQ(FindWindowA("MS_WINHELP", NULL), (HWND)NULL);
}

TEST_F(APPCOMMANDS, PopupDeleteQueuesBehindWhatIsWaiting)
{
    HASH account;
    account["Type"] = "1";
    App->InitAccount(account);
    App->AccountList.Add(account);
    HASH* held = App->AccountList.ppItems[App->AccountList.ItemCount - 1];
    (*held)["@DeleteMessageId"] = "old1\n";
    (*held)["@X-DeleteMessageId"] = "new1\n";
    App->SetPopupMail(atoi((*held)["@Handle"]), NULL);
    EXPECT_EQ(App->DoCommand(IDM_POPUPDELETE), 0);
    EXPECT_STREQ((*held)["@DeleteMessageId"], "old1\nnew1\n");
    EXPECT_STREQ((*held)["@X-DeleteMessageId"], "");
    EXPECT_EQ(App->GetPopupMail(NULL), 0) << "the pop-up account is forgotten";
    // A second use has no pop-up account and changes nothing.
    EXPECT_EQ(App->DoCommand(IDM_POPUPDELETE), 0);
    EXPECT_STREQ((*held)["@DeleteMessageId"], "old1\nnew1\n");
}

TEST_F(APPCOMMANDS, PopupAppearsTimesOutAndIsReplaced)
{
    PostMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request("Mail\nfor you", 400), 0);
    ASSERT_TRUE(PumpUntil([] { return PopupWindow() != NULL; }, 3000));
    EXPECT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    EXPECT_TRUE(PumpUntil([&] { return App->pPopup == NULL; }, 3000)) << "timer 1 closes it";
    EXPECT_EQ(PopupWindow(), (HWND)NULL);

    // Durations 0 and -1 keep it; a newer request replaces it after two seconds.
    PostMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request("first\nstays", 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return App->pPopup != NULL; }, 3000));
    SEMITOOLTIP* first = App->pPopup;
    testutil::PumpMessages(800);
    EXPECT_EQ(App->pPopup, first);
    DWORD start = GetTickCount();
    SendMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request("second\nstays", -1), 0);
    EXPECT_GE(GetTickCount() - start, 1900u);
    ASSERT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    EXPECT_STREQ(App->pPopup->Text, "second\nstays");
    testutil::PumpMessages(800);
    EXPECT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
}

TEST_F(APPCOMMANDS, PopupButtonClickDoesItsCommand)
{
    STRING text;
    text.Format("New mail\n\x1b[sb;*=%d]Filter\x1b[s]  \x1b[sb;*=%d]Later\x1b[s]", IDM_SPAMFILTEROFF, IDM_POPUPLATER);
    NOTIFYREQUEST* r = Request(text, 0);
    SendMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)r, 0);
    ASSERT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    UpdateWindow(App->pPopup->Hwnd());
    ASSERT_EQ(App->pPopup->RegionCount, 2);
    RECT b = App->pPopup->Regions[0].Rect;
    SendMessageA(App->pPopup->Hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    ASSERT_TRUE(PumpUntil([&] { return App->pPopup == NULL; }, 3000)) << "a left click closes it";
    EXPECT_STREQ(App->GetSetting("SpamFilterDisabled"), "1");
    EXPECT_TRUE(ItemState(App, IDM_SPAMFILTEROFF) & MF_CHECKED);

    // A right click keeps the pop-up a moment, then timer 1 closes it.
    SendMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request("x\ny", 0), 0);
    ASSERT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    SendMessageA(App->pPopup->Hwnd(), WM_RBUTTONDOWN, 0, MAKELPARAM(2, 2));
    testutil::PumpMessages(300);
    EXPECT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    EXPECT_TRUE(PumpUntil([&] { return App->pPopup == NULL; }, 3000));
    EXPECT_STREQ(App->GetSetting("SpamFilterDisabled"), "1") << "the right click ran no command";
}

TEST_F(APPCOMMANDS, ShortPopupFontFallsBackToTheSystemFont)
{
    // A stored font of the wrong size is reported and not read past its end.
    App->SetSetting("PopupFont", "short");
    EXPECTASSERT expect;
    SendMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request("a\nb", 0), 0);
    ASSERT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    EXPECT_GT(App->pPopup->TextHeight, 0);
}

TEST_F(APPCOMMANDS, PopupOnScreenInItsColoursTakesARealClick)
{
    probe::INPUTLOCK input;
    // "PopupPosition" 0 is the top left corner.
    App->SetSetting("PopupPosition", "0");
    STRING text;
    text.Format("\x1b[b]New mail\n\x1b[F=255]red text\n\x1b[sb;*=%d]Filter off\x1b[s]", IDM_SPAMFILTEROFF);
    SendMessageA(App->Hwnd(), APP::WM__ALERTWIN, (WPARAM)Request(text, 0), 0);
    ASSERT_NE(App->pPopup, (SEMITOOLTIP*)NULL);
    HWND popup = App->pPopup->Hwnd();
    testutil::PumpMessages(300);
    ASSERT_EQ(App->pPopup->RegionCount, 1);
    RECT button = App->pPopup->Regions[0].Rect;
    POINT frame = {button.left, (button.top + button.bottom) / 2}, inside = {button.left + 3, button.top + 3},
          corner = {2, 2};
    for (POINT* p : {&frame, &inside, &corner})
        ClientToScreen(popup, p);

    testutil::TempDir shots("vlpopupshot");
    std::string png = shots.Path("screen.png");
    ASSERT_TRUE(probe::XShotScreen(png));
    EXPECT_EQ(probe::XPixel(png, corner.x, corner.y), "255,192,0") << "the background colour";
    EXPECT_EQ(probe::XPixel(png, frame.x, frame.y), "0,0,0") << "the button's frame";
    EXPECT_EQ(probe::XPixel(png, inside.x, inside.y), "255,192,0") << "inside the button";

    // A real click on the button does its command and closes the pop-up.
    POINT centre = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    ClientToScreen(popup, &centre);
    ASSERT_TRUE(probe::XClick(centre.x, centre.y, 1));
    EXPECT_TRUE(PumpUntil([&] { return App->pPopup == NULL; }, 5000));
    EXPECT_STREQ(App->GetSetting("SpamFilterDisabled"), "1");
}

TEST_F(APPCOMMANDS, AboutShowsVersionAndBuildAndTheWebButton)
{
    std::string text, web;
    HWND dialog = NULL;
    {
        probe::DRIVER drive([&] {
            dialog = probe::FindOwn("About", "#32770");
            if (!dialog)
                return;
            probe::WaitFor([&] { return !probe::ItemText(dialog, IDC_ABOUTTEXT).empty(); }, 5000);
            text = probe::ItemText(dialog, IDC_ABOUTTEXT);
            web = probe::ItemText(dialog, IDC_ABOUTWEB);
            probe::Click(dialog, IDOK);
        }, &dialog);
        EXPECT_EQ(Command(IDM_ABOUT), 1);
    }
    ASSERT_NE(dialog, (HWND)NULL);
    std::string product = (const char*)OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
    EXPECT_EQ(text, product + " V3.00d\r" + gBuildStamp);
    EXPECT_EQ(web, "https://www.vorlithane.example/");
    EXPECT_FALSE(IsWindow(dialog)) << "destroyed after its run";
}

TEST_F(APPCOMMANDS, TrayClicksByTheirModes)
{
    ASSERT_FALSE(IsWindowVisible(App->Hwnd())) << "started minimised, only in the tray";
    // A plain click only resets the counter ("DlgTaskbarClickReset" is on by default).
    App->SetSetting("ResetCounter", "0");
    SendMessageA(App->Hwnd(), APP::WM__TASKBAR, 0, WM_LBUTTONUP);
    EXPECT_STREQ(App->GetSetting("ResetCounter"), "1");
    EXPECT_FALSE(IsWindowVisible(App->Hwnd()));
    // Without the reset a click leaves the counter; a double click in mode 1 shows the window.
    App->SetSetting("DlgTaskbarClickReset", "0");
    App->SetSetting("ResetCounter", "0");
    App->SetSetting("DlgDblClickMode", "1");
    SendMessageA(App->Hwnd(), APP::WM__TASKBAR, 0, WM_LBUTTONDOWN);
    SendMessageA(App->Hwnd(), APP::WM__TASKBAR, 0, WM_LBUTTONDBLCLK);
    EXPECT_STREQ(App->GetSetting("ResetCounter"), "0");
    EXPECT_TRUE(IsWindowVisible(App->Hwnd()));
    EXPECT_FALSE(IsIconic(App->Hwnd()));
    // Minimising hides it again; a double-click mode outside the list does nothing.
    ShowWindow(App->Hwnd(), SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(App->Hwnd()));
    App->SetSetting("DlgDblClickMode", "9");
    SendMessageA(App->Hwnd(), APP::WM__TASKBAR, 0, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(IsWindowVisible(App->Hwnd()));
}

// The real program's File menu command "Deletion log": before any deletion a box says there
// is none yet (the shell alone showed nothing); once the log exists, Notepad shows it (this
// Wine prefix has no program set for ".txt": the shell fails and Notepad is started).
TEST(AppCommandsProgram, DeletionLogSaysWhenThereIsNoneAndOpensOneThatIs)
{
    testutil::LANGUAGELIB language;
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("deletionlog");
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini", "ConnectionType=0\r\nInboxVisible=0\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/NOVERS"));
    DWORD pid = run.pi.dwProcessId;
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.LogTail();
    std::string log = in.Data + "\\deletion_log.txt";

    PostMessageA(main, WM_COMMAND, IDM_DELETIONLOG, 0);
    HWND box = probe::FindTop("Vorlithane Desktop", "#32770", 20000, pid);
    ASSERT_NE(box, (HWND)NULL) << in.LogTail();
    std::string text = testutil::BoxText(box);
    std::string want = (const char*)OSYS::GetStringFromResource(IDS_DELETIONLOGMISSING, gLangModule);
    want.replace(want.find("$FILE"), 5, log);
    EXPECT_EQ(text, want);
    testutil::Shot("Vorlithane Desktop", "deletionlog-missing");
    probe::Click(box, IDOK);
    EXPECT_TRUE(probe::WaitGone(box, 10000));

    ASSERT_TRUE(testutil::WriteBytes(log, "Deleted: Cheap pills\r\n"));
    PostMessageA(main, WM_COMMAND, IDM_DELETIONLOG, 0);
    HWND notepad = probe::FindTop("deletion_log.txt - Notepad", NULL, 30000);
    EXPECT_NE(notepad, (HWND)NULL) << "Notepad shows the log";
    if (notepad) {
        PostMessageA(notepad, WM_CLOSE, 0, 0);
        probe::WaitGone(notepad, 10000);
    }
    EXPECT_EQ(run.Exit(), 0u);
}
