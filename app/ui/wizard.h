// WIZARD: a frame dialog with a white header, a page area and Back, Next (the finish label on
// the last step) and Cancel, through which a caller walks up to 32 steps. Each step is a page
// dialog made inside the frame from its own template and a callback that fills and runs it.
// The callback returns 10781 (Next), 10780 (Back), 0 (Cancel; finish on the last step), -1
// (pass the step in the direction of travel) or any other value (show the step again).
// RunPage, ReleasePage and HeaderColorHook need no wizard object: other frames use them too.
// Enter is Next only while Next is shown and enabled; Escape and the close box do nothing
// while Cancel is disabled.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"
#include "lib/ui/datadialogs.h"

class WIZARD;

// Frame controls.
enum
{
    IDC_WIZBACK = 10780,
    IDC_WIZNEXT = 10781,
    IDC_WIZTITLE = 10782,
    IDC_WIZSUBTITLE = 10783,
    IDC_WIZPLACE = 10791,
    IDC_WIZHEADCLIP = 10792,
    IDC_WIZHEAD = 10793,
};

// A page asks the frame to move the focus to its control wParam.
enum { WM__WIZFOCUS = WM_USER + 9 };

typedef int (*WIZARDCALLBACK)(WIZARD* wizard, DATADIALOG* page, int idstep, void* data);

struct WIZARDSTEP
{
    int idstep;             // the caller's number, never 0
    int DialogId;
    HMODULE Module;         // NULL: the language library
    WIZARDCALLBACK Callback;
    void* Data;
};

class WIZARD : public DATAPAGEDIALOG
{
public:
    enum { MAXSTEPS = 32 };
    HFONT TitleFont;
    HFONT HeaderFont;
    DATADIALOG* pSubDlg;
    int HeaderFontSize;     // points; -1 keeps the template's font of 10783
    STRING CancelQuestion;
    WIZARDSTEP steps[MAXSTEPS];
    int StepCount;

    // title NULL keeps the template's caption; cancelquestion NULL is empty; the frame's
    // template comes from module (NULL: the language library).
    WIZARD(int id, const char* title, const char* cancelquestion, int headerfontsize,
           HMODULE module = NULL);
    ~WIZARD() override;

    // 0 when the table is full.
    int AddStep(int idstep, int dialogid, HMODULE module, WIZARDCALLBACK callback, void* data);
    // 1 finished, 0 cancelled.
    int Run();
    int RunPage() { return pSubDlg ? RunPage(hWnd, pSubDlg) : 0; }
    DATADIALOG* CreateStepDialog(int dialogid, HMODULE module);
    void ReleasePage() { ReleasePage(pSubDlg); }
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Loads the page's items, shows the frame, runs the page until the frame ends it (its
    // end message 1089) and stores the items; the result: 10780 Back, 10781 Next or Enter,
    // 0 Cancel or Escape, 2 the close box, the id of another push button of the frame; 0
    // also when WM_QUIT ends the loop (posted again).
    static int RunPage(HWND frame, DATADIALOG* page);
    // Deletes the page and sets it to NULL; nothing for NULL.
    static void ReleasePage(DATADIALOG*& page);
    // The frame's white header: a white brush for the statics 10782, 10783 and 10793 of the
    // frame, shared by all frames of the process and deleted on WM_DESTROY; 0 otherwise.
    static LRESULT HeaderColorHook(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    // The label of Next on the last step for a language number.
    static const char* FinishLabel(int language);

    WIZARD(const WIZARD&) = delete;
    WIZARD& operator=(const WIZARD&) = delete;
};
