// REGISTRY: one open registry key with typed reads and writes of its values.
// A key under the maker's key "Software\Harvo" whose name begins with "Vorlithane" (ten
// letters, any case) is opened under the publisher's key "Software\Pellam" instead.
// Failures give 0 (or a NULL STRING) and trace the system's error code; a key that could
// not be opened leaves hkApp 0, and every read and write on it fails.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

class REGISTRY
{
public:
    HKEY hkApp;     // the open key; 0 when none is open

    enum { MODE_READ = 256, MODE_WRITE = 257, MODE_CREATE = 258 };

    // Opens or creates path "\" name under root: 1 the current user, 0 the local machine,
    // any other number the root handle itself. Failure raises the quiet assertion
    // "this->hkApp!=NULL".
    REGISTRY(const char* name, const char* path, INT_PTR root);
    // Opens path\name for reading (256), writing (257) or opens or creates it (258).
    REGISTRY(HKEY root, const char* path, const char* name, int mode);
    ~REGISTRY();

    void Close();

    // Opens or creates path\name (a NULL name: path alone) for reading and writing; 0 on failure.
    static HKEY CreateKey(HKEY root, const char* path, const char* name);   // 0: GetLastError says why
    // 1 when path\name can be opened for reading (mode 256) or writing (any other mode).
    static int KeyExists(HKEY root, const char* path, const char* name, int mode);
    // The key path after the branch rule.
    static STRING BranchPath(const char* name, const char* path);

    int Write(const char* value, const void* data, int length);    // REG_BINARY
    int Write(const char* value, const char* text);                // REG_SZ with its NUL; 0: GetLastError says why
    // Any type into the caller's buffer; *size: buffer size in, bytes read out (0 on failure).
    int Read(const char* value, void* buffer, int* size);
    // The value's bytes (at most 8192); a string value loses only its terminating NUL.
    // A NULL STRING when the value cannot be read.
    STRING Read(const char* value);
    int DeleteValue(const char* value);
    int DeleteKey(const char* subkey);      // NT refuses keys that have sub-keys
    // Deletes path\name (a non-empty name) with all its sub-keys; 1 when it is gone then.
    static int DeleteTree(HKEY root, const char* path, const char* name);
    // The value names joined by "|" in the system's order; returns their number.
    int EnumValueNames(STRING& names);

    REGISTRY(const REGISTRY&) = delete;
    REGISTRY& operator=(const REGISTRY&) = delete;
};
