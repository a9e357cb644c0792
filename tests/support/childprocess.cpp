/*
 * Starts a program, polls for one of its windows and collects its exit code, all through the
 * handles kept in pi. Start must come first, and Wait must come before another Start, which would
 * overwrite the open handles. Wait closes them and zeroes pi, so a null hProcess means that
 * nothing is left to wait for.
 */
#include "tests/support/childprocess.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace testutil
{
    bool CHILDPROCESS::Start(const std::string& cmd, const char* dir)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // CreateProcessA takes a writable, zero-terminated command line, hence the copy.
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        return CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, dir, &si, &pi) != 0;
    }

    HWND CHILDPROCESS::Window(const char* cls, int ms)
    {
        for (int t = 0; t < ms; t += 50) {
            HWND found = NULL;
            struct F { DWORD pid; const char* cls; HWND* out; } f = {pi.dwProcessId, cls, &found};
            EnumWindows([](HWND h, LPARAM lp) WINAPI -> BOOL {
                F* f = (F*)lp;
                DWORD pid = 0;
                char c[64] = "";
                GetWindowThreadProcessId(h, &pid);
                GetClassNameA(h, c, sizeof c);
                if (pid == f->pid && strcmp(c, f->cls) == 0) {
                    *f->out = h;
                    return FALSE;
                }
                return TRUE;
            }, (LPARAM)&f);
            if (found)
                return found;
            // This wait is also the pause between two polls, and it is cut short when the process
            // ends.
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
                return NULL;
        }
        return NULL;
    }

    DWORD CHILDPROCESS::Wait(int ms)
    {
        if (!pi.hProcess)
            return (DWORD)-1;
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end";
            TerminateProcess(pi.hProcess, 1234);
            // TerminateProcess returns before the process is gone; the exit code is read after its
            // end.
            WaitForSingleObject(pi.hProcess, 5000);
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pi = {};
        return code;
    }

    CHILDPROCESS::~CHILDPROCESS()
    {
        // A program still running after 1 ms is ended here and fails the test.
        if (pi.hProcess)
            Wait(1);
    }
}
