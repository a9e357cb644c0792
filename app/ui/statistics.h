// The statistics dialog (APP::ShowStatistics), its 30-day chart and the CSV export, on the
// daily statistics list of the application object. All of it runs on the UI thread; the list
// is read under its lock, one record at a time, and never changed here.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

// The chart of the last 30 days: restored mails in green, removed ones in dark red, over a
// white ground with black axes. Everything is computed again at every paint.
class STATCHART : public WINDOW
{
public:
    STATCHART(HWND dialog, KEYEDHASHLIST& stats);
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // Draws into hdc over the client area and sets the dialog's text 281 to the maximum.
    void Paint(HDC hdc);

    KEYEDHASHLIST& Stats;
    HWND Dialog;
};

// The list's keys (dates) in ascending byte order, which is the order of time.
std::vector<std::string> SortedStatKeys(KEYEDHASHLIST& stats);
// The export's text: the header line, then one line per day in ascending order.
STRING StatisticsCsv(KEYEDHASHLIST& stats);
// The export's file name for a chosen one: ".csv" appended unless it ends so (any case).
STRING StatisticsCsvName(const char* chosen);
