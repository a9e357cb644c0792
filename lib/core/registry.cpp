// REGISTRY: open keys, typed values, the product-key branch rule.
#include "lib/core/registry.h"
#include <string.h>
#include <stdlib.h>
#include "lib/core/harvo.h"

// Keeps one open registry key per REGISTRY object and reads, writes, lists and deletes below it.
// The constructors pass the path through BranchPath, join it with the name and leave the handle in
// hkApp, or 0 when that failed. Methods that use hkApp turn a 0 into their failure result, so
// callers may test either. CreateKey, KeyExists and DeleteTree work on the root and path they are
// given, without the branch rule.
static const char kMakerPath[] = "Software\\Harvo";
static const char kPublisherPath[] = "Software\\Pellam";
static const char kProductWord[] = "Vorlithane";
enum { MAXREADBYTES = 8192 };

static HKEY RootOf(INT_PTR root)
{
    // 0 and 1 are short forms; other values are taken as handles themselves. The predefined HKEYs
    // are far larger, so they cannot be mistaken for these two.
    if (root == 1)
        return HKEY_CURRENT_USER;
    if (root == 0)
        return HKEY_LOCAL_MACHINE;
    return (HKEY)root;
}

// path "\" name, without a doubled backslash; either part may be NULL or empty.
static STRING JoinKey(const char* path, const char* name)
{
    STRING key(path ? path : "");
    if (name && *name) {
        if (key.Length() > 0 && key.Buffer[key.Length() - 1] != '\\')
            key += "\\";
        key += name;
    }
    return key;
}

STRING REGISTRY::BranchPath(const char* name, const char* path)
{
    // Just the start of name is compared, without regard to case, so "vorlithane2" counts too.
    if (name && path && _strnicmp(name, kProductWord, sizeof kProductWord - 1) == 0) {
        size_t n = sizeof kMakerPath - 1;
        // The path must be the maker path itself, with at most one closing "\"; "Software\Harvo\X"
        // stays as it is. path[n + 1] is read only after a backslash at path[n], so never beyond
        // the NUL.
        if (_strnicmp(path, kMakerPath, n) == 0 && (path[n] == 0 || (path[n] == '\\' && path[n + 1] == 0)))
            return STRING(kPublisherPath);
    }
    return STRING(path);
}

REGISTRY::REGISTRY(const char* name, const char* path, INT_PTR root) : hkApp(0)
{
    STRING branch = BranchPath(name, path);
    hkApp = CreateKey(RootOf(root), branch, name);
    if (!hkApp) {
        STRING info;
        info.Format("%s/%s/%d", SafeStr(name, "REGISTRY name"), SafeStr(path, "REGISTRY path"), (int)root);
        Assert(0, "this->hkApp!=NULL", __FILE__, __LINE__, info, 1);
    }
}

REGISTRY::REGISTRY(HKEY root, const char* path, const char* name, int mode) : hkApp(0)
{
    STRING branch = BranchPath(name, path);
    STRING key = JoinKey(branch, name);
    HKEY hk = 0;
    // MODE_READ and MODE_WRITE open an existing key only, MODE_CREATE also makes a missing one. A
    // key that fails to open shows only in hkApp, while the constructor above asserts.
    switch (mode) {
    case MODE_READ:
        if (RegOpenKeyExA(root, key, 0, KEY_READ, &hk) == ERROR_SUCCESS)
            hkApp = hk;
        break;
    case MODE_WRITE:
        if (RegOpenKeyExA(root, key, 0, KEY_READ | KEY_WRITE, &hk) == ERROR_SUCCESS)
            hkApp = hk;
        break;
    case MODE_CREATE:
        hkApp = CreateKey(root, branch, name);
        break;
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, "REGISTRY mode", 0);
        break;
    }
}

REGISTRY::~REGISTRY()
{
    Close();
}

void REGISTRY::Close()
{
    if (hkApp)
        RegCloseKey(hkApp);
    // Cleared so that the destructor after an explicit Close does not close the handle twice.
    hkApp = 0;
}

