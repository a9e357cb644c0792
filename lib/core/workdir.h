// WORKDIR: where the per-user data lives. The option "WORKDIR" names the folder for one run;
// otherwise the registry key "Software\<publisher>\<text 10002>" remembers it, and the default
// is the user's application-data folder \<publisher>\<text 10002>. A change stored as pending
// ("ApplicationDataDir.New", a leading "*" asks for the data to be moved) is carried out at the
// next start; a move that cannot be done keeps the old folder and its data.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

class WORKDIR
{
public:
    HWND Owner;         // owns the message boxes
    STRING AppKey;      // text 10002: the registry key name
    STRING AppFolder;   // text 10002: the default folder name
    STRING Publisher;

    WORKDIR(HWND owner, const char* publisher);
    ~WORKDIR();

    // Resolves the data folder and carries out a pending change; 1 when a change was carried
    // out (previous then holds the old folder), else 0.
    int GetWorkDir(STRING& folder, STRING& previous);
    // The data folder; pending receives a pending change (a NULL STRING when there is none).
    // A folder that cannot be had gives "." and no pending change.
    STRING WorkDirInit(STRING& pending);
    // Carries out a pending change from current; 1 on success. The pending value is dropped in
    // every case. A move between nested folders is refused like a failed copy.
    int WorkDirNew(const char* current, const char* pending, const char* pattern);
    // When the directory part of path equals previous (no case), puts newdir in its place.
    static void RebasePath(const char* previous, const char* newdir, STRING& path);
    // The dialog in which the user picks another data folder (owner NULL: Owner). On OK with
    // another folder it asks whether to move the data there and stores the change as pending,
    // for the next start. Returns the dialog's result. Built in the window library
    // (lib/ui/workdirdialog.cpp): only programs that link it may call it.
    int ChangeDirDialog(HWND owner);
    // 1 when one folder is the other or lies inside it (full paths, no case).
    static int FoldersNested(const char* a, const char* b);

    // Shows the error box of a failed move (owner, caption, text). The core library sits
    // below the window library, so the program sets it (to MessageError); while it is NULL a
    // plain system box is shown.
    static void (*pMessageError)(HWND owner, const char* caption, const char* text);

    STRING KeyPath() const;     // "Software\<publisher>"
};
