// The statistics dialog on an application object in this process, driven as a user meets it:
// the rows of the days with the separator and the totals, the chart of the last 30 days read
// back from a screenshot, the CSV export through the save dialog (the extension added, the
// question before a file is replaced) and Esc closing the dialog; in the real program, an
// over-long name typed into the save dialog.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <stdio.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/statistics.h"
#include "ids/appcore.h"
#include "ids/editors.h"
#include "ids/ui.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    std::string Record(int i, const char* key, unsigned long ltime, const char* counters)
    {
        char head[128];
        snprintf(head, sizeof head, "[#%d]\r\n#Key=%s\r\n", i, key);
        return std::string(head) + counters + "Ltime=" + std::to_string(ltime) + "\r\n\r\n";
    }

    HWND NameField(HWND dlg)
    {
        HWND h = GetDlgItem(dlg, 1148);
        return h ? h : GetDlgItem(dlg, 1152);
    }

    // Chooses path in the save dialog that the export opens.
    bool SaveAs(HWND statistics, const std::string& path)
    {
        probe::Click(statistics, IDC_STATEXPORT);
        HWND save = probe::FindOwn(Text(IDS_STATSAVETITLE).c_str());
        if (!save)
            return false;
        SendMessageA(NameField(save), WM_SETTEXT, 0, (LPARAM)path.c_str());
        probe::Click(save, IDOK);
        return probe::WaitGone(save);
    }
}

