// The sender-list editor opened from the sidebar and used with real clicks and keys: rows of
// the file (dates it cannot show), the address-book box, add, edit and delete with the list
// file read back after each, a sender that another writer added meanwhile kept, the import
// by its address rule, sorting by a column title, and the spam-sender window without the box.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "app/spam/listfile.h"
#include "app/ui/userlist.h"
#include "ids/editors.h"
#include "ids/layout.h"
#include "ids/appcore.h"
#include "lib/core/hashlist.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/support/editortest.h"

using namespace testutil;

namespace
{
    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // The addresses and dates of a list file, "email/date" each.
    std::vector<std::string> Senders(const std::string& path)
    {
        HASHLIST list;
        list.Load(path.c_str());
        std::vector<std::string> out;
        for (int i = 0; i < list.NumItems(); i++)
            out.push_back(S(list.Get(i)->Value("Email")) + "/" + S(list.Get(i)->Value("Date")));
        return out;
    }

    std::string Shown(const char* date)
    {
        return S(USERLIST::ShownDate(STRING(date)));
    }

    struct USERLISTS : EDITORTEST
    {
        std::string Today = S(TodayText());
        // The address dialog: the text it opened with; then text typed in, Return pressed.
        std::string Answer(const char* text)
        {
            HWND d = probe::FindOwn("Address");
            if (!d)
                return "<no dialog>";
            std::string was = probe::ItemText(d, IDC_USERADDRESS);
            probe::SetItemText(d, IDC_USERADDRESS, text);
            probe::XKeys("Address", "Return");
            probe::WaitGone(d);
            return was;
        }
        // These rows selected and the Delete key pressed in the list; true once a box came.
        bool DeleteWithKey(const std::vector<int>& rows)
        {
            SelectRows(rows);
            SetFocus(List());
            std::string title = Title();
            if (!Drive([] {}, [&] { probe::XKeys(title.c_str(), "Delete"); }))
                return false;
            return PumpUntil([&] { return !Boxes.Boxes.empty(); }, 5000);
        }
        // The import through the toolbar, the file named in its file dialog.
        bool Import(const std::string& path)
        {
            return Drive([&] { ASSERT_TRUE(ClickTool(IDC_EDITORIMPORT)); }, [&] {
                HWND d = probe::FindOwn(Text(IDS_STATSAVETITLE).c_str());
                if (!d)
                    return;
                HWND name = GetDlgItem(d, 1148) ? GetDlgItem(d, 1148) : GetDlgItem(d, 1152);
                SendMessageA(name, WM_SETTEXT, 0, (LPARAM)path.c_str());
                probe::Click(d, IDOK);
                probe::WaitGone(d);
            });
        }
    };
}

