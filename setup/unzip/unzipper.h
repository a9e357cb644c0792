// The archive driver: lists a ZIP archive (names in archive order, uncompressed sizes, total)
// and extracts its entries one by one into a folder, through minizip.
// An archive is refused as a whole (empty tables, ListError and Refusal set) when it is not
// there or cannot be read, holds more than MAXENTRIES entries, a name longer than MAXNAME
// characters, a size past 2 GB, or a name that UnzipNameIsSafe refuses. Extract never writes
// outside folder.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// 1 when an entry name may be written below a folder: not empty, no leading "/" or "\", no ":"
// (so no drive) and no ".." part between the separators.
int UnzipNameIsSafe(const char* name);

class UNZIPPER
{
public:
    enum { SLOTS = 250, NAMESIZE = 150, MAXENTRIES = SLOTS - 1, MAXNAME = NAMESIZE - 1 };

    char ArchiveName[128];
    STRING AskList;             // "AskOverwrite": name[;description]|..., "\" made "/"
    STRING ProtectedList;       // "ProtectedFiles", the same form
    int EntryCounter;
    int ListError;              // 1 when the listing refused or could not read the archive
    // Why the listing refused it, and the entry name that made it refuse (when one did).
    enum { REFUSED_NONE, REFUSED_MISSING, REFUSED_UNREADABLE, REFUSED_TOOMANY, REFUSED_LONGNAME,
           REFUSED_OUTSIDE, REFUSED_TOOLARGE };
    int Refusal;
    STRING RefusedName;

    // Lists the archive into the process's entry tables (cleared first); the lists may be NULL.
    UNZIPPER(const char* archive, const char* asklist, const char* protectedlist);
    ~UNZIPPER();

    // Size of the first (next) entry, its name copied into name (at least NAMESIZE bytes);
    // an empty name after the last entry.
    int First(char* name);
    int Next(char* name);
    static int Total();         // sum of the listed uncompressed sizes

    // Extracts entry (a listed name) below folder, creating the folders on the way and
    // replacing an existing file; an existing protected file is kept and an existing
    // ask-list file is replaced only when the user says Yes. 1 when extracted or skipped,
    // 0 on an error (the old file then stays); answer (when given) 1 when extraction was
    // tried, 0 when skipped.
    int Extract(const char* entry, const char* folder, int* answer);

    // Seam for tests: the Yes/No question of the ask list.
    static int (WINAPI* pMessageBox)(HWND, LPCSTR, LPCSTR, UINT);

    UNZIPPER(const UNZIPPER&) = delete;
    UNZIPPER& operator=(const UNZIPPER&) = delete;

private:
    int Take(char* name);
    int ListArchive();
    int WriteEntry(const char* entry, const char* target);
};
