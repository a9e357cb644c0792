/*
 * Holds the state that the wizard's pages share and turns raw settings into final ones: language
 * keys are folded into plain keys, and the install folder is taken from an earlier registration or
 * built from the configured path.
 */
#include "setup/install.h"
#include <string.h>
#include <shellapi.h>
#include "lib/core/osysfile.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"

HASH SETUP::Config;
STRING SETUP::InstallPath;
int SETUP::InstallMode;
STRING SETUP::ProductTitle;
STRING SETUP::StartMenuFolder;

void SETUP::ApplyLanguageKeys(HASH& record, const char* suffix)
{
    // The names are collected before the loop, since it deletes and adds keys in the same record.
    STRINGARRAY names = record.GetNames();
    int sl = (int)strlen(suffix ? suffix : "");
    for (int i = 0; i < names.NumItems(); i++) {
        STRING name = *names.Get(i);
        if (name.Pos(".") < 0)
            continue;
        STRING value = record.Value(name);
        record.Delete(name);
        // With suffix ".de", "AppName.de" has its last 3 characters cut and overwrites "AppName",
        // while "AppName.fr" is simply gone.
        if (sl && name.Length() > sl && lstrcmpiA(name.Right(sl), suffix) == 0)
            record.SetValue(name.Left(name.Length() - sl), value);
    }
}

STRING SETUP::InstallFolder(const char* inikey, const char* installpath, const char* programfiles)
{
    if (inikey && *inikey) {
        REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", inikey,
                     REGISTRY::MODE_READ);
        char buffer[512];
        // One byte is held back for the terminator written at buffer[size].
        int size = sizeof buffer - 1;
        if (reg.hkApp && reg.Read("UninstallPath", buffer, &size) && size > 0) {
            buffer[size] = 0;
            if (FILENAME(buffer).IsDirectory())
                return STRING(buffer);
        }
    }
    STRING path(installpath ? installpath : "");
    // "*D:\App" gives "D:\App"; plain "App" under "C:\Program Files\" gives "C:\Program
    // Files\App".
    if (path.Length() && *path[0] == '*')
        return path.Mid(1);
    STRING folder(programfiles ? programfiles : "");
    folder += path;
    return folder;
}

void SETUP::OpenStartMenuFolder()
{
    if (StartMenuFolder.Length() && FILENAME(StartMenuFolder).IsDirectory())
        ShellExecuteA(NULL, "open", StartMenuFolder, NULL, StartMenuFolder, SW_SHOWNORMAL);
}
