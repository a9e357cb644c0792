// Application frame and main window.
#pragma once

#define IDR_MAINWINDOW          2000    // icon, menu, accelerators, window and help id
#define IDM_TRAY_EXIT           2151    // exit from the tray menu
#define IDM_EXIT                2299    // exit from the main menu
#define IDS_POPUPMAILDETAILS    2957    // the pop-up's mail line ($status, $from, $subject, $size)
