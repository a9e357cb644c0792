// File and path helpers over the Win32 file API.
#include "lib/core/osysfile.h"
#include "lib/core/stringarray.h"
#include "lib/core/harvo.h"
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

// Joins and splits paths as text and works on directory trees through the ANSI Win32 calls. The
// free path functions and OSYS::OpenHandle are short forms of FILENAME, which holds just the path
// text. ListFiles walks one directory with a FINDFILE and calls itself for sub-directories, so its
// list has each directory behind its contents. CopyFiles goes through that list backwards and
// DeleteFiles forwards, and both depend on this order.
int LastSeparator(const STRING& path)
{
    const char* p = path;
    for (int i = path.Length() - 1; i >= 0; i--)
        if (p[i] == '\\' || p[i] == '/' || p[i] == ':')
            return i;
    return -1;
}

}  // namespace

FILENAME::FILENAME(const char* path)
{
    if (path)
        Path = path;
}

FILENAME::FILENAME(const char* dir, const char* name)
{
    if (dir && *dir)
        Path = dir;
    else
        Path = OSYS::GetCurrentDirectory();
    int n = Path.Length();
    if (n == 0 || ((const char*)Path)[n - 1] != '\\')
        Path.Append("\\");
    Path.Append(name);
}

STRING FILENAME::GetDir() const
{
    int i = LastSeparator(Path);
    if (i < 0)
        return STRING(".");
    return Path.Left(i);
}

STRING FILENAME::MakeFullPath(const char* path)
{
    char drive[_MAX_DRIVE], dir[_MAX_DIR];
    _splitpath(path ? path : "", drive, dir, NULL, NULL);
    if (!*drive && !*dir)
        return OSYS::GetCurrentDirectory();
    STRING out;
    if (*drive)
        out = drive;
    else
        out = OSYS::GetCurrentDirectory().Left(2);
    out += dir;
    if (out.Length() > 3 && *out[out.Length() - 1] == '\\')
        out.Truncate(out.Length() - 1);
    return out;
}

STRING FILENAME::GetName() const
{
    int i = LastSeparator(Path);
    if (i < 0)
        return Path.Mid(0, -1);
    return Path.Mid(i + 1, -1);
}

int FILENAME::Exists() const
{
    return Path.NotNull() && _access(Path, 0) == 0 ? 1 : 0;
}

