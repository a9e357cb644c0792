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
