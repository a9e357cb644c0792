/*
 * Asks where the shortcuts should go, then creates and registers them. Nothing is created before
 * the user presses Next, so going back or cancelling leaves the system as it was. The start-menu
 * choice and the desktop box are independent, and both end up in one list of entries separated by
 * "|".
 */
#include "setup/pageshortcuts.h"
#include <windows.h>
#include <stdlib.h>
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "setup/install.h"
#include "setup/shortcuts.h"
#include "lang/ids/setupshortcuts.h"

namespace
{
    // A shell folder without its trailing backslash; empty when it is not registered.
    STRING ShellFolder(int type)
    {
        STRING folder = OSYS::GetWin32SystemPath(type);
        if (folder.Length() && *folder[folder.Length() - 1] == '\\')
            folder.CutRight(1);
        return folder;
    }
}

int SETUP::PageShortcuts(SETUPDIALOG* frame, DATADIALOG* page)
{
    STRING entries = Config.Value("StartmenuOpts");
    // A missing key counts as 1: the desktop icon is offered but not preselected.
    int desktopicon = Config.Exists("DesktopIcon") ? Config.Number("DesktopIcon") : 1;
    STRING desktopentry = DesktopEntry(entries);
    // 0 hides the box, 1 shows it unticked, and 2 or more shows it ticked unless the same version
    // is installed. Without a desktop entry it is 0 whatever the key says.
    int desktopsetting = desktopentry.Length() ? desktopicon : 0;
    STRING common = ShellFolder(10), programs = ShellFolder(0);
    int same = InstallMode == 1;

    STRING choice(same ? IDC_SHORTCUTS_NONE : IDC_SHORTCUTS_OWN);
    STRING desktop(desktopsetting >= 2 && !same ? 1 : 0);
    // All the radio buttons share one choice string and each stands for its own id, so the ids
    // must be consecutive from OWN to NONE.
    for (int id = IDC_SHORTCUTS_OWN; id <= IDC_SHORTCUTS_NONE; id++)
        page->AddItem(new DATARADIO(id, choice, id));
    page->AddItem(new DATACHECK(IDC_SHORTCUTS_DESKTOP, desktop));
    ShowWindow(GetDlgItem(page->hWnd, IDC_SHORTCUTS_DESKTOP), desktopsetting ? SW_SHOW : SW_HIDE);
    int hascommon = common.Length() && GetFileAttributesA(common) != INVALID_FILE_ATTRIBUTES;
    if (!hascommon) {
        EnableWindow(GetDlgItem(page->hWnd, IDC_SHORTCUTS_COMMON), FALSE);
        // With no usable common folder, even that choice would lead to the user's own programs
        // folder.
        common = programs;
    }

    int result = frame->RunPage();
    if (result != SETUPDIALOG::NEXT)
        return result;
    int chosen = atoi(choice);
    STRING startmenu;
    if (chosen != IDC_SHORTCUTS_NONE) {
        startmenu = chosen == IDC_SHORTCUTS_COMMON ? common : programs;
        startmenu += "\\";
        startmenu += Config.Value("StartmenuName");
        CreateDirectoryA(startmenu, NULL);
    }
    STRING list;
    // Stays empty for "none", which also leaves out the uninstall link.
    if (startmenu.Length()) {
        list = entries;
        if (Config.Number("StartmenuUninstall")) {
            list += "|";
            list += UninstallEntry(Config, OSYS::GetStringFromResource(IDS_SETUP_UNINSTALLLINK, gLangModule));
        }
    }
    // Added even when no start menu was chosen; the list then holds this entry alone.
    if (desktopsetting && atoi(desktop)) {
        list += "|";
        list += desktopentry;
    }
    STRING startfiles, desktopfiles;
    MakeShortcuts(list, InstallPath, startmenu, ShellFolder(8), startfiles, desktopfiles);
    // Has to follow MakeShortcuts, which fills the two file lists registered here.
    RegisterShortcuts(Config, startmenu, startfiles, desktopfiles);
    // Kept for OpenStartMenuFolder at the end of the install; empty means there is no folder to
    // open.
    StartMenuFolder = startmenu;
    return result;
}
