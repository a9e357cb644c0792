// The account and proxy-account dialogs and the test and tool buttons of the settings dialogs.
#pragma once

#define IDD_ACCOUNTFRAME        2033    // tabbed frame of both dialogs; tab control 901
#define IDD_ACCOUNTGENERAL      2034
#define IDD_ACCOUNTSERVER       2035
#define IDD_PROXYACCOUNT        2036
#define IDD_ACCOUNTSPAM         2037
#define IDD_PROXYTAGGING        2038
#define IDC_ACCOUNTTABS         901
#define IDC_ACCOUNTTYPE         401     // type list of the Server page
#define IDC_POP3NOTE            280     // shown only for POP3

#define IDS_ACCOUNTPAGES        2905    // page titles, "|"-separated, counted from 0
#define IDS_PROGRAMFILES        2917    // first part of the mail-program file choice (options.rc)
#define IDS_EDITBUSY            2952
#define IDS_WEBMAILINTERVAL     2963
#define IDS_ACCOUNTTYPES        2985    // "|"-separated; entry n names type n
#define IDS_SMTPNOCONNECT       3056    // $ERROR
#define IDS_TESTRESULT          3060    // $SERVER, the reply follows
#define IDS_TESTNOCONNECT       3061    // $ERROR, $SERVER
#define IDS_BADPROXYPORT        3097    // $PORT
#define IDS_SMTPNOGREETING      3240    // $SERVER, the answer follows
