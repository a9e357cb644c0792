// The send-progress dialog and the run a sending thread shares with it.
#include "app/ui/sendprogress.h"
#include "ids/trash.h"
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

// The first reference belongs to the creator, and RunSendDialog gives it up at its end. A caller
// who needs the run after that must take another one first.
SENDRUN::SENDRUN(APP* app, HWND owner, const HASHLIST& mails)
    : App(app), Owner(owner), Mails(mails), AutoClose(0), Status(""), Error(0), OkEnabled(0),
      Close(0), Dialog(NULL), Refs(1)
{
}

void SENDRUN::AddRef()
{
    InterlockedIncrement(&Refs);
}

void SENDRUN::Release()
{
    // The decrement returns the new count in one step, so exactly one thread sees 0 and deletes.
    // The private destructor keeps others from deleting the run directly.
    if (InterlockedDecrement(&Refs) == 0)
        delete this;
}

void SENDRUN::Post()
{
    // The lock covers both the test and the post, so DialogGone can't clear the handle in between.
    // PostMessageA doesn't wait for the dialog, so holding the lock here can't block against
    // State.
    Lock.Enter();
    if (Dialog)
        PostMessageA(Dialog, WM__SENDUPDATE, 0, 0);
    Lock.Leave();
}

int SENDRUN::Send(EMAIL& email, const STRING& text, int okText, const STRING& address, const STRING& subject,
                  const STRING& note)
{
    if (email.SmtpHost.Length() == 0) {
        // Nothing to connect to: the status says so and where the server is set.
        Append(OSYS::GetStringFromResource(IDS_SENDFAILED, gLangModule) +
               OSYS::GetStringFromResource(IDS_SENDNOSERVER, gLangModule) + "\r\n\r\n");
        // OK is enabled on this early way out too; otherwise the user would be left with a message
        // and a disabled button.
        EnableOk();
        ShowError();
        return 0;
    }
    STRING line = OSYS::GetStringFromResource(IDS_SENDCONNECTING, gLangModule);
    line.Replace("$SERVER", email.SmtpHost.NotNull() ? (const char*)email.SmtpHost : "");
    Append(line + "\r\n");
    // Enabled before the blocking SendMail, so the user need not wait for the server. The thread's
    // own reference keeps the run alive if the dialog ends first.
    EnableOk();
    // Starts empty, so a failure that supplies no text still gives a proper line.
    char error[245] = "";
    int sent = email.SendMail(text, error, sizeof error, 32000);
    if (sent) {
        line = OSYS::GetStringFromResource(okText, gLangModule);
        line.Replace("$EMAIL", address.NotNull() ? (const char*)address : "");
        line.Replace("$WHAT", ShortSubject(subject));
        Append(line + note + "\r\n\r\n");
    } else {
        Append(OSYS::GetStringFromResource(IDS_SENDFAILED, gLangModule) + error + "\r\n\r\n");
        ShowError();
    }
    return sent;
}

void SENDRUN::Append(const STRING& text)
{
    // The lock is left before Post, which enters it itself. The message carries no data: the
    // dialog reads the whole state, so a late or repeated update simply shows the latest one.
    Lock.Enter();
    Status += text;
    Lock.Leave();
    Post();
}

void SENDRUN::ShowError()
{
    Lock.Enter();
    Error = 1;
    Lock.Leave();
    Post();
}

void SENDRUN::EnableOk()
{
    Lock.Enter();
    OkEnabled = 1;
    Lock.Leave();
    Post();
}

void SENDRUN::CloseDialog()
{
    // Only a flag is set here; the dialog closes itself when it handles the update.
    Lock.Enter();
    Close = 1;
    Lock.Leave();
    Post();
}

int SENDRUN::DialogOpen()
{
    Lock.Enter();
    // A snapshot: the dialog may close right after the lock is left.
    int open = Dialog != NULL;
    Lock.Leave();
    return open;
}

void SENDRUN::State(STRING& status, int& error, int& ok, int& close)
{
    Lock.Enter();
    // The text is copied as characters while the lock is held, so a later Append can't affect the
    // caller's copy.
    status = Status.Length() > 0 ? (const char*)Status : "";
    error = Error;
    ok = OkEnabled;
    close = Close;
    Lock.Leave();
}