TEST(STATISTICS, DaysChartExportAndEscape)
{
    APPFOLDERS folders{"vlstats", true};   // the chart read from a screenshot
    BOXRECORDER boxes(IDYES);
    TempDir out{"vlstatsout"};
    unsigned long today = APP::GetLocalDayTime() / 86400;
    // Today's removed 2+1+4 = 7 is the largest drawn; the day 29 days back is the leftmost
    // point; the one 30 days back (9) is not drawn.
    WriteBytes(folders.DataFile("stats.ini"),
               Record(0, "2030-01-01", today - 30, "Delete=0\r\nTrash=9\r\n") +
               Record(1, "2030-01-02", today - 29, "Trash=5\r\nRecover=2\r\n") +
               Record(2, "2030-02-01", today,
                      "Delete=4\r\nManualDel=3\r\nMove=1\r\nRecover=1\r\nTrash=2\r\n"));
    WriteBytes(folders.DataFile("vorlithane.ini"), "InboxVisible=0\r\nConnectionType=0\r\n");
    APP* app = folders.Start(0);
    ASSERT_TRUE(app);

    std::vector<probe::LISTROW> rows;
    std::string maximum, png = out.Path("chart.png");
    bool shot = false;
    RECT chartRect = {0, 0, 0, 0};
    POINT chartAt = {0, 0};
    bool saved1 = false, saved2 = false, closed = false;
    {
        probe::DRIVER drive([&] {
            HWND h = probe::FindOwn("Statistics");
            if (!h)
                return;
            rows = probe::ListRows(GetDlgItem(h, IDC_STATLIST), 3);

            probe::Click(h, IDC_STATCHARTBUTTON);
            HWND chart = probe::FindOwn("Last 30 days");
            if (chart) {
                probe::WaitFor([&] { return probe::ItemText(chart, IDC_STATMAXIMUM) == "7"; }, 5000);
                maximum = probe::ItemText(chart, IDC_STATMAXIMUM);
                HWND area = GetDlgItem(chart, IDC_STATCHART);
                GetClientRect(area, &chartRect);
                // The screenshot holds the dialog's client area.
                POINT origin = {0, 0};
                ClientToScreen(chart, &origin);
                ClientToScreen(area, &chartAt);
                chartAt.x -= origin.x;
                chartAt.y -= origin.y;
                shot = probe::XShot("Last 30 days", png);
                probe::Click(chart, IDCANCEL);
                probe::WaitGone(chart);
            }

            saved1 = SaveAs(h, out.Path("export"));
            probe::WaitFor([&] { return boxes.Boxes.size() >= 1; }, 5000);
            // The same name again: the question comes first, and No keeps the file.
            boxes.Answer = IDNO;
            saved2 = SaveAs(h, out.Path("EXPORT.CSV"));
            probe::WaitFor([&] { return boxes.Boxes.size() >= 2; }, 5000);

            probe::Key(h, VK_ESCAPE);
            closed = probe::WaitGone(h);
        });
        app->ShowStatistics();
    }
    EXPECT_TRUE(closed);

    std::vector<std::vector<std::string>> want = {
        {"2030-01-01", "9", "0"}, {"2030-01-02", "5", "2"}, {"2030-02-01", "7", "1"},
        {"========", "=======", "======="}, {"", "21", "3"}};
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(rows[i].Texts, want[i]) << i;

    EXPECT_EQ(maximum, "7");
    ASSERT_TRUE(shot);
    int width = chartRect.right, height = chartRect.bottom;
    int step = width / 29;
    double scale = (height - 3) / 8.0;
    auto at = [&](int x, int y) {
        std::vector<std::string> p = probe::XPixels(png, chartAt.x + x, chartAt.y + y, 1, 1);
        return p.empty() ? std::string("?") : p[0];
    };
    // A line ends just before its last point (GDI draws no end pixel): one of the pixels
    // next to it has the colour.
    auto around = [&](int x, int y) {
        std::vector<std::string> p = probe::XPixels(png, chartAt.x + x - 1, chartAt.y + y - 1, 2, 3);
        return p;
    };
    auto holds = [](const std::vector<std::string>& p, const std::string& c) {
        for (auto& s : p)
            if (s == c)
                return true;
        return false;
    };
    const std::string red = "128,0,0", green = "0,128,0";
    // Today, the rightmost point: 7 removed, 1 restored.
    EXPECT_TRUE(holds(around(29 * step, (int)(height - 7 * scale) - 3), red));
    EXPECT_TRUE(holds(around(29 * step, (int)(height - 1 * scale) - 2), green));
    // Twenty-nine days back, the leftmost point: 5 removed, 2 restored.
    EXPECT_EQ(at(0, (int)(height - 5 * scale) - 3), red);
    EXPECT_EQ(at(0, (int)(height - 2 * scale) - 2), green);
    // A day without counts lies on the bottom lines; the ground is white, the axis black.
    EXPECT_EQ(at(15 * step, height - 3), red);
    EXPECT_EQ(at(15 * step, height - 2), green);
    EXPECT_EQ(at(width / 2, 2), "255,255,255");
    EXPECT_EQ(at(width / 2, height - 1), "0,0,0");

    EXPECT_TRUE(saved1);
    EXPECT_TRUE(saved2);
    std::string csv = ReadBytes(out.Path("export.csv"));
    EXPECT_EQ(csv, "\"Date\",\"Trashed\",\"Deleted\",\"Moved\",\"Recovered\",\"ManualDelete\"\r\n"
                   "\"2030-01-01\",\"9\",\"0\",\"0\",\"0\",\"0\"\r\n"
                   "\"2030-01-02\",\"5\",\"0\",\"0\",\"2\",\"0\"\r\n"
                   "\"2030-02-01\",\"2\",\"4\",\"1\",\"1\",\"3\"\r\n");
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, Text(IDS_STATEXPORTED));
    EXPECT_EQ(boxes.Boxes[1].Text, Text(IDS_STATREPLACE));
    EXPECT_EQ(out.Files(), "chart.png|export.csv");
    folders.Stop();
}

TEST(STATISTICS, ExportNamesAndEmptyList)
{
    struct { const char* chosen; const char* name; } names[] = {
        {"C:\\a\\export", "C:\\a\\export.csv"}, {"C:\\a\\EXPORT.CSV", "C:\\a\\EXPORT.CSV"},
        {"C:\\a\\x.csv.txt", "C:\\a\\x.csv.txt.csv"}, {"csv", "csv.csv"}};
    for (auto& n : names)
        EXPECT_EQ(S(StatisticsCsvName(n.chosen)), n.name) << n.chosen;
    KEYEDHASHLIST empty;
    EXPECT_EQ(S(StatisticsCsv(empty)),
              "\"Date\",\"Trashed\",\"Deleted\",\"Moved\",\"Recovered\",\"ManualDelete\"\n");
}

