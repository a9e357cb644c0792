// The archive driver on minizip's programming interface: one pass over the central directory
// for the listing, and per entry an exact-name walk, so names are never read as patterns.
#include "setup/unzip/unzipper.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lang/ids/setup.h"
#include "unzip.h"
#include "iowin32.h"

// A pointer, so that the question asked by Extract can be answered by another function without a
// window.
int (WINAPI* UNZIPPER::pMessageBox)(HWND, LPCSTR, LPCSTR, UINT) = MessageBoxA;

// The entry tables: one set for the process, cleared by every listing.
static char gNames[UNZIPPER::SLOTS][UNZIPPER::NAMESIZE];
// Runs parallel to gNames: the same index gives an entry's name and its unpacked size.
static int gSizes[UNZIPPER::SLOTS];
static int gTotal;

// Refuses an empty name, a leading slash, a colon anywhere (drive letters included) and a part
// that is exactly "..". So "a/../b" is refused and "a..b/c" passes.
int UnzipNameIsSafe(const char* name)
{
    if (!name || !*name || *name == '/' || *name == '\\' || strchr(name, ':'))
        return 0;
    const char* part = name;
    for (const char* p = name;; p++) {
        if (*p == '/' || *p == '\\' || !*p) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return 0;
            if (!*p)
                return 1;
            part = p + 1;
        }
    }
}

static void Slashes(char* s)
{
    for (; *s; s++)
        if (*s == '\\')
            *s = '/';
}

// Opens the file through minizip's Win32 functions with 64-bit offsets; the path is an ANSI
// string. The caller closes the handle with unzClose.
static unzFile OpenArchive(const char* path)
{
    zlib_filefunc64_def io;
    fill_win32_filefunc64A(&io);
    return unzOpen2_64(path, &io);
}

UNZIPPER::UNZIPPER(const char* archive, const char* asklist, const char* protectedlist)
{
    // lstrcpynA cuts a path that is too long, which is why the original length is tested below
    // before the cut name is used.
    lstrcpynA(ArchiveName, archive ? archive : "", sizeof ArchiveName);
    // Both lists get forward slashes, the form in which entry names are compared with them.
    AskList = asklist ? asklist : "";
    AskList.Replace("\\", "/");
    ProtectedList = protectedlist ? protectedlist : "";
    ProtectedList.Replace("\\", "/");
    EntryCounter = 0;
    gTotal = 0;
    memset(gSizes, 0, sizeof gSizes);
    memset(gNames, 0, sizeof gNames);
    ListError = 0;
    Refusal = REFUSED_NONE;
    RefusedName = "";
    if (!archive || strlen(archive) >= sizeof ArchiveName)
        Refusal = REFUSED_MISSING;
    else if (!FILENAME(ArchiveName).Exists())
        Refusal = REFUSED_MISSING;
    else
        Refusal = ListArchive();
    // A refusal can come after some entries were stored, so the tables are cleared again and a
    // refused archive lists as empty.
    if (Refusal != REFUSED_NONE) {
        // The caller tells the user; an archive that is refused is no fault of the program.
        logit("UNZIPPER: %s refused (%d) %s\n", ArchiveName, Refusal, (const char*)RefusedName);
        ListError = 1;
        gTotal = 0;
        memset(gSizes, 0, sizeof gSizes);
        memset(gNames, 0, sizeof gNames);
    }
}

UNZIPPER::~UNZIPPER()
{
    AskList.Free();
    ProtectedList.Free();
}

// minizip cannot open an archive without entries (its end record at offset 0): 1 when the
// file is just that record, with its optional comment.
static int IsEmptyArchive(const char* path)
{
    STRING data;
    if (!data.Load(path, "rb") || data.Length() < 22 || data.Length() > 22 + 0xffff)
        return 0;
    // The fixed record has 22 bytes. Bytes 8 to 11 are the two entry counts, which must be 0, and
    // bytes 20 and 21 the comment's length, low byte first. With a comment of 5 bytes the file
    // must be 27 bytes long.
    const unsigned char* p = (const unsigned char*)(const char*)data;
    return memcmp(p, "PK\5\6", 4) == 0 && p[8] == 0 && p[9] == 0 && p[10] == 0 && p[11] == 0 &&
           data.Length() == 22 + (p[20] | p[21] << 8);
}

