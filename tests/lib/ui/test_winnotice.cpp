// The "do not show again" box, the notice window and the tip of the day, run for real with the
// language library's templates and driven from another thread; their registry values are read
// back under a key of each test's own.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "ids/ui.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/ui/winnotice.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace
{
    std::string Unique(const char* what)
    {
        return std::string("VlNotice") + what + std::to_string(GetCurrentProcessId());
    }

    class NoticeTest : public ::testing::Test
    {
    protected:
        HMODULE Before = NULL;
        std::string Key;
        void SetUp() override
        {
            Before = gLangModule;
            gLangModule = LoadLibraryA("vorlithaneenglish.dll");
            ASSERT_NE(gLangModule, (HMODULE)NULL);
            Key = Unique(::testing::UnitTest::GetInstance()->current_test_info()->name());
            testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\Harvo\\" + Key);
        }
        void TearDown() override
        {
            testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\Harvo\\" + Key);
            FreeLibrary(gLangModule);
            gLangModule = Before;
        }
        std::string Value(const char* name)
        {
            REGISTRY reg(Key.c_str(), "Software\\Harvo\\", 1);
            return testutil::Bytes(reg.Read(name));
        }
        void SetValue(const char* name, const char* text)
        {
            REGISTRY reg(Key.c_str(), "Software\\Harvo\\", 1);
            reg.Write(name, text);
        }
    };
}

TEST_F(NoticeTest, DontShowAgainBox)
{
    HASH state;
    state["Quiet"] = "1";
    EXPECT_EQ(MessageYesNoDontShowAgain(NULL, "never shown", "text", state, "Quiet"), -1);

    struct CASE { const char* name; UINT style; bool check; int press; int result; const char* stored; };
    CASE cases[] = {
        {"info", MB_ICONINFORMATION | MB_OK, true, IDOK, 1, "1"},
        {"yes", MB_ICONQUESTION | MB_YESNO, false, IDYES, 1, "0"},
        {"no", MB_ICONQUESTION | MB_YESNO, true, IDNO, 0, "1"},
        {"closed", MB_ICONQUESTION | MB_YESNO, false, 0, 0, "0"},    // the close box is no Yes
    };
    for (const CASE& c : cases) {
        std::string cap = Unique(c.name);
        HASH rec;
        rec.AllowNewNames(0);
        bool okShown = false, yesShown = false, noShown = false;
        std::string text;
        int rc;
        {
            probe::DRIVER drv([&] {
                HWND h = probe::FindOwn(cap.c_str());
                if (!h)
                    return;
                text = probe::ItemText(h, IDC_ITEM1);
                okShown = probe::Visible(h, IDOK);
                yesShown = probe::Visible(h, IDYES);
                noShown = probe::Visible(h, IDNO);
                if (c.check)
                    probe::Toggle(h, IDC_ITEM3);
                if (c.press)
                    probe::Click(h, c.press);
                else
                    probe::CloseBox(h);
            });
            rc = MessageBoxDontShowAgain(c.style, NULL, cap.c_str(), "First line\r\nsecond line", rec, "State");
        }
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(text, "First line\r\nsecond line") << c.name;
        bool yesno = (c.style & 0xF) == MB_YESNO;
        EXPECT_EQ(okShown, !yesno) << c.name;
        EXPECT_EQ(yesShown, yesno) << c.name;
        EXPECT_EQ(noShown, yesno) << c.name;
        EXPECT_EQ(testutil::S(rec["State"]), c.stored) << c.name << ": the key was added although the record is locked";
        if (std::string(c.stored) == "1") {
            EXPECT_EQ(MessageBoxDontShowAgain(c.style, NULL, cap.c_str(), "again", rec, "State"), -1) << "silenced";
        }
    }
}

// A box that cannot be made (its template missing) answers No to a question: these boxes
// confirm deletions.
TEST_F(NoticeTest, BoxThatCannotBeMadeIsNoYes)
{
    HMODULE lang = gLangModule;
    gLangModule = GetModuleHandleA("kernel32.dll");
    HASH rec;
    int yesno, info;
    {
        EXPECTASSERT missing(2);
        yesno = MessageYesNoDontShowAgain(NULL, "no template", "Delete?", rec, "State");
        info = MessageBoxDontShowAgain(MB_ICONINFORMATION | MB_OK, NULL, "no template", "Done", rec, "State");
    }
    gLangModule = lang;
    EXPECT_EQ(yesno, 0);
    EXPECT_EQ(info, 1);
}

