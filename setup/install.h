// The install run's rules on "setup.cfg": the language keys and the install folder.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/strings.h"

namespace SETUP
{
    // The install run's process-wide state, set before the wizard runs; the pages and the
    // copy thread read it, none of them changes it while another runs.
    extern HASH Config;             // "setup.cfg"
    extern STRING InstallPath;      // the install folder, without a trailing "\"
    extern int InstallMode;         // 0 new, 1 same version installed, 2 older one installed
    extern STRING ProductTitle;     // "AppName", a blank and "AppVersion"
    extern STRING StartMenuFolder;  // full path, set by the shortcuts step; empty: none made

    // Keys with a "." are language keys: one ending with suffix (no case; the suffix holds
    // the dot) replaces its plain key, any other is removed. Keys without "." stay.
    void ApplyLanguageKeys(HASH& record, const char* suffix);

    // The registered "UninstallPath" of inikey when it is still a directory; else
    // installpath: "*" and an absolute folder, or a folder under programfiles (which ends
    // with "\").
    STRING InstallFolder(const char* inikey, const char* installpath, const char* programfiles);

    // The end of a finished install: the shell opens the start-menu folder (not when none
    // was made).
    void OpenStartMenuFolder();
}