TEST_F(USERLISTS, FriendsAddEditDeleteWithClicksAndKeys)
{
    WriteBytes(Folders.DataFile("friends.ini"),
               "[#0]\r\nDate=2026-12-01\r\nEmail=a@x.example.org\r\n\r\n"
               "[#1]\r\nDate=2026-13-01\r\nEmail=b@x.example.org\r\n\r\n"
               "[#2]\r\nEmail=c@x.example.org\r\n\r\n");
    Start("SpamDoWab=5\r\nLastUserListSortColumn=-1\r\nLastUserListSortOrder=0\r\n");
    LISTEDITOR* e = Choose(IDM_SIDEBAR_FRIENDS);
    ASSERT_TRUE(e);
    HWND w = e->Hwnd();
    EXPECT_EQ(probe::Text(w), "Friends");
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                          {"a@x.example.org", Shown("2026-12-01"), ""},
                          {"b@x.example.org", "<unknown>", ""},
                          {"c@x.example.org", "<unknown>", ""}}));
    // The box shows the setting and writes it: at once when set, and at every click.
    EXPECT_TRUE(probe::Visible(w, IDC_USERLISTWAB));
    EXPECT_EQ(probe::Checked(w, IDC_USERLISTWAB), 1);
    EXPECT_EQ(S(App->GetSetting("SpamDoWab")), "1");
    probe::Toggle(w, IDC_USERLISTWAB);
    EXPECT_EQ(S(App->GetSetting("SpamDoWab")), "0");
    probe::Toggle(w, IDC_USERLISTWAB);
    EXPECT_EQ(S(App->GetSetting("SpamDoWab")), "1");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDC_EDITOREDIT)));

    // Meanwhile another writer adds a sender to the file.
    {
        HASHLIST none, mine;
        HASH h;
        h["Date"] = "2026-12-02";
        h["Email"] = "other@x.example.org";
        mine.Add(h);
        ASSERT_EQ(SaveListMerged(App->SpamEngine, Folders.DataFile("friends.ini").c_str(), mine, none), 1);
    }

    // Add through the toolbar: only the new row is selected afterwards.
    SelectRows({0});
    std::string opened;
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(ClickTool(IDC_EDITORADD)); },
                      [&] { opened = Answer("new@friends.example.org"); }));
    EXPECT_EQ(opened, "");
    std::vector<std::string> file = Senders(Folders.DataFile("friends.ini"));
    EXPECT_EQ(file, (std::vector<std::string>{
                        "a@x.example.org/2026-12-01", "b@x.example.org/2026-13-01", "c@x.example.org/",
                        "new@friends.example.org/" + Today, "other@x.example.org/2026-12-02"}));
    auto rows = probe::ListRows(List(), 3);
    ASSERT_EQ(rows.size(), 5u);
    for (auto& r : rows)
        EXPECT_EQ(r.Selected, r.Texts[0] == "new@friends.example.org") << r.Texts[0];

    // A double click edits: the address changes, its date stays.
    int row = -1;
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].Texts[0] == "new@friends.example.org")
            row = (int)i;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(DoubleClickRow(row)); },
                      [&] { opened = Answer("renamed@friends.example.org"); }));
    EXPECT_EQ(opened, "new@friends.example.org");
    file = Senders(Folders.DataFile("friends.ini"));
    EXPECT_EQ(file[3], "renamed@friends.example.org/" + Today);

    // Three rows selected and the Delete key: one question, exactly those three go.
    ASSERT_TRUE(DeleteWithKey({0, 1, 2}));
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Delete the 3 selected addresses?");
    EXPECT_EQ(Boxes.Boxes[0].Caption, Text(10001));
    EXPECT_EQ(Senders(Folders.DataFile("friends.ini")),
              (std::vector<std::string>{"renamed@friends.example.org/" + Today,
                                        "other@x.example.org/2026-12-02"}));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"renamed@friends.example.org", "other@x.example.org"}));
    // The file's sections carry the row ids.
    EXPECT_NE(Data("friends.ini").find("#Handle=4"), std::string::npos);
}

