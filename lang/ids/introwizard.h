// The first-run wizard: its frame (controls of app/ui/wizard.h), the nine pages in step order
// and the cancel question.
#pragma once

#define IDD_INTROWIZARD         2070    // frame: Back 10780, Next 10781, Cancel, Help 9, header
#define IDD_INTRO_ADDRESS       2079    // step 1: own address 205
#define IDD_INTRO_CONNECTION    2071    // step 2: radios 221/222, entries 401, program 207, 102, 103
#define IDD_INTRO_ACCOUNT       2072    // step 3: type 401, 201-205, tests 101 and 102
#define IDD_INTRO_SMTP          2076    // step 4: 201, 202, 245, 205, 206, test 101
#define IDD_INTRO_NAME          2073    // step 5: name 201, addresses 202
#define IDD_INTRO_RECIPIENTS    2074    // step 6: list 401, check 241
#define IDD_INTRO_DISTRLISTS    2075    // step 7: addresses 201, list 403
#define IDD_INTRO_READY         2077    // step 8: text only
#define IDD_INTRO_DONE          2078    // step 9: text only

#define IDS_INTROCANCEL         3015    // asked on Cancel: Yes goes on with the wizard
