// The finish step (idstep 7): setup's own picture (bitmap 2070 of the program's resources,
// pure red shown in the button-face colour) and the closing text "FinishMsg".
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    int PageFinish(SETUPDIALOG* frame, DATADIALOG* page);
}