// Fills the tables; REFUSED_NONE, or why the archive is refused (the name in RefusedName).
int UNZIPPER::ListArchive()
{
    unzFile zf = OpenArchive(ArchiveName);
    if (!zf)
        return IsEmptyArchive(ArchiveName) ? REFUSED_NONE : REFUSED_UNREADABLE;
    int n = 0, rc = unzGoToFirstFile(zf);
    long long total = 0;
    int why = REFUSED_NONE;
    char name[1024];
    // The order of the tests matters: the slot count and the name's length are checked before the
    // strcpy. info.size_filename is the length stored in the archive, so it also shows a name that
    // was cut to fit the buffer.
    while (rc == UNZ_OK && !why) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, NULL, 0, NULL, 0) != UNZ_OK)
            why = REFUSED_UNREADABLE;
        else if (n >= MAXENTRIES)
            why = REFUSED_TOOMANY;
        else if (info.size_filename > MAXNAME)
            why = REFUSED_LONGNAME;
        else if (!UnzipNameIsSafe(name))
            why = REFUSED_OUTSIDE, RefusedName = name;
        else if (info.uncompressed_size > 0x7fffffff || total + (long long)info.uncompressed_size > 0x7fffffff)
            why = REFUSED_TOOLARGE;
        else {
            strcpy(gNames[n], name);
            Slashes(gNames[n]);
            gSizes[n] = (int)info.uncompressed_size;
            total += (long long)info.uncompressed_size;
            n++;
            rc = unzGoToNextFile(zf);
        }
    }
    unzClose(zf);
    // A loop that ended without a refusal must have reached the end of the list; another code
    // means the directory could not be read through.
    if (!why && rc != UNZ_END_OF_LIST_OF_FILE)
        why = REFUSED_UNREADABLE;
    if (!why)
        gTotal = (int)total;
    return why;
}

int UNZIPPER::Total()
{
    return gTotal;
}

int UNZIPPER::Take(char* name)
{
    // The counter stops at SLOTS, so further calls repeat the last slot. Slots behind the listed
    // entries hold an empty name and size 0. name needs room for NAMESIZE characters.
    int i = EntryCounter < SLOTS ? EntryCounter : SLOTS - 1;
    strcpy(name, gNames[i]);
    if (EntryCounter < SLOTS)
        EntryCounter++;
    return gSizes[i];
}

int UNZIPPER::First(char* name)
{
    EntryCounter = 0;
    return Take(name);
}

int UNZIPPER::Next(char* name)
{
    return Take(name);
}

// The list entry naming entry (no case), its description or name in what; 0 when none.
static int InList(const STRING& list, const char* entry, STRING* what)
{
    // An item is "name;description". For "data/a.ini;Settings" what becomes "Settings", and for
    // "data/a.ini" alone it becomes the name.
    int n = list.NumTokens("|");
    for (int i = 0; i < n; i++) {
        STRING item = list.Token(i, "|", STRFIELD_EMPTY);
        STRING name = item.Token(0, ";", STRFIELD_EMPTY);
        if (lstrcmpiA(name, entry) != 0)
            continue;
        if (what) {
            STRING desc = item.Token(1, ";", STRFIELD_EMPTY | STRFIELD_REST);
            *what = desc.Length() ? desc : name;
        }
        return 1;
    }
    return 0;
}

// Creates the folders along path, leaving out a drive's root and the last part.
static void MakeFolders(const char* path)
{
    // For "C:\App\x.txt" the backslash at index 2 is skipped and the one at index 6 creates
    // "C:\App". Results are ignored, since a folder that exists already fails here as well.
    STRING p(path);
    for (int i = 0; i < p.Length(); i++) {
        char c = *p[i];
        if ((c == '\\' || c == '/') && !(i == 2 && *p[1] == ':') && i > 0)
            CreateDirectoryA(p.Left(i), NULL);
    }
}

// 1 when target lies below folder once both are resolved.
static int InsideFolder(const char* target, const char* folder)
{
    // GetFullPathName resolves "." and ".." parts in both paths. The backslash added to base keeps
    // "C:\App2\x" from counting as below "C:\App", and the limit of sizeof base - 1 leaves room
    // for it. The folder itself does not count as inside.
    char full[MAX_PATH], base[MAX_PATH];
    DWORD l1 = GetFullPathNameA(target, sizeof full, full, NULL);
    DWORD l2 = GetFullPathNameA(folder, sizeof base, base, NULL);
    if (!l1 || l1 >= sizeof full || !l2 || l2 >= sizeof base - 1)
        return 0;
    if (base[l2 - 1] != '\\')
        lstrcatA(base, "\\"), l2++;
    return l1 > l2 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, full, l2, base, l2) == CSTR_EQUAL;
}

