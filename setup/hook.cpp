/*
 * Starts both hook pointers at dummies that return 1, then lets a library's exports or the
 * built-in hook take their place. The library has to be loaded first, because the built-in hook is
 * chosen only while the dummy is still set. The built-in hook builds up its state over several
 * events: event 0 reads the old home folder, event 5 with param 3 asks the user about moving the
 * settings, and event 7 acts on the answer.
 */
#include "setup/hook.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/strings.h"

namespace SETUP
{
    SETUPHOOKFN SetupHook = SetupHookDummy;
    NEWSETUPHOOKFN NewSetupHook = NewSetupHookDummy;
}

int SETUP::SetupHookDummy(int, const char*)
{
    return 1;
}

int SETUP::NewSetupHookDummy(int event, int param, HWND, HWND, void*, int value)
{
    logit("SETUP::NewSetupHookDummy %d %d %08x\n", event, param, value);
    return 1;
}

HMODULE SETUP::LoadHookLibrary(const char* folder)
{
    SetupHook = SetupHookDummy;
    NewSetupHook = NewSetupHookDummy;
    // By its full path only: the current folder (a download folder, or the temporary folder
    // of the relaunched copy) is never searched.
    STRING path = JoinPath(folder, "SETUPHOOK.dll");
    // With a full path, this flag makes Windows look for the library's own dependent DLLs in the
    // library's folder instead of the program's.
    HMODULE library = FILENAME(path).Exists() ? LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH) : NULL;
    if (!library)
        return NULL;
    SetupHook = (SETUPHOOKFN)(void*)GetProcAddress(library, "SetupHook");
    ASSERTION(SetupHook != NULL, "fpSetupHook", "main", path);
    // A library without this export leaves NULL here, not the dummy. ChooseBuiltinHook then keeps
    // its hands off, and callers have to test the pointer before the call.
    NewSetupHook = (NEWSETUPHOOKFN)(void*)GetProcAddress(library, "NewSetupHook");
    return library;
}

void SETUP::FreeHookLibrary(HMODULE library)
{
    if (library)
        FreeLibrary(library);
    SetupHook = NULL;
}

void SETUP::ChooseBuiltinHook(const char* appname)
{
    if (appname && lstrcmpiA(appname, "ORNEX") == 0 && NewSetupHook == NewSetupHookDummy)
        NewSetupHook = NewSetupHookORNEX;
}

// ORNEX's migration of its settings from an older home folder.
static STRING gOldHome, gNewHome;
// The user's answer, kept from the check on event 5 until the copy on event 7.
static int gMigrate;

static void ORNEXCheckMigration(HWND page)
{
    char text[MAX_PATH] = "";
    GetDlgItemTextA(page, 201, text, sizeof text);
    // An empty folder field leaves the earlier target and answer as they were.
    if (!*text)
        return;
    gNewHome = text;
    gMigrate = 0;
    // A target that already holds the program or a phone book is left alone: no question is asked
    // and gMigrate stays 0.
    if (FILENAME(JoinPath(text, "ornex.exe")).Exists() || FILENAME(JoinPath(text, "phonebk")).Exists())
        return;
    if (gOldHome.Length() && FILENAME(gOldHome).IsDirectory() && lstrcmpiA(gOldHome, text) != 0) {
        STRING question = OSYS::GetStringFromResource(2950, gLangModule);
        question.Replace("%s", gOldHome);
        gMigrate = MessageBoxA(GetParent(page), question, OSYS::GetStringFromResource(2900, gLangModule),
                               MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
}

static void ORNEXMigrateSettings()
{
    if (gMigrate) {
        OSYS::CopyFiles(JoinPath(gOldHome, "OPTIONS"), JoinPath(gNewHome, "OPTIONS"), "*.*", 1, 0);
        OSYS::CopyFiles(JoinPath(gOldHome, "SCRIPT"), JoinPath(gNewHome, "SCRIPT"), "*.*", 1, 0);
        CopyFileA(JoinPath(gOldHome, "PHONEBK"), JoinPath(gNewHome, "PHONEBK"), FALSE);
    }
    // Runs whatever the answer was; only the file copies above depend on gMigrate.
    HKEY key = REGISTRY::CreateKey(HKEY_CURRENT_USER, "Software\\Calder Scripting\\SCRIPTHOST", "ExecOptions");
    if (key) {
        DWORD zero = 0;
        RegSetValueExA(key, "GlobalSCBs", 0, REG_DWORD, (const BYTE*)&zero, sizeof zero);
        RegCloseKey(key);
    }
}

int SETUP::NewSetupHookORNEX(int event, int param, HWND, HWND page, void*, int value)
{
    logit("SETUP::NewSetupHookORNEX %d %d %08x\n", event, param, value);
    if (event == 0) {
        REGISTRY reg(HKEY_CURRENT_USER, "Software\\Harvo", "ORNEX4", REGISTRY::MODE_READ);
        gOldHome = reg.Read("HomePath");
        // Null becomes empty text, which ORNEXCheckMigration takes as no old home, so it asks
        // nothing.
        if (gOldHome.IsNull())
            gOldHome = "";
    } else if (event == 5 && param == 3)
        ORNEXCheckMigration(page);
    else if (event == 7)
        ORNEXMigrateSettings();
    return 1;
}