// The real program's save dialog: a name typed in that makes the path longer than MAX_PATH is
// refused with a message over the dialog, which stays open (Wine's dialog overran a buffer
// of its own with it and ended the program).
TEST(StatisticsProgram, OverlongFileNameIsRefusedWithAMessage)
{
    LANGUAGELIB language;
    MAINWINDOWLOCK lock;
    INSTALL in("longname");
    ASSERT_TRUE(WriteBytes(in.Data + "\\vorlithane.ini",
                           "ConnectionType=0\r\nInboxVisible=0\r\nTipOfDayStyle=0\r\nEmailDoPopup=0\r\n"));
    probe::INPUTLOCK input;
    RUN run;
    ASSERT_TRUE(run.Start(in, "/NOVERS"));
    DWORD pid = run.pi.dwProcessId;
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.LogTail();
    PostMessageA(main, WM_COMMAND, IDM_STATISTICS, 0);
    HWND stats = probe::FindTop("Statistics", "#32770", 20000, pid);
    ASSERT_NE(stats, (HWND)NULL) << in.LogTail();
    // Posted: the click returns only when the save dialog ends.
    PostMessageA(GetDlgItem(stats, IDC_STATEXPORT), BM_CLICK, 0, 0);
    std::string title = Text(IDS_STATSAVETITLE);
    HWND save = probe::FindTop(title.c_str(), "#32770", 20000, pid);
    ASSERT_NE(save, (HWND)NULL) << in.LogTail();
    ASSERT_TRUE(probe::WaitFor([&] { return NameField(save) && IsWindowVisible(NameField(save)); }, 10000));
    // A caption of the test's own for the keys' window search (any title text may be in it).
    const char* caption = "VlLongName";
    SetWindowTextA(save, caption);
    const size_t length = 250;
    probe::XRaise(caption);
    ASSERT_TRUE(XReplaceText(save, caption, GetDlgCtrlID(NameField(save)), ""));
    // Typed in pieces, each read back: keys that a window of another test took while it had
    // the focus for a moment are typed again.
    auto typed = [&] { return probe::Text(NameField(save)).size(); };
    for (int piece = 0; piece < 20 && typed() < length; piece++) {
        size_t before = typed();
        EXPECT_TRUE(XType(caption, std::string(std::min<size_t>(50, length - before), 'n')));
        probe::WaitFor([&] { size_t now = typed(); return now >= length || now >= before + 50; }, 2000);
    }
    ASSERT_GE(typed(), length);
    EXPECT_TRUE(probe::XKeys(caption, "Return"));

    HWND box = probe::FindTop("Vorlithane Desktop", "#32770", 20000, pid);
    ASSERT_NE(box, (HWND)NULL) << "the program ended: " << run.Exit() << "\n" << in.LogTail();
    std::string text = BoxText(box);
    EXPECT_EQ(text, Text(IDS_FILENAMETOOLONG));
    EXPECT_EQ(GetWindow(box, GW_OWNER), save) << "over the save dialog";
    Shot("Vorlithane Desktop", "filename-too-long");
    probe::Click(box, IDOK);
    EXPECT_TRUE(probe::WaitGone(box, 10000));
    EXPECT_TRUE(IsWindowVisible(save)) << "the save dialog stays for another name";
    EXPECT_TRUE(probe::XKeys(caption, "Escape"));
    EXPECT_TRUE(probe::WaitGone(save, 10000));
    probe::Key(stats, VK_ESCAPE);
    EXPECT_TRUE(probe::WaitGone(stats, 10000));
    EXPECT_EQ(run.Exit(), 0u);
}
