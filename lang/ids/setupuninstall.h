// Dialogs and texts of setup's uninstall in its language library (setupenglish.dll).
#pragma once

#define IDD_SETUP_FEEDBACK              2013    // the uninstall steps' pages
#define IDD_SETUP_REMOVEMODE            2014
#define IDD_SETUP_REMOVE                2015
#define IDD_MAILFORM                    2090    // the mail form

#define IDS_UNINSTALL_CAPTION           2901    // "Harvo" becomes the product name
#define IDS_FEEDBACK_TITLE              2932
#define IDS_FEEDBACK_SUBTITLE           2933
#define IDS_REMOVEMODE_TITLE            2934
#define IDS_REMOVEMODE_SUBTITLE         2935
#define IDS_REMOVE_TITLE                2936
#define IDS_REMOVE_SUBTITLE             2937
#define IDS_REMOVE_DONE_TITLE           2938    // header title when the removal is done
#define IDS_REMOVE_DONE_ALL             2939    // final text after removing everything
#define IDS_REMOVEMODE_TEXT             2985    // with 2986 the remove-mode explanation, $PROGRAM
#define IDS_REMOVEMODE_TEXT2            2986
#define IDS_UNINSTALL_QUESTION          2989    // $PROGRAM
#define IDS_MAILFORM_TITLE              2995    // its first "|"-field titles the mail form
#define IDS_UNINSTALL_CANCELQUESTION    2997
#define IDS_REMOVE_ALL_CONFIRM          2999    // $PROGRAM
#define IDS_FEEDBACK_SECOND             3001    // second question before the mail form
#define IDS_FEEDBACK_OFFER              3004    // $PROGRAM
#define IDS_REMOVE_INCOMPLETE_TITLE     3270    // header title when something could not be removed
#define IDS_REMOVE_LEFT                 3271    // above the list of what could not be removed
#define IDS_UNINSTALL_RUNNING           3272    // the program runs: end it? $PROGRAM
#define IDC_REMOVE_LEFTLIST             203     // removal page: what could not be removed

#define IDI_SETUP_FEEDBACK              2       // setup's own icon on the feedback page
