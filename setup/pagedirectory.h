// The directory step: the install folder, typed or chosen in the folder browser; fixed when
// the product is installed already.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    // Page function of idstep 3 (page 2002). The edit holds a whole path (MAX_PATH); after
    // the page, whatever its result, InstallPath holds the edit's folder less one trailing "\".
    int PageDirectory(SETUPDIALOG* frame, DATADIALOG* page);
}