TEST_F(NoticeTest, NoticeSilencedForGood)
{
    std::string title = Unique("notice");
    HWND h = ShowInfoWindow(NULL, title.c_str(), "A long notice\r\n\r\nwith three lines", Key.c_str(), "Seen");
    ASSERT_NE(h, (HWND)NULL);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(probe::ItemText(h, INFOWINDOW::IDC_DONTSHOW), "Do not show this window again");
    EXPECT_TRUE(probe::Visible(h, INFOWINDOW::IDC_DONTSHOW));
    EXPECT_EQ(probe::ItemText(h, INFOWINDOW::IDC_TEXT), "A long notice\r\n\r\nwith three lines");
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_GE(r.right - r.left, 80);

    // Closed unchecked: nothing written, shown again.
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Value("Seen"), "<null>");
    h = ShowInfoWindow(NULL, title.c_str(), "again", Key.c_str(), "Seen");
    ASSERT_NE(h, (HWND)NULL);

    // Closed checked: the 4-byte flag, and never again.
    probe::Toggle(h, INFOWINDOW::IDC_DONTSHOW);
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Value("Seen"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(ShowInfoWindow(NULL, title.c_str(), "never", Key.c_str(), "Seen"), (HWND)NULL);

    // Without names there is no check box; in German it has its German text.
    h = ShowInfoWindow(NULL, title.c_str(), "plain", NULL, NULL);
    ASSERT_NE(h, (HWND)NULL);
    EXPECT_FALSE(probe::Visible(h, INFOWINDOW::IDC_DONTSHOW));
    SendMessageA(h, WM_CLOSE, 0, 0);
    int lang = gLanguage;
    gLanguage = 7;
    h = ShowInfoWindow(NULL, title.c_str(), "deutsch", Key.c_str(), "Other");
    gLanguage = lang;
    ASSERT_NE(h, (HWND)NULL);
    EXPECT_EQ(probe::ItemText(h, INFOWINDOW::IDC_DONTSHOW), "Dieses Fenster nicht mehr anzeigen");
    SendMessageA(h, WM_CLOSE, 0, 0);
}

namespace
{
    // An owner whose title gives the tip dialog a caption of this test program's own.
    struct OWNER : WINDOW
    {
        OWNER() : WINDOW(WS_OVERLAPPEDWINDOW, (Unique("Tips") + " main").c_str(), 0, 0, 100, 100, NULL, 0) {}
    };

    // Shows the tips while driving every showing: press gives the button for showing n; the
    // tips seen are returned.
    std::vector<std::string> RunTips(STRINGARRAY& tips, const std::string& key, int forced, std::vector<int> presses)
    {
        OWNER owner;
        std::string cap = Unique("Tips") + " Tip of the Day";
        std::vector<std::string> seen;
        probe::DRIVER drv([&] {
            for (int press : presses) {
                HWND h = probe::FindOwn(cap.c_str(), NULL, 3000);
                if (!h)
                    return;
                seen.push_back(probe::ItemText(h, IDC_ITEM1) + "|" + probe::ItemText(h, IDC_ITEM2));
                probe::Click(h, press);
                probe::WaitGone(h);
            }
        });
        TipOfTheDayDialog(owner.Hwnd(), tips, key.c_str(), forced);
        return seen;
    }
}

