// Program-wide values and the clock and time texts of OSYS.
#include "lib/core/progstate.h"
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"

STRING    gProgramArgs[MAXPROGRAMARGS];
STRING    gProgramDir(".");
STRING    gWorkDir(".");
STRING    gAppTitle("Harvo Application");
HMODULE   gLangModule = NULL;
HINSTANCE gInstance = NULL;
int       gLanguage = 0;

int AddProgramArg(const char* text)
{
    if (!text)
        return -1;
    for (int i = 0; i < MAXPROGRAMARGS; i++) {
        if (gProgramArgs[i].IsNull()) {
            gProgramArgs[i] = text;
            return i;
        }
    }
    logit("AddProgramArg table full (%d entries), dropped: %s\n", (int)MAXPROGRAMARGS, text);
    return -1;
}

namespace OSYS
{

// Elapsed time comes from the tick count: GetTickCount64 where the system has it, else
// GetTickCount, whose 32-bit wrap the unsigned difference absorbs. The toolchain declares
// GetTickCount64 only for Vista targets, so its type is written out here.
typedef ULONGLONG (WINAPI* TICKCOUNT64)(void);

static ULONGLONG Ticks()
{
    static TICKCOUNT64 tick64 = NULL;
    static bool bound =
        DLLINTERFACE::Bind(GetModuleHandleA("kernel32.dll"), tick64, "GetTickCount64");
    (void)bound;
    return tick64 ? tick64() : (ULONGLONG)GetTickCount();
}

static volatile LONGLONG sClockBase = -1;

unsigned GetMilliseconds(int reset)
{
    ULONGLONG now = Ticks();
    if (sClockBase == -1 || reset) {
        sClockBase = (LONGLONG)now;
        return 0;
    }
    return (unsigned)(DWORD)(now - (ULONGLONG)sClockBase);
}

int Time()
{
    // The system clock read directly: the C library's time() asks for the time zone first,
    // which costs a file check per call under Wine (the devices stamp every read and write).
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG ticks = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    const ULONGLONG kEpoch = 116444736000000000ULL;    // 1970-01-01 in 100 ns since 1601
    return (int)((LONGLONG)(ticks - kEpoch) / 10000000);
}

void Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

STRING GetErrorText(int code)
{
    DWORD err = code == -4711 ? GetLastError() : (DWORD)code;
    char buf[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, err, 0,
                             buf, sizeof(buf), NULL);
    if (n == 0 || n >= sizeof(buf))
        return STRING("<no error>");
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n'))
        buf[--n] = 0;
    return STRING(buf, (int)n);
}

STRING GetDate()
{
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    char buf[32];
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return STRING(buf);
}

STRING GetTime()
{
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    char buf[32];
    snprintf(buf, sizeof(buf), "%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
    return STRING(buf);
}

STRING GetLocalDate()
{
    char buf[128];
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, NULL, NULL, buf, sizeof(buf)))
        return GetDate();
    return STRING(buf);
}

STRING GetLocalTime()
{
    char buf[128];
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, NULL, "HH:mm:ss", buf, sizeof(buf)))
        return GetTime();
    return STRING(buf);
}

}
