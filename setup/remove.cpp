/*
 * Deletes what an uninstall registration names and reports what is still there. ReadRemoval copies
 * the registry values into a REMOVAL, from which the file, shortcut and folder steps work; the
 * data and registration steps go by the key. File entries pass through EntryInFolder, shortcut
 * names through PlainName, and a folder is emptied whole only when IsSharedFolder says no. The
 * steps do not look at the results of their delete calls: Leftovers applies the same filters again
 * and asks the disk.
 */
#include "setup/remove.h"
#include <windows.h>
#include <shlobj.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"

const char* const SETUP::kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// RemoveData and RemoveRegistration delete the whole tree of this name, so it must not be able to
// name anything but one sub-key.
int SETUP::IsUninstallKey(const char* key)
{
    return key && *key && !strchr(key, '\\') && !strchr(key, '"');
}

STRING SETUP::RegisteredValue(const char* key, const char* value)
{
    REGISTRY reg(HKEY_LOCAL_MACHINE, kUninstallRoot, key, REGISTRY::MODE_READ);
    STRING v = reg.hkApp ? reg.Read(value) : STRING();
    return v.IsNull() ? STRING("") : v;
}

int SETUP::ReadRemoval(const char* key, REMOVAL& r)
{
    // Cleared first, so a refused or unreadable key leaves no folder and no lists. RemoveThread
    // does not check the result and depends on this.
    r = REMOVAL();
    r.Key = key;
    if (!IsUninstallKey(key))
        return 0;
    REGISTRY reg(HKEY_LOCAL_MACHINE, kUninstallRoot, key, REGISTRY::MODE_READ);
    if (!reg.hkApp)
        return 0;
    struct { const char* name; STRING* to; } values[] = {
        { "UninstallPath", &r.Folder }, { "UninstallFiles", &r.Files },
        { "UninstallStartmenu", &r.Startmenu }, { "UninstallStartmenuFiles", &r.StartmenuFiles },
        { "UninstallDesktopFiles", &r.DesktopFiles }, { "UninstallProtect", &r.Protect },
    };
    for (auto& v : values) {
        *v.to = reg.Read(v.name);
        if (v.to->IsNull())
            *v.to = "";
    }
    STRING created = reg.Read("UninstallPathCreated");
    r.CreatedFolder = created.NotNull() && StrICmp(created, "1") == 0;
    return 1;
}

// Collects the parts one by one: "bin/../lib/a.dll" adds bin, drops it at "..", then adds lib and
// a.dll, giving "lib\a.dll". A folder entry "sub/" gives "sub".
STRING SETUP::EntryInFolder(const char* entry)
{
    STRING e(entry ? entry : "");
    e.Replace("/", "\\");
    // A colon anywhere refuses the entry, since "C:x" names a drive without a leading backslash.
    if (!e.Length() || *e[0] == '\\' || e.Pos(":") >= 0)
        return STRING("");
    STRINGARRAY parts;
    for (int i = 0, n = e.NumTokens("\\"); i < n; i++) {
        STRING part = e.Token(i, "\\", STRFIELD_EMPTY);
        if (!part.Length() || StrICmp(part, ".") == 0)
            continue;
        if (StrICmp(part, "..") == 0) {
            // Nothing left to drop means the path climbs above the install folder, even if later
            // parts would lead back: "a/../../b" fails at the second "..".
            if (!parts.NumItems())
                return STRING("");
            parts.Delete(parts.NumItems() - 1);
            continue;
        }
        parts.Add(part);
    }
    STRING path("");
    for (int i = 0; i < parts.NumItems(); i++) {
        if (i)
            path += "\\";
        path += *parts.Get(i);
    }
    return path;
}

int SETUP::IsProtected(const char* entry, const char* protect)
{
    STRING whole(entry ? entry : "");
    whole.Replace("\\", "/");
    STRING name = GetPathName(whole);
    STRING list(protect ? protect : "");
    for (int i = 0, n = list.NumTokens("|"); i < n; i++) {
        STRING p = list.Token(i, "|", STRFIELD_EMPTY).Token(0, ";", STRFIELD_EMPTY);
        p.Replace("\\", "/");
        if (p.Length() && (StrICmp(p, name) == 0 || StrICmp(p, whole) == 0))
            return 1;
    }
    return 0;
}

// The full path without a trailing "\" (a drive root keeps it); "" when there is none.
static STRING FullPath(const char* path)
{
    char full[MAX_PATH * 2];
    DWORD n = path && *path ? GetFullPathNameA(path, sizeof full, full, NULL) : 0;
    // For a buffer that is too small GetFullPathNameA returns the size needed instead of a path.
    if (!n || n >= sizeof full)
        return STRING("");
    STRING f(full);
    while (f.Length() > 3 && *f[f.Length() - 1] == '\\')
        f.Truncate(f.Length() - 1);
    return f;
}

