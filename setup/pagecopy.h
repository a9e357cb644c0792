// The copy step (idstep 4): a progress bar and SETUP::CopyThread, which extracts the archives,
// copies "CopyToDest" and registers the product. The page ignores Enter, Escape and the close
// box until the thread is done; the thread only posts to the windows.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    int PageCopy(SETUPDIALOG* frame, DATADIALOG* page);
    DWORD WINAPI CopyThread(void* block);
}
