// The shortcuts step (idstep 5): where the start-menu folder goes (the user's own start menu,
// all users' or none) and whether the desktop icon is made; on Next the shortcuts are made
// and registered, and the start-menu folder becomes SETUP::StartMenuFolder.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    int PageShortcuts(SETUPDIALOG* frame, DATADIALOG* page);
}
