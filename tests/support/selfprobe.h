// Runs one test of the running test program in a new process: for behaviour that needs
// process-wide state of its own (log options given at start, a second process on a named
// object). The probe is usually a DISABLED_ test, which a normal run skips.
#pragma once
#include <windows.h>
#include <string>

// Starts this program with --gtest_filter=test (and disabled tests allowed) in dir (NULL:
// the current one), the variable VL_PROBE set to arg. Returns the process handle, or NULL.
HANDLE StartSelfProbe(const char* test, const char* dir, const std::string& arg);
// As StartSelfProbe, then waits at most timeoutMs; the exit code, or -1 on failure/time-out.
int RunSelfProbe(const char* test, const char* dir, const std::string& arg, DWORD timeoutMs = 60000);
// The VL_PROBE text inside a probe ("" when unset).
std::string SelfProbeArg();