void SENDRUN::SetDialog(HWND dialog)
{
    Lock.Enter();
    Dialog = dialog;
    Lock.Leave();
}

void SENDRUN::DialogGone()
{
    SetDialog(NULL);
}

namespace
{
    class SENDDIALOG : public DIALOG
    {
    public:
        SENDDIALOG(SENDRUN* run, int autoclose)
            : DIALOG(IDD_SENDPROGRESS, run->Owner), Run(run), AutoCloseBox(autoclose)
        {
        }
        INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            switch (msg) {
            case WM_INITDIALOG:
                SendDlgItemMessageA(hWnd, IDC_SENDERROR, STM_SETICON,
                                    (WPARAM)LoadIconA(NULL, (LPCSTR)IDI_HAND), 0);
                ShowWindow(GetDlgItem(hWnd, IDC_SENDERROR), SW_HIDE);
                // A negative value means the box is not offered at all, which differs from 0, an
                // unchecked box.
                if (AutoCloseBox < 0)
                    ShowWindow(GetDlgItem(hWnd, IDC_SENDAUTOCLOSE), SW_HIDE);
                else
                    CheckDlgButton(hWnd, IDC_SENDAUTOCLOSE, AutoCloseBox ? BST_CHECKED : BST_UNCHECKED);
                EnableWindow(GetDlgItem(hWnd, IDOK), FALSE);
                return TRUE;
            case SENDRUN::WM__SENDUPDATE: {
                STRING status;
                int error = 0, ok = 0, close = 0;
                Run->State(status, error, ok, close);
                SetDlgItemTextA(hWnd, IDC_SENDSTATUS, status.NotNull() ? (const char*)status : "");
                HWND edit = GetDlgItem(hWnd, IDC_SENDSTATUS);
                SendMessageA(edit, EM_SETSEL, (WPARAM)-1, (LPARAM)-1);
                SendMessageA(edit, EM_SCROLLCARET, 0, 0);
                ShowWindow(GetDlgItem(hWnd, IDC_SENDERROR), error ? SW_SHOW : SW_HIDE);
                EnableWindow(GetDlgItem(hWnd, IDOK), ok ? TRUE : FALSE);
                // Posted rather than sent, so this handler finishes before the dialog closes.
                if (close)
                    PostMessageA(hWnd, WM_CLOSE, 0, 0);
                return TRUE;
            }
            case WM_COMMAND:
                // OK ends the dialog only once the thread has enabled it.
                if (LOWORD(wp) == IDOK && !IsWindowEnabled(GetDlgItem(hWnd, IDOK)))
                    return TRUE;
                break;
            }
            return DIALOG::DlgProc(msg, wp, lp);
        }
        SENDRUN* Run;
        int AutoCloseBox;
    };
}

// Uses up the caller's reference to run. The order matters: the dialog's window is registered
// before the thread starts so that its first update arrives, and the thread's reference is taken
// beforehand because the thread could finish before CreateThread returns.
int RunSendDialog(SENDRUN* run, LPTHREAD_START_ROUTINE thread, const STRING& title, int autoclose)
{
    SENDDIALOG dialog(run, autoclose);
    if (title.Length() > 0)
        SetWindowTextA(dialog.Hwnd(), title);
    // -1 and 0 both give 0; only a checked box gives 1.
    run->AutoClose = autoclose > 0;
    run->SetDialog(dialog.Hwnd());
    run->AddRef();
    HANDLE h = OSYS::CreateThread(thread, run);
    // Closing the handle doesn't stop the thread. If none was started, the reference meant for it
    // is dropped here.
    if (h)
        CloseHandle(h);
    else
        run->Release();
    dialog.Process();
    // From here the thread posts nothing more to the dialog.
    run->DialogGone();
    // Read while the dialog object still exists; a hidden box counts as unchecked.
    int checked = autoclose >= 0 && IsDlgButtonChecked(dialog.Hwnd(), IDC_SENDAUTOCLOSE) == BST_CHECKED;
    run->Release();
    return checked;
}

STRING ShortSubject(const STRING& subject)
{
    STRING s = subject.NotNull() ? subject : STRING("");
    // A subject of 20 characters stays whole; one of 21 becomes 20 plus the dots, 23 in all.
    return s.Length() > 20 ? s.Left(20) + "..." : s;
}
