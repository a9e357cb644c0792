// The inbox pane's commands: answer, mark and unmark, view, re-check, apply, reasons, the
// list dialogs, the SpamCop report, and the report and bounce threads.
#include <stdlib.h>
#include <string.h>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/mail/mailformat.h"
#include "app/ui/inbox.h"
#include "app/ui/sendprogress.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winmisc.h"
#include "lib/ui/winnotice.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // Takes the n-th field, counted from 0, of a resource string whose parts are separated by "|".
    // View draws fields 0 and 3 of one string this way.
    STRING Part(int id, int n)
    {
        return Text(id).Token(n, "|", STRFIELD_EMPTY);
    }

    // RFC 3986 unreserved characters and those given stay, every other byte becomes %XX.
    STRING PercentEncode(const STRING& text, const char* keep)
    {
        static const char hex[] = "0123456789ABCDEF";
        STRING out("");
        for (int i = 0; i < text.Length(); i++) {
            // Unsigned, so that bytes from 0x80 up give table indexes 8 to 15 and not negative
            // ones: 0xE9 becomes "%E9" through hex[14] and hex[9].
            unsigned char c = (unsigned char)*text[i];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                strchr("-._~", c) || (c && strchr(keep, c))) {
                out.AppendBytes(&c, 1);
            } else {
                // Exactly three characters without a terminating zero, so it must be appended by
                // count and never as a C string.
                char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
                out.AppendBytes(esc, 3);
            }
        }
        return out;
    }

    // Puts text on the clipboard in the OEM character set; 1 when it took it.
    int CopyToClipboardOem(const STRING& text)
    {
        if (!OpenClipboard(NULL))
            return 0;
        EmptyClipboard();
        int len = text.Length();
        // The clipboard takes only moveable global memory. The extra byte holds the zero that ends
        // the text, also when the text is empty.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, len + 1);
        int rc = 0;
        if (mem) {
            char* p = (char*)GlobalLock(mem);
            if (len)
                memcpy(p, (const char*)text, len);
            p[len] = 0;
            GlobalUnlock(mem);
            // Once SetClipboardData succeeds the system owns the block, and freeing it here would
            // pull it from under the clipboard. Only a refused block is still ours to free.
            rc = SetClipboardData(CF_OEMTEXT, mem) != NULL;
            if (!rc)
                GlobalFree(mem);
        }
        CloseClipboard();
        return rc;
    }
}

// The subject keeps "@" and ":" readable, while "&", "?", "%" and blanks are encoded so that they
// cannot begin another field of the URL: "RE: a&b" becomes "RE:%20a%26b".
STRING INBOX::AnswerUrl(const STRING& address, const STRING& subject)
{
    // Control bytes go before encoding: an encoded CR LF could still start a header line.
    return "mailto:" + PercentEncode(NoControls(address), "@") + "?subject=" +
           PercentEncode(NoControls(subject), "@:");
}

// Copies the command piece by piece and puts the URL in place of each "%1": both app.exe %1 and
// app.exe "%1" end as app.exe "mailto:...". The search runs over the command only, so inserted
// text is never searched again. A command without "%1" comes back unchanged, without the URL, and
// a NULL one gives an empty string.
STRING INBOX::MailerCommand(const STRING& mailer, const STRING& url)
{
    STRING out("");
    const char* p = mailer.NotNull() ? (const char*)mailer : "";
    for (const char* at; (at = strstr(p, "%1")) != NULL; p = at + 2) {
        out.AppendBytes(p, (int)(at - p));
        // A "%1" the command does not quote gets the quotes, so the URL stays one argument.
        int quoted = at > (const char*)mailer && at[-1] == '"' && at[2] == '"';
        if (!quoted)
            out += "\"";
        out += url;
        if (!quoted)
            out += "\"";
    }
    out += p;
    return out;
}

// Rows whose record id has no mail in the pane's list are skipped, so the result can be shorter
// than the selection. Callers therefore test the number of copies again, although DoCommand has
// already counted the selected rows.
HASHLIST INBOX::SelectedMails()
{
    HASHLIST copies;
    for (int handle : ListView->SelectedRecords()) {
        int idx = ItemIndex(handle);
        if (idx >= 0)
            copies.Add(*Mails.Get(idx));
    }
    return copies;
}