HKEY REGISTRY::CreateKey(HKEY root, const char* path, const char* name)
{
    STRING key = JoinKey(path, name);
    HKEY hk = 0;
    DWORD disposition = 0;
    // Opens the key when it exists, else creates it along with missing keys on the way. The caller
    // has to close the handle.
    LONG rc = RegCreateKeyExA(root, key, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, NULL,
                              &hk, &disposition);
    if (rc != ERROR_SUCCESS) {
        SetLastError(rc);       // for a caller that says why
        return 0;
    }
    return hk;
}

int REGISTRY::KeyExists(HKEY root, const char* path, const char* name, int mode)
{
    STRING key = JoinKey(path, name);
    HKEY hk = 0;
    // The access is tested along with the existence: a key that may not be written gives 0 unless
    // mode is MODE_READ.
    REGSAM access = mode == MODE_READ ? KEY_READ : KEY_WRITE;
    if (RegOpenKeyExA(root, key, 0, access, &hk) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(hk);
    return 1;
}

int REGISTRY::Write(const char* value, const void* data, int length)
{
    LONG rc = ERROR_INVALID_HANDLE;
    // The type is REG_BINARY whatever data holds, so GetUniqueId's DWORDs are stored as four-byte
    // binaries. A negative length is refused, since the cast would make it huge.
    if (hkApp && length >= 0)
        rc = RegSetValueExA(hkApp, value, 0, REG_BINARY, (const BYTE*)data, (DWORD)length);
    logit_level(2, "REGISTRY::Write binary value= %s, error=%08x\n", SafeStr(value, "REGISTRY::Write"),
                (unsigned)rc);
    return rc == ERROR_SUCCESS;
}

int REGISTRY::Write(const char* value, const char* text)
{
    LONG rc = ERROR_INVALID_HANDLE;
    const char* t = text ? text : "";
    if (hkApp)
        rc = RegSetValueExA(hkApp, value, 0, REG_SZ, (const BYTE*)t, (DWORD)strlen(t) + 1);
    logit_level(2, "REGISTRY::Write String value= %s; data=%s, error=%08x\n",
                SafeStr(value, "REGISTRY::Write"), t, (unsigned)rc);
    // Set after the log call, so that logging cannot overwrite the code.
    if (rc != ERROR_SUCCESS)
        SetLastError(rc);
    return rc == ERROR_SUCCESS;
}

int REGISTRY::Read(const char* value, void* buffer, int* size)
{
    LONG rc = ERROR_INVALID_HANDLE;
    // size brings the room in and takes the byte count out, 0 on failure. A value larger than the
    // room fails as a whole. No NUL is added, so a caller that reads text ends it itself, as
    // GetWin32SystemPath does.
    DWORD len = size && *size > 0 ? (DWORD)*size : 0;
    if (hkApp && size)
        rc = RegQueryValueExA(hkApp, value, NULL, NULL, (BYTE*)buffer, &len);
    int ok = rc == ERROR_SUCCESS;
    if (size)
        *size = ok ? (int)len : 0;
    logit_level(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", SafeStr(value, "REGISTRY::Read"), ok, (int)rc);
    return ok;
}

STRING REGISTRY::Read(const char* value)
{
    STRING result;
    LONG rc = ERROR_INVALID_HANDLE;
    DWORD type = 0, len = 0;
    if (hkApp)
        rc = RegQueryValueExA(hkApp, value, NULL, &type, NULL, &len);
    if (rc == ERROR_SUCCESS) {
        // The size is asked first, so a value larger than the cut-off still reads.
        DWORD room = len + 1;
        // The extra byte keeps an empty value from asking for 0 bytes. If the value has outgrown
        // the room since the first query, the second one fails and result stays unset.
        BYTE* data = (BYTE*)calloc(room, 1);
        if (!data) {
            rc = ERROR_OUTOFMEMORY;
        } else {
            len = room;
            rc = RegQueryValueExA(hkApp, value, NULL, &type, data, &len);
            if (rc == ERROR_SUCCESS) {
                // The cut comes before the NUL test: a text of 9000 characters keeps 8192, and
                // "abc" stored in 4 bytes keeps 3.
                int n = (int)(len > MAXREADBYTES ? MAXREADBYTES : len);
                // A string value drops its terminating NUL only: a value that another
                // program stored without one keeps its last character.
                if ((type == REG_SZ || type == REG_EXPAND_SZ) && n > 0 && data[n - 1] == 0)
                    n--;
                result = STRING(data, n);
            }
            free(data);
        }
    }
    logit_level(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", SafeStr(value, "REGISTRY::Read"),
                rc == ERROR_SUCCESS, (int)rc);
    return result;
}

int REGISTRY::DeleteValue(const char* value)
{
    LONG rc = hkApp ? RegDeleteValueA(hkApp, value) : ERROR_INVALID_HANDLE;
    logit_level(2, "REGISTRY::delete value= %s, error=%d\n", SafeStr(value, "REGISTRY::DeleteValue"), (int)rc);
    return rc == ERROR_SUCCESS;
}

int REGISTRY::DeleteKey(const char* subkey)
{
    // On NT this fails for a key that has sub-keys; DeleteTree clears those first.
    LONG rc = hkApp && subkey && *subkey ? RegDeleteKeyA(hkApp, subkey) : ERROR_INVALID_PARAMETER;
    logit_level(2, "REGISTRY::delete key= %s, error=%d\n", SafeStr(subkey, "REGISTRY::DeleteKey"), (int)rc);
    return rc == ERROR_SUCCESS;
}

// The sub-keys first: NT's RegDeleteKey refuses a key that has any.
static void DeleteSubKeys(HKEY key)
{
    char name[256];
    for (;;) {
        DWORD len = sizeof name;
        // Index 0 each time, because a deletion moves the next sub-key to the front.
        if (RegEnumKeyExA(key, 0, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            return;
        HKEY sub;
        if (RegOpenKeyExA(key, name, 0, KEY_READ | KEY_WRITE, &sub) == ERROR_SUCCESS) {
            DeleteSubKeys(sub);
            RegCloseKey(sub);
        }
        // Without this way out a key that cannot be deleted would come up at index 0 forever.
        if (RegDeleteKeyA(key, name) != ERROR_SUCCESS)
            return;
    }
}

int REGISTRY::DeleteTree(HKEY root, const char* path, const char* name)
{
    if (!name || !*name)
        return 0;
    HKEY parent;
    if (RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WRITE, &parent) != ERROR_SUCCESS)
        return 1;
    HKEY key;
    LONG rc = RegOpenKeyExA(parent, name, 0, KEY_READ | KEY_WRITE, &key);
    if (rc == ERROR_SUCCESS) {
        DeleteSubKeys(key);
        RegCloseKey(key);
        // This fails when a sub-key survived, so rc answers for the whole tree.
        rc = RegDeleteKeyA(parent, name);
    } else if (rc == ERROR_FILE_NOT_FOUND) {
        rc = ERROR_SUCCESS;
    }
    RegCloseKey(parent);
    logit_level(2, "REGISTRY::DeleteTree %s\\%s error=%d\n", SafeStr(path, "REGISTRY::DeleteTree"), name, (int)rc);
    return rc == ERROR_SUCCESS;
}

int REGISTRY::EnumValueNames(STRING& names)
{
    names = "";
    if (!hkApp)
        return 0;
    int count = 0;
    for (DWORD i = 0;; i++) {
        char name[256];
        DWORD len = sizeof name;
        LONG rc = RegEnumValueA(hkApp, i, name, &len, NULL, NULL, NULL, NULL);
        if (rc == ERROR_MORE_DATA)
            continue;       // a name beyond 255 characters is skipped
        if (rc != ERROR_SUCCESS)
            break;
        // count decides and not the text so far, because a key's default value has an empty name:
        // followed by "a" it gives "|a" and 2.
        if (count > 0)
            names += "|";
        names.AppendBytes(name, (int)len);
        count++;
    }
    return count;
}
