// Data folder resolution and the pending change of folder.
#include "lib/core/workdir.h"
#include "ids/core.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"

// Finds the data folder for this run and carries out a change of folder stored earlier. GetWorkDir
// gets the current folder and any stored change from WorkDirInit, then passes both to WorkDirNew,
// which prepares the new folder and records the outcome in the registry. When it returns 1, the
// old and new folders can be given to RebasePath to correct file paths that still name the old
// one. A failed change leaves the old folder in use.
void (*WORKDIR::pMessageError)(HWND, const char*, const char*) = NULL;

namespace
{
    const char* kDataDir = "ApplicationDataDir";
    const char* kOldDataDir = "FilesDir";
    const char* kPending = "ApplicationDataDir.New";

    // Full path, "/" as "\", without a trailing "\", lower case.
    STRING Normalised(const char* path)
    {
        char full[MAX_PATH * 2] = "";
        // When no full path can be formed, the path is compared as it was given.
        if (!GetFullPathNameA(path, sizeof full, full, NULL))
            lstrcpynA(full, path, sizeof full);
        STRING s(full);
        s.Replace("/", "\\", 1);
        // Stops at three characters to keep a root such as "c:\" whole, since "c:" alone means the
        // current directory of that drive.
        while (s.Length() > 3 && s[s.Length() - 1][0] == '\\')
            s.CutRight(1);
        s.ToLower();
        return s;
    }

    int IsDir(const char* path) { return path && FILENAME(path).IsDirectory(); }
}

WORKDIR::WORKDIR(HWND owner, const char* publisher) : Owner(owner), Publisher(publisher)
{
    logit("WORKDIR::WORKDIR\n");
    AppKey = OSYS::GetStringFromResource(IDS_APPKEY, gLangModule);
    AppFolder = AppKey;
    logit("WORKDIR::WORKDIR done\n");
}

WORKDIR::~WORKDIR()
{
    logit("WORKDIR::~WORKDIR\n");
    logit("WORKDIR::~WORKDIR done\n");
}

STRING WORKDIR::KeyPath() const
{
    return STRING("Software\\") + Publisher;
}

int WORKDIR::FoldersNested(const char* a, const char* b)
{
    STRING na = Normalised(a), nb = Normalised(b);
    if (strcmp(na, nb) == 0)
        return 1;
    // The added "\" makes the prefix end at a folder boundary: "c:\data\" begins "c:\data\x\" but
    // not "c:\data2\".
    STRING pa = na + "\\", pb = nb + "\\";
    return strncmp(nb, pa, pa.Length()) == 0 || strncmp(na, pb, pb.Length()) == 0;
}

int WORKDIR::GetWorkDir(STRING& folder, STRING& previous)
{
    logit("WORKDIR::GetWorkDir\n");
    int rc = 0;
    STRING pending;
    folder = WorkDirInit(pending);
    if (pending.NotNull() && WorkDirNew(folder, pending, "*.*")) {
        // WorkDirNew strips the "*" only from its own copy, so it has to come off here too before
        // the value can serve as a path.
        pending.CutLeftIf('*');
        previous = folder;
        folder = pending;
        rc = 1;
    }
    logit("WORKDIR::GetWorkDir done, pfilesdir= %s\n", (const char*)folder);
    return rc;
}

