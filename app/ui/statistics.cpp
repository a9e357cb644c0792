/*
 * Shows the daily counters of removed and restored mails as a list with totals, draws the last 30
 * days as two curves and writes all days to a CSV file. SortedStatKeys takes a sorted snapshot of
 * the keys, and the list, the chart and the export then look up each record again by its key, so
 * the lock is held only briefly. ShowStatistics has to set the two file-level pointers before its
 * dialog runs, because the push functions of the buttons find the statistics and the main window
 * through them. It clears the statistics pointer afterwards, and the chart and the export do
 * nothing without it.
 */
#include "app/ui/statistics.h"
#include <commctrl.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include "app/core/approot.h"
#include "app/ui/placeholder.h"
#include "ids/appcore.h"
#include "ids/editors.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winfiledlg.h"
#include "lib/ui/winmisc.h"

namespace
{
    // The list the open statistics dialog shows (a push item's parameter is a number only).
    KEYEDHASHLIST* gShownStats = NULL;
    // Set by ShowStatistics before the dialog runs; ShowDeletionLog posts its command there.
    HWND gMainWindow = NULL;

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // A copy of the record of key with every counter, 0 where missing.
    HASH Day(KEYEDHASHLIST& stats, const std::string& key)
    {
        HASH copy;
        // The lock spans both the search and the copy, since an index found earlier could point to
        // another record once the list changes. A key that has gone meanwhile leaves the copy
        // empty, and InitStatDay then turns it into a day of zeros.
        stats.Lock();
        int i = stats.FindKey(key.c_str());
        if (i >= 0)
            copy = *stats.Get(i);
        stats.Unlock();
        APP::InitStatDay(copy);
        return copy;
    }

    // Trashed, moved and deleted mails together: 3, 1 and 2 give 6. The counters "Recover" and
    // "ManualDel" stay out of the sum.
    int Removed(HASH& day)
    {
        return day.Number("Trash") + day.Number("Move") + day.Number("Delete");
    }

    // The push item of the deletion log: the main window opens it; this dialog stays.
    STRING ShowDeletionLog(int, HWND, STRING value)
    {
        // Posted, not sent, so the button's action returns at once and the main window acts when
        // its message comes up.
        PostMessageA(gMainWindow, WM_COMMAND, IDM_DELETIONLOG, 0);
        return value;
    }

    // Esc arrives as IDCANCEL without a control: the dialog closes.
    LRESULT CloseOnEscape(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        // A real Cancel button would send the same id with its window handle in lp, so the test
        // for 0 lets only the key through.
        if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL && lp == 0)
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
}

// The keys are copied under the lock and sorted after it is released. Records without a key are
// left out, as nothing could find them again by name.
std::vector<std::string> SortedStatKeys(KEYEDHASHLIST& stats)
{
    std::vector<std::string> keys;
    stats.Lock();
    for (int i = 0; i < stats.NumItems(); i++) {
        HASH* h = stats.Get(i);
        if (h && h->Key.NotNull())
            keys.push_back(std::string(h->Key.Buffer, h->Key.Length()));
    }
    stats.Unlock();
    std::sort(keys.begin(), keys.end());
    return keys;
}

STRING StatisticsCsv(KEYEDHASHLIST& stats)
{
    STRING text("\"Date\",\"Trashed\",\"Deleted\",\"Moved\",\"Recovered\",\"ManualDelete\"\n");
    for (const std::string& key : SortedStatKeys(stats)) {
        HASH day = Day(stats, key);
        text.AppendFormat("\"%s\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\"\n", key.c_str(),
                          day.Number("Trash"), day.Number("Delete"), day.Number("Move"),
                          day.Number("Recover"), day.Number("ManualDel"));
    }
    return text;
}

STRING StatisticsCsvName(const char* chosen)
{
    STRING name(chosen ? chosen : "");
    int n = name.Length();
    // The length test comes first, because with fewer than 4 characters the comparison would start
    // before the text. "stats.CSV" stays as it is, "a.txt" becomes "a.txt.csv", and a NULL name
    // gives ".csv".
    if (n < 4 || _stricmp((const char*)name + n - 4, ".csv") != 0)
        name += ".csv";
    return name;
}

