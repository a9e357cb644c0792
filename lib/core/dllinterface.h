// DLLINTERFACE: a library loaded by name, with functions looked up in it at run time.
// Never fails: a missing library or function gives NULL pointers, and nothing is shown to
// the user, so a caller tests for NULL and switches its feature off.
#pragma once
#include <windows.h>

class DLLINTERFACE
{
    HMODULE hDll;               // NULL when the library could not be loaded
    FARPROC pFunction;          // looked up at construction; NULL when none or missing
    char FunctionName[128];
public:
    // Loads file through the system's search order; looks up function when one is named.
    DLLINTERFACE(const char* file, const char* function);
    ~DLLINTERFACE();

    // With a name: that function, looked up now; with NULL: the one of the constructor.
    FARPROC GetFunction(const char* name);
    HMODULE GetLibrary() const { return hDll; }

    // The one way to load an optional library the caller keeps (and frees): through the
    // system's search order, without a system box for it or its imports; NULL when missing.
    static HMODULE Load(const char* file);
    // Looks name up in lib as a pointer of type T, made from the toolchain's own declaration
    // (decltype(DnsQuery_A)*); false, and fn NULL, when lib or the function is missing.
    template <class T>
    static bool Bind(HMODULE lib, T& fn, const char* name)
    {
        FARPROC p = lib && name ? GetProcAddress(lib, name) : NULL;
        fn = reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
        return fn != NULL;
    }
    template <class T>
    bool Bind(T& fn, const char* name) const { return Bind(hDll, fn, name); }

    DLLINTERFACE(const DLLINTERFACE&) = delete;
    DLLINTERFACE& operator=(const DLLINTERFACE&) = delete;
};
