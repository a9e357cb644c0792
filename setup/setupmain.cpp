/*
 * Dispatches one setup run: Main loads the language and hook libraries, then hands over to the
 * uninstall or the install. Install reads setup.cfg, picks the hook, applies the language's keys
 * and works out title and folder before it builds the frame. The wizard pages do their work inside
 * RunSteps, and what follows depends on its result. Config, ProductTitle and InstallPath are
 * shared state, so they are set before the frame runs.
 */
#include "setup/setupmain.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "setup/hook.h"
#include "setup/install.h"
#include "setup/pageadvertise.h"
#include "setup/pagecopy.h"
#include "setup/pagedirectory.h"
#include "setup/pagefinish.h"
#include "setup/pagelicense.h"
#include "setup/pageshortcuts.h"
#include "setup/pagewelcome.h"
#include "setup/setupdialog.h"
#include "setup/uninstall.h"
#include "lang/ids/setup.h"
#include "lang/ids/setupshortcuts.h"

// Install passes 7 to RunSteps as the last step, so the finish page must keep that number or the
// call must change with it.
static const SETUPSTEP kInstallSteps[] = {
    { 1, 2912, 2913, IDD_SETUP_WELCOME, 0, SETUP::PageWelcome, 0 },
    { 2, 2904, 2905, IDD_SETUP_LICENSE, 0, SETUP::PageLicense, 0 },
    { 3, 2902, 2903, IDD_SETUP_DIRECTORY, 0, SETUP::PageDirectory, 0 },
    { 4, IDS_SETUP_COPY_TITLE, IDS_SETUP_COPY_SUBTITLE, IDD_SETUP_COPY, 0, SETUP::PageCopy, 0 },
    { 5, IDS_SETUP_SHORTCUTS_TITLE, IDS_SETUP_SHORTCUTS_SUBTITLE, IDD_SETUP_SHORTCUTS, 0, SETUP::PageShortcuts, 0 },
    { 6, IDS_SETUP_ADVERTISE_TITLE, IDS_SETUP_ADVERTISE_SUBTITLE, IDD_SETUP_ADVERTISE, 0, SETUP::PageAdvertise, 0 },
    { 7, IDS_SETUP_FINISH_TITLE, IDS_SETUP_FINISH_SUBTITLE, IDD_SETUP_FINISH, 0, SETUP::PageFinish, 0 },
};

int SETUP::Main(int argc, char** argv)
{
    (void)argc;
    HARVOAPP::LoadLanguageDll(argv[0], "setup", "1.00");
    STRING folder = FILENAME::MakeFullPath(argv[0]);
    if (TestArg("AUTODIR"))
        OSYS::SetCurrentDirectory(folder);
    // Held until the chosen run has returned, since both runs still call hooks after their wizard
    // has ended.
    HMODULE hook = LoadHookLibrary(folder);
    if (TestArgValue("REMOVE", 0))
        Uninstall(argv[0]);
    else
        Install();
    if (hook)
        FreeHookLibrary(hook);
    return 0;
}

int SETUP::Install()
{
    STRING caption = OSYS::GetStringFromResource(IDS_SETUP_CAPTION, gLangModule);
    if (!Config.Load("setup.cfg")) {
        MessageError(NULL, caption, "File SETUP.CFG not found.\r(Program already installed?)");
        return 0;
    }
    STRING app = Config.Value("AppName");
    ChooseBuiltinHook(app);
    if (SetupHook)
        SetupHook(0, NULL);
    if (NewSetupHook)
        NewSetupHook(0, HARVOAPP::LanguageNumber(GetArgValue("LANG", 0)), NULL, NULL, NULL, (int)(INT_PTR)&Config);
    ApplyLanguageKeys(Config, OSYS::GetStringFromResource(IDS_SETUP_LANGSUFFIX, gLangModule));
    // Read again because the language keys just applied may have replaced AppName; the first value
    // served the choice of the hook.
    app = Config.Value("AppName");
    ProductTitle = app + " " + Config.Value("AppVersion");
    InstallPath = InstallFolder(Config.Value("IniKey"), Config.Value("InstallPath"),
                                OSYS::GetWin32SystemPath(2));
    SETUPDIALOG* frame = new SETUPDIALOG(caption, OSYS::GetStringFromResource(IDS_SETUP_CANCELQUESTION, gLangModule),
                                         Config.Number("IdBmp"), -1);
    char title[256];
    GetWindowTextA(frame->hWnd, title, sizeof title);
    STRING t(title);
    t.Replace("Harvo", app);
    SetWindowTextA(frame->hWnd, t);
    frame->StepHook = NewSetupHook;
    int finished = frame->RunSteps(kInstallSteps, 7);
    // SetupHook gets event 1 after a finished wizard alone, while NewSetupHook gets it either way,
    // with the result as its second argument.
    if (finished && SetupHook)
        SetupHook(1, InstallPath);
    if (NewSetupHook)
        NewSetupHook(1, finished, NULL, NULL, NULL, 0);
    // This clean-up follows a cancelled wizard too. An empty token is skipped because, joined to
    // InstallPath, it would name no file.
    STRING remove = Config.Value("DeleteAfterExtract");
    for (int i = 0, n = remove.NumTokens("|"); i < n; i++) {
        STRING name = remove.Token(i, "|", STRFIELD_EMPTY);
        if (name.Length())
            DeleteFileA(JoinPath(InstallPath, name));
    }
    ShowWindow(frame->hWnd, SW_HIDE);
    if (finished && !Config.Number("NoFinalPopup")) {
        STRING text = OSYS::GetStringFromResource(IDS_SETUP_DONE, gLangModule);
        text.Replace("$PROGRAM", app);
        STRING boxcaption = caption + " " + app;
        MessageInfo(NULL, boxcaption, text);
    }
    if (finished)
        OpenStartMenuFolder();
    delete frame;
    return 0;
}
