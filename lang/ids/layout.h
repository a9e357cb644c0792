// Main window layout: the title texts and the sidebar's help topic.
#pragma once

#define IDS_TITLESUSPENDED      2968    // after the title while polling is suspended
#define IDS_TITLETRASH          3051    // after the title: "$HOWMANY" mails in the trash folder
#define IDH_SIDEBAR             2890    // help topic of the sidebar
