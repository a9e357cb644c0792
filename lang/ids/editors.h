// Ids of the statistics dialog with its chart and export, shared by the code and the
// language libraries.
#pragma once

#define IDD_STATISTICS          2051    // placeholder 901, buttons 100 chart, 101 export, 102 log
#define IDD_STATCHART           2052    // placeholder 901, text 281 (the maximum)
#define IDC_STATPLACE           901
#define IDC_STATLIST            902
#define IDC_STATCHARTBUTTON     100
#define IDC_STATEXPORT          101
#define IDC_STATDELETIONLOG     102
#define IDC_STATCHART           100     // the chart window in the chart dialog
#define IDC_STATMAXIMUM         281

#define IDS_STATCOLUMNS         2911    // "|": date, removed, restored
#define IDS_STATSAVETITLE       2917    // title of the export's save dialog (options.rc)
#define IDS_STATREPLACE         3092    // replace an existing export file?
#define IDS_STATEXPORTED        3093
#define IDS_STATEXPORTFAILED    3094

// The list editors of the right area: the sender lists (USERLIST) and the word rules
// (WORDLIST), with the address dialog and the rule dialog.
#define IDD_USERLIST            2095
#define IDD_USERADDRESS         2096    // edit 201
#define IDD_WORDLIST            2090
#define IDD_WORDRULE            2091
#define IDC_EDITORPLACE         901
#define IDC_EDITORLIST          2004
#define IDC_EDITORTOOLBAR       2005
#define IDC_EDITORADD           2160
#define IDC_EDITOREDIT          2162
#define IDC_EDITORDELETE        2163
#define IDC_EDITORIMPORT        2164
#define IDC_USERLISTWAB         241     // "SpamDoWab", friends only
#define IDC_USERADDRESS         201

// The rule dialog: name, words, option bits, value and significance, presets.
#define IDC_RULENAME            201
#define IDC_RULEWORDS           202
#define IDC_RULESIGNIFICANCE    203
#define IDC_RULEVALUE           204
#define IDC_RULEBODY            241     // 0x8
#define IDC_RULESUBJECT         242     // 0x4
#define IDC_RULEHEADER          243     // 0x20
#define IDC_RULEUPPERCASE       244     // 0x100
#define IDC_RULEDYNAMIC         247     // 0x80
#define IDC_RULEEXCEPTION       248     // 0x10000, good words only
#define IDC_RULEBADNOTE         280     // bad words only
#define IDC_RULEGOODNOTE        281     // good words only
#define IDC_RULEPRESETS         401

#define IDS_USERCOLUMNS         2910    // "|": address, date, (empty)
#define IDS_WORDCOLUMNS         2912    // "|": name, words, points
#define IDS_USERDELETEONE       3063
#define IDS_USERDELETEMANY      3064    // "$HOWMANY"
#define IDS_USERTITLES          3065    // "|": friends, spam senders
#define IDS_EDITORTOOLS         3106    // "|": add, edit, delete, import
#define IDS_USERIMPORTED        3107    // "%d" addresses
#define IDS_USERIMPORTFAILED    3108    // the file's path follows
#define IDS_RULENOWORDS         3109
#define IDS_RULEPLACES          3110    // "|": from, to, subject, body, header
#define IDS_RULETITLES          3111    // "|": bad words, good words
#define IDS_RULEDELETEONE       3112
#define IDS_RULEDELETEMANY      3113    // "$HOWMANY"
#define IDS_RULEPRESETSBAD      3114    // "|": four preset names
#define IDS_RULEPRESETSGOOD     3115    // "|": two preset names

#define IDH_GOODWORDS           2901    // help contexts
#define IDH_BADWORDS            2902
#define IDH_FRIENDS             2905
#define IDH_SPAMSENDERS         2906

// Toolbar images of the editors (the others are the sidebar's and the account list's).
#define IDI_EDITORADDFRIEND     2104
#define IDI_EDITORADDGOOD       2105
#define IDI_EDITORDELETE        2106
#define IDI_EDITORADDSENDER     2107
#define IDI_EDITORADDBAD        2108