STATCHART::STATCHART(HWND dialog, KEYEDHASHLIST& stats)
    : WINDOW(WS_CHILD, "", 0, 0, 200, 100, dialog, IDC_STATCHART), Stats(stats), Dialog(dialog)
{
}

LRESULT STATCHART::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return WINDOW::WinProc(msg, wp, lp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hWnd, &ps);
    Paint(hdc);
    EndPaint(hWnd, &ps);
    return 1;
}

void STATCHART::Paint(HDC hdc)
{
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(hdc, &rc, white);
    DeleteObject(white);
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(hdc, black);
    MoveToEx(hdc, 0, 0, NULL);
    LineTo(hdc, 0, rc.bottom - 1);
    LineTo(hdc, rc.right, rc.bottom - 1);

    struct SLOT
    {
        unsigned long Day;
        int Removed, Restored;
    } slots[30];
    // Dividing the seconds by 86400 gives a day number, the unit in which "Ltime" is compared
    // below. Slot 0 is today and slot 29 the oldest day; days without a record keep their zeros.
    unsigned long today = APP::GetLocalDayTime() / 86400;
    for (int k = 0; k < 30; k++)
        slots[k] = {today - k, 0, 0};
    int max = 0;
    std::vector<std::string> keys = SortedStatKeys(Stats);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        // The record itself, read under the list's lock; a missing counter reads 0.
        Stats.Lock();
        int i = Stats.FindKey(key->c_str());
        unsigned long day = 0;
        int removed = 0, restored = 0;
        if (i >= 0) {
            HASH& h = *Stats.Get(i);
            day = strtoul(h.Value("Ltime"), NULL, 10);
            removed = h.Number("Trash") + h.Number("Move") + h.Number("Delete");
            restored = h.Number("Recover");
        }
        Stats.Unlock();
        // With today at 20000 the days 19971 to 20000 pass and land in slots 29 to 0. The numbers
        // are unsigned, so the upper bound is needed too: a day in the future would otherwise give
        // a huge index.
        if (i < 0 || !(today - 30 < day && day <= today))
            continue;
        SLOT& s = slots[today - day];
        ASSERTION_QUIET(s.Day == day, "days[idx].ltime==ltime", "statistics.cpp", key->c_str());
        s.Removed = removed;
        s.Restored = restored;
        max = std::max(max, std::max(removed, restored));
    }
    SetDlgItemInt(Dialog, IDC_STATMAXIMUM, (UINT)max, FALSE);

    // Thirty points have 29 gaps. The division drops the remainder, so a width of 300 gives steps
    // of 10 and the last point at 290.
    int step = (rc.right - rc.left) / 29;
    int height = rc.bottom - rc.top;
    // The 1 added to max keeps the divisor above zero when no mail was counted, and leaves room
    // above the highest point. A height of 103 and a maximum of 9 give a scale of 10.
    double scale = (double)(height - 3) / (double)(max + 1);
    const COLORREF colours[2] = {RGB(0, 128, 0), RGB(128, 0, 0)};
    for (int n = 0; n < 2; n++) {
        HPEN pen = CreatePen(PS_SOLID, 1, colours[n]);
        SelectObject(hdc, pen);
        for (int j = 0; j < 30; j++) {
            // Counts the slots backwards so that the oldest day is at the left and today at the
            // right.
            const SLOT& s = slots[29 - j];
            int value = n == 0 ? s.Restored : s.Removed;
            int x = j * step;
            // Values grow upwards while y grows downwards. With height 103 and scale 10, a
            // restored value of 9 is drawn at 11 and a value of 0 at 101, just above the axis at
            // 102. Subtracting n lifts the second curve by one pixel, so equal values do not hide
            // the first.
            int y = (int)(height - value * scale) - n - 2;
            if (j == 0)
                MoveToEx(hdc, x, y, NULL);
            LineTo(hdc, x, y);
        }
        // A pen must not be deleted while it is selected into the device context, so the black one
        // goes back in first.
        SelectObject(hdc, black);
        DeleteObject(pen);
    }
    SelectObject(hdc, old);
    DeleteObject(black);
}