// 1 when inner is outer or lies inside it (full paths, no case).
static int Contains(const STRING& outer, const STRING& inner)
{
    int n = outer.Length();
    if (!n || inner.Length() < n || StrICmp(inner.Left(n), outer) != 0)
        return 0;
    // The prefix must end at a folder boundary: "C:\App" does not contain "C:\Apple", whose next
    // character is "l". An outer path such as "C:\" already ends in its backslash.
    return inner.Length() == n || *inner[n] == '\\' || *outer[n - 1] == '\\';
}

int SETUP::IsSharedFolder(const char* folder)
{
    STRING f = FullPath(folder);
    // Catches drive roots such as "C:\" and also the "" of a path that could not be resolved, so a
    // doubtful folder is not emptied whole.
    if (f.Length() <= 3)
        return 1;
    // Without its two backslashes "\\server\share" has two parts and counts as shared;
    // "\\server\share\app" has three and goes on to the list.
    if (StrICmp(f.Left(2), "\\\\") == 0 && f.Mid(2).NumTokens("\\") <= 2)
        return 1;
    static const int kShared[] = {
        CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE,
        CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
        CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU,
        CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_FAVORITES,
        CSIDL_TEMPLATES, CSIDL_INTERNET_CACHE,
    };
    char path[MAX_PATH];
    // Asks whether f holds the system folder, not the reverse: the Program Files folder itself is
    // shared, a product folder below it is not. Folders the system cannot name are skipped.
    for (int csidl : kShared)
        if (SHGetFolderPathA(NULL, csidl, NULL, 0, path) == S_OK && Contains(f, FullPath(path)))
            return 1;
    DWORD n = GetTempPathA(sizeof path, path);
    return n && n < sizeof path && Contains(f, FullPath(path));
}

const char* SETUP::CompanyKey(const char* key)
{
    return key && strlen(key) >= 10 && _strnicmp(key, "Vorlithane", 10) == 0 ? "Pellam" : "Harvo";
}

void SETUP::RemoveFiles(const REMOVAL& r, int mode)
{
    if (!r.Folder.Length())
        return;
    for (int i = 0, n = r.Files.NumTokens("|"); i < n; i++) {
        STRING entry = r.Files.Token(i, "|", STRFIELD_EMPTY);
        STRING inside = EntryInFolder(entry);
        if (!inside.Length()) {
            if (entry.Length())
                logit("SETUP::RemoveFiles refused %s\n", (const char*)entry);
            continue;
        }
        if (mode == 0 && IsProtected(entry, r.Protect))
            continue;
        DeleteFileA(JoinPath(r.Folder, inside));
    }
}

// A shortcut name as the shortcuts step gives it: a plain file name.
static int PlainName(const STRING& name)
{
    // The name is joined to a folder and the result deleted, so a separator, a colon or ".." could
    // reach something elsewhere.
    return name.Length() && name.Pos("\\") < 0 && name.Pos("/") < 0 && name.Pos(":") < 0 &&
           StrICmp(name, "..") != 0 && StrICmp(name, ".") != 0;
}

void SETUP::RemoveShortcuts(const REMOVAL& r)
{
    if (r.Startmenu.Length() && FILENAME(r.Startmenu).IsDirectory()) {
        for (int i = 0, n = r.StartmenuFiles.NumTokens("|"); i < n; i++) {
            STRING name = r.StartmenuFiles.Token(i, "|", STRFIELD_EMPTY);
            if (!PlainName(name))
                continue;
            // The list holds bare names without their kind, so both extensions are tried; a
            // missing file only makes the call fail.
            DeleteFileA(JoinPath(r.Startmenu, name + ".LNK"));
            DeleteFileA(JoinPath(r.Startmenu, name + ".URL"));
        }
        // Takes only an empty folder, so shortcuts the user added keep it.
        RemoveDirectoryA(r.Startmenu);
    }
    STRING desktop = OSYS::GetWin32SystemPath(8);
    if (desktop.IsNull())
        return;
    for (int i = 0, n = r.DesktopFiles.NumTokens("|"); i < n; i++) {
        STRING name = r.DesktopFiles.Token(i, "|", STRFIELD_EMPTY);
        // Joined without a separator: the desktop path has to end in a backslash.
        if (PlainName(name))
            DeleteFileA(desktop + name + ".LNK");
    }
}

