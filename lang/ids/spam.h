// Text ids of the spam engine, shared by its code and the language libraries.
#pragma once

#define IDS_SPAM_NOTSPAM        3032    // heading of the not-spam block
#define IDS_SPAM_LOWSIGNIF      3040    // "$HOWMANY" significance, "$MIN" needed
#define IDS_SPAM_SOURCENAMES    3043    // "|"-separated source names of the rule sources
#define IDS_SPAM_EXCEPTIONS     3069    // "$HOWMANY" exceptions found
#define IDS_SPAM_REASONWORD     3070    // between a reason's stars and its text
#define IDS_SPAM_LESSPOINTS     3071    // after the number of negative points
#define IDS_SPAM_TOTAL          3072    // printf format of the total points
#define IDS_SPAM_NOSIGNIF       3073    // after the total when the significance is 0
#define IDS_SPAM_SIGNIF         3074    // printf format of a significance above 0

// The reasons dialog: sender and subject texts, the placeholder the tree takes the place of.
#define IDD_SPAMREASONS         2057
#define IDC_REASONSFROM         201
#define IDC_REASONSSUBJECT      202
#define IDC_REASONSPLACE        901
#define IDC_REASONSTREE         902

// Scoring.
#define IDS_SPAM_CHECKING       3002    // progress text, " n/m" follows
#define IDS_SPAM_DOMAINOFF      3017    // sender check off or domain excepted
#define IDS_SPAM_NODNS          3018    // DNS not available
#define IDS_SPAM_NOVERIFY       3019    // verification not asked for
#define IDS_SPAM_SUBJECTCAPS    3020    // subject in capitals
#define IDS_SPAM_BOGUSID        3021    // bogus id in the subject
#define IDS_SPAM_MAILINGWORD    3027    // before a distribution-list word
#define IDS_SPAM_SUBJECT        3029    // subject reason
#define IDS_SPAM_RECIPIENTS     3030    // recipients reason
#define IDS_SPAM_NOTTOME        3035    // not addressed to me
#define IDS_SPAM_MANYRECIP      3036    // "$HOWMANY" recipients or more
#define IDS_SPAM_NOREALNAME     3038    // sender without a real name
#define IDS_SPAM_ADDRDIGITS     3039    // digits in the sender's address
#define IDS_SPAM_SUBJECT8BIT    3046    // subject mostly 8-bit or symbols
#define IDS_SPAM_EXTIMAGES      3047    // "$HOWMANY" external images
#define IDS_SPAM_EIGHTBIT       3049    // mostly 8-bit text
#define IDS_SPAM_SENDER         3066    // sender-format reason
#define IDS_SPAM_ASSASSIN       3067    // reason of the "X-SpamAssassin" header
#define IDS_SPAM_HTML           3068    // HTML reason
#define IDS_SPAM_SUBJECTFULL    3102    // own full address in the subject
#define IDS_SPAM_SUBJECTSTART   3103    // subject begins with the own mailbox name
#define IDS_SPAM_SUBJECTPART    3104    // subject contains the own mailbox name
#define IDS_SPAM_TAGSINLINKS    3105    // tags inside links
