// Program-wide values of the application core. gFilesDir and the trash folder are set once by
// APP::APP on the UI thread before any other thread starts; the rest are constants.
#pragma once
#include "lib/core/strings.h"

extern STRING gFilesDir;            // the data folder, "." until APP::APP resolves it
extern STRING gTrashDir;            // its "trash" subfolder, "." until then
extern const char* const gMainWindowClass;     // "HarvoVorlithaneWinClass"
extern const char* const gProgramVersion;      // "3.00", compared and stored as text
extern const char* const gVersionSuffix;       // "d"
extern const char* const gBuildStamp;          // build date, a blank, build time
