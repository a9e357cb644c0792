// The program options, notification options and spam options dialogs and the mail-types page
// with its type editor.
#pragma once

// Frames (tab control 901, OK, Cancel, help button 9) and pages.
#define IDD_OPTIONS             2009    // program and notification options
#define IDD_SPAMOPTIONS         2010
#define IDC_OPTIONTABS          901
// 9 is also the value of the Windows constant IDHELP, so code that tests for either name reacts to
// the same button.
#define IDC_OPTIONHELP          9
// Page ids follow the field positions in IDS_OPTIONPAGES: 2010 plus the position. General is field
// 1, so 2011; Maintenance is field 10, so 2020. Moving a title in the text without renumbering its
// page breaks this match. Field 0 would give 2010, which is the spam options frame and no page.
#define IDD_OPT_GENERAL         2011
#define IDD_OPT_POPUP           2012
#define IDD_OPT_MAILPROGRAM     2014
#define IDD_OPT_CONNECTION      2015
#define IDD_OPT_NOTIFICATION    2016
#define IDD_OPT_INBOX           2017
#define IDD_OPT_SENDING         2018
#define IDD_OPT_FILES           2019
#define IDD_OPT_MAINTENANCE     2020
// The spam pages count from 2020 by their positions in IDS_SPAMPAGES: Interests is field 1, so
// 2021, and Languages is field 10, so 2030. The skipped ids 2022, 2024, 2028 and 2029 match
// positions for which that text names no page.
#define IDD_SPAM_INTERESTS      2021
#define IDD_SPAM_ACTIONS        2023
#define IDD_SPAM_SENDERCHECK    2025
#define IDD_SPAM_RECIPIENTS     2026
#define IDD_SPAM_RULES          2027
#define IDD_SPAM_LANGUAGES      2030
// The exception to the page numbering: Mail types is field 3 of IDS_OPTIONPAGES, which would give
// 2013, but the page has 2040. Code that computes a page id from its position must treat this one
// separately.
#define IDD_MAILTYPES           2040    // the mail-types page
#define IDD_MAILTYPE            2042    // the type editor

// General page.
#define IDC_GEN_DBLCLICK        401
#define IDC_GEN_SHIFTCLICK      402
#define IDC_GEN_CTRLCLICK       403
#define IDC_GEN_STARTMIN        241
#define IDC_GEN_AUTORUN         244
#define IDC_GEN_HIDETOOLBAR     246
#define IDC_GEN_CLOSEMIN        247
#define IDC_GEN_CLICKRESET      249

// Inbox page.
#define IDC_INB_ASKAPPLY        242
// Control ids need to be unique only within their own dialog: 244 is also IDC_GEN_AUTORUN on the
// General page. A lookup must therefore start from the right page's window, or it finds another
// control or none.
#define IDC_INB_APPLYAUTO       244
#define IDC_INB_HIDETOOLBAR     245
#define IDC_INB_ASKAPPLYAUTO    248
#define IDC_INB_TOTRASH         250
#define IDC_INB_SKIPADDDLG      251
#define IDC_INB_AUTONOTE        280

// Connection page.
#define IDC_CON_ALWAYS          221
#define IDC_CON_DIALUP          222
#define IDC_CON_DUNANY          225
#define IDC_CON_DUNENTRY        226
#define IDC_CON_ENTRY           401
// A switch and the edit it governs often differ by 40: 241 goes with the proxy in 201, 243 with
// the times from 203 on, 245 with the minutes in 205. IDC_CON_DIAL (242) has no such partner.
#define IDC_CON_HTTPPROXYON     241
#define IDC_CON_DIAL            242
#define IDC_CON_DIALTIMED       243
#define IDC_CON_DIALLIMIT       245
#define IDC_CON_HTTPPROXY       201
#define IDC_CON_FROM            203
#define IDC_CON_TO              204
#define IDC_CON_LIMITMINUTES    205
#define IDC_CON_FINDPROXY       101

// Sending page.
#define IDC_SND_SMTP            221
#define IDC_SND_DNSMX           222
#define IDC_SND_SERVER          202
#define IDC_SND_OWNADDRESS      203
#define IDC_SND_AUTH            245
#define IDC_SND_USER            205
#define IDC_SND_PASSWORD        206
#define IDC_SND_DNSNOTE         281

