// Program-wide values of the running program and the clock and time texts of OSYS.
// WinMain fills the values on the first thread before any other thread starts; afterwards
// every thread only reads them.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

enum { MAXPROGRAMARGS = 128 };

// Entry 0: the program's full path, then the command-line arguments, then the option-file
// lines; the first NULL entry ends the table.
extern STRING    gProgramArgs[MAXPROGRAMARGS];
extern STRING    gProgramDir;   // program folder ("commandline.ini", language libraries, log)
extern STRING    gWorkDir;      // the directory that was current when the process started
extern STRING    gAppTitle;     // "Harvo Application", extended by the language library load
extern HMODULE   gLangModule;   // texts, menus, dialogs, icons, accelerators come from here
extern HINSTANCE gInstance;     // the program's instance
extern int       gLanguage;     // primary language id: 7 German, 9 English, 12 French, 14 Hungarian

// Puts text into the first NULL entry of gProgramArgs and returns its index. When the table
// is full the text is logged and dropped, and the result is -1.
int AddProgramArg(const char* text);

namespace OSYS
{
    // Milliseconds since the base (set by the first call or by reset != 0, which returns 0).
    // Counted from the system tick count, so clock and daylight-saving changes do not move it.
    unsigned GetMilliseconds(int reset);
    int Time();                         // seconds since 1970
    void Sleep(DWORD milliseconds);
    // System message for code without trailing CR/LF; -4711 is the thread's last error;
    // "<no error>" when the system has no text.
    STRING GetErrorText(int code);
    STRING GetDate();                   // local "%04d-%02d-%02d"
    STRING GetTime();                   // local "%H:%M:%S"
    STRING GetLocalDate();              // short date format of the user's locale
    STRING GetLocalTime();              // user's locale, picture "HH:mm:ss"
}
