// Polling one account.
#pragma once

#define IDS_POLL_FAILED         3007    // status text of a failed poll, the error text follows
