// The wizard frames' shared operations on their pages (the program's first-run wizard and
// setup's frame): running the current page modally, releasing it, and the white header.
#pragma once
#include "lib/ui/datadialogs.h"

// Loads the page's items, shows the frame, focuses the page's first usable control and runs
// the thread's messages through the frame's dialog navigation until the frame's end message
// (WM__ENDDIALOG) was dispatched; stores the page's items back and returns that result.
int WizardRunPage(DIALOG* frame, DATADIALOG* page);
// Deletes *page and sets it to NULL; nothing for NULL.
void WizardReleasePage(DATADIALOG*& page);
// Frame hook: a white brush for the header statics 10782, 10783 and 10793; shared by the
// frames of the process and deleted with a frame's WM_DESTROY.
LRESULT WizardHeaderColorHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
