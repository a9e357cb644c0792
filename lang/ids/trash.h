// Trash can, trash recovery, and the spam-report and bounce commands' texts and dialog.
#pragma once

// Commands of the trash can besides the pane's.
#define IDM_TRASH_REFRESH       2183    // F5
#define IDM_TRASH_CLOSE         2190    // F11

// The send-progress dialog of the recovery and the spam report.
#define IDD_SENDPROGRESS        2056
#define IDC_SENDSTATUS          203     // multi-line status text
#define IDC_SENDAUTOCLOSE       241     // close after a successful mail (recovery only)
#define IDC_SENDERROR           280     // error sign, shown after a failure

// Texts.
#define IDS_TRASHPURGEQUESTION  2990
#define IDS_BOUNCEDCOUNT        3008    // "$(HOWMANY)" bounced
#define IDS_TRASHTITLEMAILS     3050    // after the count in the trash can's title
#define IDS_SENDFAILED          3055    // followed by the error text
#define IDS_RECOVERED           3057    // "$EMAIL", "$WHAT"
#define IDS_SENDCONNECTING      3062    // "$SERVER"
#define IDS_REPORTED            3085    // "$EMAIL", "$WHAT"
#define IDS_REPORTTITLE         3095
#define IDS_RECOVEREDPARTIAL    3120    // after IDS_RECOVERED: the entry held part of its body
#define IDS_REPORTNOMAILBOX     3121    // the report command with no report mailbox set
#define IDS_BOUNCESFAILED       3122    // after IDS_BOUNCEDCOUNT: "$(HOWMANY)" failed
#define IDS_SENDNOSERVER        3220    // after IDS_SENDFAILED: no SMTP server, and where to set it