void INBOX::Answer()
{
    HASHLIST mails = SelectedMails();
    if (mails.NumItems() != 1)
        return;
    HASH& mail = *mails.Get(0);
    STRING subject = mail.Value("Subject");
    // The prefix is compared without regard to case, so "re: offer" stays as it is and "offer"
    // becomes "RE: offer"; repeated answers do not pile up prefixes.
    if (PrefixICmp(subject, "RE:") != 0)
        subject = "RE: " + subject;
    STRING url = AnswerUrl(mail.Value("FromEmail"), subject);
    logit("INBOX::DoCommand answer defaultmailer= %s\n", (const char*)SafeStr(DefaultMailer, ""));
    logit("INBOX::DoCommand answer url= %s\n", (const char*)url);
    int rc = StartProgram(MailerCommand(DefaultMailer, url), NULL, NULL, Text(IDS_PRODUCTNAME), 0);
    logit("INBOX::DoCommand StartProgram returned %d\n", rc);
}

// Works on the pane's own records, not on copies as SelectedMails gives them, because the mark has
// to stay in the list. Without an account only the rows change. Nothing is queued for deletion
// here; that is left to DeleteThem.
void INBOX::MarkSelected(int mark)
{
    HASH* account = Account();
    // Row by row, and the account's list in one walk: a search for each mail would scan them.
    STRINGARRAY ids;
    for (int row = ListView->NextSelectedRow(-1); row >= 0; row = ListView->NextSelectedRow(row)) {
        int idx = ItemIndex(ListView->RecordAt(row));
        if (idx < 0)
            continue;
        HASH& mail = *Mails.Get(idx);
        mail["Deleted"] = mark ? "1" : "0";
        ids.Add(mail.Value("X-Message-Id"));
        // A marked row gets image 2. An unmarked one gets the icon its record calls for, which is
        // why "Deleted" is set before GetItemIcon sees the mail.
        ListView->SetRowImage(row, mark ? 2 : GetItemIcon(mail));
    }
    if (account)
        App->MarkUserDeleted(*account, ids, mark);
}

void INBOX::View()
{
    HASHLIST mails = SelectedMails();
    if (mails.NumItems() != 1)
        return;
    // The viewer shows a copy, but its two buttons go through DoCommand and so act on the rows
    // selected when it returns.
    int rc = App->ShowMessage(*mails.Get(0), Part(IDS_VIEWBUTTONS, 0), Part(IDS_VIEWBUTTONS, 3));
    if (rc == IDC_MSGBUTTON1)
        DoCommand(IDM_INBOX_MARK);
    else if (rc == IDC_MSGBUTTON2)
        DoCommand(IDM_INBOX_REASONS);
}

void INBOX::Recheck()
{
    // The order matters: the flag is set and the account selected in the main window's list before
    // the poll command is posted, as the command itself carries neither. An account that is not in
    // that list leaves the selection there alone.
    InterlockedExchange(&App->SpamEngine.Rescore, 1);
    if (AccountHandle > 0 && App->pListView && App->pListView->FindRecord(AccountHandle, 0) >= 0)
        App->pListView->Select(AccountHandle, 2);
    PostMessageA(App->Hwnd(), WM_COMMAND, IDM_POLLSELECTEDQUIET, 0);
}

void INBOX::ShowReasons()
{
    HASHLIST mails = SelectedMails();
    if (mails.NumItems() < 1)
        return;
    HASH& mail = *mails.Get(0);
    STRING reason = mail.Value("X-SpamReason");
    // The reason comes in two forms. Text without the "[#0]" prefix is plain and opens in Notepad,
    // its form feeds turned into line breaks. Text with it is an escaped record list, which is
    // parsed for SpamReport. A mail without a reason takes the second way with an empty list.
    if (reason.Length() > 0 && PrefixICmp(reason, "[#0]") != 0) {
        reason.Replace("\f", "\n");
        STRING path = JoinPath(gFilesDir, "reason.tmp");
        reason.Save(path, "w");
        // Quoted: the data folder may hold blanks.
        StartProgram("notepad", "\"" + path + "\"", NULL, NULL, 0);
        return;
    }
    HASHLIST reasons;
    if (reason.Length() > 0)
        reasons.FromString(reason.Unescape());
    STRING report;
    App->SpamReport(report, mail.Value("From"), mail.Value("Subject"), reasons, 0);
}

