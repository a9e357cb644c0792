// Application frame, main window and the application core's data files.
#pragma once

#define IDR_MAINWINDOW          2000    // icon, menu, accelerators, window and help id
#define IDM_TRAY_EXIT           2151    // exit from the tray menu
#define IDM_EXIT                2299    // exit from the main menu
#define IDS_POPUPMAILDETAILS    2957    // the pop-up's mail line ($status, $from, $subject, $size)
#define IDS_NEWERSPAMDEF        3054    // question: take the newer default rule file?
#define IDS_PROXYTAGS           3116    // the two default subject tags of a proxy account, "|"
#define IDS_FILESUNREADABLE     3180    // box: data files that cannot be read ($FILE, a line each)
#define IDS_SAVEFAILED          3181    // status text: a data file could not be saved ($FILE)
#define IDS_SECRETSLOST         3182    // box: stored passwords that cannot be read ($NAME, a line each)
#define IDS_DATAFILETOOLARGE    3210    // status text: a data file was too large to save ($FILE, $MB)

// Main window: commands of menu 2000 (bar and tray), the context menu and the toolbar.
#define IDM_OPTIONS             2102
#define IDM_OPTIONS2            2103
#define IDM_SPAMOPTIONS         2104    // also the account list's context menu
#define IDM_SPAMOPTIONS2        2105
#define IDM_STATUSCHECK         2106
#define IDM_RESETCOUNTER        2107
#define IDM_LASTPOPUP           2109
#define IDM_MAILPROGRAM         2110
#define IDM_MAILPROGRAMNEW      2111
#define IDM_INBOX               2112    // also the icon of toolbar button 2135
#define IDM_POPUPMAIL           2114
#define IDM_SPAMFILTEROFF       2117
#define IDM_SUSPEND             2118
#define IDM_STOPSOUND           2119
#define IDM_STATISTICS          2122
#define IDM_SIDEBAR_ACCOUNTS    2125
#define IDM_SIDEBAR_TRASH       2126
#define IDM_SIDEBAR_FRIENDS     2120
#define IDM_SIDEBAR_SENDERS     2121
#define IDM_SIDEBAR_GOODWORDS   2123
#define IDM_SIDEBAR_BADWORDS    2124
#define IDM_TRAYTEST            2127
#define IDM_SUSPENDACCOUNT      2130
#define IDM_ACCOUNTMAILPROGRAM  2131
#define IDM_NEWACCOUNT          2132
#define IDM_EDITACCOUNT         2133
#define IDM_DELETEACCOUNT       2134
#define IDM_POLLSELECTED        2135
#define IDM_POLLALL             2136
#define IDM_SHOWALLAGAIN        2137
#define IDM_CANCEL              2138
#define IDM_NEWPROXYACCOUNT     2139
#define IDM_POPUPLATER          2140
#define IDM_POPUPDELETE         2141
#define IDM_POLLSELECTEDQUIET   2143
#define IDM_POPUPINBOX          2144
#define IDM_STATUSCHECKALL      2145
#define IDM_DELETIONLOG         2147
#define IDM_TRAY_SHOW           2150
#define IDM_TRAY_OPTIONS        2154
#define IDM_TRAY_SPAMOPTIONS    2155
#define IDM_TRAY_POLLALL        2156
#define IDM_TRAY_RESETCOUNTER   2157
#define IDM_TRAY_SUSPEND        2158
#define IDM_TRAY_LASTPOPUP      2159
#define IDM_INBOX_FIRST         2160    // 2160 to 2171 go to the inbox pane
#define IDM_INBOX_LAST          2171
#define IDM_HELPCONTENTS        2190
#define IDM_HELPTOPIC1          2191
#define IDM_HELPTOPIC2          2192
#define IDM_HELPTOPIC3          2193
#define IDM_HELPTOPIC4          2194
#define IDM_WEBPAGE             2195
#define IDM_ABOUT               2199
#define IDM_HELPMAIN            2200
#define IDM_MOVEDATAFOLDER      2201
#define IDM_TIPOFDAY            2202

// Main window: child windows, icons, dialogs and texts.
#define IDW_INBOX               2001
#define IDW_LISTVIEW            2004
#define IDW_TOOLBAR             2005
#define IDW_STATUSBAR           2006
#define IDW_SIDEBAR             2007
#define IDW_CLIENT              2008
#define IDI_SIDEBAR_FIRST       2030    // 2030 to 2035, 32 by 32
#define IDI_TRAYNEWMAIL         2050
#define IDI_TRAYBUSY            2066
#define IDI_ACCOUNT_FIRST       2070    // 2070 to 2075 and 2079
#define IDI_ACCOUNT_LAST        2079
#define IDI_TOOLBAR_POLLALL     2113
#define IDD_ABOUT               2089
#define IDC_ABOUTTEXT           280
#define IDC_ABOUTWEB            102
#define IDS_TRAYTOOLTIP         2901
#define IDS_LISTCOLUMNS         2902    // "|": the two column titles
#define IDS_STATUSCHECK         2962
#define IDS_TOOLBARLABELS       2998    // "|": the third and fourth parts label 2135 and 2136
#define IDS_TIPSFILE            3016    // file name beside the program
#define IDS_DELETIONLOGMISSING  3242    // $FILE
#define IDS_DELETIONLOGNOTOPENED 3243   // $FILE
#define IDS_CLOSEMINIMIZE       3041
#define IDS_DELETEONE           3078
#define IDS_DELETEMANY          3079
#define IDS_SIDEBARITEMS        3100    // "|": the six sidebar labels