int FILENAME::IsDirectory() const
{
    if (Path.IsNull())
        return 0;
    DWORD a = GetFileAttributesA(Path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a missing path must be
    // ruled out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

HANDLE FILENAME::OpenHandle(const char* mode, DWORD access, DWORD disposition) const
{
    Assert(mode[0] == 'r' || mode[0] == 'w', "mode[0]=='r' || mode[0]=='w'", __FILE__, __LINE__, "", 0);
    Assert(mode[0] != 'a', "mode[0]!='a'", __FILE__, __LINE__, "", 0);
    if (mode[0] == 'w' || mode[0] == 'a') {
        access = GENERIC_WRITE;
        // OPEN_ALWAYS does not cut an existing file: a shorter text written from the start leaves
        // the old tail behind it.
        disposition = OPEN_ALWAYS;
    }
    // A "+" outranks the letter, so "r+" also creates a missing file. The caller's access and
    // disposition are replaced for each mode that starts with r, w or a, or has a "+".
    if (strchr(mode, '+')) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
    } else if (mode[0] == 'r') {
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
    }
    return CreateFileA(Path, access, 0, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

int FILENAME::GetTime(SYSTEMTIME& out) const
{
    HANDLE h = OSYS::OpenHandle(Path, "rb", GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME write;
    int ok = GetFileTime(h, NULL, NULL, &write) && FileTimeToSystemTime(&write, &out);
    CloseHandle(h);
    return ok ? 1 : 0;
}

int FILENAME::GetTimeString(STRING& out) const
{
    SYSTEMTIME t;
    if (!GetTime(t))
        return 0;
    out.Format("%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
               t.wSecond);
    return 1;
}

STRING JoinPath(const char* dir, const char* name)
{
    return FILENAME(dir, name).Path;
}

STRING GetPathDir(const char* path)
{
    return FILENAME(path).GetDir();
}

STRING GetPathName(const char* path)
{
    return FILENAME(path).GetName();
}

HANDLE OSYS::OpenHandle(const char* path, const char* mode, DWORD access, DWORD disposition)
{
    return FILENAME(path).OpenHandle(mode, access, disposition);
}

int OSYS::MakeDirectory(const char* path)
{
    STRING all(path);
    const char* p = all;
    // i runs up to the length itself, so the last part needs no closing "\". "C:\a\b" is tried as
    // "C:", "C:\a" and "C:\a\b", parents first, because CreateDirectoryA makes one level at a
    // time.
    for (int i = 0; i <= all.Length(); i++) {
        if (i < all.Length() && p[i] != '\\')
            continue;
        STRING prefix = all.Left(i);
        if (!FILENAME(prefix).IsDirectory())
            CreateDirectoryA(prefix, NULL);
    }
    // Failures of the single steps are ignored; this last look decides, also when another process
    // made the directory meanwhile.
    return FILENAME(path).IsDirectory();
}

STRING OSYS::GetCurrentDirectory()
{
    char buf[256];
    DWORD n = ::GetCurrentDirectoryA(sizeof buf, buf);
    if (n > 0 && n < sizeof buf)
        return STRING(buf);
    if (n == 0)
        return STRING("");
    // When the buffer was too small, n is the size needed. The second result is checked again
    // because another thread may have changed the directory in between.
    std::vector<char> big(n + 1);
    n = ::GetCurrentDirectoryA((DWORD)big.size(), big.data());
    return STRING(n > 0 && n < big.size() ? big.data() : "");
}

int OSYS::SetCurrentDirectory(const char* path)
{
    return ::SetCurrentDirectoryA(path) ? 1 : 0;
}

int OSYS::ListFiles(const char* dir, const char* pattern, STRINGARRAY* list, int recurse)
{
    int count = 0;
    STRING name;
    FINDFILE find(JoinPath(dir, pattern), name);
    if (name.IsNull())
        return 0;
    do {
        if (!(find.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY)) {
            count++;
            if (list)
                list->Add(JoinPath(dir, name));
        } else if (recurse && ((const char*)name)[0] != '.') {
            // A directory is entered only when its own name matches pattern: with "*.txt" a folder
            // "sub" is passed over. The dot test prevents endless recursion through "." and "..",
            // and skips other names that begin with a dot.
            STRING sub = JoinPath(dir, name);
            count += OSYS::ListFiles(sub, pattern, list, recurse) + 1;
            if (list)
                list->Add(sub);
        }
    } while (find.Next());
    return count;
}

int OSYS::CopyFiles(const char* from, const char* to, const char* pattern, int recurse, int failifexists)
{
    STRINGARRAY list;
    OSYS::ListFiles(from, pattern, &list, recurse);
    // Last in the list means first in the backward walk: the target of from is made before
    // anything is copied into it, and each sub-directory before its contents.
    list.Add(STRING(from));
    int fl = (int)strlen(from);
    int rc = 1;
    for (int i = list.NumItems() - 1; i >= 0; i--) {
        STRING source = *list.Get(i);
        Assert(_strnicmp(source, from, fl) == 0, "source.Left(fl)==from", __FILE__, __LINE__, "", 0);
        // With from "C:\a", to "D:\b" and source "C:\a\x\f" the target is "D:\b\x\f". from and to
        // must agree on a closing "\", or a separator is lost or doubled.
        STRING target = STRING(to) + source.Mid(fl, -1);
        if (FILENAME(source).IsDirectory())
            OSYS::MakeDirectory(target);
        else if (!CopyFileA(source, target, failifexists))
            rc = 0;
    }
    return rc;
}

int OSYS::DeleteFiles(const char* dir, const char* pattern, int recurse)
{
    STRINGARRAY list;
    OSYS::ListFiles(dir, pattern, &list, recurse);
    list.Add(STRING(dir));
    // A deleted file leaves the list and the next item moves to i, so i advances only past items
    // that stay. The directories remain in order, contents before parents and dir last.
    for (int i = 0; i < list.NumItems();) {
        FILENAME f(*list.Get(i));
        if (f.Exists() && !f.IsDirectory()) {
            DeleteFileA(f.Path);
            list.Delete(i);
        } else {
            i++;
        }
    }
    int n = list.NumItems();
    // RemoveDirectoryA takes only an empty directory, so one that still holds files outside
    // pattern stays.
    for (int i = 0; i < n; i++)
        RemoveDirectoryA(*list.Get(i));
    return n;
}

// The address of result is kept for Next, so result must outlive this object. The entry is zeroed,
// so GetAttributes gives 0 when nothing was found.
FINDFILE::FINDFILE(const char* pattern, STRING& result)
    : hFind(INVALID_HANDLE_VALUE), pName(&result)
{
    pResult = (WIN32_FIND_DATAA*)calloc(1, sizeof(WIN32_FIND_DATAA));
    Assert(pResult != NULL, "this->pResult", __FILE__, __LINE__, "", 0);
    result.Free();
    if (!pResult)
        return;
    hFind = FindFirstFileA(pattern, pResult);
    if (hFind != INVALID_HANDLE_VALUE)
        result = pResult->cFileName;
}

FINDFILE::~FINDFILE()
{
    if (hFind != INVALID_HANDLE_VALUE)
        FindClose(hFind);
    free(pResult);
}

int FINDFILE::Next()
{
    if (hFind != INVALID_HANDLE_VALUE && FindNextFileA(hFind, pResult)) {
        *pName = pResult->cFileName;
        return 1;
    }
    pName->Free();
    return 0;
}

DWORD FINDFILE::GetAttributes() const
{
    return pResult ? pResult->dwFileAttributes : 0;
}

FILETIME FINDFILE::GetWriteTime() const
{
    FILETIME none = {};
    return pResult ? pResult->ftLastWriteTime : none;
}