// Files page: each edit with its file-choice button.
#define IDC_FIL_MASTER          202
#define IDC_FIL_VARS            203
#define IDC_FIL_DELETIONLOG     204
#define IDC_FIL_SPAMSENDERS     205
#define IDC_FIL_FRIENDS         207
#define IDC_FIL_USERRULES       208
// Each file-choice button is its edit's id minus 100, for example 202 and 102 for the master file,
// 208 and 108 for the user rules. A new pair should keep the distance.
#define IDC_FIL_MASTERBROWSE    102
#define IDC_FIL_VARSBROWSE      103
#define IDC_FIL_LOGBROWSE       104
#define IDC_FIL_SENDERSBROWSE   105
// This button has no edit here: 106 plus 100 gives 206, which the page does not define, so the
// pairing by 100 must not be applied to it.
#define IDC_FIL_DATAFOLDER      106
#define IDC_FIL_FRIENDSBROWSE   107
#define IDC_FIL_USERBROWSE      108

// Maintenance page.
#define IDC_MNT_EMPTYTRASH      246
// The number edits sit 40 below their switches: 206 under 246, 208 under 248, 209 under 249. The
// switches 250 and 251 take no number.
#define IDC_MNT_TRASHDAYS       206
#define IDC_MNT_EXPIRE          248
#define IDC_MNT_EXPIREMONTHS    208
#define IDC_MNT_UPDATES         249
#define IDC_MNT_UPDATEDAYS      209
#define IDC_MNT_CONFIRMRULES    250
#define IDC_MNT_CHECKPROGRAM    251

// Notification page.
#define IDC_NOT_SOUND           241
#define IDC_NOT_POPUP           244
#define IDC_NOT_SCROLLBLINK     245
#define IDC_NOT_SOUNDLOOP       248
#define IDC_NOT_BLINK           249
#define IDC_NOT_UNREAD          250
#define IDC_NOT_SOUNDFILE       204
#define IDC_NOT_SOUNDBROWSE     104
// Play and browse both belong to the sound file in 204; the type editor repeats the numbers 204,
// 104 and 114 for its own sound.
#define IDC_NOT_PLAY            114
#define IDC_NOT_LOOPSECONDS     208

// Pop-up page.
#define IDC_POP_DETAILSALL      401
#define IDC_POP_POSITION        402
#define IDC_POP_BACKCOLOUR      101
#define IDC_POP_TEXTCOLOUR      102
#define IDC_POP_FONT            103
#define IDC_POP_DETAILS         201
#define IDC_POP_LATERDELAY      202
#define IDC_POP_DURATION        203
#define IDC_POP_DODETAILS       241
#define IDC_POP_BUTTONS         242

// Mail program page.
#define IDC_MPR_NEWMAIL         201
#define IDC_MPR_PROGRAM         202
#define IDC_MPR_TITLE           203
#define IDC_MPR_INBOX           204
#define IDC_MPR_BROWSE          102
#define IDC_MPR_START           243
#define IDC_MPR_CONFIRM         245
#define IDC_MPR_WINDOWCHECK     246

// Mail-types page.
#define IDC_TYP_LIST            401
#define IDC_TYP_NAME            201
#define IDC_TYP_ADD             101
#define IDC_TYP_DELETE          102
#define IDC_TYP_EDIT            103
// Unlike its neighbours from 101 to 106, this is no button, so a loop over that range would also
// reach the frame.
#define IDC_TYP_SELECTED        104     // frame of the buttons that need a selection
#define IDC_TYP_UP              105
#define IDC_TYP_DOWN            106

// Type editor.
#define IDC_TED_NAME            201
#define IDC_TED_KEYWORDS        202
#define IDC_TED_SOUNDFILE       204
#define IDC_TED_SPAMPOINTS      207
#define IDC_TED_HEADER          241
#define IDC_TED_BODY            242
#define IDC_TED_COLOUR          243
#define IDC_TED_SOUND           244
#define IDC_TED_POPUP           245
#define IDC_TED_IMPORTANCE      246
#define IDC_TED_SPAM            247
// The colour buttons are not adjacent: 104 between them is the sound file's browse button, so they
// cannot be handled as a range.
#define IDC_TED_BACKCOLOUR      103
#define IDC_TED_SOUNDBROWSE     104
#define IDC_TED_TEXTCOLOUR      105
#define IDC_TED_PLAY            114

// Spam options: Actions page.
#define IDC_ACT_TRASH           241
// Actions and their point limits run in parallel, 40 apart: 241 to 247 with 201 to 207. Move, 242,
// has its limit in 202. Reordering one row means reordering the other.
#define IDC_ACT_MOVE            242
#define IDC_ACT_DELETE          243
#define IDC_ACT_MARK            244
#define IDC_ACT_IGNORE          245
#define IDC_ACT_BOUNCE          246
#define IDC_ACT_FORWARD         247
#define IDC_ACT_TRASHPOINTS     201
#define IDC_ACT_MOVEPOINTS      202
#define IDC_ACT_DELETEPOINTS    203
#define IDC_ACT_MARKPOINTS      204
#define IDC_ACT_IGNOREPOINTS    205
#define IDC_ACT_BOUNCEPOINTS    206
#define IDC_ACT_FORWARDPOINTS   207
// Forwarding needs an address besides its limit in 207; 217 lies outside the row of limits, so a
// loop over 201 to 207 does not take it for a number.
#define IDC_ACT_FORWARDADDRESS  217