STRING WORKDIR::WorkDirInit(STRING& pending)
{
    pending = STRING();
    logit("WORKDIR::WorkDirInit %s %s\n", (const char*)AppKey, (const char*)AppFolder);
    STRING folder;
    // The option returns before the registry is opened, so such a run neither changes the stored
    // folder nor carries out a pending change.
    if (TestArgValue("WORKDIR", 0)) {
        folder = GetArgValue("WORKDIR", 0);
        if (folder.NotNull())
            CreateDirectoryA(folder, NULL);
        else
            folder = ".";
        logit("WORKDIR::WorkDirInit donw, workdir= %s\n", (const char*)folder);
        return folder;
    }

    REGISTRY key(AppKey, KeyPath(), 1);
    folder = key.Read(kDataDir);
    if (folder.IsNull()) {
        folder = key.Read(kOldDataDir);
        if (folder.NotNull()) {
            // The value is written under the new name before the old one is deleted, so an
            // interruption in between loses nothing.
            key.Write(kDataDir, folder);
            key.DeleteValue(kOldDataDir);
        }
    }
    // A stored folder that has disappeared is made again. If that fails, the name is cleared so
    // that the default below is tried.
    if (folder.NotNull() && folder.Length() > 0 && !IsDir(folder) && !OSYS::MakeDirectory(folder))
        folder = STRING();
    if (folder.IsNull() || folder.Length() == 0) {
        STRING appdata = OSYS::GetWin32SystemPath(5);
        if (appdata.NotNull()) {
            STRING workdir = JoinPath(appdata, Publisher);
            // CreateDirectoryA makes only the last part of a path, so the publisher's folder must
            // exist before the one inside it.
            if (!IsDir(workdir))
                CreateDirectoryA(workdir, NULL);
            Assert(IsDir(workdir), "OSYS::FileIsDirectory(workdir)", __FILE__, __LINE__, workdir, 0);
            folder = JoinPath(workdir, AppFolder);
            CreateDirectoryA(folder, NULL);
        }
    }
    int ok = IsDir(folder);
    if (ok) {
        key.Write(kDataDir, folder);
    } else {
        Assert(0, "ok", __FILE__, __LINE__, SafeStr(folder, "WORKDIR"), 0);
        folder = ".";
    }

    // A change is carried out only from the stored folder, never from the fallback.
    STRING next = key.Read(kPending);
    if (ok && next.NotNull()) {
        STRING bare(next);
        bare.CutLeftIf('*');
        // A change to the folder already in use is not reported: "*C:\Data" is no change when the
        // folder is "c:\data".
        if (StrICmp(bare, folder, 0) != 0)
            pending = next;
    }
    logit("WORKDIR::WorkDirInit donw, workdir= %s\n", (const char*)folder);
    return folder;
}

int WORKDIR::WorkDirNew(const char* current, const char* pending, const char* pattern)
{
    logit("WORKDIR::WorkDirNew %s %s %s %s\n", (const char*)AppKey, current, pending, pattern);
    STRING newdir(pending);
    int move = newdir.CutLeftIf('*');
    int ok = 1;
    STRING caption = OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
    if (StrICmp(newdir, current, 0) != 0) {
        // With one folder inside the other, deleting the source files after the copy could take
        // the moved data with them.
        if (move && FoldersNested(current, newdir)) {
            ok = 0;
        } else {
            ok = IsDir(newdir) || OSYS::MakeDirectory(newdir);
            if (ok && move) {
                ok = OSYS::CopyFiles(current, newdir, pattern, 1, 0);
                // The originals go only after the whole copy has succeeded, so a failed copy
                // leaves the old folder complete.
                if (ok)
                    OSYS::DeleteFiles(current, pattern, 1);
            }
        }
        if (!ok) {
            STRING text = STRING(current) + " -> \r\n" + newdir +
                          (move ? ": some copy failed!\r\nWill keep original data directory!"
                                : ": cannot create the folder!\r\nWill keep original data directory!");
            if (pMessageError)
                pMessageError(Owner, caption, text);
            else
                MessageBoxA(Owner, text, caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        }
    }
    REGISTRY key(AppKey, KeyPath(), 1);
    // The new folder is stored before the pending value is dropped. If the program stops in
    // between, the next start finds both equal and WorkDirInit ignores the change.
    if (ok)
        key.Write(kDataDir, newdir);
    // Dropped after a failure as well, so the same error does not come back at each start.
    key.DeleteValue(kPending);
    logit("WORKDIR::WorkDirNew done, success= %d\n", ok);
    return ok;
}

void WORKDIR::RebasePath(const char* previous, const char* newdir, STRING& path)
{
    if (path.IsNull())
        return;
    // Only files directly in the old folder are changed. Going from "c:\a" to "d:\b", "c:\a\x.dat"
    // becomes "d:\b\x.dat", while "c:\a\sub\x.dat" stays.
    if (StrICmp(GetPathDir(path), previous, 0) == 0)
        path = JoinPath(newdir, GetPathName(path));
}
