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

// The highest private bytes from its start to Stop, read every millisecond by a thread of its
// own: Wine gives the current figure as the peak (PrivateBytes(1) is only what is held at the
// time), and the system's own peak would count what came before the start.
class PEAKWATCH
{
public:
    PEAKWATCH() : Peak(PrivateBytes(0)), Stopping(0)
    {
        Thread = CreateThread(NULL, 0, Run, this, 0, NULL);
    }

    ~PEAKWATCH() { Stop(); }

    SIZE_T Stop()
    {
        if (Thread) {
            InterlockedExchange(&Stopping, 1);
            WaitForSingleObject(Thread, INFINITE);
            CloseHandle(Thread);
            Thread = NULL;
            Sample();
        }
        return Peak;
    }

private:
    HANDLE Thread;
    SIZE_T Peak;
    volatile LONG Stopping;

    void Sample()
    {
        SIZE_T now = PrivateBytes(0);
        if (now > Peak)
            Peak = now;
    }

    static DWORD WINAPI Run(void* self)
    {
        PEAKWATCH* watch = (PEAKWATCH*)self;
        while (!watch->Stopping) {
            watch->Sample();
            Sleep(1);
        }
        return 0;
    }

    PEAKWATCH(const PEAKWATCH&) = delete;
    PEAKWATCH& operator=(const PEAKWATCH&) = delete;
};
