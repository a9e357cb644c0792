// The process's private bytes for the benchmarks: now, or the peak so far (0 when unknown).
#pragma once
#include <windows.h>
#include <psapi.h>

inline SIZE_T PrivateBytes(int peak)
{
    PROCESS_MEMORY_COUNTERS pmc;
    pmc.cb = sizeof(pmc);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)))
        return 0;
    return peak ? pmc.PeakPagefileUsage : pmc.PagefileUsage;
}
