// setup's program entry, reached through the application frame's WinMain.
#include <windows.h>
#include "lib/core/harvoapp.h"
#include "setup/setupmain.h"

static int SetupProgramMain(int argc, char** argv, char** envp)
{
    (void)envp;
    return SETUP::Main(argc, argv);
}

static const int gSetupRegistered = (gProgramMain = SetupProgramMain, 1);