STRING APP::ShowStatChart(int, HWND dialog, STRING value)
{
    if (!gShownStats)
        return value;
    DATAPAGEDIALOG chartDialog(IDD_STATCHART, dialog);
    STATCHART chart(chartDialog.Hwnd(), *gShownStats);
    TakePlaceholder(chartDialog.Hwnd(), IDC_STATPLACE, chart.Hwnd());
    chartDialog.Run();
    return value;
}

STRING APP::ExportStatistics(int, HWND dialog, STRING value)
{
    if (!gShownStats)
        return value;
    STRING proposed = gWorkDir;
    proposed += "\\stats.csv";
    const char* chosen = FileSaveDialog(dialog, Text(IDS_STATSAVETITLE), proposed, NULL);
    if (!chosen)
        return value;
    // The text is built before any question is asked, so the file holds the counters as they were
    // when the name was chosen.
    STRING text = StatisticsCsv(*gShownStats);
    STRING name = StatisticsCsvName(chosen);
    // Tests the completed name: choosing "stats" asks about an existing "stats.csv", the file that
    // would really be replaced.
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES &&
        !MessageYesNo(dialog, NULL, Text(IDS_STATREPLACE)))
        return value;
    // Written through a temporary file that then replaces the old one.
    if (SaveFileReplace(name, text.Buffer ? text.Buffer : "", text.Length(), "w"))
        MessageInfo(dialog, NULL, Text(IDS_STATEXPORTED));
    else
        MessageError(dialog, NULL, Text(IDS_STATEXPORTFAILED));
    return value;
}

void APP::ShowStatistics()
{
    logit("APP::ShowStatistics\n");
    DATAPAGEDIALOG dialog(IDD_STATISTICS, hWnd);
    dialog.SetHook(CloseOnEscape);
    HWND h = dialog.Hwnd();
    LISTVIEW list(LVS_REPORT, 0, 0, 10, 10, h, IDC_STATLIST, WS_EX_CLIENTEDGE);
    list.MakeImageList(16, 16, NULL, 0, 1);
    list.AddExtendedStyle(LVS_EX_FULLROWSELECT);
    TakePlaceholder(h, IDC_STATPLACE, list.Hwnd());
    STRING titles = Text(IDS_STATCOLUMNS);
    list.InsertColumn(0, titles.Token(0, "|"), 80, LVCFMT_CENTER);
    list.InsertColumn(1, titles.Token(1, "|"), 56, LVCFMT_RIGHT);
    list.InsertColumn(2, titles.Token(2, "|"), 56, LVCFMT_RIGHT);

    int row = 0;
    long removedTotal = 0, restoredTotal = 0;
    for (const std::string& key : SortedStatKeys(StatList)) {
        HASH day = Day(StatList, key);
        int removed = Removed(day);
        int restored = day.Number("Recover");
        STRING line;
        line.Format("%s\t%d\t%d", key.c_str(), removed, restored);
        list.InsertRecord(row++, -1, line);
        removedTotal += removed;
        restoredTotal += restored;
    }
    list.InsertRecord(row++, -1, "========\t=======\t=======");
    STRING totals;
    totals.Format("\t%ld\t%ld", removedTotal, restoredTotal);
    // The row is remembered for EnsureVisible, which scrolls to the totals. With 3 days the days
    // fill rows 0 to 2, the separator row 3 and the totals row 4.
    int last = row++;
    list.InsertRecord(last, -1, totals);
    list.AutoSizeColumns(-1);
    list.EnsureVisible(last, 0);

    gShownStats = &StatList;
    gMainWindow = hWnd;
    // The working values of the three buttons. They stay empty, since each push function returns
    // its value unchanged, but they have to live until Run has returned.
    STRING chart, exportFile, deletionLog;
    dialog.AddItem(new DATAPUSH(IDC_STATCHARTBUTTON, chart, APP::ShowStatChart, 0));
    dialog.AddItem(new DATAPUSH(IDC_STATEXPORT, exportFile, APP::ExportStatistics, 0));
    dialog.AddItem(new DATAPUSH(IDC_STATDELETIONLOG, deletionLog, ShowDeletionLog, 0));
    dialog.Run();
    gShownStats = NULL;
    logit("APP::ShowStatistics done\n");
}
