/* A SETUPHOOK library for the tests: appends "S<event> <path>" or "N<event> <param> <value
   in hex>" per call to the file named by SETUPHOOK_LOG. Built twice: with both exports, and
   (PATHONLY) with SetupHook alone. */
#include <windows.h>
#include <stdio.h>

static void Line(const char* text)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SETUPHOOK_LOG", path, sizeof path);
    if (!n || n >= sizeof path)
        return;
    FILE* f = fopen(path, "ab");
    if (f) {
        fputs(text, f);
        fputs("\n", f);
        fclose(f);
    }
}

__declspec(dllexport) int SetupHook(int event, const char* path)
{
    char text[600];
    snprintf(text, sizeof text, "S%d %s", event, path ? path : "(null)");
    Line(text);
    return 1;
}

#ifndef PATHONLY
__declspec(dllexport) int NewSetupHook(int event, int param, HWND frame, HWND page, void* stepfn, int value)
{
    char text[100];
    (void)frame, (void)page, (void)stepfn;
    snprintf(text, sizeof text, "N%d %d %08x", event, param, (unsigned)value);
    Line(text);
    return 1;
}
#endif
