// Application frame, main window and the application core's data files.
#pragma once

#define IDR_MAINWINDOW          2000    // icon, menu, accelerators, window and help id
#define IDM_TRAY_EXIT           2151    // exit from the tray menu
#define IDM_EXIT                2299    // exit from the main menu
#define IDS_POPUPMAILDETAILS    2957    // the pop-up's mail line ($status, $from, $subject, $size)
#define IDS_NEWERSPAMDEF        3054    // question: take the newer default rule file?
#define IDS_PROXYTAGS           3116    // the two default subject tags of a proxy account, "|"
#define IDS_ACCOUNTSUNREADABLE  3180    // box: the account list cannot be read ($FILE)
#define IDS_SAVEFAILED          3181    // status text: a data file could not be saved ($FILE)
