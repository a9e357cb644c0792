// DLLINTERFACE: optional libraries and entry points.
#include "lib/core/dllinterface.h"
#include <string.h>
#include "lib/core/harvo.h"

DLLINTERFACE::DLLINTERFACE(const char* file, const char* function)
    : hDll(NULL), pFunction(NULL)
{
    FunctionName[0] = 0;
    logit("DLLINTERFACE::DLLINTERFACE\n");
    hDll = Load(file);
    if (hDll && function) {
        // strncpy adds no NUL when the name fills the buffer, so the next line sets one; names are
        // cut to 127 characters.
        strncpy(FunctionName, function, sizeof FunctionName - 1);
        FunctionName[sizeof FunctionName - 1] = 0;
        pFunction = GetProcAddress(hDll, FunctionName);
    }
    logit("DLLINTERFACE::DLLINTERFACE done, hdll= %08x\n", (unsigned)(UINT_PTR)hDll);
}

HMODULE DLLINTERFACE::Load(const char* file)
{
    if (!file || !*file)
        return NULL;
    // No system box for a missing library or one of its imports.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // SetErrorMode replaces the whole mode and returns the old one, so this second call puts back
    // the flags already set. The mode belongs to the process, hence the restore after loading.
    SetErrorMode(mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE lib = LoadLibraryA(file);
    SetErrorMode(mode);
    return lib;
}

// Pointers handed out by GetFunction or Bind may not be called after this, since the library can
// be unloaded here.
DLLINTERFACE::~DLLINTERFACE()
{
    logit("DLLINTERFACE::~DLLINTERFACE\n");
    pFunction = NULL;
    if (hDll)
        FreeLibrary(hDll);
    hDll = NULL;
    logit("DLLINTERFACE::~DLLINTERFACE\n");
}

FARPROC DLLINTERFACE::GetFunction(const char* name)
{
    logit("DLLINTERFACE::~GetFunction %s\n", name ? name : "NULL");   // the log text as it stands
    FARPROC result;
    // A name is looked up anew on each call and does not replace the constructor's pFunction.
    if (name)
        result = hDll ? GetProcAddress(hDll, name) : NULL;
    else
        result = pFunction;
    logit("DLLINTERFACE::GetFunction %s returns %08x\n", name ? name : FunctionName,
          (unsigned)(UINT_PTR)result);
    return result;
}
