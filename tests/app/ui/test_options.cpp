// The program options and the notification options on an application object in this process,
// opened from its menu bar and driven with real clicks and keys (xdotool): the enable rules
// as a user meets them, what OK writes into vorlithane.ini and the Run key, the hint and the
// dial-up notice, and that Cancel, Escape and the close box leave the file as it was. Each
// page is photographed (VL_SHOTDIR) and checked for controls outside it, over one another or
// with their text cut.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/options.h"
#include "ids/ui.h"
#include "lib/comm/email.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/rasstandin.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::PumpUntil;
    // The path names no registry root. The tests hand it to RegQuery with the text of IDS_APPKEY
    // as the value's name.
    const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // Expected captions, hints and notices are read from the language module through this, so the
    // tests compare the program with its own resources and not with copied wording.
    std::string Text(int id)
    {
        return testutil::S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // The entries come back in list order, so comparing the result also checks the sorting.
    // CB_GETCOUNT sent to a missing control gives 0, hence an empty list.
    std::vector<std::string> ComboEntries(HWND page, int id)
    {
        std::vector<std::string> out;
        HWND c = GetDlgItem(page, id);
        int n = (int)SendMessageA(c, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            char text[256] = "";
            SendMessageA(c, CB_GETLBTEXT, i, (LPARAM)text);
            out.push_back(text);
        }
        return out;
    }

    // The notice window of ShowInfoWindow (its check box 1002), NULL when none is shown.
    BOOL CALLBACK FindNotice(HWND h, LPARAM out)
    {
        // Both controls are required: 1002 is the check box and 1001 holds the text that the
        // storing test reads.
        if (IsWindowVisible(h) && GetDlgItem(h, 1002) && GetDlgItem(h, 1001)) {
            *(HWND*)out = h;
            // FALSE ends the enumeration, so the first match is the one that stays in out.
            return FALSE;
        }
        return TRUE;
    }

    // This looks once and does not wait. A test that expects the notice has to poll it; one that
    // expects none can call it directly after the dialog has closed.
    HWND NoticeWindow()
    {
        HWND found = NULL;
        EnumWindows(FindNotice, (LPARAM)&found);
        return found;
    }

    // Each test changes settings, then lets Drive work the dialogs and note what went wrong in
    // Seen. The values gathered on the way are compared after Drive has returned, together with
    // the file, the settings and the registry.
    struct OPTIONS : ::testing::Test, testutil::DIALOGRUN
    {
        // The main-window lock first (as every test with a main window takes it), then the
        // real-input lock, held while the window is on show.
        testutil::APPFOLDERS Folders{"vlopt", true};   // real clicks on the menu bar and the pages
        // C++ builds members in the order of their declaration and destroys them in reverse.
        // Moving this above Folders would swap the order in which the two locks are taken.
        probe::INPUTLOCK Input;
        testutil::RASSTANDIN Ras;
        // NULL until SetUp has started the application. The fixture does not delete it; TearDown
        // ends it through Folders.
        APP* App = NULL;
        // The file is read anew on each call, so a text taken earlier does not show later changes.
        // Tests that check several keys take one copy after OK.
        std::string Ini() { return testutil::ReadBytes(Folders.DataFile("vorlithane.ini")); }

        // GoogleTest calls this even when an assertion in SetUp has failed, so Stop must also cope
        // with an application that was not started.
        void TearDown() override { Folders.Stop(); }
        void SetUp() override
        {
            ASSERT_TRUE(Ras.Bind()) << "the stand-in rasapi32.dll is not the one loaded";
            Ras.Reset();
            // Added in reverse alphabetical order, so that the sorted list of the dialog can be
            // told from the order of adding. "Home" is in the middle either way; it is the
            // comparison of the whole list that proves the sorting.
            for (const char* e : {"Work line", "Home", "Abroad"})
                Ras.AddEntry(e);
            // The hint before the program options is due; no inbox pane.
            testutil::WriteBytes(Folders.DataFile("vorlithane.ini"), "NoShowAgainEditAccounts=0\r\nInboxVisible=0\r\nConnectionType=0\r\n");
            // The entries and the settings file must be in place before this, because the start
            // already depends on what the file holds.
            App = Folders.Start(0);
            ASSERT_TRUE(App->SaveSettings());
        }
        // The base class is named because this function hides its Open; an unqualified call with
        // four arguments would not compile.
        HWND Open(int command, const char* caption) { return DIALOGRUN::Open(App->Hwnd(), 0, command, caption); }
    };
}

