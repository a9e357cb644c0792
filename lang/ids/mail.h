// Mail access: progress texts of the account handlers and the unit words of durations.
#pragma once

#define IDS_MAIL_DURATIONUNITS  2951    // "|"-separated unit words, singular and plural
#define IDS_MAIL_CONNECTING     3001    // followed directly by the host
#define IDS_MAIL_DELETING       3004    // followed by " %d/%d"
#define IDS_MAIL_MOVING         3005    // followed by " %d/%d"
