// The send-progress dialog (2056) and what a sending thread shares with it. The thread owns
// the copies of the mails it sends; it writes its progress into the run under the run's lock
// and posts WM__SENDUPDATE to the dialog's window while the dialog is open, so it never
// touches the dialog itself. The dialog and the thread each hold a reference; the last
// Release frees the run.
#pragma once
#include <windows.h>
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"
#include "lib/ui/windows.h"

class APP;
class EMAIL;

struct SENDRUN
{
    enum { WM__SENDUPDATE = WM_USER + 40 };

    SENDRUN(APP* app, HWND owner, const HASHLIST& mails);
    void AddRef();
    void Release();

    // Thread side: shows text 3062 for the email's host, enables OK and sends text with the
    // 32000 ms wait; then text okText ("$EMAIL" address, "$WHAT" the short subject) and note,
    // or text 3055 with the error and the error sign. Without a host it sends nothing and
    // shows text 3055 with the text that no SMTP server is set. 1 when the server took the mail.
    int Send(EMAIL& email, const STRING& text, int okText, const STRING& address, const STRING& subject,
             const STRING& note = STRING(""));
    // Thread side: each posts an update to the open dialog.
    void Append(const STRING& text);
    void ShowError();
    void EnableOk();
    void CloseDialog();
    int DialogOpen();
    // Dialog side: the state to show (copies taken under the lock).
    void State(STRING& status, int& error, int& ok, int& close);
    void DialogGone();
    void SetDialog(HWND dialog);

    APP* App;
    HWND Owner;             // the pane window
    HASHLIST Mails;         // the thread's own copies
    int AutoClose;          // check box 241 when the dialog started

private:
    ~SENDRUN() = default;
    void Post();
    CRITSECT Lock;
    STRING Status;
    int Error, OkEnabled, Close;
    HWND Dialog;
    volatile LONG Refs;
};

// Shows the dialog modally with title (none: the template's), check box 241 set to autoclose
// or hidden when autoclose is -1, runs thread on run and waits; the check box's final state.
int RunSendDialog(SENDRUN* run, LPTHREAD_START_ROUTINE thread, const STRING& title, int autoclose);

// A subject as a status line shows it: the first 20 characters and "..." when longer.
STRING ShortSubject(const STRING& subject);
