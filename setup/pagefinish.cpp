/*
 * Shows the closing page with a picture matched to the system colours, and releases the picture
 * once the page has ended.
 */
#include "setup/pagefinish.h"
#include <windows.h>
#include <commctrl.h>
#include "setup/install.h"
#include "setup/pageadvertise.h"
#include "lang/ids/setupshortcuts.h"

int SETUP::PageFinish(SETUPDIALOG* frame, DATADIALOG* page)
{
    HWND picture = GetDlgItem(page->hWnd, IDC_FINISH_PICTURE);
    // The old type bits are cleared first, as a static control takes a bitmap only when its type
    // is exactly SS_BITMAP.
    SetWindowLongA(picture, GWL_STYLE, (GetWindowLongA(picture, GWL_STYLE) & ~SS_TYPEMASK) | SS_BITMAP);
    COLORMAP map = { RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE) };
    HBITMAP bitmap = CreateMappedBitmap(GetModuleHandleA(NULL), IDB_SETUP_FINISH, 0, &map, 1);
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);

    ReplaceProg(frame->hWnd, SETUPDIALOG::SUBTITLE, Config.Value("AppName"));
    SetDlgItemTextA(page->hWnd, IDC_FINISH_TEXT, Config.Value("FinishMsg"));

    int result = frame->RunPage();
    // The control must drop the bitmap before it is deleted.
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (bitmap)
        DeleteObject(bitmap);
    return result;
}
