// Dialog templates hold a placeholder control where the code puts a control of its own (a
// list view, a chart): the control takes the placeholder's rectangle and the placeholder is
// hidden. Without the placeholder the control goes to 0, 0 with no size.
#pragma once
#include <windows.h>

void TakePlaceholder(HWND dialog, int placeholder, HWND control);
