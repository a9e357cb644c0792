/*
 * Starts the running executable again, filtered to one test, and passes it a text in VL_PROBE,
 * which the child inherits and reads back through SelfProbeArg.
 */
#include "tests/support/selfprobe.h"
#include <stdlib.h>

HANDLE StartSelfProbe(const char* test, const char* dir, const std::string& arg)
{
    char exe[MAX_PATH + 1] = "";
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string line = std::string("\"") + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    // Set before CreateProcessA because the child gets a copy of this environment; cleared right
    // after, so this process does not look like a probe itself.
    SetEnvironmentVariableA("VL_PROBE", arg.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, dir, &si, &pi);
    SetEnvironmentVariableA("VL_PROBE", NULL);
    if (!ok)
        return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int RunSelfProbe(const char* test, const char* dir, const std::string& arg, DWORD timeoutMs)
{
    HANDLE h = StartSelfProbe(test, dir, arg);
    if (!h)
        return -1;
    int result = -1;
    if (WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(h, &code))
            result = (int)code;
    } else {
        // 99 becomes the child's exit code only; the caller still gets -1.
        TerminateProcess(h, 99);
    }
    CloseHandle(h);
    return result;
}

std::string SelfProbeArg()
{
    char buf[4096];
    DWORD n = GetEnvironmentVariableA("VL_PROBE", buf, sizeof(buf));
    // For a value too long for buf, n is the size needed, so 4096 or more yields "".
    return n > 0 && n < sizeof(buf) ? std::string(buf, n) : std::string();
}
