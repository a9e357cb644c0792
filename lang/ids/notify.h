// New-mail notification and the work thread: texts, and the commands the pop-up's buttons and
// the work thread send to the main window.
#pragma once

#define IDS_POPUPHEADING        2933    // heading of the new-mail pop-up
#define IDS_MAILCOUNTS          2940    // no mail|one mail|$(HOWMANY) mails|the word for new mails
#define IDS_STARTPROGRAMASK     2946    // question before the mail program starts ($NAME, $LIST)
#define IDS_NOTYPENAME          2958    // type name of a mail that matches no mail type
#define IDS_NONEWMAIL           2960    // status pop-up: a requested poll found no new mail
#define IDS_DIALFAILED          2964    // dialling failed
#define IDS_DIALSTATUS          2965    // dialling|dialled|hanging up|waiting for the limit ($WHEN)
#define IDS_UNREADWORD          2971    // the word for unread mails
#define IDS_POPUPBUTTONS        2984    // program|later|close|delete|inbox|view

#define IDM_STARTMAILPROGRAM    2110    // start the mail program
#define IDM_VIEWPOPUPMAIL       2114    // view the pop-up's one mail
#define IDM_STOPSOUND           2119    // stop the repeated new-mail sound
#define IDM_POPUPLATER          2140    // show the pop-up again later
#define IDM_DELETEPOPUPMAIL     2141    // delete the pop-up's one mail
#define IDM_POPUPINBOX          2144    // open the inbox pane on the pop-up's account
