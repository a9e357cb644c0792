/*
 * Runs the first step of the setup: it compares the registered version of the product with the one
 * in Config and preselects an install mode from the result. The same findings decide which of the
 * mode radios can be chosen. Warning, title and subtitle are set before the page runs, and the
 * chosen mode goes back into InstallMode afterwards.
 */
#include "setup/pagewelcome.h"
#include <stdlib.h>
#include <string.h>
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/ui/winmisc.h"
#include "setup/install.h"
#include "lang/ids/setuppages.h"

// The icon of setup's own resources in the frame's header (a static made an icon static).
static void ShowHeaderIcon(HWND frame, int id)
{
    HICON icon = LoadIconA(gInstance, MAKEINTRESOURCEA(id));
    HWND place = GetDlgItem(frame, 10793);
    if (!icon || !place)
        return;
    LONG style = GetWindowLongA(place, GWL_STYLE);
    SetWindowLongA(place, GWL_STYLE, (style & ~SS_TYPEMASK) | SS_ICON);
    SendMessageA(place, STM_SETICON, (WPARAM)icon, 0);
}

int SETUP::PageWelcome(SETUPDIALOG* frame, DATADIALOG* page)
{
    STRING warning = Config.Value("WelcomeWarning"), message = Config.Value("WelcomeMsg");
    STRING version = Config.Value("AppVersion"), icon = Config.Value("IdIcon"), key = Config.Value("IniKey");
    if (icon.Length())
        ShowHeaderIcon(frame->hWnd, atoi(icon));

    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    int installed = 0, older = 0, same = 0;
    if (key.Length() && REGISTRY::KeyExists(HKEY_LOCAL_MACHINE, uninstall, key, REGISTRY::MODE_READ)) {
        REGISTRY reg(HKEY_LOCAL_MACHINE, uninstall, key, REGISTRY::MODE_READ);
        installed = reg.Read("UninstallPath").NotNull();
        STRING registered = reg.Read("DisplayVersion");
        // Versions compare as text, character by character: "3.10" sorts before "3.9".
        if (installed && registered.NotNull()) {
            int order = _stricmp(registered, version);
            older = order < 0;
            same = order == 0;
        }
    }
    // With "3.2" being installed, a registered "3.1" gives 2 and a registered "3.2" gives 1.
    // Without an installation or a registered version both flags are 0 and the earlier InstallMode
    // stands.
    int mode = older ? 2 : same ? 1 : InstallMode;

    if (warning.Length())
        MessageInfo(page->hWnd, Config.Value("AppName"), warning);

    // Either line end now counts: "Hi\r\nThere" becomes "Hi\n\nThere", and the first line is "Hi".
    message.Replace("\r", "\n");
    int end = message.Pos("\n");
    STRING first = end < 0 ? message : message.Left(end);
    // The product title is added to the text that CreatePage sets anew for each page, so it does
    // not pile up when the user comes back.
    STRING title = WINDOW(GetDlgItem(frame->hWnd, SETUPDIALOG::TITLE)).GetText();
    title += ProductTitle;
    SetDlgItemTextA(frame->hWnd, SETUPDIALOG::TITLE, title);
    // Without a welcome message the step's own subtitle stays.
    if (first.Length())
        SetDlgItemTextA(frame->hWnd, SETUPDIALOG::SUBTITLE, first);

    STRING value(mode);
    page->AddItem(new DATARADIO(IDC_SETUP_MODE_NEW, value, 0));
    page->AddItem(new DATARADIO(IDC_SETUP_MODE_AGAIN, value, 1));
    page->AddItem(new DATARADIO(IDC_SETUP_MODE_UPDATE, value, 2));
    EnableWindow(GetDlgItem(page->hWnd, IDC_SETUP_MODE_AGAIN), installed && !older);
    EnableWindow(GetDlgItem(page->hWnd, IDC_SETUP_MODE_UPDATE), installed && !same);
    // SetButtons shows Next but does not enable it.
    EnableWindow(GetDlgItem(frame->hWnd, SETUPDIALOG::NEXT), TRUE);
    int result = frame->RunPage();
    InstallMode = atoi(value);
    return result;
}
