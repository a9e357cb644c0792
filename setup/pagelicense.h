// The licence step: the agreement (a licence file of the current directory, else a built-in
// text), its printout, and Next only while the accept box is ticked.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    // The agreement for licence language lang (text 2984): "LIZENZ.TXT" for 49,
    // "LICENSEFR.TXT" for 12, else "LICENSE.TXT", read in text mode from the current
    // directory; the built-in German (49) or English text when it cannot be read. "$PROGRAM"
    // becomes title and every line ends with "\r\n".
    STRING LicenseText(int lang, const char* title);
    // Page function of idstep 2 (page 2003); skipped (-1) when the same version is installed.
    // Next ends the page only with the accept box ticked: otherwise the page runs again.
    int PageLicense(SETUPDIALOG* frame, DATADIALOG* page);
    // Push action of the print button: the text of value on a chosen printer, Courier New 12
    // points, margins 25, 25, 15 and 20 mm, page breaks by themselves. Returns value.
    STRING PrintLicense(int parameter, HWND page, STRING value);
    // Window hook of the page: on WM_COMMAND the frame's Next is enabled exactly while the
    // accept box is ticked. Returns 0, so the page's own handling follows.
    LRESULT LicenseAcceptHook(HWND page, UINT msg, WPARAM wp, LPARAM lp);
}
