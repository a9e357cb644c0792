// Inbox pane, its commands, the add-to-list dialogs and the mail viewer.
#pragma once

#define IDW_TRASHCAN            2002    // the trash can's window id; also the tooltip menu
#define IDM_INBOXPOPUP          2101    // the pane's pop-up menu, merged into the menu bar
#define IDM_TRASHPOPUP          2102    // the trash can's pop-up menu

// Commands of the pane (2160 to 2171 come from the main menu as well).
#define IDM_INBOX_ANSWER        2160
#define IDM_INBOX_MARK          2161
#define IDM_INBOX_VIEW          2162
#define IDM_INBOX_RECHECK       2163
#define IDM_INBOX_APPLY         2164
#define IDM_INBOX_UNMARK        2165
#define IDM_INBOX_REASONS       2166
#define IDM_INBOX_ADDFRIEND     2167
#define IDM_INBOX_ADDSPAMMER    2168
#define IDM_INBOX_SPAMCOP       2169
#define IDM_INBOX_ADDBADWORDS   2170
#define IDM_INBOX_ADDGOODWORDS  2171
#define IDM_INBOX_REPORT        2180    // to the publisher's report mailbox (trash can only)
#define IDM_INBOX_BOUNCE        2182
#define IDM_INBOX_RECOVER       2189    // trash can only

// Toolbar icons (2112 is the main toolbar's inbox icon, IDM_INBOX).
#define IDI_INBOX_VIEW          2101
#define IDI_INBOX_REASONS       2102
#define IDI_INBOX_UNMARK        2103
#define IDI_INBOX_ADDFRIEND     2104
#define IDI_INBOX_ADDGOOD       2105
#define IDI_INBOX_MARK          2106
#define IDI_INBOX_ADDSPAMMER    2107
#define IDI_INBOX_ADDBAD        2108
#define IDI_INBOX_APPLY         2109
#define IDI_INBOX_RECOVER       2110
#define IDI_INBOX_RECHECK       2112
// Row icons besides the account icons 2070 to 2075.
#define IDI_MAIL_MARKED         2076
#define IDI_MAIL_SEEN           2077
#define IDI_MAIL_IGNORED        2078

// Dialogs and their controls.
#define IDD_SHOWMESSAGE         2045
#define IDD_ADDSPAMMER          2047
#define IDD_ADDBADWORDS         2048
#define IDD_ADDFRIEND           2049
#define IDD_ADDGOODWORDS        2050
#define IDC_MSGFROM             201
#define IDC_MSGSUBJECT          202
#define IDC_MSGTEXT             203     // the shown text
#define IDC_MSGHEADER           204
#define IDC_MSGREADABLE         205     // hidden holder: the readable text
#define IDC_MSGTO               206
#define IDC_MSGSOURCE           207     // hidden holder: the text as the mail holds it
#define IDC_MSGSHOWHEADER       241
#define IDC_MSGSHOWSOURCE       242
#define IDC_MSGBUTTON1          101
#define IDC_MSGBUTTON2          102
#define IDC_ADDTEXT             202     // the proposed senders or subjects
#define IDC_ADDFOLLOWUP         246
#define IDC_ADDSKIP             247
#define IDC_ADDICON             901

// Texts.
#define IDS_INBOXCOLUMNS        2906    // "|": From, (unused), Subject, Size, Points, Date
#define IDS_INBOXLABELS         2907    // "|": toolbar labels of 2162, 2166, 2161, 2165, 2164
#define IDS_APPLYQUESTION       2987
#define IDS_APPLYTOTRASH        2988
#define IDS_APPLYNEXTPOLL       2989
#define IDS_INBOXAGO            2992    // after the age of the last poll in the title
#define IDS_INBOXMENUTITLE      2995
#define IDS_ADDSPAMMERQUESTION  3042
#define IDS_VIEWBUTTONS         3044    // "|": mark, unmark, recover, reasons
#define IDS_SPAMCOPQUESTION     3045
#define IDS_ADDSPAMMERHINT      3048
#define IDS_RULENAMES           3101    // "|": the good-word and the bad-word rule's names
#define IDS_MSGCUT              3200    // the viewer's note after a text cut to its box; %d: the characters of the whole
