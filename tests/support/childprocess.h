// A program a test starts from outside: its top-level windows by class, and its end within
// a time limit (a program that does not end fails the test and is ended).
#pragma once
#include <windows.h>
#include <string>

namespace testutil
{
    struct CHILDPROCESS
    {
        PROCESS_INFORMATION pi = {};

        // Starts the command line in folder dir (NULL: the current one); false when it can't.
        bool Start(const std::string& cmd, const char* dir = NULL);
        // The process's top-level window of the class, waiting at most ms for it; NULL also
        // as soon as the process ends.
        HWND Window(const char* cls, int ms = 30000);
        // Waits for the end; ends a process that does not end by itself. Its exit code.
        DWORD Wait(int ms = 30000);
        ~CHILDPROCESS();

        CHILDPROCESS() = default;
        CHILDPROCESS(const CHILDPROCESS&) = delete;
        CHILDPROCESS& operator=(const CHILDPROCESS&) = delete;
    };
}
