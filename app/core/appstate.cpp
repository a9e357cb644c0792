// Program-wide values of the application core.
#include "app/core/appstate.h"

STRING gFilesDir(".");
STRING gTrashDir(".");
const char* const gMainWindowClass = "HarvoVorlithaneWinClass";
const char* const gProgramVersion = "3.00";
const char* const gVersionSuffix = "d";
const char* const gBuildStamp = __DATE__ " " __TIME__;
