// Dialogs and texts of setup's own language library (setupenglish.dll); the numbers are
// setup's, apart from the program's library.
#pragma once

#define IDD_SETUP_FRAME                 10702   // the wizard frame
#define IDD_SETUP_WELCOME               2001    // the pages of the install steps
#define IDD_SETUP_DIRECTORY             2002
#define IDD_SETUP_LICENSE               2003
#define IDD_SETUP_COPY                  2004
#define IDD_SETUP_SHORTCUTS             2005
#define IDD_SETUP_ADVERTISE             2006
#define IDD_SETUP_FINISH                2009

#define IDS_SETUP_CAPTION               2900
#define IDS_SETUP_COPY_TITLE            2906
#define IDS_SETUP_COPY_SUBTITLE         2907
#define IDS_SETUP_COPYING               2909    // status while copying
#define IDS_SETUP_COPIED                2911    // status when done
#define IDS_SETUP_LANGSUFFIX            2980    // suffix of the language keys of setup.cfg
#define IDS_SETUP_CANCELQUESTION        2987
#define IDS_SETUP_RETRY                 2988    // after a failed entry: $FILE, $PROGRAM
#define IDS_SETUP_ASKOVERWRITE          2992    // question before replacing a file, one %s
#define IDS_SETUP_ASKOVERWRITE_CAPTION  2993
#define IDS_SETUP_DONE                  2994    // closing message, $PROGRAM
#define IDS_SETUP_FINISH                3000    // Cancel's text on the last step
#define IDS_SETUP_NOTCOMPLETE           3260    // copy page status after a failed copy
#define IDS_SETUP_ARCHIVE_REFUSED       3261    // $FILE the archive, $WHY one of the reasons below
#define IDS_SETUP_WHY_MISSING           3262
#define IDS_SETUP_WHY_UNREADABLE        3263
#define IDS_SETUP_WHY_TOOMANY           3264
#define IDS_SETUP_WHY_LONGNAME          3265
#define IDS_SETUP_WHY_OUTSIDE           3266    // $NAME the entry
#define IDS_SETUP_WHY_TOOLARGE          3267
#define IDS_SETUP_WHY_EMPTY             3268
#define IDS_SETUP_REGISTRATION_FAILED   3269    // $KEY, $WHY the system's reason
#define IDC_SETUP_COPY_PROBLEM          202     // copy page: why the copy is not complete
