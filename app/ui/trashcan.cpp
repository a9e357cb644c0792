// The trash can window: listing, purge, keys, the viewer's toggle, and recovery (the recover
// command and its thread).
#include "app/ui/trashcan.h"
#include <string.h>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/mail/ownmark.h"
#include "app/spam/trevisk.h"
#include "app/ui/sendprogress.h"
#include "lib/comm/email.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winmisc.h"
#include "lib/ui/winnotice.h"

namespace
{
    // The handle of the open trash can, or NULL. The recovery thread reads it too, which is why it
    // is exchanged atomically.
    PVOID volatile gTrashWindow = NULL;
    // 1 from the moment Recover claims it until the recovery thread ends, so that only one
    // recovery runs at a time.
    volatile LONG gRecovering = 0;

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    int Exists(const STRING& path)
    {
        return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    }

    // The header an entry keeps under "Header" (a mail header record): its "X-Transport:" line.
    STRING TransportOfHeader(const STRING& header)
    {
        // Looks for the first line starting with the name, in any case. The stored header occupies
        // a single line in escaped form; Unescape restores the line breaks at which
        // ReactivationText later splits it.
        STRINGARRAY lines(header.NotNull() ? header : STRING(""), "\n");
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING line = *lines.Get(i);
            if (PrefixICmp(line, "X-Transport:") != 0)
                continue;
            // 12 is the length of "X-Transport:" with its colon.
            line.CutLeft(12);
            line.Strip('B', " \r");
            return line.Unescape();
        }
        return STRING("");
    }

    // One listed trash entry, or 0 when its ".ini" cannot be read (gone or locked meanwhile).
    int LoadEntry(const char* file, HASH& entry)
    {
        STRING id(file);
        // The search pattern "*.ini" ensures the four characters cut here: "a1.ini" gives the id
        // "a1", which also names the ".txt" file of the pair.
        id = id.Left(id.Length() - 4);     // the listed name without ".ini"
        if (!entry.Load(TRASHSTORE::TrashFile(id, ".ini")))
            return 0;
        entry.AllowNewNames(1);
        // ReactivationText reads only "X-Transport", so an entry that has just the "Header" record
        // gets the field from there.
        if (!entry.Exists("X-Transport") && entry.Exists("Header"))
            entry["X-Transport"] = TransportOfHeader(entry.Value("Header"));
        // The pair is named by the listed file, whatever the file says of itself.
        entry["X-TrashId"] = id;
        STRING body;
        // Bytes: a Ctrl-Z in an 8-bit body must not end it; the file was written in text mode.
        if (!body.Load(TRASHSTORE::TrashFile(id, ".txt"), "rb"))
            body = "";
        body.Replace("\r\n", "\n");
        entry["Body"] = body;
        // Every entry starts out marked, so a purge removes all that the user has not unmarked.
        // "Recovered" stays 0 until WM__RECOVERED finds that the pair has gone.
        entry["Deleted"] = "1";
        entry["Trashed"] = "1";
        entry["Recovered"] = "0";
        return 1;
    }
}

TRASHCAN::TRASHCAN(APP* app, int mode)
    : INBOX(app, app->Hwnd(), NULL, mode, IDW_TRASHCAN, IDM_TRASHPOPUP)
{
    logit("TRASHCAN::TRASHCAN\n");
    // The window is announced before the first listing, so a refresh asked for meanwhile by
    // another thread is already posted to it and not lost.
    InterlockedExchangePointer(&gTrashWindow, (PVOID)hWnd);
    Refresh(NULL);
    logit("TRASHCAN::TRASHCAN done\n");
}

TRASHCAN::~TRASHCAN()
{
    logit("TRASHCAN::~TRASHCAN\n");
    // Clears the handle only if it is still this window's own; that of another trash can opened
    // since stays in place.
    InterlockedCompareExchangePointer(&gTrashWindow, NULL, (PVOID)hWnd);
}

HWND TRASHCAN::Window()
{
    return (HWND)gTrashWindow;
}

int TRASHCAN::Recovering()
{
    return gRecovering != 0;
}

void TRASHCAN::SetTitle()
{
    STRING title = Text(IDS_CAPTION) + " - " + STRING(Mails.NumItems()) + " " + Text(IDS_TRASHTITLEMAILS);
    SetWindowTextA(hWnd, title);
}

