// Tray icon: the icons by state (2050 none and 2066 busy are in ids/appcore.h).
#pragma once

#define IDI_TRAYMAILS_FIRST     2051    // 2051 to 2059: one to nine mails
#define IDI_TRAYMANY            2060    // ten or more mails
#define IDI_TRAYSUSPENDED       2064    // polling is suspended
#define IDI_TRAYERROR           2065    // an account's last poll failed
