// The mail-types page of the notification options on an application object in this process,
// opened from the menu bar and driven with real clicks and keys: the add button's refusals and
// the new type's fields, the type editor's rules, editing two types of one name, moving,
// deleting, and what reaches the application's list and "mailtypes.ini" on OK and on Cancel.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/options.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::ShownPage;
    using testutil::States;

    std::string Text(int id)
    {
        return testutil::S(OSYS::GetStringFromResource(id, gLangModule));
    }

    const char* const kTypes =
        "[#0]\r\nColor=255\r\nDoBody=0\r\nDoColor=1\r\nDoHeader=1\r\nDoImportance=0\r\nDoPopup=1\r\nDoSound=0\r\n"
        "DoSpam=0\r\nKeywords=news\r\nName=Newsletter\r\nSoundFile=\r\nSpamPoints=1\r\nTextColor=0\r\n\r\n"
        "[#1]\r\nColor=255\r\nDoBody=1\r\nDoColor=0\r\nDoHeader=1\r\nDoImportance=1\r\nDoPopup=1\r\nDoSound=0\r\n"
        "DoSpam=0\r\nKeywords=boss\r\nName=Boss\r\nSoundFile=\r\nSpamPoints=1\r\nTextColor=0\r\n\r\n"
        "[#2]\r\nColor=255\r\nDoBody=1\r\nDoColor=0\r\nDoHeader=1\r\nDoImportance=0\r\nDoPopup=1\r\nDoSound=0\r\n"
        "DoSpam=0\r\nKeywords=mum\r\nName=Family\r\nSoundFile=\r\nSpamPoints=1\r\nTextColor=0\r\n\r\n";

    std::vector<std::string> Entries(HWND page)
    {
        std::vector<std::string> out;
        HWND list = GetDlgItem(page, IDC_TYP_LIST);
        for (int i = 0; i < (int)SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
            char text[256] = "";
            SendMessageA(list, LB_GETTEXT, i, (LPARAM)text);
            out.push_back(text);
        }
        return out;
    }

    int Selected(HWND page)
    {
        return (int)SendDlgItemMessageA(page, IDC_TYP_LIST, LB_GETCURSEL, 0, 0);
    }

    // A real click on entry index of the type list.
    bool ClickEntry(HWND page, int index)
    {
        HWND list = GetDlgItem(page, IDC_TYP_LIST);
        RECT r;
        if (SendMessageA(list, LB_GETITEMRECT, index, (LPARAM)&r) == LB_ERR)
            return false;
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        probe::XClick(p.x, p.y, 1);
        return probe::WaitFor([&] { return Selected(page) == index; }, 3000);
    }

    // The application's types as "name:field=value,..." of the fields asked for.
    std::vector<std::string> Types(APP* app, std::initializer_list<const char*> fields)
    {
        std::vector<std::string> out;
        HASHLIST copy(app->MailTypes);
        for (int i = 0; i < copy.NumItems(); i++) {
            HASH& t = *copy.Get(i);
            std::string s = testutil::S(t.Value("Name"));
            for (const char* f : fields)
                s += std::string(" ") + f + "=" + (t.Exists(f) ? testutil::S(t.Value(f)) : "<none>");
            out.push_back(s);
        }
        return out;
    }

    struct TYPES : ::testing::Test, testutil::DIALOGRUN
    {
        // The main-window lock first (as every test with a main window takes it), then the
        // real-input lock, held while the window is on show.
        testutil::APPFOLDERS Folders{"vltypes", true};   // real clicks on the menu bar and the pages
        probe::INPUTLOCK Input;
        testutil::BOXRECORDER Boxes{IDYES};
        APP* App = NULL;
        void TearDown() override { Folders.Stop(); }
        void SetUp() override
        {
            testutil::WriteBytes(Folders.DataFile("vorlithane.ini"), "InboxVisible=0\r\nConnectionType=0\r\n");
            testutil::WriteBytes(Folders.DataFile("mailtypes.ini"), kTypes);
            App = Folders.Start(0);
            ASSERT_EQ(App->MailTypes.NumItems(), 3);
        }
        // The notification options open, their mail-types page shown: the sheet and the page.
        bool OpenPage(HWND& sheet, HWND& page)
        {
            sheet = Open(App->Hwnd(), 0, IDM_OPTIONS2, "Notification options");
            if (!sheet || !testutil::XClickTab(sheet, IDC_OPTIONTABS, 2))
                return false;
            page = ShownPage(sheet);
            return page != NULL;
        }
        HWND Editor() { return probe::FindOwn("Mail type", "#32770"); }
        void Press(HWND page, int id)
        {
            testutil::XClickControl(page, id);
        }
    };
}

