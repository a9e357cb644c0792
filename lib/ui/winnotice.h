// Notices that the user can silence: a message box with a "do not show again" check box whose
// state lives in the caller's record, a notice window that remembers the choice in the
// registry ("Software\Harvo\<key>"), and the tip of the day (one tip per line of a tips file,
// its rhythm and place in the registry values "TipOfDayStyle", "TipOfDayLast" and
// "TipOfDayCount").
#pragma once
#include <windows.h>
#include "lib/core/hash.h"
#include "lib/core/stringarray.h"
#include "lib/core/strings.h"
#include "lib/ui/wincontrols.h"

// style: buttons in the low four bits (MB_OK or MB_YESNO), icon in the next four (MB_ICON...).
// -1 when the record's value under key is a non-zero number (nothing shown); otherwise the
// box is shown, the check box's state (0 or 1) written under key, and the result is 0 when
// the user answered No or closed a Yes/No box, or when a Yes/No box could not be
// made; else 1. A NULL caption is text 10001.
int MessageBoxDontShowAgain(UINT style, HWND owner, const char* caption, const char* text,
                            HASH& state, const char* key);
void MessageInfoDontShowAgain(HWND owner, const char* caption, const char* text, HASH& state,
                              const char* key);
int MessageYesNoDontShowAgain(HWND owner, const char* caption, const char* text, HASH& state,
                              const char* key);

// A window with a long read-only text and, when keyname and valuename are given, a check box
// against showing it again (a 4-byte value). It lives on its own and deletes itself when closed.
class INFOWINDOW : public WINDOW
{
public:
    EDITCONTROL TextField;
    CONTROL DontShow;
    int DontShowAgain;
    HFONT Font;
    STRING KeyName, ValueName;

    INFOWINDOW(const char* title, const char* text, const char* keyname, const char* valuename, HWND owner);
    ~INFOWINDOW() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;

    enum { IDC_TEXT = 1001, IDC_DONTSHOW = 1002 };
};

// The new notice window, or NULL when the registry says not to show it.
HWND ShowInfoWindow(HWND owner, const char* title, const char* text, const char* keyname, const char* valuename);

// Shows the tips of the file (when it exists) as TipOfTheDayDialog does.
void ShowTipOfTheDay(HWND owner, const char* tipsfile, const char* keyname, int forced);
// Shows tips when the stored rhythm (or forced) says so, one after the other while the user
// asks for the next, and stores the rhythm, today and the next tip's index.
void TipOfTheDayDialog(HWND owner, STRINGARRAY& tips, const char* keyname, int forced);
