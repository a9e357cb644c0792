// The shortcuts of an install: the "StartmenuOpts" entries ("name;target;arguments;icon",
// "|"-separated), the desktop and uninstall entries made from them, the shell links (.LNK)
// and Internet shortcuts (.URL) they become, and their uninstall registration.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/strings.h"

namespace SETUP
{
    // A target beginning "http://" or "https://" (any case).
    int IsWebAddress(const char* target);
    // The last entry whose target begins with "*", as "name;#target;arguments" (no icon);
    // empty when there is none.
    STRING DesktopEntry(const char* entries);
    // The start-menu link that removes the product: text 2998 with "$PROGRAM" as name, the
    // installed setup.exe with -remove and the quoted "IniKey", setup.exe's icon 1.
    STRING UninstallEntry(HASH& cfg, const char* linkname);

    // A shell link file to path (icon: iconfile, NULL for the target's own); a web address an
    // Internet shortcut file. 1 when saved; a file path of MAX_PATH characters or more is
    // refused. COM must be initialised on the thread.
    int SaveShellLink(const char* file, const char* description, const char* path, const char* arguments,
                      const char* workdir, const char* iconfile, int iconindex);
    int SaveInternetShortcut(const char* file, const char* url);

    // Makes the shortcuts of the "|"-separated entries for an install in folder: in startmenu
    // (empty: start-menu entries are not made) or, for a "#" target, on desktop. The names
    // saved go to startfiles and desktopfiles ("|"-separated). Initialises COM itself.
    void MakeShortcuts(const char* entries, const char* folder, const char* startmenu, const char* desktop,
                       STRING& startfiles, STRING& desktopfiles);

    // "UninstallStartmenu" and "UninstallStartmenuFiles" when startfiles is not empty,
    // "UninstallDesktopFiles" when desktopfiles is not; under the key of a non-empty "IniKey".
    void RegisterShortcuts(HASH& cfg, const char* startmenu, const char* startfiles, const char* desktopfiles);
}
