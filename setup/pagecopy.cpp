/*
 * Does the copying on a worker thread while the page stays responsive. PageCopy hands CopyThread
 * to RunThreadPage; the thread extracts, registers, runs the hooks after a success and then gives
 * the buttons back. A failure of the archives or the registration ends in one problem text shown
 * on the page.
 */
#include "setup/pagecopy.h"
#include <windows.h>
#include <commctrl.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "setup/copy.h"
#include "setup/install.h"
#include "setup/threadpage.h"
#include "lang/ids/setup.h"

namespace
{
    // The thread's reports: posted to the bar; the retry question in a box of its own.
    class PAGEREPORT : public COPYREPORT
    {
    public:
        HWND Bar;
        explicit PAGEREPORT(HWND bar) : Bar(bar) {}
        // Posting returns at once, so the copy never waits for the bar to be drawn.
        void Progress(int percent) override { PostMessageA(Bar, PBM_SETPOS, percent, 0); }
        int AskRetry(const char* entry) override
        {
            STRING text = OSYS::GetStringFromResource(IDS_SETUP_RETRY, gLangModule);
            text.Replace("$FILE", entry);
            text.Replace("$PROGRAM", SETUP::Config.Value("AppName"));
            // The box has no owner and runs on the copy thread, which stands still until the
            // answer; Yes gives 1 and tries the entry again.
            return MessageBoxA(NULL, text, OSYS::GetStringFromResource(IDS_SETUP_CAPTION, gLangModule),
                               MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
        }
    };
}

DWORD WINAPI SETUP::CopyThread(void* param)
{
    PAGETHREAD* b = (PAGETHREAD*)param;
    HWND frame = b->Frame->hWnd, page = b->Page->hWnd, bar = b->Bar->hWnd;
    PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 201, IDS_SETUP_COPYING);
    if (NewSetupHook)
        NewSetupHook(6, 0, frame, bar, NULL, InstallMode);
    PAGEREPORT report(bar);
    // Must be asked before CopyArchives: once the files are extracted the folder exists, and
    // nobody could tell who made it.
    int created = InstallMakesFolder(Config.Value("IniKey"), InstallPath);
    STRING files, problem;
    int ok = CopyArchives(Config, InstallPath, report, files);
    if (!ok)
        problem = report.Problem;
    STRING why;
    // Without an "IniKey" there is nothing to register and the copy alone decides. A failed
    // registration turns a complete copy into a failed install.
    if (ok && Config.Value("IniKey").Length() && !WriteRegistration(Config, InstallPath, files, created, &why)) {
        ok = 0;
        problem = OSYS::GetStringFromResource(IDS_SETUP_REGISTRATION_FAILED, gLangModule);
        problem.Replace("$KEY", Config.Value("IniKey"));
        problem.Replace("$WHY", why);
        logit("SETUP::CopyThread %s\n", (const char*)problem);
    }
    if (problem.Length()) {
        // The page says the install is not complete and why; Back and Cancel come back.
        PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 201, IDS_SETUP_NOTCOMPLETE);
        // Sent, not posted: the call returns after the frame has handled it, so the pointer into
        // the local string is valid all that time.
        SendMessageA(frame, SETUPDIALOG::MSG_PAGESTRING, IDC_SETUP_COPY_PROBLEM, (LPARAM)(const char*)problem);
    }
    int automatic = 0;
    if (ok) {
        PostMessageA(bar, PBM_SETPOS, 100, 0);
        // Event 7 is raised only after a complete install, so a hook that moves settings then does
        // not run after a failed copy.
        if (SetupHook)
            SetupHook(7, InstallPath);
        if (NewSetupHook)
            NewSetupHook(7, 0, frame, bar, NULL, 0);
        automatic = Config.Number("NoCopyComplete");
        PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, SETUPDIALOG::NEXT, 1);
        if (!automatic) {
            PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 201, IDS_SETUP_COPIED);
            PostMessageA(GetDlgItem(frame, SETUPDIALOG::NEXT), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            PostMessageA(frame, WM_USER + 9, SETUPDIALOG::NEXT, 0);
        }
    } else
        PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, SETUPDIALOG::BACK, 1);
    // Cancel returns in both cases, whereas Next is enabled above only after a success and Back
    // only after a failure.
    PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, IDCANCEL, 1);
    // Page-ending input counts again from here; the automatic Next comes after it.
    PostMessageA(frame, SETUPDIALOG::MSG_DONE, 0, 0);
    // Messages posted by one thread to one window arrive in order, so this simulated click finds
    // MSG_DONE already handled.
    if (ok && automatic)
        PostMessageA(frame, WM_COMMAND, MAKEWPARAM(SETUPDIALOG::NEXT, BN_CLICKED),
                     (LPARAM)GetDlgItem(frame, SETUPDIALOG::NEXT));
    (void)page;
    return 0;
}

int SETUP::PageCopy(SETUPDIALOG* frame, DATADIALOG* page)
{
    return RunThreadPage(frame, page, CopyThread);
}
