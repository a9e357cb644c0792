// File and path helpers: the path object FILENAME, path joins and parts, the directory
// enumerator FINDFILE, and whole-tree helpers (make, list, copy, delete) in OSYS.
// "\" separates directories; where a path is taken apart "/" and ":" also end a directory part.
// The helpers report only through their results and hold no locks.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

class STRINGARRAY;

class FILENAME
{
public:
    STRING Path;

    FILENAME(const char* path);                 // NULL gives the null STRING
    // dir "\" name; a NULL or empty dir means the current directory; no doubled "\".
    FILENAME(const char* dir, const char* name);

    STRING GetDir() const;      // text before the last "\", "/" or ":"; "." when there is none
    STRING GetName() const;     // text after the last "\", "/" or ":"; the whole path when none
    int Exists() const;         // 1 for an existing file or directory
    int IsDirectory() const;
    // Last-write time in UTC; 0 when the file cannot be opened (it is opened without sharing).
    int GetTime(SYSTEMTIME& out) const;
    // "YYYY-MM-DD hh:mm:ss" of GetTime; 0 and out unchanged on failure.
    int GetTimeString(STRING& out) const;
    // Mode "r..." reads an existing file; "w", "a" or any "+" opens for writing, creating a
    // missing file and keeping an existing one's contents. No sharing.
    HANDLE OpenHandle(const char* mode, DWORD access, DWORD disposition) const;
    // The folder of path: its drive and directory (the current drive put in front of a
    // directory without one), without a trailing "\" unless it is a drive's root; the
    // current directory for a bare file name.
    static STRING MakeFullPath(const char* path);

    operator const char*() const { return Path; }
};

STRING JoinPath(const char* dir, const char* name);   // FILENAME(dir, name)
STRING GetPathDir(const char* path);                  // FILENAME::GetDir
STRING GetPathName(const char* path);                 // FILENAME::GetName

namespace OSYS
{
    // INVALID_HANDLE_VALUE on failure; see FILENAME::OpenHandle.
    HANDLE OpenHandle(const char* path, const char* mode, DWORD access, DWORD disposition);
    // Creates every missing directory of path (split at "\"); 1 when path is a directory then.
    int MakeDirectory(const char* path);
    STRING GetCurrentDirectory();
    int SetCurrentDirectory(const char* path);
    // Counts (and adds to list, when given) the files of dir matching pattern; with recurse,
    // also matching sub-directories, each listed after its contents. Returns the count.
    int ListFiles(const char* dir, const char* pattern, STRINGARRAY* list, int recurse);
    // Copies the matching tree of from onto to; 1 when every copy succeeded.
    int CopyFiles(const char* from, const char* to, const char* pattern, int recurse, int failifexists);
    // Deletes the matching files, then tries to remove the directories and dir itself;
    // returns the number of directory removals tried.
    int DeleteFiles(const char* dir, const char* pattern, int recurse);
}

// Walks the entries of a search pattern ("." and ".." included) in the order the system gives.
class FINDFILE
{
    HANDLE hFind;
    STRING* pName;
public:
    WIN32_FIND_DATAA* pResult;      // the current entry

    FINDFILE(const char* pattern, STRING& result);  // result: first name, or null STRING
    ~FINDFILE();
    int Next();                     // 1 and the name in result; 0 and null STRING at the end
    DWORD GetAttributes() const;
    FILETIME GetWriteTime() const;

    FINDFILE(const FINDFILE&) = delete;
    FINDFILE& operator=(const FINDFILE&) = delete;
};
