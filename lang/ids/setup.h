// Texts of setup's own language library (setupenglish.dll); the numbers are setup's, apart
// from the program's library.
#pragma once

#define IDS_SETUP_ASKOVERWRITE          2992    // question before replacing a file, one %s
#define IDS_SETUP_ASKOVERWRITE_CAPTION  2993