// A notice, and a box with a "do not show again" check box, lies inside the screen's work
// area however long its lines, and shows every line its text wraps into (the program's own
// notice and made-up ones).
TEST_F(NoticeTest, NoticeFitsTheScreenWrapped)
{
    std::string dialup = testutil::S(OSYS::GetStringFromResource(2966, gLangModule)) +
                         testutil::S(OSYS::GetStringFromResource(2967, gLangModule));
    ASSERT_GT(dialup.size(), 100u);
    std::string words;
    while (words.size() < 1500)
        words += "notice words ";
    struct { const char* what; std::string text; } cases[] = {
        {"the dial-up notice", dialup},
        {"one long line", words},
        {"long lines and short ones", words + "\r\nshort\r\n\r\n" + words},
        {"a short notice", "Short"},
    };
    RECT wa;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0);
    for (const auto& c : cases) {
        HWND h = ShowInfoWindow(NULL, Unique("fit").c_str(), c.text.c_str(), NULL, NULL);
        ASSERT_NE(h, (HWND)NULL) << c.what;
        RECT r;
        GetWindowRect(h, &r);
        EXPECT_TRUE(r.left >= wa.left && r.top >= wa.top && r.right <= wa.right && r.bottom <= wa.bottom)
            << c.what << ": " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
        HWND edit = GetDlgItem(h, INFOWINDOW::IDC_TEXT);
        RECT shown = {};
        SendMessageA(edit, EM_GETRECT, 0, (LPARAM)&shown);
        int lines = (int)SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
        HDC dc = GetDC(edit);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
        TEXTMETRICA tm = {};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(edit, dc);
        EXPECT_LE(lines * tm.tmHeight, shown.bottom - shown.top) << c.what << ": " << lines << " lines";
        if (c.text == dialup) {
            // Photographed while this thread keeps drawing it.
            volatile bool shot = false;
            std::string caption = Unique("fit");
            probe::DRIVER d([&] {
                testutil::Shot(caption.c_str(), "dialup-notice");
                shot = true;
            });
            testutil::PumpUntil([&] { return shot; }, 30000);
        }
        SendMessageA(h, WM_CLOSE, 0, 0);
    }

    // The box with a check box: inside the work area, its text whole in its label.
    for (const auto& c : cases) {
        std::string cap = Unique("fitbox");
        HASH rec;
        RECT r = {}, label = {}, need = {};
        bool seen = false, inside = true;
        {
            probe::DRIVER drv([&] {
                HWND h = probe::FindOwn(cap.c_str());
                if (!h)
                    return;
                seen = true;
                GetWindowRect(h, &r);
                RECT client;
                GetClientRect(h, &client);
                for (int id : {IDC_ITEM1, IDC_ITEM3, IDOK}) {
                    RECT c;
                    GetWindowRect(GetDlgItem(h, id), &c);
                    MapWindowPoints(NULL, h, (POINT*)&c, 2);
                    inside = inside && c.left >= 0 && c.top >= 0 && c.right <= client.right && c.bottom <= client.bottom;
                }
                HWND item = GetDlgItem(h, IDC_ITEM1);
                GetClientRect(item, &label);
                need = label;
                HDC dc = GetDC(item);
                HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(item, WM_GETFONT, 0, 0));
                std::string text = probe::Text(item);
                DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
                SelectObject(dc, old);
                ReleaseDC(item, dc);
                if (c.text == dialup)
                    testutil::Shot(cap.c_str(), "dialup-box");
                probe::Click(h, IDOK);
            });
            MessageInfoDontShowAgain(NULL, cap.c_str(), c.text.c_str(), rec, "State");
        }
        ASSERT_TRUE(seen) << c.what;
        EXPECT_TRUE(r.left >= wa.left && r.top >= wa.top && r.right <= wa.right && r.bottom <= wa.bottom)
            << c.what << " in the box: " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
        EXPECT_TRUE(inside) << c.what << ": the text, check box and OK lie inside the box";
        EXPECT_LE(need.right, label.right) << c.what << " in the box";
        EXPECT_LE(need.bottom, label.bottom) << c.what << " in the box";
    }
}

