// The inbox pane's add-to-list dialogs: the selected mails' senders into a sender list, their
// subjects into the pane's good-word or bad-word rule. The list file is read again and
// written (through the safe replace) under the spam-engine lock, which every rule load
// takes, so neither a scoring run nor another writer sees or loses half a change.
#include <stdlib.h>
#include "app/core/approot.h"
#include "app/ui/inbox.h"
#include "ids/inbox.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/datadialogs.h"

namespace
{
    // Cuts piece n, counted from 0, out of a string resource whose pieces are parted by "|".
    STRING Part(int id, int n)
    {
        return OSYS::GetStringFromResource(id, gLangModule).Token(n, "|", STRFIELD_EMPTY);
    }

    // An empty what counts as not contained, so a caller that negates the result has to test for
    // empty text itself.
    int Contains(const STRING& text, const STRING& what)
    {
        return what.Length() > 0 && text.Find(what);
    }

    // Runs an add dialog on text and check; skip (when given) binds the skip box 247.
    int RunAddDialog(int id, HWND owner, STRING& text, int kind, STRING& check, STRING* skip)
    {
        DATAPAGEDIALOG dialog(id, owner);
        HWND icon = GetDlgItem(dialog.Hwnd(), IDC_ADDICON);
        if (icon)
            SetWindowPos(icon, NULL, 0, 0, 16, 16, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The edit and check items work on the caller's own strings, which is why the callers go
        // on with text and check once Run has returned.
        dialog.AddItem(new DATAEDIT(IDC_ADDTEXT, text, 128));
        // With kind 0 the follow-up box is hidden and not bound, so check keeps the value the
        // caller gave it.
        if (kind != 0)
            dialog.AddItem(new DATACHECK(IDC_ADDFOLLOWUP, check));
        else
            ShowWindow(GetDlgItem(dialog.Hwnd(), IDC_ADDFOLLOWUP), SW_HIDE);
        if (skip)
            dialog.AddItem(new DATACHECK(IDC_ADDSKIP, *skip));
        return dialog.Run();
    }
}

// Gathers one line for each selected mail, lets the user edit the lines unless the dialog is set
// to be skipped, then merges them into file. A return of 0 means the dialog was cancelled and the
// file was not touched.
int INBOX::AddSenderDialog(int dialog, const STRING& file, int kind, int check, int names)
{
    logit("INBOX::AddSenderDialog %d\n", dialog);
    HASHLIST mails = SelectedMails();
    STRING text("");
    for (int i = 0; i < mails.NumItems(); i++) {
        HASH& mail = *mails.Get(i);
        STRING from = mail.Value("From"), email = mail.Value("FromEmail");
        STRING line("");
        if (names && !Contains(text, from))
            line = from;
        // The address is left out when an earlier line or this mail's From text already holds it.
        // With names set, From "Ann" and address A give "Ann; A", while a From text that contains
        // A stays as it is.
        if (email.Length() > 0 && !Contains(text, email) && !Contains(line, email)) {
            if (line.Length() > 0)
                line += "; ";
            line += email;
        }
        if (line.Length() > 0 && !Contains(text, line))
            text = text + line + "\r\n";
    }
    STRING checkvalue(check ? "1" : "0");
    int rc = 1;
    // When the dialog is skipped, rc stays 1 and the gathered lines go into the list unedited.
    if (App->GetSettingInt("InboxSkipAddEmailDlg") == 0) {
        STRING skip = App->GetSetting("InboxSkipAddEmailDlg");
        rc = RunAddDialog(dialog, Mode == 0 ? hWnd : GetParent(hWnd), text, kind, checkvalue, &skip);
        // The skip box is stored after a confirmed dialog; cancelling leaves the setting as it
        // was.
        if (rc)
            App->SetSetting("InboxSkipAddEmailDlg", skip);
    }
    if (rc) {
        text.Replace("\r", "");
        App->SpamEngine.TakeLock();
        HASHLIST list;
        list.Load(file);
        int added = 0;
        for (int i = 0, n = text.NumTokens("\n"); i < n; i++) {
            STRING line = text.Token(i, "\n", STRFIELD_EMPTY);
            line.Strip('B', " \t");
            // Lines added in this loop are searched too, so an address given twice in the text is
            // stored once.
            if (line.Length() == 0 || list.Find("Email", line, 1) >= 0)
                continue;
            HASH sender;
            sender["Email"] = line;
            sender["Date"] = OSYS::GetDate();
            list.Add(sender);
            added++;
        }
        int saved = list.Save(file);
        App->SpamEngine.ReleaseLock();
        logit("INBOX::AddSenderDialog added %d, saved %d\n", added, saved);
        FollowUp(kind, checkvalue);
    }
    return rc;
}

int INBOX::AddWordsDialog(int dialog, int kind, int check, const char* filesetting, int good)
{
    logit("INBOX::AddWordsDialog %d\n", dialog);
    HASHLIST mails = SelectedMails();
    STRING text("");
    for (int i = 0; i < mails.NumItems(); i++) {
        STRING subject = mails.Get(i)->Value("Subject");
        if (!text.Find(subject))
            text = text + subject + "\r\n";
    }
    STRING checkvalue(check ? "1" : "0");
    int rc = RunAddDialog(dialog, Mode == 0 ? hWnd : GetParent(hWnd), text, kind, checkvalue, NULL);
    if (rc) {
        STRING file = App->GetSetting(filesetting);
        STRING name = Part(IDS_RULENAMES, good ? 0 : 1);
        App->SpamEngine.TakeLock();
        HASHLIST list;
        list.Load(file);
        int at = list.Find("Name", name, 1);
        // A rule missing from the file is created with empty words, and at then points to the new
        // last entry, so the code below treats both cases alike.
        if (at < 0) {
            HASH rule;
            rule["Name"] = name;
            rule["Words"] = "";
            rule["Options"] = good ? "65540" : "4";
            rule["Value"] = good ? "0" : "500";
            rule["Significance"] = good ? "0" : "5";
            list.Add(rule);
            at = list.NumItems() - 1;
        }
        HASH& rule = *list.Get(at);
        STRING words = rule.Value("Words");
        // Trailing line breaks go from both texts, so the join below puts exactly one break
        // between old and new words.
        words.Strip('R', "\r\n");
        text.Strip('R', "\r\n");
        // The new text is looked up as one block, not line by line, and is appended as one block.
        if (text.Length() > 0 && !words.iFind(text)) {
            if (words.Length() > 0)
                words += "\r\n";
            words += text;
        }
        // A null string is stored as an empty one.
        rule["Words"] = words.NotNull() ? words : STRING("");
        int saved = list.Save(file);
        App->SpamEngine.ReleaseLock();
        logit("INBOX::AddWordsDialog saved %d\n", saved);
        FollowUp(kind, checkvalue);
    }
    return rc;
}
