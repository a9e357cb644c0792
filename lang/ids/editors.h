// Ids of the statistics dialog with its chart and export, shared by the code and the
// language libraries.
#pragma once

#define IDD_STATISTICS          2051    // placeholder 901, buttons 100 chart, 101 export, 102 log
#define IDD_STATCHART           2052    // placeholder 901, text 281 (the maximum)
#define IDC_STATPLACE           901
#define IDC_STATLIST            902
#define IDC_STATCHARTBUTTON     100
#define IDC_STATEXPORT          101
#define IDC_STATDELETIONLOG     102
#define IDC_STATCHART           100     // the chart window in the chart dialog
#define IDC_STATMAXIMUM         281

#define IDS_STATCOLUMNS         2911    // "|": date, removed, restored
#define IDS_STATSAVETITLE       2917    // title of the export's save dialog
#define IDS_STATREPLACE         3092    // replace an existing export file?
#define IDS_STATEXPORTED        3093
#define IDS_STATEXPORTFAILED    3094