TEST_F(NoticeTest, TipOfTheDay)
{
    int today = OSYS::Time() / 86400;
    STRINGARRAY five(STRING("tip0|tip1|tip2|tip3|tip4"), "|");
    for (int i = 0; i < five.NumItems(); i++)
        *five.Get(i) = STRING("  text ") + *five.Get(i) + "\t";

    // First showing: the index past the end starts again at 0; the values are written.
    SetValue("TipOfDayCount", "5");
    std::vector<std::string> seen = RunTips(five, Key, 0, {IDCANCEL});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Did you know...|text tip0");
    EXPECT_EQ(Value("TipOfDayStyle"), "2");
    EXPECT_EQ(Value("TipOfDayLast"), std::to_string(today));
    EXPECT_EQ(Value("TipOfDayCount"), "1");

    // Style 2, shown today: nothing, nothing written.
    SetValue("TipOfDayCount", "3");
    EXPECT_TRUE(RunTips(five, Key, 0, {IDCANCEL}).empty());
    EXPECT_EQ(Value("TipOfDayCount"), "3");

    // Next, next, close on two tips from 0: 0, 1, 0 and 1 stored; a heading before "|".
    STRINGARRAY pair;
    pair.Add(STRING("tip0"));
    pair.Add(STRING("Heading|body one"));
    SetValue("TipOfDayCount", "0");
    seen = RunTips(pair, Key, 1, {IDOK, IDOK, IDCANCEL});
    std::vector<std::string> want = {"Did you know...|tip0", "Heading|body one", "Did you know...|tip0"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(Value("TipOfDayCount"), "1");

    // The rhythm: style 4 shows on the seventh day after the last, not on the sixth; a
    // negative index reads as 0.
    struct { const char* style; int daysago; bool shown; } rhythm[] = {
        {"4", 7, true}, {"4", 6, false}, {"3", 2, true}, {"3", 1, false}, {"1", 0, true}, {"0", 100, false}};
    for (const auto& r : rhythm) {
        SetValue("TipOfDayStyle", r.style);
        SetValue("TipOfDayLast", std::to_string(today - r.daysago).c_str());
        SetValue("TipOfDayCount", "-3");
        seen = RunTips(five, Key, 0, {IDCANCEL});
        EXPECT_EQ(seen.size(), r.shown ? 1u : 0u) << r.style << " " << r.daysago;
        if (r.shown && !seen.empty()) {
            EXPECT_EQ(seen[0], "Did you know...|text tip0");
        }
    }

    // A forced run over empty tips ends without a showing and still writes the values.
    STRINGARRAY empty(STRING(" |\t|"), "|");
    SetValue("TipOfDayCount", "0");
    seen = RunTips(empty, Key, 1, {IDCANCEL});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Value("TipOfDayLast"), std::to_string(today));

    // From a tips file; a missing file shows nothing.
    testutil::TempDir dir;
    std::string file = dir.Path("tips.txt");
    ASSERT_TRUE(testutil::WriteBytes(file, "first\\ttab\r\nsecond\r\n"));
    SetValue("TipOfDayStyle", "1");
    SetValue("TipOfDayCount", "0");
    OWNER owner;
    std::string cap = Unique("Tips") + " Tip of the Day";
    std::string shown, pixel;
    std::string shot = dir.Path("tip.png");
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(cap.c_str());
            if (h) {
                shown = probe::ItemText(h, IDC_ITEM2);
                // The bar at the left is painted in its colour: a pixel of a screenshot, taken
                // above the windows of other tests once the dialog is drawn.
                RECT bar;
                GetWindowRect(GetDlgItem(h, IDC_TIPBAR), &bar);
                RECT win;
                GetWindowRect(h, &win);
                int x = (bar.left + bar.right) / 2 - win.left, y = (bar.top + bar.bottom) / 2 - win.top;
                probe::INPUTLOCK input;
                probe::WaitFor([&] {
                    probe::XRaise(cap.c_str());
                    pixel = probe::XShot(cap.c_str(), shot) ? probe::XPixel(shot, x, y) : "";
                    return pixel == "70,100,150";
                }, 10000);
                probe::Click(h, IDCANCEL);
            }
        });
        ShowTipOfTheDay(owner.Hwnd(), file.c_str(), Key.c_str(), 0);
    }
    EXPECT_EQ(shown, "first\ttab") << "unescaped";
    EXPECT_EQ(pixel, "70,100,150") << "the tip bar's colour on screen";
    ShowTipOfTheDay(owner.Hwnd(), dir.Path("none.txt").c_str(), Key.c_str(), 1);
}
