// Application frame: the process entry WinMain, the option table lookups, the language library
// and the message loop. WinMain fills the program-wide values (progstate.h) on the first thread,
// then calls the program's main through gProgramMain; it returns main's result.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// The program's own entry: (argument count, argument vector with the full program path first and
// a NULL after the last, environment vector). mingw-w64's start-up code calls a function named
// main by itself, before and instead of WinMain, so the program links its main under another
// name and stores it here from a static initialiser; WinMain calls it.
typedef int (*PROGRAMMAIN)(int argc, char** argv, char** envp);
extern PROGRAMMAIN gProgramMain;

class HARVOAPP
{
public:
    enum { MAXARGS = 123 };         // arguments the vector of WinMain holds (plus its NULL)

    // Start-up step of WinMain: directories, splitting the command line copy in place into
    // argv (room for MAXARGS + 1 entries), log options, the option table and the option files.
    // Returns the number of command-line arguments, the program path included. Arguments
    // beyond the vector or the option table are dropped and logged.
    static int SplitArguments(char* path, int pathsize, char* cmdline, char** argv, HINSTANCE instance);

    // Loads <program folder>\<word><language>.dll into gLangModule and extends gAppTitle; a
    // missing library falls back to English; without English, shows "DLL not found:\r<path>"
    // and ends the process with exit code 99. Returns 1.
    static int LoadLanguageDll(const char* programpath, const char* word, const char* version);

    // Runs GetMessage/DispatchMessage until WM_QUIT, translating the accelerator table id of
    // gLangModule while window is the active window.
    static void MainDispatchLoop(HWND window, int accelid);

    // The build-folder rule: a directory ending in \Debug, \Debug2, \Release or \Release2 whose
    // parent holds main.cpp gives that parent; any other directory is returned unchanged.
    static STRING ProgramFolder(const char* dir);

    // The language number for a LANG value: GER 7, ENGL 9, FRENCH 12, HUNGARIAN 14, otherwise
    // the value read as a decimal number (no number gives 0).
    static int LanguageNumber(const char* value);

    // Seams for tests: the box of a missing language library and the process end after it.
    static int (WINAPI* pMessageBox)(HWND, LPCSTR, LPCSTR, UINT);
    static void (WINAPI* pExitProcess)(UINT);
};

// Option lookups over gProgramArgs; an option is "/" or "-" followed by its name (no case).
int TestArg(const char* name);                  // 1 when some entry is exactly the option
int TestArgValue(const char* name, int n);      // 1 when the n-th (from 0) prefix match exists
// Value of the n-th prefix match: after a slash form the rest (one ':' skipped), after a dash
// form the next entry; a NULL STRING when there is none.
STRING GetArgValue(const char* name, int n);

// Moves source to target when source exists and target does not; 1 then, else 0.
int MoveFileIfAbsent(const char* source, const char* target);
int FileExists(const char* path);

// Writes the start banner (only while the log is open).
void LogStartBanner(const char* name, const char* version, const char* build);
