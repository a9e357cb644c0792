// A request for the new-mail pop-up: made by any thread, posted to the main window with
// APP::WM__ALERTWIN, owned and deleted by the main window.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

struct NOTIFYREQUEST
{
    STRING Text;                // pop-up markup
    COLORREF TextColour;        // default text colour
    COLORREF BackColour;        // default background
    int Duration;               // milliseconds; 0 or -1: until clicked
    int AccountHandle;          // "@Handle" of the account a click outside the buttons opens, 0: none
};