TEST_F(TYPES, AddRefusesEmptyAndTakenNamesAndGivesTheNewTypeItsFields)
{
    std::vector<std::string> add, editor, enabled, entries;
    std::string layout;
    std::vector<HASH*> held;
    for (int i = 0; i < App->MailTypes.NumItems(); i++)
        held.push_back(App->MailTypes.Get(i));
    Drive([&] {
        HWND sheet, page;
        if (!OpenPage(sheet, page))
            return Seen.push_back("no mail-types page");
        add.push_back(States(page, {IDC_TYP_ADD, IDC_TYP_EDIT, IDC_TYP_DELETE, IDC_TYP_UP, IDC_TYP_DOWN,
                                    IDC_TYP_SELECTED}));
        // An empty name (the button is disabled; its command comes all the same).
        probe::Click(page, IDC_TYP_ADD);
        probe::WaitFor([&] { return Boxes.Boxes.size() == 1; }, 3000);
        // The first four letters of "Newsletter" in other case: taken.
        testutil::XReplaceText(page, "Notification options", IDC_TYP_NAME, "nEWS");
        add.push_back(States(page, {IDC_TYP_ADD}));
        Press(page, IDC_TYP_ADD);
        probe::WaitFor([&] { return Boxes.Boxes.size() == 2; }, 3000);
        // One letter more than an existing name: a new type, and its editor opens.
        testutil::XReplaceText(page, "Notification options", IDC_TYP_NAME, "Newsletters");
        Press(page, IDC_TYP_ADD);
        HWND ed = Editor();
        if (!ed)
            return Seen.push_back("no type editor");
        for (int id : {IDC_TED_HEADER, IDC_TED_BODY, IDC_TED_POPUP, IDC_TED_IMPORTANCE, IDC_TED_COLOUR, IDC_TED_SPAM,
                       IDC_TED_SOUND})
            editor.push_back(std::to_string(id) + "=" + std::to_string(probe::Checked(ed, id)));
        enabled.push_back(States(ed, {IDC_TED_COLOUR, IDC_TED_BACKCOLOUR, IDC_TED_TEXTCOLOUR, IDC_TED_SPAMPOINTS,
                                      IDC_TED_SOUNDFILE, IDC_TED_SOUNDBROWSE, IDC_TED_PLAY}));
        testutil::XClickControl(ed, IDC_TED_SOUND);
        testutil::XClickControl(ed, IDC_TED_SPAM);
        probe::WaitFor([&] { return probe::Checked(ed, IDC_TED_SPAM) == 1; }, 3000);
        enabled.push_back(States(ed, {IDC_TED_COLOUR, IDC_TED_BACKCOLOUR, IDC_TED_TEXTCOLOUR, IDC_TED_SPAMPOINTS,
                                      IDC_TED_SOUNDFILE, IDC_TED_SOUNDBROWSE, IDC_TED_PLAY}));
        layout = testutil::LayoutFaults(ed);
        testutil::Shot("Mail type", "typeeditor");
        // Escape: the editor is cancelled, the type stays as it was made.
        probe::XKeys("Mail type", "Escape");
        probe::WaitGone(ed, 10000);
        entries = Entries(page);
        entries.push_back("name=[" + probe::ItemText(page, IDC_TYP_NAME) + "]");
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(add, (std::vector<std::string>{"101- 103- 102- 105- 106- 104- ", "101+ "}));
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[0].Text, Text(IDS_TYPEEMPTY));
    EXPECT_EQ(Boxes.Boxes[1].Text, Text(IDS_TYPETAKEN));
    EXPECT_EQ(Boxes.Boxes[1].Caption, Text(IDS_CAPTION));
    EXPECT_EQ(editor, (std::vector<std::string>{"241=1", "242=1", "245=1", "246=0", "243=0", "247=0", "244=0"}));
    EXPECT_EQ(enabled, (std::vector<std::string>{"243+ 103- 105- 207- 204- 104- 114- ",
                                                 "243+ 103- 105- 207+ 204+ 104+ 114+ "}));
    EXPECT_EQ(layout, "");
    EXPECT_EQ(entries, (std::vector<std::string>{"Newsletter", "Boss", "Family", "Newsletters", "name=[]"}));
    // The page copied only the type it added: the others are the list's own records still.
    ASSERT_EQ(App->MailTypes.NumItems(), 4);
    ASSERT_EQ(held.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(App->MailTypes.Get(i), held[i]) << i;

    Folders.Stop();
    std::string file = testutil::ReadBytes(Folders.DataFile("mailtypes.ini"));
    size_t at = file.find("[#3]");
    ASSERT_NE(at, std::string::npos) << file;
    EXPECT_EQ(file.substr(at), "[#3]\r\nColor=49407\r\nDoBody=1\r\nDoColor=0\r\nDoHeader=1\r\nDoImportance=0\r\n"
                               "DoPopup=1\r\nDoSound=0\r\nKeywords=\r\nName=Newsletters\r\nSoundFile=\r\n"
                               "TextColor=0\r\n\r\n")
        << "exactly the fields of a new type, no \"DoSpam\" or \"SpamPoints\"";
}

TEST_F(TYPES, TypesOfOneNameAreEditedByPlaceAndMoveAndDeleteKeepStep)
{
    std::vector<std::string> steps;
    Drive([&] {
        HWND sheet, page;
        if (!OpenPage(sheet, page))
            return Seen.push_back("no mail-types page");
        auto note = [&](const char* what) {
            std::string s = what;
            for (const std::string& e : Entries(page))
                s += " " + e;
            steps.push_back(s + " sel=" + std::to_string(Selected(page)));
        };
        // "Boss" renamed "Family": two types of one name.
        ClickEntry(page, 1);
        Press(page, IDC_TYP_EDIT);
        HWND ed = Editor();
        if (!ed)
            return Seen.push_back("no type editor");
        testutil::XReplaceText(ed, "Mail type", IDC_TED_NAME, "Family");
        testutil::XClickControl(ed, IDC_TED_SPAM);
        testutil::XReplaceText(ed, "Mail type", IDC_TED_SPAMPOINTS, "250");
        testutil::XClickControl(ed, IDOK);
        probe::WaitGone(ed, 10000);
        note("renamed");
        // The second "Family" (the first one of the file) gets other key words by a double click.
        HWND list = GetDlgItem(page, IDC_TYP_LIST);
        RECT r;
        SendMessageA(list, LB_GETITEMRECT, 2, (LPARAM)&r);
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        probe::RunUnix(probe::XPointerTo(p.x, p.y) + " && xdotool click --repeat 2 --delay 80 1");
        ed = Editor();
        if (!ed)
            return Seen.push_back("no type editor on a double click");
        testutil::XReplaceText(ed, "Mail type", IDC_TED_KEYWORDS, "dad");
        testutil::XClickControl(ed, IDOK);
        probe::WaitGone(ed, 10000);
        // Up on the first and down on the last do nothing; up on the last moves it.
        ClickEntry(page, 0);
        Press(page, IDC_TYP_UP);
        note("up first");
        ClickEntry(page, 2);
        Press(page, IDC_TYP_DOWN);
        note("down last");
        Press(page, IDC_TYP_UP);
        probe::WaitFor([&] { return Selected(page) == 1; }, 3000);
        note("up last");
        ClickEntry(page, 0);
        Press(page, IDC_TYP_DELETE);
        probe::WaitFor([&] { return Entries(page).size() == 2; }, 3000);
        note("deleted");
        testutil::XClickControl(sheet, IDOK);
        probe::WaitGone(sheet, 10000);
    });
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "renamed Newsletter Family Family sel=-1",
                         "up first Newsletter Family Family sel=0",
                         "down last Newsletter Family Family sel=2",
                         "up last Newsletter Family Family sel=1",
                         "deleted Family Family sel=-1",
                     }));
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Delete 1 mail type?");
    // Each edit reached its own record: the file's "Family" has "dad", the former "Boss" the
    // spam points.
    EXPECT_EQ(Types(App, {"Keywords", "DoSpam", "SpamPoints", "DoImportance"}),
              (std::vector<std::string>{"Family Keywords=dad DoSpam=0 SpamPoints=1 DoImportance=0",
                                        "Family Keywords=boss DoSpam=1 SpamPoints=250 DoImportance=1"}));
}

