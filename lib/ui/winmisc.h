// Message boxes with the program's caption, starting other programs, and the clipboard.
// All texts are 8-bit texts in the Windows code page. A NULL caption means text 10001 of
// the language library.
#pragma once
#include <windows.h>

void MessageInfo(HWND owner, const char* caption, const char* text);
void MessageError(HWND owner, const char* caption, const char* text);
int MessageYesNo(HWND owner, const char* caption, const char* text);    // 1 for Yes

// The box the three functions show; tests put a recorder here so that no box blocks them.
typedef int (WINAPI* MESSAGEBOXPROC)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
extern MESSAGEBOXPROC gMessageBoxProc;

// Starts program with parameters (NULL or empty: none) in directory (NULL: inherited).
// A leading "*" on program starts it hidden; title is the console window title (may be NULL).
// With wait set, returns only after the program has ended (no messages are dispatched).
// Returns 0 when the program could not be started, non-zero when it was.
int StartProgram(const char* program, const char* params, const char* directory,
                 const char* title, int wait);
int StartProgramNoParams(const char* program, const char* title, int wait);
int StartProgramWithParams(const char* program, const char* params, const char* title, int wait);

// Puts text on the clipboard as CF_TEXT; 1 when the clipboard took it, 0 when it is held
// by another program or memory ran out.
int CopyToClipboard(const char* text);
