// Mail access: progress prefix of polls and trash downloads.
#pragma once

#define IDS_MAIL_DOWNLOADING    2999    // followed by " %d/%d"