TEST_F(USERLISTS, ImportSortAndTheSpamSenderWindow)
{
    // Stored widths: a column without its key gets 0.
    Start("LastUserListSortColumn=0\r\nLastUserListSortOrder=0\r\nUserList.Col0=200\r\n"
          "UserList.Col2=33\r\n");
    LISTEDITOR* e = Choose(IDM_SIDEBAR_SENDERS);
    ASSERT_TRUE(e);
    HWND w = e->Hwnd();
    int widths[3];
    for (int c = 0; c < 3; c++)
        widths[c] = (int)SendMessageA(List(), LVM_GETCOLUMNWIDTH, c, 0);
    EXPECT_EQ(widths[0], 200);
    EXPECT_EQ(widths[1], 0);
    EXPECT_EQ(widths[2], 33);
    EXPECT_EQ(probe::Text(w), "Spam senders");
    // No box: the list reaches the bottom.
    EXPECT_FALSE(probe::Visible(w, IDC_USERLISTWAB));
    RECT client, list;
    GetClientRect(w, &client);
    GetWindowRect(List(), &list);
    MapWindowPoints(NULL, w, (POINT*)&list, 2);
    EXPECT_EQ(list.bottom, client.bottom);

    TempDir in{"vlimport"};
    WriteBytes(in.Path("mail.txt"),
               "From ann.lee@mail.example.org, bob@example.com and bob@example.com. x@@a.b.c "
               "noat.example.org <two@a.b.c>\r\nlast@end.example.org");
    WriteBytes(in.Path("none.txt"), "nothing to take @ all.\r\n");
    auto import = [&](const std::string& path) { return Import(path); };
    ASSERT_TRUE(import(in.Path("mail.txt")));
    PumpUntil([&] { return Boxes.Boxes.size() == 1; }, 5000);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "4 addresses were imported.");
    std::string today = S(TodayText());
    EXPECT_EQ(Senders(Folders.DataFile("spamsenders.ini")),
              (std::vector<std::string>{"ann.lee@mail.example.org/" + today, "bob@example.com./" + today,
                                        "two@a.b.c/" + today, "last@end.example.org/" + today}));
    // Sorted by the address column.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"ann.lee@mail.example.org", "bob@example.com.",
                                                   "last@end.example.org", "two@a.b.c"}));
    // A click on the sort column reverses the order, a second one restores it.
    ASSERT_TRUE(ClickColumnTitle(0));
    EXPECT_EQ(S(App->GetSetting("LastUserListSortOrder")), "1");
    EXPECT_EQ(Column(0).front(), "two@a.b.c");
    ASSERT_TRUE(ClickColumnTitle(0));
    EXPECT_EQ(Column(0).front(), "ann.lee@mail.example.org");

    // A file without addresses: 0 taken, the list file as it was.
    std::string before = Data("spamsenders.ini");
    ASSERT_TRUE(import(in.Path("none.txt")));
    PumpUntil([&] { return Boxes.Boxes.size() == 2; }, 5000);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[1].Text, "0 addresses were imported.");
    EXPECT_EQ(Data("spamsenders.ini"), before);

    // A file that cannot be read (held by another program) is named in an error.
    HANDLE held = CreateFileA(in.Path("mail.txt").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(import(in.Path("mail.txt")));
    PumpUntil([&] { return Boxes.Boxes.size() == 3; }, 5000);
    CloseHandle(held);
    ASSERT_EQ(Boxes.Boxes.size(), 3u);
    EXPECT_EQ(Boxes.Boxes[2].Text, Text(IDS_USERIMPORTFAILED) + in.Path("mail.txt"));
    EXPECT_EQ(Data("spamsenders.ini"), before);

    // The widths are stored when the window goes, five keys whether or not a column exists.
    SendMessageA(List(), LVM_SETCOLUMNWIDTH, 1, 77);
    Choose(IDM_SIDEBAR_ACCOUNTS);
    EXPECT_EQ(App->pRightArea, (WINDOW*)NULL);
    std::string stored;
    for (int c = 0; c < 5; c++)
        stored += S(App->GetSetting(("UserList.Col" + std::to_string(c)).c_str())) + " ";
    EXPECT_EQ(stored, "200 77 33 0 0 ");
}

// An address is at most 254 bytes (RFC 5321): a longer token is no address, however long.
TEST_F(USERLISTS, ImportRefusesTokensLongerThanAnAddress)
{
    Start("LastUserListSortColumn=0\r\nLastUserListSortOrder=0\r\n");
    ASSERT_TRUE(Choose(IDM_SIDEBAR_SENDERS));
    auto address = [](size_t bytes) {
        std::string domain = "@mail.example.org";
        return std::string(bytes - domain.size(), 'a') + domain;
    };
    TempDir in{"vlimport"};
    WriteBytes(in.Path("long.txt"), "short@mail.example.org " + address(254) + " " + address(255) + "\r\n" +
                                        address(10 << 20) + "\r\n" + address(253));
    ASSERT_TRUE(Import(in.Path("long.txt")));
    PumpUntil([&] { return Boxes.Boxes.size() == 1; }, 10000);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "3 addresses were imported.");
    std::vector<size_t> lengths;
    for (const std::string& s : Senders(Folders.DataFile("spamsenders.ini")))
        lengths.push_back(s.find('/'));
    EXPECT_EQ(lengths, (std::vector<size_t>{22, 254, 253}));
}