void TRASHCAN::Refresh(HASH*)
{
    // Mails and the list view belong to the window's thread. A call from another thread therefore
    // only posts a message, whose handler calls Refresh again on the right one.
    if (GetWindowThreadProcessId(hWnd, NULL) != GetCurrentThreadId()) {
        PostMessageA(hWnd, WM__TRASHREFRESH, 0, 0);
        return;
    }
    logit("TRASHCAN::Refresh\n");
    // Everything is read anew from the folder, so marks the user changed since the last listing
    // are lost and each entry counts as marked again.
    Mails.Clear();
    ListView->DeleteAll();
    WIN32_FIND_DATAA found;
    // When nothing matches, the handle is invalid, the loop does not start and the can is shown
    // empty.
    HANDLE h = FindFirstFileA(JoinPath(gTrashDir, "*.ini"), &found);
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found)) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        HASH entry;
        if (LoadEntry(found.cFileName, entry))
            Mails.Add(entry);
        else
            logit("TRASHCAN::Refresh cannot read %s\n", found.cFileName);
    }
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    FillListview();
    SetTitle();
    EnableAll();
    logit("TRASHCAN::Refresh done NumItems= %d\n", Mails.NumItems());
}

// Serves two purposes. With afterrecovery 0 it purges the entries marked "Deleted", once the user
// has agreed; with 1 it takes out those marked "Recovered" without asking, as their mails have
// been sent.
void TRASHCAN::DeleteThem(int, int afterrecovery)
{
    logit("TRASHCAN::DeleteThem\n");
    const char* mark = afterrecovery ? "Recovered" : "Deleted";
    int any = 0;
    for (int i = 0; i < Mails.NumItems() && !any; i++)
        any = Mails.Get(i)->Number(mark) == 1;
    if (any && (afterrecovery || MessageYesNoDontShowAgain(hWnd, Text(IDS_CAPTION), Text(IDS_TRASHPURGEQUESTION),
                                                           App->pState, "TrashcanNoAskDel") != 0)) {
        // Backwards, because deleting an entry moves the later ones down: going upwards, the
        // removal of item 2 would put item 3 in its place and the loop would skip it.
        for (int i = Mails.NumItems() - 1; i >= 0; i--) {
            HASH& entry = *Mails.Get(i);
            STRING id = entry.Value("X-TrashId");
            logit("TRASHCAN::DeleteThem item %d - %s\n", i, (const char*)SafeStr(id, ""));
            if (entry.Number(mark) != 1)
                continue;
            if (id.Length() > 0) {
                TRASHSTORE::RemoveTrashed(id);
                logit("TRASHCAN::DeleteThem deleted file %s\n",
                      (const char*)JoinPath(gTrashDir, id));
            }
            // The row has to go before the entry, since entry refers into Mails and its Handle
            // cannot be read once Mails.Delete has run.
            ListView->DeleteRecord(entry.Handle);
            Mails.Delete(i);
        }
        App->UpdateTitle();
        SetTitle();
    }
    EnableAll();
    logit("TRASHCAN::DeleteThem done\n");
}

void TRASHCAN::EnableMenuItems(MENU& menu)
{
    int any = ListView->NumSelected() > 0;
    const int ids[] = {IDM_INBOX_RECOVER, IDM_INBOX_REPORT, IDM_INBOX_BOUNCE};
    for (int id : ids) {
        // Recovery stays off while another one runs, even with mails selected; the other two
        // commands need only a selection.
        int on = any && !(id == IDM_INBOX_RECOVER && Recovering());
        menu.Enable(id, on);
        Toolbar->EnableButton(id, on);
    }
    INBOX::EnableMenuItems(menu);
}

LRESULT TRASHCAN::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "TRASHCAN WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    LRESULT rc = 0;
    switch (msg) {
    case WM_CLOSE:
        // With this setting, closing purges the marked entries. A No to the question keeps them
        // but does not stop the closing.
        if (App->GetSettingInt("InboxDoApplyAuto"))
            DeleteThem(0, 0);
        PostMessageA(App->Hwnd(), APP::WM__MENUSTATE, 0, 0);
        rc = 1;
        break;
    case WM_NOTIFY:
        // The list view has the focus and reports keys as notifications, so they are passed on as
        // WM_SYSKEYDOWN to make F5 and F11 work there. The notification itself then still goes to
        // INBOX.
        if (((NMHDR*)lp)->code == LVN_KEYDOWN)
            WinProc(WM_SYSKEYDOWN, ((NMLVKEYDOWN*)lp)->wVKey, 0);
        rc = INBOX::WinProc(msg, wp, lp);
        break;
    case WM_SYSKEYDOWN:
        if (wp == VK_F5)
            DoCommand(IDM_TRASH_REFRESH);
        else if (wp == VK_F11)
            DoCommand(IDM_TRASH_CLOSE);
        rc = INBOX::WinProc(msg, wp, lp);
        break;
    case WM__TRASHREFRESH:
        Refresh(NULL);
        break;
    case WM__TRASHMENUS:
        EnableAll();
        break;
    case WM__RECOVERED:
        // The recovery removed the pairs it sent: their entries are the ones whose ".ini" went.
        for (int i = 0; i < Mails.NumItems(); i++) {
            HASH& entry = *Mails.Get(i);
            if (!Exists(TRASHSTORE::TrashFile(entry.Value("X-TrashId"), ".ini")))
                entry["Recovered"] = "1";
        }
        DeleteThem(0, 1);
        break;
    default:
        rc = INBOX::WinProc(msg, wp, lp);
    }
    logit_level(7, "TRASHCAN WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
}

