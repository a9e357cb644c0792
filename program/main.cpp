// The program's main: language library, start banner, help, one running copy, the application
// object and the message loop.
#include <windows.h>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/winhelp.h"

// mingw-w64's start-up code calls a function named main itself, before and instead of WinMain;
// the program's main is therefore linked as HarvoProgramMain and reached through WinMain.
#define main HarvoProgramMain

int main(int argc, char** argv, char** envp)
{
    (void)argc;
    (void)envp;
    HARVOAPP::LoadLanguageDll(argv[0], "vorlithane", gProgramVersion);
    STRING version = STRING(gProgramVersion) + gVersionSuffix;
    LogStartBanner(OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule), version, gBuildStamp);
    int startminimised = TestArg("MIN") == 1;
    logit("\n");

    gHelp.SetHelpFile(OSYS::GetStringFromResource(IDS_HELPFILE, gLangModule));
    gHelp.SetDefaultHelpId(IDR_MAINWINDOW);
    gHelp.AddMapping(2061, 2015);
    gHelp.AddMapping(2062, 2033);
    gHelp.AddMapping(2042, 2040);

    HWND running = FindWindowA(gMainWindowClass, NULL);
    if (running && !FileExists("main.cpp")) {
        ShowWindow(running, SW_SHOWNORMAL);
        SetForegroundWindow(running);
        logit("main::~main\n");
        return 0;
    }

    APP* app = new APP(startminimised);
    gHelp.SetOwnerWindow(app->Hwnd());
    HARVOAPP::MainDispatchLoop(app->Hwnd(), IDR_MAINWINDOW);
    delete app;
    logit("main::~main\n");
    return 0;
}

static const int gMainRegistered = (gProgramMain = HarvoProgramMain, 1);
