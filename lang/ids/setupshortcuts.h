// The last three install steps of setup's language library: shortcuts, advertisement, finish.
#pragma once

#define IDS_SETUP_UNINSTALLLINK         2998    // name of the uninstall link, $PROGRAM
#define IDS_SETUP_ADVERTISE_TITLE       2914    // $PROG: the product
#define IDS_SETUP_ADVERTISE_SUBTITLE    2915    // $PROG: the advertised product
#define IDS_SETUP_SHORTCUTS_TITLE       2916
#define IDS_SETUP_SHORTCUTS_SUBTITLE    2917
#define IDS_SETUP_FINISH_TITLE          2918
#define IDS_SETUP_FINISH_SUBTITLE       2919    // $PROG: the product

// Controls of the shortcuts page.
#define IDC_SHORTCUTS_OWN               221     // the user's own start menu
#define IDC_SHORTCUTS_COMMON            222     // the start menu of all users
#define IDC_SHORTCUTS_NONE              223
#define IDC_SHORTCUTS_DESKTOP           241
// Controls of the advertisement page.
#define IDC_ADVERTISE_URL               101
#define IDC_ADVERTISE_DESCRIPTION       201
#define IDC_ADVERTISE_TEASER1           280
#define IDC_ADVERTISE_TEASER2           281
// Controls of the finish page; the picture is bitmap 2070 of setup.exe.
#define IDC_FINISH_PICTURE              2070
#define IDC_FINISH_TEXT                 281
#define IDB_SETUP_FINISH                2070