void TRASHCAN::ViewEntry()
{
    HASHLIST mails = SelectedMails();
    if (mails.NumItems() != 1)
        return;
    HASH& mail = *mails.Get(0);
    STRING labels = Text(IDS_VIEWBUTTONS);
    // Kept in a variable because it is needed twice: it picks the label of the first button, and
    // after the dialog it decides whether that button marks or unmarks.
    int marked = mail.Number("Deleted") == 1;
    int rc = App->ShowMessage(mail, labels.Token(marked ? 1 : 0, "|", STRFIELD_EMPTY),
                              labels.Token(2, "|", STRFIELD_EMPTY));
    if (rc == IDC_MSGBUTTON1)
        DoCommand(marked ? IDM_INBOX_UNMARK : IDM_INBOX_MARK);
    else if (rc == IDC_MSGBUTTON2)
        DoCommand(IDM_INBOX_RECOVER);
}

void TRASHCAN::Recover()
{
    // The selection is tested first, so an empty one never claims the flag; nothing would reset
    // it, since only the thread does that. The exchange tests and sets in one step, so a second
    // call finds 1 and returns.
    if (ListView->NumSelected() < 1 || InterlockedCompareExchange(&gRecovering, 1, 0) != 0)
        return;
    SENDRUN* run = new SENDRUN(App, hWnd, SelectedMails());
    // Called after the flag is set, so the recover command is greyed for the time of the recovery.
    EnableAll();
    int autoclose = RunSendDialog(run, ReactivationThread, STRING(""), App->GetSettingInt("RecoverDoAutoClose") != 0);
    // The switch as the user left it in the progress dialog becomes the preset for the next
    // recovery.
    App->SetSetting("RecoverDoAutoClose", autoclose ? "1" : "0");
}

int TRASHCAN::DoCommand(int id)
{
    logit("TRASHCAN::DoCommand %d\n", id);
    switch (id) {
    case IDM_INBOX_VIEW:
        if (ListView->NumSelected() == 1)
            ViewEntry();
        break;
    case IDM_INBOX_RECHECK:
    case IDM_TRASH_REFRESH:
        // In the trash can checking again means reading the folder again; no mail server is asked.
        Refresh(NULL);
        break;
    case IDM_INBOX_RECOVER:
        Recover();
        break;
    case IDM_TRASH_CLOSE:
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
        break;
    default:
        // The remaining commands of this id range are the inbox's own and are handled there. View,
        // recheck and recover never arrive here, as their cases above come first.
        if (id >= IDM_INBOX_ANSWER && id <= IDM_INBOX_BOUNCE) {
            INBOX::DoCommand(id);
        } else {
            STRING text;
            text.Format("WM_COMMAND %d", id);
            MessageInfo(NULL, GetText(), text);
        }
        break;
    }
    EnableAll();
    logit("TRASHCAN::~DoCommand rc=%d\n", 0);
    return 0;
}