void INBOX::SpamCopReport()
{
    HASHLIST mails = SelectedMails();
    if (mails.NumItems() != 1)
        return;
    STRING url = App->GetSetting("SpamCopUrl");
    if (url.Length() == 0) {
        MessageInfo(hWnd, NULL, "Please enter your SpamCop reporting URL to \rTools, Spam Handling, Advanced");
        return;
    }
    HASH& mail = *mails.Get(0);
    STRING header, text, type("text/plain");
    GetMailTextPart(mail.Value("X-Transport"), mail.Value("Body"), header, text, type, NULL);
    // The source is put together from the header and the mail's raw "Body"; the text part found by
    // the call above is not used.
    STRING source = (header.NotNull() ? header : STRING("")) + "\n" + mail.Value("Body");
    if (MessageYesNo(NULL, GetText(), Text(IDS_SPAMCOPQUESTION)) != 1)
        return;
    // Copied only after a Yes, so that a No leaves the user's clipboard as it was.
    CopyToClipboardOem(source);
    char dir[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof dir, dir);
    // The scheme is put in front here, so the setting has to hold the address without it.
    APP::pShellExecute(hWnd, "open", "http://" + url, NULL, dir, SW_SHOW);
}

// With kind 1 the check box decides between marking and unmarking, and a NULL check counts as off.
// With kind 2 it recovers the mails only when on. Other kinds do nothing. DoCommand is virtual, so
// a derived pane receives these commands first.
void INBOX::FollowUp(int kind, const STRING& check)
{
    int on = atoi(SafeStr(check, "")) != 0;
    if (kind == 1)
        DoCommand(on ? IDM_INBOX_MARK : IDM_INBOX_UNMARK);
    else if (kind == 2 && on)
        DoCommand(IDM_INBOX_RECOVER);
}

// Each case tests the number of selected rows itself, so a command that arrives with an unsuitable
// selection is passed over quietly. The result is 1 in every case, also for an unknown id, which
// is reported in a message.
int INBOX::DoCommand(int id)
{
    logit("INBOX::DoCommand %d\n", id);
    int n = ListView->NumSelected();
    // In the trash can the friend and good-word dialogs get kind 2 with the check preset to on; in
    // the inbox they get kind 0 with it off.
    int trash = Id == IDW_TRASHCAN;
    int rc = 1;
    switch (id) {
    case IDM_INBOX_ANSWER:
        if (n == 1)
            Answer();
        break;
    case IDM_INBOX_MARK:
    case IDM_INBOX_UNMARK:
        if (n >= 1)
            MarkSelected(id == IDM_INBOX_MARK);
        break;
    case IDM_INBOX_VIEW:
        if (n == 1)
            View();
        break;
    case IDM_INBOX_RECHECK:
        Recheck();
        break;
    case IDM_INBOX_APPLY:
        DeleteThem(0, 0);
        break;
    case IDM_INBOX_REASONS:
        if (n >= 1)
            ShowReasons();
        break;
    case IDM_INBOX_ADDFRIEND:
        if (n >= 1)
            AddSenderDialog(IDD_ADDFRIEND, App->GetSetting("SpamMyFriends"), trash ? 2 : 0, trash, 1);
        break;
    case IDM_INBOX_ADDSPAMMER:
        if (n >= 1) {
            STRING question = Text(IDS_ADDSPAMMERQUESTION) + Text(IDS_ADDSPAMMERHINT);
            if (MessageYesNoDontShowAgain(hWnd, Text(IDS_PRODUCTNAME), question, App->pState,
                                          "DontShowAgainAddSpamSender") != 0)
                AddSenderDialog(IDD_ADDSPAMMER, App->GetSetting("SpamBadSenders"), 1, 1, 1);
        }
        break;
    case IDM_INBOX_SPAMCOP:
        if (n == 1)
            SpamCopReport();
        break;
    case IDM_INBOX_ADDBADWORDS:
        if (n >= 1)
            AddWordsDialog(IDD_ADDBADWORDS, 1, 1, "SpamBadWords", 0);
        break;
    case IDM_INBOX_ADDGOODWORDS:
        if (n >= 1)
            AddWordsDialog(IDD_ADDGOODWORDS, trash ? 2 : 0, trash, "SpamMyGoodWords", 1);
        break;
    case IDM_INBOX_REPORT:
        if (n >= 1)
            Report();
        break;
    case IDM_INBOX_BOUNCE:
        if (n >= 1) {
            // The thread gets copies: a refresh or a closed pane frees nothing it reads.
            SENDRUN* run = new SENDRUN(App, hWnd, SelectedMails());
            HANDLE thread = OSYS::CreateThread(SendBounceThread, run);
            // Closing the handle does not stop the thread, which releases the run when it ends. If
            // no thread was created, nobody else would, so it is released here.
            if (thread)
                CloseHandle(thread);
            else
                run->Release();
        }
        break;
    default: {
        STRING text;
        text.Format("WM_COMMAND %d", id);
        MessageInfo(NULL, GetText(), text);
        break;
    }
    }
    // Runs after every command, since marks or the selection may have changed and with them what
    // the menus and buttons allow.
    EnableAll();
    logit("INBOX::~DoCommand rc=%d\n", rc);
    return rc;
}