TEST_F(TYPES, CancelLeavesTheListAndConfirmingAnEmptyPageEmptiesIt)
{
    for (int pass = 0; pass < 2; pass++) {
        Drive([&] {
            HWND sheet, page;
            if (!OpenPage(sheet, page))
                return Seen.push_back("no mail-types page");
            for (int n = 3; n > 0; n--) {
                SendDlgItemMessageA(page, IDC_TYP_LIST, LB_SETCURSEL, 0, 0);
                probe::Click(page, IDC_TYP_DELETE);
                probe::WaitFor([&] { return (int)Entries(page).size() == n - 1; }, 3000);
            }
            // Without a selection the buttons do nothing.
            probe::Click(page, IDC_TYP_EDIT);
            probe::Click(page, IDC_TYP_UP);
            if (pass == 0)
                probe::XKeys("Notification options", "Escape");
            else
                testutil::XClickControl(sheet, IDOK);
            probe::WaitGone(sheet, 10000);
        });
        EXPECT_EQ(probe::FindOwn("Mail type", "#32770", 0), (HWND)NULL) << "no type editor left open";
        if (pass == 0)
            EXPECT_EQ(App->MailTypes.NumItems(), 3) << "Escape: the application's list as it was";
        else
            EXPECT_EQ(App->MailTypes.NumItems(), 0);
    }
    EXPECT_EQ(Seen, std::vector<std::string>{});
    EXPECT_EQ(testutil::ReadBytes(Folders.DataFile("mailtypes.ini")), kTypes) << "the dialog writes no file";
    Folders.Stop();
    EXPECT_EQ(testutil::ReadBytes(Folders.DataFile("mailtypes.ini")).find("[#0]"), std::string::npos);
}