// Builds the mail to be sent: the program's own mark, the header lines worth keeping, an empty
// line and the stored body. Lines such as "Received:" are dropped, as the new delivery adds its
// own.
STRING TRASHCAN::ReactivationText(HASH& entry, const STRING& token)
{
    static const char* const kept[] = {" ", "\t", "To: ", "From: ", "Date: ", "Subject: ", "Mime-",
                                       "Message-ID:", "Content-"};
    // The token makes the mail one of the program's own, so the next poll lets it be.
    STRING text = OWNMARK::HeaderLine(token, "reactivated");
    STRING header = entry.Value("X-Transport");
    const char* p = header.NotNull() ? (const char*)header : "";
    int dropped = 0;
    while (*p) {
        const char* lf = strchr(p, '\n');
        STRING line("");
        // The last line may lack a line feed; then the rest of the text is taken and the loop
        // ends.
        line.AppendBytes(p, lf ? (int)(lf - p) : (int)strlen(p));
        p = lf ? lf + 1 : p + strlen(p);
        // 13 is the length of "Message-ID: <", so "Message-ID: <a1@h>" becomes "Message-ID:
        // <re.a1@h>". The mail thus differs from the first delivery for programs that drop a known
        // id as a duplicate.
        if (PrefixICmp(line, "Message-ID: <") == 0)
            line = line.Left(13) + "re." + line.Mid(13);
        int keep = 0;
        for (const char* k : kept)
            keep = keep || PrefixICmp(line, k) == 0;
        int continuation = line.Length() > 0 && (*line[0] == ' ' || *line[0] == '\t');
        // A continuation line shares the fate of the line it belongs to. Of "Received: x", "\ty",
        // "Subject: a" and " b" the first two are dropped and the last two kept. Without the test,
        // "\ty" would match the kept prefixes and attach itself to the wrong field.
        if (keep && !(dropped && continuation)) {
            text += line;
            text += "\n";
            dropped = 0;
            logit("TRASHCAN::ReactivationThread adding hdr %s\n", (const char*)line);
        } else {
            dropped = 1;
            logit("TRASHCAN::ReactivationThread skip hdr %s\n", (const char*)SafeStr(line, ""));
        }
    }
    // The empty line ends the header; without it the body's first lines would be read as header
    // fields.
    text += "\n";
    text += entry.Value("Body");
    return text;
}

DWORD WINAPI TRASHCAN::ReactivationThread(LPVOID param)
{
    logit("TRASHCAN::ReactivationThread\n");
    SENDRUN* run = (SENDRUN*)param;
    APP* app = run->App;
    STRINGARRAY sent;
    for (int i = 0; i < run->Mails.NumItems(); i++) {
        HASH& entry = *run->Mails.Get(i);
        STRING text = ReactivationText(entry, TREVISK::MarkerToken(*app));
        STRING to = entry.Value("AccountEmail");
        STRING fallback = app->GetSetting("SpamSmtpTo");
        logit("TRASHCAN::ReactivationThread email info: AccountEmail %s, SpamSmtpTo %s\n",
              (const char*)SafeStr(to, ""), (const char*)SafeStr(fallback, ""));
        // An entry that names no account goes to the address in "SpamSmtpTo"; the mail server is
        // then looked up for whichever address was chosen.
        if (to.Length() == 0)
            to = fallback;
        STRING host, user, password;
        app->GetMailServer(to, host, user, password);
        // The envelope sender is the recipient, the user's own address; the original sender
        // stays in the "From:" line.
        EMAIL email(entry.Value("FromEmail"), to, entry.Value("Subject"), NULL, host);
        // The login is set only when both parts are known.
        if (user.Length() > 0 && password.Length() > 0) {
            email.User = user;
            email.Password = password;
        }
        // An entry kept without its whole body stays: what was sent is not the whole mail.
        int partial = entry.Number("X-TrashPartial") == 1;
        if (run->Send(email, text, IDS_RECOVERED, to, entry.Value("Subject"),
                      partial ? Text(IDS_RECOVEREDPARTIAL) : STRING(""))) {
            if (!partial)
                sent.Add(entry.Value("X-TrashId"));
            app->AddStatistic("Recover");
            if (run->AutoClose)
                run->CloseDialog();
        }
    }
    // The pairs go here, so they go also when the trash can has closed meanwhile.
    for (int i = 0; i < sent.NumItems(); i++)
        if (sent.Get(i)->Length() > 0)
            TRASHSTORE::RemoveTrashed(*sent.Get(i));
    // Looked up only now, because the window may have been closed or opened again during the
    // sending.
    HWND trash = Window();
    if (trash && sent.NumItems() > 0)
        PostMessageA(trash, WM__RECOVERED, 0, 0);
    // The flag falls before WM__TRASHMENUS is posted: handled while it was still 1, that message
    // would leave the recover command grey. WM__RECOVERED in turn must follow the removal of the
    // files, as its handler tests which ones are gone.
    InterlockedExchange(&gRecovering, 0);
    if (trash)
        PostMessageA(trash, WM__TRASHMENUS, 0, 0);
    // The thread gives up its hold on the run as its last step, since the mails and the
    // application pointer used above come from it.
    run->Release();
    logit("TRASHCAN::ReactivationThread done\n");
    return 0;
}

// The main window's calls of the trash can.
WINDOW* APP::NewTrashcan()
{
    return new TRASHCAN(this, 2);
}

// Posts instead of calling, so it works from any thread; without an open trash can there is
// nothing to refresh, as a new one reads the folder itself.
void APP::RefreshTrashcanPane()
{
    HWND trash = TRASHCAN::Window();
    if (trash)
        PostMessageA(trash, TRASHCAN::WM__TRASHREFRESH, 0, 0);
}
