// Dialogs, controls and texts of the window library (lib/ui) and the data-folder dialog.
#pragma once

#define IDD_TIPOFDAY            10700   // tip of the day
#define IDD_DONTSHOWAGAIN       10701   // message box with "do not show again"
#define IDD_DATAFOLDER          10704   // choice of the data folder

// Items of the tip-of-the-day and "do not show again" dialogs (the same ids in both).
#define IDC_ITEM1               10001   // tip heading / box text
#define IDC_ITEM2               10002   // tip text / box icon
#define IDC_ITEM3               10003   // tip style list / "do not show again" box
#define IDC_TIPBAR              10794   // coloured bar of the tip dialog

// Items of the data-folder dialog.
#define IDC_DATAFOLDER          10783
#define IDC_DATAFOLDEROPEN      10788
#define IDC_DATAFOLDERBROWSE    10789

#define IDS_TIPSTYLES           10111   // "|"-separated choices for TipOfDayStyle 0..4
#define IDS_MOVEDATAQUESTION    10120
#define IDS_DATAFOLDERNEXTSTART 10121
#define IDS_DATAFOLDERBROWSE    10122
#define IDS_FILENAMETOOLONG     3241    // box: a chosen file name past MAX_PATH
