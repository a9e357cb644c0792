// The removal's work apart from its page: everything the uninstall registration of a key
// names, deleted by the remove mode (0 keeps the user's data, 1 removes everything).
// Nothing is ever deleted outside what the product put there: entries that lead outside the
// install folder are refused, and a folder goes whole only when the install made it.
#pragma once
#include "lib/core/strings.h"

// The registration values the removal reads (absent ones read as empty).
struct REMOVAL
{
    STRING Key;                 // the uninstall key
    STRING Folder;              // "UninstallPath"
    STRING Files;               // "UninstallFiles"
    STRING Startmenu;           // "UninstallStartmenu"
    STRING StartmenuFiles;      // "UninstallStartmenuFiles"
    STRING DesktopFiles;        // "UninstallDesktopFiles"
    STRING Protect;             // "UninstallProtect"
    int CreatedFolder = 0;      // "UninstallPathCreated" is "1": the install made the folder
};

namespace SETUP
{
    extern const char* const kUninstallRoot;    // the machine's "...\CurrentVersion\Uninstall"

    // A key the removal may act on: not empty, no "\" (it names one sub-key) and no quote.
    int IsUninstallKey(const char* key);
    // A string value of the key's registration; "" when absent.
    STRING RegisteredValue(const char* key, const char* value);
    // The values of key's registration into r; 0 when the key cannot be read.
    int ReadRemoval(const char* key, REMOVAL& r);

    // An installed-files entry as a path below the install folder ("/" becomes "\", "." and
    // ".." resolved); "" when it is empty, absolute, names a drive or leads outside.
    STRING EntryInFolder(const char* entry);
    // 1 when the entry is protected by the "|"-list protect: its file-name part, or the whole
    // entry, equals a list entry's name (the part before ";"), without regard to case.
    int IsProtected(const char* entry, const char* protect);
    // 1 for a folder that holds more than one product's files: a drive root or share, a
    // system or shell folder (Windows, Program Files, the profile, documents, application
    // data, desktop, start menu, temporary folder) or any folder that contains one of them.
    int IsSharedFolder(const char* folder);
    // "Pellam" when the key begins with "Vorlithane" (ten letters, any case), else "Harvo".
    const char* CompanyKey(const char* key);

    // Steps of the removal, in this order:
    void RemoveFiles(const REMOVAL& r, int mode);   // the listed files (mode 0 spares protected ones)
    void RemoveShortcuts(const REMOVAL& r);         // start-menu folder and desktop links
    void RemoveFolders(const REMOVAL& r);           // mode 1: the install folder, see above
    void RemoveData(const char* key);               // mode 1: data folder and the product keys
    void RemoveRegistration(const char* key);       // the uninstall key and the autostart value

    // After the removal: what it meant to remove and is still there (files in use, folders
    // that could not go), one full path a line ("\r\n" between them); "" when nothing is.
    // dataFolder is the data folder that mode 1 meant to remove ("" for none).
    STRING Leftovers(const REMOVAL& r, int mode, const char* dataFolder);
    // The data folder that RemoveData removes for key ("" when there is none).
    STRING DataFolder(const char* key);
}
