// APP: start-up of the application object, its window procedure so far, and shutdown.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/settings.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    const char* kSettingsFile = "vorlithane.ini";
}

APP::APP(int startminimised)
    : WINDOW(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
             OSYS::GetStringFromResource(10004, gLangModule), CW_USEDEFAULT, CW_USEDEFAULT,
             CW_USEDEFAULT, CW_USEDEFAULT, NULL, ID_MAINWINDOW, gMainWindowClass),
      hWorkThread(NULL), bStop(0), bSavedAtEnd(0), bCancel(0), WorkDir(hWnd, "Pellam")
{
    Assert(hWnd != NULL, "this->hWnd", __FILE__, __LINE__, "", 0);
    logit("APP::APP at .1 gFilesDir= %s\n", (const char*)gFilesDir);
    STRING title = OSYS::GetStringFromResource(10004, gLangModule) + " V" + gProgramVersion + gVersionSuffix;
    SetWindowTextA(hWnd, title);

    ResolveDataFolder();
    RenameOldDataFiles();
    LoadSettings();
    logit("APP::APP at .4\n");
    logit("APP::APP at .5\n");
    logit("APP::APP at .6\n");
    logit("APP::APP at .7\n");
    if (OldFilesDir.NotNull())
        RebaseFileSettings(pState, OldFilesDir, gFilesDir);
    AdjustPopupFont(pState);
    PlaceWindow(startminimised);
    logit("APP::APP done, gFilesDir= %s\n", (const char*)gFilesDir);
}

APP::~APP()
{
    logit("APP::~APP\n");
    if (hWorkThread) {
        bStop = 1;
        OSYS::WaitThread(hWorkThread, -1);
        hWorkThread = NULL;
    }
    logit("APP::~APP hThread completed\n");
    if (!bSavedAtEnd)
        SaveSettings();
    logit("APP::~APP done\n");
}

STRING APP::AppKey() const
{
    return OSYS::GetStringFromResource(10002, gLangModule);
}

void APP::ResolveDataFolder()
{
    if (!WORKDIR::pMessageError)
        WORKDIR::pMessageError = MessageError;
    STRING folder, previous;
    int moved = WorkDir.GetWorkDir(folder, previous);
    gFilesDir = folder;
    if (moved)
        OldFilesDir = previous;
    logit("APP::APP at .2 gFilesDir= %s\n", (const char*)gFilesDir);
    gTrashDir = JoinPath(gFilesDir, "trash");
    OSYS::MakeDirectory(gTrashDir);
}

void APP::RenameOldDataFiles()
{
    STRING settings = JoinPath(gFilesDir, kSettingsFile);
    if (!MoveFileIfAbsent(JoinPath(gFilesDir, "trevisk.cfg"), settings))
        MoveFileIfAbsent(JoinPath(gFilesDir, "corvane.cfg"), settings);
    STRING accounts = JoinPath(gFilesDir, "accounts.ini");
    if (!MoveFileIfAbsent(JoinPath(gFilesDir, "accounts.inf"), accounts))
        MoveFileIfAbsent(JoinPath(gFilesDir, "items.inf"), accounts);
    MoveFileIfAbsent(JoinPath(gFilesDir, "mailtypes.inf"), JoinPath(gFilesDir, "mailtypes.ini"));
    logit("APP::APP at .3 gFilesDir= %s\n", (const char*)gFilesDir);
}

void APP::LoadSettings()
{
    LoadSettingsFile(pState, JoinPath(gFilesDir, kSettingsFile));
    ApplySettingDefaults(pState, gFilesDir);
}

void APP::PlaceWindow(int startminimised)
{
    if (!RestoreWindowPos(AppKey(), "WindowPos"))
        Move(8, 8, 514, 350);
    if (startminimised || GetSettingInt("DlgStartMinimized") != 0)
        Show(SW_SHOWMINIMIZED);
    else
        Show(SW_SHOWNORMAL);
}

STRING APP::GetSetting(const char* key)
{
    pState.Names.Lock();
    STRING value = pState[key];
    pState.Names.Unlock();
    return value;
}

int APP::GetSettingInt(const char* key)
{
    return atoi(SafeStr(GetSetting(key), "atoi"));
}

void APP::SetSetting(const char* key, const STRING& value)
{
    pState.Names.Lock();
    pState[key] = value;
    pState.Names.Unlock();
}

int APP::SaveSettings()
{
    pState.Names.Lock();
    int rc = SaveSettingsFile(pState, JoinPath(gFilesDir, kSettingsFile));
    pState.Names.Unlock();
    return rc;
}

void APP::Stop()
{
    bStop = 1;
    bCancel = 1;
    // The work thread posts WM_QUIT when it has ended its work; without one, the stop is here.
    if (!hWorkThread)
        PostQuitMessage(0);
}

LRESULT APP::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "APP WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    LRESULT rc = 1;
    switch (msg) {
    case WM_CLOSE:
        Stop();
        break;
    case WM_COMMAND:
        if (LOWORD(wp) == CMD_EXIT || LOWORD(wp) == CMD_EXIT_MENU)
            Stop();
        else
            rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_SIZE:
    case WM_MOVE:
        if (!IsIconic(hWnd))
            StoreWindowPos(AppKey(), "WindowPos");
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        break;
    }
    default:
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    }
    logit_level(7, "APP WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
}