// The first pass meets the hint, ticks it and goes on to the options; the second must reach the
// options without it. Both passes cancel the options, so the setting checked at the end was stored
// by the hint's own OK.
TEST_F(OPTIONS, HintPrecedesTheProgramOptionsUntilItIsTicked)
{
    std::string caption = Text(IDS_CAPTION);
    std::string hintText;
    // Starts as true so that a second pass that ends early fails the test instead of passing it
    // unseen.
    bool again = true;
    for (int pass = 0; pass < 2; pass++) {
        Drive([&] {
            // The menu is clicked directly here, since Open is given the caption of the options
            // dialog and in the first pass the hint comes before it.
            if (!testutil::XMenuCommand(App->Hwnd(), 0, IDM_OPTIONS))
                return Seen.push_back("menu item not clicked");
            // Only the first pass waits for the hint. In the second none is expected, so a single
            // look costs no time.
            HWND hint = probe::FindOwn(caption.c_str(), "#32770", pass == 0 ? 10000 : 0);
            if (pass == 0) {
                if (!hint)
                    return Seen.push_back("no hint");
                hintText = probe::ItemText(hint, IDC_ITEM1);
                testutil::XClickControl(hint, IDC_ITEM3);
                // OK is clicked after the tick has shown. The result of the wait is not used: a
                // lost tick shows up later, as a hint in the second pass or as a setting that is
                // not "1".
                probe::WaitFor([&] { return probe::Checked(hint, IDC_ITEM3) == 1; }, 3000);
                testutil::XClickControl(hint, IDOK);
            }
            HWND sheet = probe::FindOwn("Options", "#32770");
            if (!sheet)
                return Seen.push_back("no options dialog");
            // The look at the hint in this pass came right after the menu click and may have been
            // too early. With the options on show a second look is conclusive, as the hint
            // precedes them.
            if (pass == 1)
                again = hint != NULL || probe::FindOwn(caption.c_str(), "#32770", 0) != NULL;
            testutil::XClickControl(sheet, IDCANCEL);
            probe::WaitGone(sheet, 10000);
        });
    }
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(hintText, Text(IDS_OPTIONSHINT));
    EXPECT_FALSE(again) << "ticked, the hint stays away";
    EXPECT_STREQ(App->GetSetting("NoShowAgainEditAccounts"), "1");
}

