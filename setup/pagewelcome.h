// The welcome step: finds out whether and in which version the product is installed and lets
// the user choose the install mode (new, the same version again, update).
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    // Page function of idstep 1 (page 2001): an installed older version preselects mode 2, the
    // same version mode 1; the radios set InstallMode.
    int PageWelcome(SETUPDIALOG* frame, DATADIALOG* page);
}
