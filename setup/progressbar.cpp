/*
 * Wraps the common progress bar as a child control and drives it by messages.
 */
#include "setup/progressbar.h"
#include <windows.h>
#include <commctrl.h>

// Called in the base constructor's arguments, so the class is registered before CONTROL gets its
// name.
static const char* ProgressClass()
{
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_PROGRESS_CLASS };
    InitCommonControlsEx(&icc);
    return PROGRESS_CLASSA;
}

PROGRESSBAR::PROGRESSBAR(HWND parent, int id)
    : CONTROL(ProgressClass(), WS_VISIBLE, "", 0, 0, 10, 10, parent, id)
{
    SetRange(100);
}

PROGRESSBAR::~PROGRESSBAR()
{
}

void PROGRESSBAR::SetRange(int n)
{
    SendMessageA(hWnd, PBM_SETRANGE32, 0, n);
}

void PROGRESSBAR::SetPos(int position)
{
    SendMessageA(hWnd, PBM_SETPOS, position, 0);
}