// A list of a few thousand senders as the user sees it: every row with its address and date,
// in the order of the sort column (addresses without regard to case, dates by time), a second
// click reversing it; then an add and a delete of three rows on that list.
TEST_F(USERLISTS, AFewThousandSendersInOrderThroughTheWindow)
{
    const int n = 3000;
    struct SENDER
    {
        std::string Email, Date;
    };
    std::vector<SENDER> senders;
    std::string file;
    for (int i = 0; i < n; i++) {
        // Addresses and dates in two unrelated orders, the addresses in mixed case.
        int a = (i * 7919) % n, d = (i * 13) % n;
        char date[16];
        snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + d / 336, 1 + d % 336 / 28, 1 + d % 28);
        std::string email = (a % 3 ? "Sender" : "sender") + std::to_string(a) + "@Mail.example.org";
        senders.push_back({email, date});
        file += "[#" + std::to_string(i) + "]\r\nDate=" + date + "\r\nEmail=" + email + "\r\n\r\n";
    }
    WriteBytes(Folders.DataFile("friends.ini"), file);
    Start("LastUserListSortColumn=0\r\nLastUserListSortOrder=0\r\n");
    ASSERT_TRUE(Choose(IDM_SIDEBAR_FRIENDS));
    auto folded = [](std::string t) {
        for (char& c : t)
            c = (char)tolower((unsigned char)c);
        return t;
    };
    auto rowsBy = [&](std::function<bool(const SENDER&, const SENDER&)> before) {
        std::vector<SENDER> sorted = senders;
        std::sort(sorted.begin(), sorted.end(), before);
        std::vector<std::vector<std::string>> rows;
        for (const SENDER& s : sorted)
            rows.push_back({s.Email, Shown(s.Date.c_str()), ""});
        return rows;
    };
    auto byAddress = rowsBy([&](const SENDER& x, const SENDER& y) { return folded(x.Email) < folded(y.Email); });
    auto byDate = rowsBy([](const SENDER& x, const SENDER& y) { return x.Date < y.Date; });
    EXPECT_EQ(Rows(), byAddress);
    ASSERT_TRUE(ClickColumnTitle(1));
    PumpUntil([&] { return Rows() == byDate; }, 20000);
    EXPECT_EQ(Rows(), byDate);
    ASSERT_TRUE(ClickColumnTitle(1));
    std::reverse(byDate.begin(), byDate.end());
    PumpUntil([&] { return Rows() == byDate; }, 20000);
    EXPECT_EQ(Rows(), byDate);

    // The new sender (dated today) comes first in this order, the only row selected.
    SelectRows({5, 6});
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(ClickTool(IDC_EDITORADD)); },
                      [&] { Answer("new@friends.example.org"); }));
    auto rows = probe::ListRows(List(), 3);
    ASSERT_EQ(rows.size(), (size_t)n + 1);
    EXPECT_EQ(rows[0].Texts[0], "new@friends.example.org");
    int selected = 0;
    for (auto& r : rows)
        selected += r.Selected;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(rows[0].Selected);

    // Three rows deleted: exactly those leave the window and the file.
    std::vector<std::string> gone = {rows[1].Texts[0], rows[1500].Texts[0], rows[n].Texts[0]};
    ASSERT_TRUE(DeleteWithKey({1, 1500, n}));
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Delete the 3 selected addresses?");
    std::vector<std::string> shown = Column(0), kept;
    for (size_t i = 0; i < rows.size(); i++)
        if (std::find(gone.begin(), gone.end(), rows[i].Texts[0]) == gone.end())
            kept.push_back(rows[i].Texts[0]);
    EXPECT_EQ(shown, kept);
    std::vector<std::string> stored;
    for (const std::string& s : Senders(Folders.DataFile("friends.ini")))
        stored.push_back(s.substr(0, s.find('/')));
    std::sort(stored.begin(), stored.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(stored, kept);
}

TEST(USERLISTDATES, ShownDates)
{
    LANGUAGELIB language;
    EXPECT_EQ(S(USERLIST::ShownDate(STRING("2026-13-01"))), "<unknown>");
    EXPECT_EQ(S(USERLIST::ShownDate(STRING())), "<unknown>");
    EXPECT_EQ(S(USERLIST::ShownDate(STRING("2026-1"))), "<unknown>");
    EXPECT_NE(S(USERLIST::ShownDate(STRING("2026-12-01"))), "<unknown>");
}