void SETUP::RemoveFolders(const REMOVAL& r)
{
    if (!r.Folder.Length() || !FILENAME(r.Folder).IsDirectory())
        return;
    // A folder the install made but that counts as shared falls through to the careful way below.
    if (r.CreatedFolder && !IsSharedFolder(r.Folder)) {
        OSYS::DeleteFiles(r.Folder, "*.*", 1);
        return;
    }
    // Not made by the install: what it put there (the listed files, in RemoveFiles) and
    // the folders of the listed entries, each only when empty, deepest first.
    STRINGARRAY dirs;
    for (int i = 0, n = r.Files.NumTokens("|"); i < n; i++) {
        STRING inside = EntryInFolder(r.Files.Token(i, "|", STRFIELD_EMPTY));
        // "a\b\c.txt" gives "a\b" at cut 3 and "a" at cut 1, the deeper folder first.
        for (int cut = inside.Length() - 1; cut > 0; cut--)
            if (*inside[cut] == '\\')
                dirs.Add(inside.Left(cut));
    }
    // RemoveDirectoryA refuses a folder that is not empty, so one with the user's files stays; a
    // further pass tries a parent again after its sub-folders have gone.
    for (int pass = 0; pass < dirs.NumItems(); pass++)
        for (int i = 0; i < dirs.NumItems(); i++)
            RemoveDirectoryA(JoinPath(r.Folder, *dirs.Get(i)));
    RemoveDirectoryA(r.Folder);
}

// The path comes back as registered; RemoveData and Leftovers each check it with IsSharedFolder
// before they act on it.
STRING SETUP::DataFolder(const char* key)
{
    STRING data("");
    if (!IsUninstallKey(key))
        return data;
    REGISTRY reg(HKEY_CURRENT_USER, "Software\\Harvo", key, REGISTRY::MODE_READ);
    if (reg.hkApp)
        data = reg.Read("ApplicationDataDir");
    return data.IsNull() ? STRING("") : data;
}

void SETUP::RemoveData(const char* key)
{
    if (!IsUninstallKey(key))
        return;
    STRING data = DataFolder(key);
    // The data folder's own files and sub-folders, then the folder; never a shared folder.
    if (data.Length() && FILENAME(data).IsDirectory()) {
        if (IsSharedFolder(data))
            logit("SETUP::RemoveData kept the shared folder %s\n", (const char*)data);
        else
            OSYS::DeleteFiles(data, "*.*", 1);
    }
    // The product keys go even when the data folder was shared and kept.
    STRING company = STRING("Software\\") + CompanyKey(key);
    REGISTRY::DeleteTree(HKEY_CURRENT_USER, company, key);
    REGISTRY::DeleteTree(HKEY_LOCAL_MACHINE, company, key);
}

void SETUP::RemoveRegistration(const char* key)
{
    if (!IsUninstallKey(key))
        return;
    // Deletes the lists the other steps work from, so a removal that stops earlier can still be
    // started again from them.
    REGISTRY::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallRoot, key);
    OSYS::SetAutoStart(key, NULL);
}

STRING SETUP::Leftovers(const REMOVAL& r, int mode, const char* dataFolder)
{
    STRINGARRAY left;
    auto still = [&](const STRING& path) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            left.Add(path);
    };
    if (r.Folder.Length()) {
        for (int i = 0, n = r.Files.NumTokens("|"); i < n; i++) {
            STRING entry = r.Files.Token(i, "|", STRFIELD_EMPTY);
            STRING inside = EntryInFolder(entry);
            // Folder entries ("sub/") go only with the folder; protected files stay in mode 0.
            char last = entry.Length() ? *entry[entry.Length() - 1] : 0;
            if (inside.Length() && last != '/' && last != '\\' && !(mode == 0 && IsProtected(entry, r.Protect)))
                still(JoinPath(r.Folder, inside));
        }
    }
    if (r.Startmenu.Length() && FILENAME(r.Startmenu).IsDirectory()) {
        for (int i = 0, n = r.StartmenuFiles.NumTokens("|"); i < n; i++) {
            STRING name = r.StartmenuFiles.Token(i, "|", STRFIELD_EMPTY);
            if (PlainName(name)) {
                still(JoinPath(r.Startmenu, name + ".LNK"));
                still(JoinPath(r.Startmenu, name + ".URL"));
            }
        }
    }
    STRING desktop = OSYS::GetWin32SystemPath(8);
    for (int i = 0, n = r.DesktopFiles.NumTokens("|"); desktop.NotNull() && i < n; i++) {
        STRING name = r.DesktopFiles.Token(i, "|", STRFIELD_EMPTY);
        if (PlainName(name))
            still(desktop + name + ".LNK");
    }
    if (mode == 1) {
        // Reported only where RemoveFolders meant to delete the folder whole; one the install did
        // not make may stay with the user's files.
        if (r.Folder.Length() && r.CreatedFolder && !IsSharedFolder(r.Folder))
            still(r.Folder);
        if (dataFolder && *dataFolder && !IsSharedFolder(dataFolder))
            still(STRING(dataFolder));
    }
    STRING text("");
    for (int i = 0; i < left.NumItems(); i++) {
        if (i)
            text += "\r\n";
        text += *left.Get(i);
    }
    return text;
}
