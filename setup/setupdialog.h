// SETUPDIALOG: setup's wizard frame (template 10702): a white header, two etched lines, the
// page area and Back, Next and Cancel. It runs a table of SETUPSTEPs up to the last idstep,
// calls the step hook (events 4 and 5) around every page and makes Cancel the finish button
// on the last step.
#pragma once
#include "lib/ui/datadialogs.h"
#include "setup/hook.h"

class SETUPDIALOG;
typedef int (*SETUPPAGEFN)(SETUPDIALOG* frame, DATADIALOG* page);

struct SETUPSTEP
{
    int idstep;             // never 0
    int title;              // text ids of the header
    int subtitle;
    int dialog;             // page template
    HMODULE module;         // 0: the language library
    SETUPPAGEFN page;
    int extra;              // handed to the step hook with event 4
};

// Etched line: a shadow row over a highlight row.
class SEPARATORLINE : public WINDOW
{
public:
    SEPARATORLINE(HWND parent, int id);
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

class SETUPDIALOG : public DATAPAGEDIALOG
{
public:
    enum { BACK = 10780, NEXT = 10781, TITLE = 10782, SUBTITLE = 10783, PLACE = 10791, HEADER = 10792 };
    // Posted by a page's thread: the page's control wParam gets language text lParam; the
    // frame's control wParam is enabled (lParam 1) or disabled; the thread is done (Busy ends);
    // the frame's control wParam gets language text lParam (0: empty); the page's control
    // wParam is shown (lParam 1) or hidden. Sent (not posted): the page's control wParam gets
    // the text lParam points to.
    enum { MSG_PAGETEXT = WM_USER + 10, MSG_ENABLE = WM_USER + 11, MSG_DONE = WM_USER + 12,
           MSG_FRAMETEXT = WM_USER + 13, MSG_PAGESHOW = WM_USER + 14, MSG_PAGESTRING = WM_USER + 15 };

    HFONT TitleFont;
    HFONT HeaderFont;
    DATADIALOG* pSubDlg;
    int HeaderFontSize;         // -1 keeps the template's font
    STRING CancelQuestion;
    NEWSETUPHOOKFN StepHook;
    SEPARATORLINE* Lines[2];
    // While set, Enter, Escape and the close box do not end the page (a page whose thread runs).
    volatile LONG Busy;

    SETUPDIALOG(const char* title, const char* question, int number, int headerfontsize);
    ~SETUPDIALOG() override;

    int RunSteps(const SETUPSTEP* steps, int lastid);   // 1 finished, 0 cancelled
    void CreatePage(int dialog, HMODULE module, const char* title, const char* subtitle);
    // Runs the current page; the page function's way to its result.
    int RunPage() { return WizardRunPageOf(pSubDlg); }
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    int WizardRunPageOf(DATADIALOG* page);
    void SetButtons(int first, int last);
};
