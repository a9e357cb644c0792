// Main window: what a command or a pane says while its part is not built.
#pragma once

#define IDS_NOTAVAILABLE        3196    // box: the command is not available
#define IDS_PANENOTAVAILABLE    3197    // text of a pane that is not available