// Sender check page.
#define IDC_SCK_VERIFY          242
#define IDC_SCK_DOMAIN          246
#define IDC_SCK_POINTS          202
#define IDC_SCK_POINTS2         203
#define IDC_SCK_EXCEPTIONS      204
#define IDC_SCK_NODNS           281     // notice: the DNS library is missing
// The labels are consecutive so that they can be addressed as a range; the notice 281 stays
// outside it.
#define IDC_SCK_LABEL1          283     // labels 283 to 288
#define IDC_SCK_LABEL2          284
#define IDC_SCK_LABEL3          285
#define IDC_SCK_LABEL4          286
#define IDC_SCK_LABEL5          287
#define IDC_SCK_LABEL6          288

// Languages page.
#define IDC_LNG_CHARSETSON      244
#define IDC_LNG_CHARSETS        204
#define IDC_LNG_EIGHTBIT        245
#define IDC_LNG_CHINESE         246
#define IDC_LNG_KOREAN          247
#define IDC_LNG_GERMAN          248
#define IDC_LNG_FRENCH          249
#define IDC_LNG_SPANISH         250

// Rules page.
#define IDC_RUL_MASTER          202
#define IDC_RUL_VARS            203
#define IDC_RUL_COPURL          204
#define IDC_RUL_USER            205
#define IDC_RUL_MINWORDS        210
// Each of the three rule files has an edit button besides its browse button: 101 for master, 104
// for vars, 106 for user. Only the browse buttons are 100 below their edits.
#define IDC_RUL_MASTEREDIT      101
#define IDC_RUL_MASTERBROWSE    102
#define IDC_RUL_VARSBROWSE      103
// 104 is not the browse button of 204, the IDC_RUL_COPURL field, although the distance of 100
// suggests it.
#define IDC_RUL_VARSEDIT        104
#define IDC_RUL_USERBROWSE      105
#define IDC_RUL_USEREDIT        106

// Recipients page.
#define IDC_RCP_OWN             202
#define IDC_RCP_MULTI           401
#define IDC_RCP_BCC             402
#define IDC_RCP_DISTR           403
#define IDC_RCP_HAVEDISTR       241
#define IDC_RCP_DISTRLABEL      281
#define IDC_RCP_DISTRNOTE       282

// Interests page.
#define IDC_INT_WORDS           204

// Texts.
#define IDS_OPTIONPAGES         2903    // "|", from 0: -, General, Pop-up, Mail types, Mail program,
                                        // Connection, Notification, Inbox, Sending, Files, Maintenance
#define IDS_SPAMPAGES           2904    // "|", from 0: 1 Interests, 3 Actions, 5 Sender check,
                                        // 6 Recipients, 7 Rules, 10 Languages
#define IDS_BROWSETITLE         2917    // the title of every file choice; its type lines follow
#define IDS_DELETETYPE          2932    // $(n)
#define IDS_DIALUPNOTICE1       2966
#define IDS_DIALUPNOTICE2       2967
#define IDS_TYPETAKEN           2955
#define IDS_TYPEEMPTY           2956
// The field's position is the action's number, so translations must keep the order and the count
// of four; an inserted field would shift the meaning of later values.
#define IDS_DBLCLICKMODES       2980    // "|": the double-click actions 0 to 3
// Six fields serve both clicks, against four for the double click, so the two texts are not
// interchangeable.
#define IDS_CLICKMODES          2981    // "|": the Shift- and Ctrl-click actions 0 to 5
#define IDS_DETAILMODES         2982    // "|": "PopupDoMailDetailsAll" 0 to 2
#define IDS_POPUPPOSITIONS      2983    // "|": "PopupPosition" 0 to 4
// One text serves two settings, so a changed field shows up in both choices; the distribution
// lists have their own in 2997.
#define IDS_RECIPIENTFACTORS    2996    // "|": "SpamMultiReicipients", "SpamBccReceiver"
#define IDS_DISTRLISTFACTORS    2997    // "|": "SpamDistrLists"
#define IDS_FILTER_LISTS        3009
#define IDS_FILTER_PROGRAMS     3010
#define IDS_FILTER_RULES        3011
#define IDS_FILTER_SOUNDS       3012
#define IDS_FILTER_ALL          3013
#define IDS_EDITRULESQUESTION   3014
#define IDS_OPTIONSHINT         3059
