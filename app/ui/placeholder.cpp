/*
 * Moves a control onto a dialog's placeholder, first turning the placeholder's screen rectangle
 * into the dialog's client coordinates, which MoveWindow expects for a child.
 */
#include "app/ui/placeholder.h"

void TakePlaceholder(HWND dialog, int placeholder, HWND control)
{
    HWND place = GetDlgItem(dialog, placeholder);
    RECT r = {0, 0, 0, 0};
    if (place) {
        GetWindowRect(place, &r);
        MapWindowPoints(NULL, dialog, (POINT*)&r, 2);
        ShowWindow(place, SW_HIDE);
    }
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    ShowWindow(control, SW_SHOW);
}
