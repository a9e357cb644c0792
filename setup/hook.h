// setup's hook interface: the two process-wide hook pointers, their defaults, the built-in
// hook of ORNEX, and the optional hook library "SETUPHOOK" that a product ships beside setup.
#pragma once
#include <windows.h>

typedef int (*SETUPHOOKFN)(int event, const char* path);
// stepfn is the step's page function, passed through untyped.
typedef int (*NEWSETUPHOOKFN)(int event, int param, HWND frame, HWND page, void* stepfn, int value);

namespace SETUP
{
    extern SETUPHOOKFN SetupHook;           // NULL: no path events
    extern NEWSETUPHOOKFN NewSetupHook;     // NULL: no other events

    int SetupHookDummy(int event, const char* path);    // returns 1
    // Logs "SETUP::NewSetupHookDummy event param value" and returns 1.
    int NewSetupHookDummy(int event, int param, HWND frame, HWND page, void* stepfn, int value);
    int NewSetupHookORNEX(int event, int param, HWND frame, HWND page, void* stepfn, int value);

    // Sets the defaults, then loads "SETUPHOOK.dll" from folder (setup's own; never searched
    // for elsewhere) and takes its exports; a library without "SetupHook" fails the assertion
    // "fpSetupHook" and gives no path events. Returns the library or NULL.
    HMODULE LoadHookLibrary(const char* folder);
    // Frees it and clears SetupHook.
    void FreeHookLibrary(HMODULE library);
    // After "setup.cfg" was read: the built-in hook for appname "ORNEX" (any case) while no
    // library replaced the default.
    void ChooseBuiltinHook(const char* appname);
}