void INBOX::Report()
{
    // Tested before the run is made, so that a missing mailbox leaves nothing to release.
    if (App->GetSetting("SpamReportMailbox").Length() == 0) {
        MessageInfo(hWnd, NULL, Text(IDS_REPORTNOMAILBOX));
        return;
    }
    SENDRUN* run = new SENDRUN(App, hWnd, SelectedMails());
    RunSendDialog(run, ReportPellamThread, Text(IDS_REPORTTITLE), -1);
}

DWORD WINAPI INBOX::ReportPellamThread(LPVOID param)
{
    logit("INBOX::ReportPellamThread\n");
    SENDRUN* run = (SENDRUN*)param;
    APP* app = run->App;
    // Read once before the loop, so all mails of one run go to the same mailbox through the same
    // server.
    STRING mailbox = app->GetSetting("SpamReportMailbox");
    STRING host = app->GetSetting("SpamReportSmtp");
    for (int i = 0; i < run->Mails.NumItems(); i++) {
        HASH& mail = *run->Mails.Get(i);
        // The report is this marker line, the mail's transport header line by line, an empty line
        // and the body. A header "A: 1\nB: 2" with the body "hi" gives the marker, "A: 1", "B: 2",
        // an empty line and "hi".
        STRING text("X-Trevisk: user spam report\n");
        STRINGARRAY lines(mail.Value("X-Transport").NotNull() ? mail.Value("X-Transport") : STRING(""), "\n");
        for (int l = 0; l < lines.NumItems(); l++) {
            // The log text is the one the system has always written.
            logit("INBOX::ReporThread adding hdr %s\n", (const char*)SafeStr(*lines.Get(l), ""));
            text += *lines.Get(l);
            text += "\n";
        }
        text += "\n";
        text += mail.Value("Body");
        EMAIL email(mail.Value("FromEmail"), mailbox, mail.Value("Subject"), NULL, host);
        // The user's own address is the envelope sender, never the spam's (forged) one.
        email.MailFrom = mail.Value("AccountEmail");
        // Mails without an "AccountEmail" fall back on the address the intro wizard stores as the
        // user's own.
        if (email.MailFrom.Length() == 0)
            email.MailFrom = app->GetSetting("SpamSmtpTo");
        run->Send(email, text, IDS_REPORTED, mailbox, mail.Value("Subject"));
    }
    run->Release();
    logit("INBOX::ReportPellamThread done\n");
    return 0;
}

// Sends one bounce after the other and goes on after a failure. With five mails of which two fail,
// the message gives 3 as bounced and adds a second text with 2; without failures that second text
// is left out.
DWORD WINAPI INBOX::SendBounceThread(LPVOID param)
{
    logit("INBOX::SendBounceThread\n");
    SENDRUN* run = (SENDRUN*)param;
    int sent = 0, failed = 0;
    for (int i = 0; i < run->Mails.NumItems(); i++) {
        HASH& mail = *run->Mails.Get(i);
        if (run->App->SendBounce(mail, mail.Value("AccountEmail")))
            sent++;
        else
            failed++;
    }
    // Only the bounces that went out count as bounced; the failed ones are named apart.
    STRING text = Text(IDS_BOUNCEDCOUNT);
    text.Replace("$(HOWMANY)", STRING(sent));
    if (failed > 0) {
        STRING more = Text(IDS_BOUNCESFAILED);
        more.Replace("$(HOWMANY)", STRING(failed));
        text += more;
    }
    MessageInfo(run->App->Hwnd(), NULL, text);
    // Comes after the message, which still reads run->App; the run must not be touched once it is
    // released.
    run->Release();
    logit("INBOX::SendBounceThread done\n");
    return 0;
}