int UNZIPPER::Extract(const char* entry, const char* folder, int* answer)
{
    if (!FILENAME(folder).Exists())
        MakeFolders(folder);
    int yes = 1;
    STRING name(entry);
    name.Replace("\\", "/");
    STRING target(folder);
    if (!target.Length() || (*target[target.Length() - 1] != '\\' && *target[target.Length() - 1] != '/'))
        target += "\\";
    STRING rel(name);
    rel.Replace("/", "\\");
    target += rel;
    // The first test judges the name as written, the second the path that Windows makes of it;
    // nothing is written unless both pass.
    if (!UnzipNameIsSafe(name) || !InsideFolder(target, folder)) {
        logit("UNZIPPER: %s refused: outside %s", entry ? entry : "", folder ? folder : "");
        if (answer)
            *answer = 0;
        return 0;
    }
    // A protected file that exists is kept without a question, even if it is in AskList too. Where
    // the file is missing, neither list has an effect.
    if (InList(ProtectedList, name, NULL) && FILENAME(target).Exists())
        yes = 0;
    STRING what;
    if (yes && InList(AskList, name, &what) && FILENAME(target).Exists()) {
        STRING text = OSYS::GetStringFromResource(IDS_SETUP_ASKOVERWRITE, gLangModule);
        text.Replace("%s", what);
        STRING caption = OSYS::GetStringFromResource(IDS_SETUP_ASKOVERWRITE_CAPTION, gLangModule);
        yes = pMessageBox(GetActiveWindow(), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    // A file that is kept counts as success: the result is 1 and answer is 0. The result is 0 for
    // a refused name or a failed write.
    int ok = 1;
    if (yes)
        ok = WriteEntry(name, target);
    if (answer)
        *answer = yes;
    return ok;
}

// Writes the entry named name (with "/") to target through a file beside it, which replaces
// target only once the whole entry has passed its CRC check.
int UNZIPPER::WriteEntry(const char* name, const char* target)
{
    unzFile zf = OpenArchive(ArchiveName);
    if (!zf)
        return 0;
    int found = 0;
    unz_file_info64 info;
    char entryname[NAMESIZE];
    // Leaves the loop by break before the archive moves on, so the matching entry is still the
    // current one when it is opened below.
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK && !found; rc = unzGoToNextFile(zf)) {
        if (unzGetCurrentFileInfo64(zf, &info, entryname, sizeof entryname, NULL, 0, NULL, 0) != UNZ_OK)
            break;
        Slashes(entryname);
        found = strcmp(entryname, name) == 0;
        if (found)
            break;
    }
    int ok = 0;
    size_t len = strlen(name);
    // info is valid only once an entry was found, so found is tested first. Bit 0 of the flags
    // marks an encrypted entry.
    if (!found || (info.flag & 1))          // missing, or encrypted
        ok = 0;
    else if (len && name[len - 1] == '/')
        ok = OSYS::MakeDirectory(STRING(target).Left((int)strlen(target) - 1));
    else if (unzOpenCurrentFile(zf) == UNZ_OK) {
        MakeFolders(target);
        // The temporary file lies in the target's own folder, so the final move is a rename on the
        // same volume.
        STRING temp(target);
        temp += ".vl~";
        HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        int rc = 0;
        if (h != INVALID_HANDLE_VALUE) {
            static char buffer[65536];
            DWORD written;
            // The read returns 0 at the end of the entry and a negative code on an error. A failed
            // or short write sets -1, so that rc == 0 below means the whole entry was written.
            while ((rc = unzReadCurrentFile(zf, buffer, sizeof buffer)) > 0)
                if (!WriteFile(h, buffer, rc, &written, NULL) || written != (DWORD)rc) {
                    rc = -1;
                    break;
                }
            // The archive's date is local DOS time, date in the high word and time in the low one,
            // while file times are UTC. A date that cannot be converted leaves the time of
            // writing.
            FILETIME local, utc;
            if (DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &local) &&
                LocalFileTimeToFileTime(&local, &utc))
                SetFileTime(h, NULL, NULL, &utc);
            CloseHandle(h);
        }
        // minizip reports a CRC mismatch when the entry is closed, so this result must be known
        // before the old target is replaced.
        int closed = unzCloseCurrentFile(zf);
        ok = h != INVALID_HANDLE_VALUE && rc == 0 && closed == UNZ_OK &&
             MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING);
        // The move is tried last, so an earlier failure leaves an existing target untouched and
        // the partial file is removed.
        if (!ok) {
            DeleteFileA(temp);
            logit("UNZIPPER: %s not extracted (read %d, close %d)", name, rc, closed);
        }
    }
    unzClose(zf);
    return ok;
}