// The values go from real input into the pages, through OK, and are then looked for in the file,
// in the settings in memory, in the logs and in the Run key.
TEST_F(OPTIONS, ProgramOptionsFromTheMenuStoreWhatWasTypedAndTicked)
{
    App->SetSetting("NoShowAgainEditAccounts", "1");
    // The fixture's settings have no version, so the start was a first start, which turns
    // autostart on; here it is off, so the tick and OK must write the value anew.
    App->SetSetting("DlgAutoRun", "0");
    ASSERT_TRUE(OSYS::SetAutoStart(OSYS::GetStringFromResource(IDS_APPKEY, gLangModule), NULL));
    // The value must be gone beforehand, or the check at the end could find an old one and prove
    // nothing about OK.
    ASSERT_EQ(testutil::RegQuery(kRunKey, Text(IDS_APPKEY)), "");
    std::string notice;
    std::vector<std::string> entries;
    bool masked = false;
    Drive([&] {
        HWND sheet = Open(IDM_OPTIONS, "Options");
        if (!sheet)
            return;
        // A box that already has the wanted state is reported and not clicked, since a click would
        // switch it away from it. After a fault the driver goes on, so one run can report several.
        auto click = [&](HWND page, int id, int want) {
            std::string what = std::to_string(id);
            if (probe::Checked(page, id) == want)
                return Seen.push_back(what + " already so before the click");
            testutil::XClickControl(page, id);
            if (!probe::WaitFor([&] { return probe::Checked(page, id) == want; }, 3000)) {
                Seen.push_back("click on " + what + " not taken");
                testutil::Shot("Options", "notaken-" + what);
            }
        };
        HWND general = testutil::ShownPage(sheet);
        click(general, IDC_GEN_AUTORUN, 1);
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 2);
        // Every tab has its own page window, so the page is fetched again after each change of
        // tab; ids are looked up inside that page.
        HWND con = testutil::ShownPage(sheet);
        entries = ComboEntries(con, IDC_CON_ENTRY);
        // The order follows the enable rules: dial-up enables the dial box, that one enables the
        // timed and limit boxes, and the timed box enables the From and To fields. A box clicked
        // before its turn would still be disabled.
        click(con, IDC_CON_DIALUP, 1);
        click(con, IDC_CON_DIAL, 1);
        click(con, IDC_CON_DIALTIMED, 1);
        click(con, IDC_CON_DIALLIMIT, 1);
        // Index 1 counts from zero in the sorted list Abroad, Home, Work line, so EntryToMonitor
        // must become "Home".
        if (!testutil::XChooseComboItem(con, IDC_CON_ENTRY, 1))
            Seen.push_back("entry not chosen");
        // A bare hour is completed when stored: "7" is expected as "07:00".
        testutil::XReplaceText(con, "Options", IDC_CON_FROM, "7");
        // An emptied field falls back to a default: nothing typed here is expected as "20:00".
        testutil::XReplaceText(con, "Options", IDC_CON_TO, "");
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 3);
        HWND snd = testutil::ShownPage(sheet);
        // The same dependence as on the connection page: this choice enables the authentication
        // box, and that box enables the user and password fields.
        click(snd, IDC_SND_SMTP, 1);
        click(snd, IDC_SND_AUTH, 1);
        testutil::XReplaceText(snd, "Options", IDC_SND_USER, " mailer ");     // stored without the blanks
        testutil::XReplaceText(snd, "Options", IDC_SND_PASSWORD, "pw with blank");
        // Two things at once: the field has a mask character, and it still holds the full text
        // with its inner blanks. The mask changes what is shown, not what is stored.
        masked = SendDlgItemMessageA(snd, IDC_SND_PASSWORD, EM_GETPASSWORDCHAR, 0, 0) != 0 &&
                 probe::ItemText(snd, IDC_SND_PASSWORD) == "pw with blank";
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 10000);
        HWND info = NULL;
        // The notice comes after the options dialog has gone, so it is polled for up to five
        // seconds. If it does not come, the text stays empty and the comparison below fails.
        probe::WaitFor([&] { return (info = NoticeWindow()) != NULL; }, 5000);
        if (info) {
            notice = probe::ItemText(info, 1001);
            // Closed here so that it does not stay on screen, where the next test's search for a
            // notice would find it.
            probe::CloseBox(info);
        }
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(entries, (std::vector<std::string>{"Abroad", "Home", "Work line"})) << "sorted";
    EXPECT_TRUE(masked) << "the password field shows its text masked";
    EXPECT_EQ(notice, Text(IDS_DIALUPNOTICE1) + Text(IDS_DIALUPNOTICE2));

    std::string ini = Ini();
    // The two "0" rows are the choices not taken: one named entry instead of any connection, and
    // the SMTP choice instead of DNS.
    struct { const char* key; const char* want; } rows[] = {
        {"ConnectionType", "1"}, {"ConnectionDunAny", "0"}, {"ConnectionDunDial", "1"},
        {"ConnectionDunDialTimed", "1"}, {"ConnectionDunDialTimedFrom", "07:00"},
        {"ConnectionDunDialTimedTo", "20:00"}, {"ConnectionDunDialLimit", "1"}, {"EntryToMonitor", "Home"},
        {"DlgAutoRun", "1"}, {"SpamDoDnxMX", "0"}, {"SpamSmptpDoAuth", "1"}, {"SpamSmptpAuthUser", "mailer"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(testutil::IniValue(ini, r.key), r.want) << r.key;
    // The raw-bytes form: "name=" "={{" base64 "}}".
    EXPECT_EQ(testutil::IniValue(ini, "SpamSmptpAuthPass").substr(0, 3), "={{") << "kept protected";
    EXPECT_EQ(ini.find("pw with blank"), std::string::npos);
    // Only the file holds the protected form; the setting in memory gives back the plain text,
    // blanks included.
    EXPECT_STREQ(App->GetSetting("SpamSmptpAuthPass"), "pw with blank");
    std::string logs = testutil::ReadBytes(Folders.ProgFile("logit.log"), "") +
                       testutil::ReadBytes(Folders.DataFile("logit.log"), "");
    EXPECT_EQ(logs.find("pw with blank"), std::string::npos) << "never in a log";
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    // The application object runs in this process, so the program registered for autostart is the
    // test's own executable.
    EXPECT_EQ(testutil::RegQuery(kRunKey, Text(IDS_APPKEY)), std::string("\"") + self + "\"")
        << "the path in quotes, so blanks in it cannot start another program";
}

// The counterpart of the test before: autostart is on at first, and one click and OK must remove
// the registry value.
TEST_F(OPTIONS, AutostartOffRemovesTheValueAndTheHintStaysAway)
{
    STRING key = OSYS::GetStringFromResource(IDS_APPKEY, gLangModule);
    ASSERT_TRUE(OSYS::SetAutoStart(key, AUTOSTART_SELF));
    // The setting has to agree with the registry value, so that the box opens ticked and a single
    // click clears it.
    App->SetSetting("DlgAutoRun", "1");
    App->SetSetting("NoShowAgainEditAccounts", "1");
    bool hint = true;
    Drive([&] {
        HWND sheet = Open(IDM_OPTIONS, "Options");
        if (!sheet)
            return;
        // No wait is needed: the options are already on show, and the hint would have come before
        // them.
        hint = probe::FindOwn(Text(IDS_CAPTION).c_str(), "#32770", 0) != NULL;
        HWND general = testutil::ShownPage(sheet);
        testutil::XClickControl(general, IDC_GEN_AUTORUN);
        probe::WaitFor([&] { return probe::Checked(general, IDC_GEN_AUTORUN) == 0; }, 3000);
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_FALSE(hint);
    EXPECT_EQ(testutil::IniValue(Ini(), "DlgAutoRun"), "0");
    EXPECT_EQ(testutil::RegQuery(kRunKey, Text(IDS_APPKEY)), "") << "the value is gone";
    EXPECT_EQ(NoticeWindow(), (HWND)NULL) << "no dialling, no notice";
}

// Each click is followed by a snapshot of which controls are enabled, and the snapshots are
// compared as a table. The dialog is cancelled at the end.
TEST_F(OPTIONS, ConnectionAndSendingRulesFollowEachClick)
{
    App->SetSetting("NoShowAgainEditAccounts", "1");
    App->SetSetting("ConnectionType", "0");
    std::vector<std::string> connection, sending;
    Drive([&] {
        HWND sheet = Open(IDM_OPTIONS, "Options");
        if (!sheet)
            return;
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 2);
        HWND con = testutil::ShownPage(sheet);
        // A snapshot is one text with a cell for each id in the order given here, "+" for enabled
        // and "-" for disabled. Changing this order means changing the columns of the expected
        // table too.
        auto row = [&] {
            connection.push_back(testutil::States(con, {IDC_CON_DUNANY, IDC_CON_DUNENTRY, IDC_CON_ENTRY, IDC_CON_DIAL,
                                              IDC_CON_DIALTIMED, IDC_CON_FROM, IDC_CON_TO, IDC_CON_DIALLIMIT,
                                              IDC_CON_LIMITMINUTES, IDC_CON_HTTPPROXY}));
        };
        // The state before the first click is a row of its own, so seven toggles give eight rows.
        row();
        // The clicks build on one another. "Any connection" disables the entry list and choosing
        // one entry brings it back, before dialling, its time span and its limit are turned on.
        for (int id : {IDC_CON_DIALUP, IDC_CON_DUNANY, IDC_CON_DUNENTRY, IDC_CON_DIAL, IDC_CON_DIALTIMED,
                       IDC_CON_DIALLIMIT, IDC_CON_HTTPPROXYON}) {
            probe::Toggle(con, id);
            row();
        }
        testutil::XClickTab(sheet, IDC_OPTIONTABS, 3);
        HWND snd = testutil::ShownPage(sheet);
        auto srow = [&] {
            sending.push_back(testutil::States(snd, {IDC_SND_DNSMX, IDC_SND_SERVER, IDC_SND_OWNADDRESS, IDC_SND_AUTH,
                                           IDC_SND_USER, IDC_SND_PASSWORD, IDC_SND_DNSNOTE}));
        };
        srow();
        // The last click goes back to DNS: the fourth row equals the first, with user and password
        // disabled again although the authentication box was turned on in between.
        for (int id : {IDC_SND_SMTP, IDC_SND_AUTH, IDC_SND_DNSMX}) {
            probe::Toggle(snd, id);
            srow();
        }
        probe::Click(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    // Columns: 225 226 401 242 243 203 204 245 205 201.
    EXPECT_EQ(connection, (std::vector<std::string>{
                              "225- 226- 401- 242- 243- 203- 204- 245- 205- 201- ",   // always online
                              "225+ 226+ 401+ 242+ 243- 203- 204- 245- 205- 201- ",   // dial-up, one entry
                              "225+ 226+ 401- 242- 243- 203- 204- 245- 205- 201- ",   // any connection
                              "225+ 226+ 401+ 242+ 243- 203- 204- 245- 205- 201- ",   // one entry again
                              "225+ 226+ 401+ 242+ 243+ 203- 204- 245+ 205- 201- ",   // dialling on
                              "225+ 226+ 401+ 242+ 243+ 203+ 204+ 245+ 205- 201- ",   // timed
                              "225+ 226+ 401+ 242+ 243+ 203+ 204+ 245+ 205+ 201- ",   // limited
                              "225+ 226+ 401+ 242+ 243+ 203+ 204+ 245+ 205+ 201+ ",   // HTTP proxy on
                          }));
    // Whether the DNS choice is enabled depends on the system the test runs on, so that one cell
    // is worked out here and put in front of each expected row.
    bool dns = IsDnsApiAvailable() != 0;
    std::string d = dns ? "222+" : "222-";
    // Columns: 222 202 203 245 205 206 281; the default sends by DNS where it can.
    EXPECT_EQ(sending, (std::vector<std::string>{
                           d + " 202- 203- 245- 205- 206- 281+ ",
                           d + " 202+ 203+ 245+ 205- 206- 281- ",
                           d + " 202+ 203+ 245+ 205+ 206+ 281- ",
                           d + " 202- 203- 245- 205- 206- 281+ ",
                       }));
}

TEST_F(OPTIONS, EveryPageShownWholeAtTheDefaultFont)
{
    App->SetSetting("NoShowAgainEditAccounts", "1");
    // The page counts 6 and 4 also stand in the table of the last test, and the notification
    // titles are listed in another. A page added or removed changes them all.
    struct { int command; const char* caption; const char* prefix; int pages; } dialogs[] = {
        {IDM_OPTIONS, "Options", "options", 6},
        {IDM_OPTIONS2, "Notification options", "notification", 4},
    };
    for (const auto& d : dialogs) {
        Drive([&] {
            HWND sheet = Open(d.command, d.caption);
            if (!sheet)
                return;
            ShootPages(sheet, d.caption, d.prefix, d.pages);
            probe::Click(sheet, IDCANCEL);
            probe::WaitGone(sheet, 10000);
        });
    }
    EXPECT_EQ(Seen, std::vector<std::string>{});
}

// The Files page's "Data folder..." button opens the data-folder dialog of this application,
// owned by the options dialog.
TEST_F(OPTIONS, DataFolderButtonOpensTheDataFolderDialog)
{
    App->SetSetting("NoShowAgainEditAccounts", "1");
    // As a user starts the program: without "/WORKDIR", which disables the button for good.
    testutil::ClearAppArgs();
    // If the data-folder dialog does not come, owner stays NULL and differs from the sheet that
    // was seen.
    HWND owner = NULL, sheetSeen = NULL;
    Drive([&] {
        HWND sheet = Open(IDM_OPTIONS, "Options");
        if (!sheet)
            return;
        sheetSeen = sheet;
        if (!testutil::XClickTab(sheet, IDC_OPTIONTABS, 4))
            return Seen.push_back("no Files page");
        testutil::XClickControl(testutil::ShownPage(sheet), IDC_FIL_DATAFOLDER);
        HWND folder = probe::FindOwn("Data Folder", "#32770", 10000);
        if (!folder) {
            Seen.push_back("no data-folder dialog");
        } else {
            // The owner can be asked for only while the dialog exists, so it is read before the
            // dialog is closed.
            owner = GetWindow(folder, GW_OWNER);
            testutil::Shot("Data Folder", "datafolder");
            // The owned dialog is closed first and the options dialog after it.
            probe::Click(folder, IDCANCEL);
            probe::WaitGone(folder, 10000);
        }
        probe::Click(sheet, IDCANCEL);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(owner, sheetSeen);
}

// Each case changes a box, leaves the dialog in its own way and compares the whole file with the
// copy taken before.
TEST_F(OPTIONS, CancelEscapeAndTheCloseBoxLeaveTheFileAsItWas)
{
    App->SetSetting("NoShowAgainEditAccounts", "1");
    // Saved before the copy is taken, so that the setting changed above is already in the file and
    // cannot pass for a change made by the dialog.
    ASSERT_TRUE(App->SaveSettings());
    std::string before = Ini();
    std::string trayBefore = testutil::S(App->GetSetting("DlgTaskbarClickReset"));
    struct { const char* how; int command; const char* caption; } cases[] = {
        {"cancel", IDM_OPTIONS, "Options"},
        {"escape", IDM_OPTIONS, "Options"},
        {"close", IDM_OPTIONS2, "Notification options"},
    };
    for (const auto& c : cases) {
        Drive([&] {
            HWND sheet = Open(c.command, c.caption);
            if (!sheet)
                return;
            HWND page = testutil::ShownPage(sheet);
            // The box must be on the page that the dialog shows first, as no tab is clicked here.
            int box = c.command == IDM_OPTIONS ? IDC_GEN_CLICKRESET : IDC_NOT_POPUP;
            int was = probe::Checked(page, box);
            testutil::XClickControl(page, box);
            // The change must really have been taken; leaving an untouched dialog would keep the
            // file as it was in any case.
            if (!probe::WaitFor([&] { return probe::Checked(page, box) != was; }, 3000))
                Seen.push_back(std::string(c.how) + ": not ticked");
            // The text is made a std::string because == on two char pointers would compare
            // addresses. The "close" case falls to the last branch, where Alt+F4 asks the window
            // to close as its close box does.
            if (std::string(c.how) == "cancel")
                testutil::XClickControl(sheet, IDCANCEL);
            else if (std::string(c.how) == "escape")
                probe::XKeys(c.caption, "Escape");
            else
                probe::XKeys(c.caption, "alt+F4");
            if (!probe::WaitGone(sheet, 10000))
                Seen.push_back(std::string(c.how) + ": still open");
        });
        EXPECT_EQ(Ini(), before) << c.how;
        EXPECT_STREQ(App->GetSetting("DlgTaskbarClickReset"), trayBefore.c_str()) << c.how;
        EXPECT_STREQ(App->GetSetting("EmailDoPopup"), "0") << c.how;
    }
    EXPECT_EQ(Seen, std::vector<std::string>{});
}

// One visit covers three pages: the enable rules are recorded as snapshots on the way, and OK then
// stores what was typed on all of them.
TEST_F(OPTIONS, NotificationOptionsRulesAndWhatTheyStore)
{
    char self[MAX_PATH] = "";
    // The test's own executable serves as a mail program path that is certain to exist.
    GetModuleFileNameA(NULL, self, sizeof self);
    std::vector<std::string> program, sound, titles;
    bool hint = false, wantreturn = false;
    Drive([&] {
        HWND sheet = Open(IDM_OPTIONS2, "Notification options");
        if (!sheet)
            return;
        hint = probe::FindOwn(Text(IDS_CAPTION).c_str(), "#32770", 0) != NULL;
        titles = testutil::TabTitles(sheet, IDC_OPTIONTABS);
        HWND note = testutil::ShownPage(sheet);
        auto nrow = [&] {
            sound.push_back(testutil::States(note, {IDC_NOT_SOUNDFILE, IDC_NOT_SOUNDBROWSE, IDC_NOT_PLAY, IDC_NOT_SOUNDLOOP,
                                          IDC_NOT_LOOPSECONDS}));
        };
        // Three snapshots are taken: with sound off all five controls are disabled, with sound on
        // all but the seconds field are enabled, and looping enables that one too.
        nrow();
        testutil::XClickControl(note, IDC_NOT_SOUND);
        probe::WaitFor([&] { return probe::Checked(note, IDC_NOT_SOUND) == 1; }, 3000);
        nrow();
        probe::Toggle(note, IDC_NOT_SOUNDLOOP);
        nrow();
        testutil::XReplaceText(note, "Notification options", IDC_NOT_LOOPSECONDS, "45");

        testutil::XClickTab(sheet, IDC_OPTIONTABS, 1);
        HWND popup = testutil::ShownPage(sheet);
        // Without this style, Return in a multi-line field of a dialog presses the default button
        // instead of starting a new line.
        wantreturn = (GetWindowLongA(GetDlgItem(popup, IDC_POP_DETAILS), GWL_STYLE) & ES_WANTRETURN) != 0;
        testutil::XReplaceText(popup, "Notification options", IDC_POP_DETAILS, "$from");
        // Return is sent as a real key between the two words, so the stored text must be "$from",
        // a line break and "$subject".
        probe::XKeys("Notification options", "Return");
        testutil::XType("Notification options", "$subject");
        testutil::XReplaceText(popup, "Notification options", IDC_POP_DURATION, "25");

        testutil::XClickTab(sheet, IDC_OPTIONTABS, 3);
        HWND mp = testutil::ShownPage(sheet);
        auto prow = [&] {
            program.push_back(testutil::States(mp, {IDC_MPR_TITLE, IDC_MPR_START, IDC_MPR_CONFIRM, IDC_MPR_WINDOWCHECK}));
        };
        // Four snapshots follow: an empty path disables all four controls, a path to no file
        // enables the title alone, an existing file adds 243 and 246, and ticking 243 adds 245.
        probe::SetItemText(mp, IDC_MPR_PROGRAM, "");
        prow();
        probe::SetItemText(mp, IDC_MPR_PROGRAM, "\"C:\\no such\\mail.exe\" /new");
        prow();
        // A path to a file that exists, typed: the three boxes come on at once.
        testutil::XReplaceText(mp, "Notification options", IDC_MPR_PROGRAM, self);
        // The rule follows the typing with some delay, so the snapshot waits until the start box
        // is enabled.
        probe::WaitFor([&] { return probe::Enabled(mp, IDC_MPR_START); }, 3000);
        prow();
        testutil::XClickControl(mp, IDC_MPR_START);
        probe::WaitFor([&] { return probe::Checked(mp, IDC_MPR_START) == 1; }, 3000);
        prow();
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_FALSE(hint) << "the hint comes only before the program options";
    EXPECT_EQ(titles, (std::vector<std::string>{"Notification", "Pop-up", "Mail types", "Mail program"}));
    EXPECT_TRUE(wantreturn);
    // Columns: 204 104 114 248 208.
    EXPECT_EQ(sound, (std::vector<std::string>{"204- 104- 114- 248- 208- ", "204+ 104+ 114+ 248+ 208- ",
                                               "204+ 104+ 114+ 248+ 208+ "}));
    // Columns: 203 243 245 246; 245 needs 243 on as well.
    EXPECT_EQ(program, (std::vector<std::string>{"203- 243- 245- 246- ", "203+ 243- 245- 246- ",
                                                 "203+ 243+ 245- 246+ ", "203+ 243+ 245+ 246+ "}));
    std::string ini = Ini();
    EXPECT_EQ(testutil::IniValue(ini, "EmailDoSound"), "1");
    EXPECT_EQ(testutil::IniValue(ini, "EmailSoundLoopRep"), "45");
    EXPECT_EQ(testutil::IniValue(ini, "PopupDuration"), "25");
    EXPECT_STREQ(App->GetSetting("PopupMailDetails"), "$from\r\n$subject") << "Return starts a new line";
    EXPECT_STREQ(App->GetSetting("EmailCmdline"), self);
    EXPECT_EQ(testutil::IniValue(ini, "EmailDoProgram"), "1");
}

// The menu and the tray command must open the same six-page dialog, and the notification command
// the one with four pages.
TEST_F(OPTIONS, CommandsOpenTheirVariantUnderTheirMenuText)
{
    struct { int command; const char* caption; int pages; } cases[] = {
        {IDM_OPTIONS, "Options", 6},
        {IDM_TRAY_OPTIONS, "Options", 6},
        {IDM_OPTIONS2, "Notification options", 4},
    };
    App->SetSetting("NoShowAgainEditAccounts", "1");
    for (const auto& c : cases) {
        // No tab control has -1 pages, so a dialog that is not found fails the comparison below.
        int pages = -1;
        // The command arrives as the menu's would; the driver looks for the dialog meanwhile.
        PostMessageA(App->Hwnd(), WM_COMMAND, c.command, 0);
        // The command was posted, not sent: a send would not return before the dialog closed, and
        // the driver that closes it would not get to run.
        Drive([&] {
            HWND sheet = probe::FindOwn(c.caption, "#32770");
            if (!sheet)
                return;
            pages = (int)SendDlgItemMessageA(sheet, IDC_OPTIONTABS, TCM_GETITEMCOUNT, 0, 0);
            probe::Click(sheet, IDCANCEL);
            probe::WaitGone(sheet, 10000);
        });
        EXPECT_EQ(pages, c.pages) << c.command;
    }
}
