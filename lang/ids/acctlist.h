// Account list of the main window.
#pragma once

#define IDS_ACCOUNTBUSY         2931    // box: the account is being polled and is not deleted
