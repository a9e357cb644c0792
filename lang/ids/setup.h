// Dialogs and texts of setup's own language library (setupenglish.dll); the numbers are
// setup's, apart from the program's library.
#pragma once

#define IDD_SETUP_FRAME                 10702   // the wizard frame
#define IDD_SETUP_COPY                  2004    // the copy page

#define IDS_SETUP_CAPTION               2900
#define IDS_SETUP_COPY_TITLE            2906
#define IDS_SETUP_COPY_SUBTITLE         2907
#define IDS_SETUP_COPYING               2909    // status while copying
#define IDS_SETUP_COPIED                2911    // status when done
#define IDS_SETUP_CANCELQUESTION        2987
#define IDS_SETUP_RETRY                 2988    // after a failed entry: $FILE, $PROGRAM
#define IDS_SETUP_ASKOVERWRITE          2992    // question before replacing a file, one %s
#define IDS_SETUP_ASKOVERWRITE_CAPTION  2993
#define IDS_SETUP_FINISH                3000    // Cancel's text on the last step
