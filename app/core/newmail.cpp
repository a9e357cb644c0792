// The new-mail step after a successful poll: the account's counts, "LastSeenIds", "LastRC" and
// status text, and the announcement of new mail (the pop-up request and "lastpopup.txt", the
// sound, the mail-program question and start, the blinking). Every value taken from a mail
// loses its control bytes before it goes into pop-up markup or a question, so no mail can
// write a markup code or a button of its own.
#include "app/core/approot.h"
#include <mmsystem.h>
#include <stdlib.h>
#include <string.h>
#include "app/core/notifyrequest.h"
#include "app/mail/handlefactory.h"
#include "ids/core.h"
#include "ids/notify.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    const char* kLastPopupFile = "lastpopup.txt";
    // At most 15 mails get a detail line, and a subject longer than 40 is cut.
    enum { MAXDETAILLINES = 15, MAXSUBJECT = 40 };

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    STRING Field(int id, int n)
    {
        return Text(id).Token(n, "|", STRFIELD_EMPTY);
    }


    // Positions in the values array that FillTemplate reads. A new entry goes before P_COUNT,
    // which sizes the array, and must be filled in BuildPopupDetailsList.
    enum { P_STATUS, P_TO, P_FROM, P_SUBJECT, P_TYPE, P_SIZE, P_DATE, P_TIME, P_SPAM, P_COUNT };
    struct PLACEHOLDER
    {
        const char* Name;
        int Value;
    };
    // Tried in this order at every "$" of the template: a longer name before its prefix.
    const PLACEHOLDER kPlaceholders[] = {
        {"$status", P_STATUS}, {"$to", P_TO},           {"$an", P_TO},        {"$from", P_FROM},
        {"$von", P_FROM},      {"$subject", P_SUBJECT}, {"$betreff", P_SUBJECT},
        {"$type", P_TYPE},     {"$typ", P_TYPE},        {"$size", P_SIZE},    {"$groesse", P_SIZE},
        {"$date", P_DATE},     {"$datum", P_DATE},      {"$time", P_TIME},    {"$zeit", P_TIME},
        {"$spam", P_SPAM},
    };

    // One pass over the template: an inserted value is never searched for placeholders.
    STRING FillTemplate(const STRING& pattern, const STRING* values)
    {
        STRING out("");
        const char* p = pattern;
        int n = pattern.Length();
        // Names are matched with regard to case, and a "$" that starts no known name is copied as
        // it is: "$from $5" becomes the sender followed by " $5".
        for (int i = 0; i < n;) {
            const PLACEHOLDER* hit = NULL;
            if (p[i] == '$')
                for (const PLACEHOLDER& ph : kPlaceholders)
                    if (strncmp(p + i, ph.Name, strlen(ph.Name)) == 0) {
                        // The first hit wins. Were "$typ" tried before "$type", the template
                        // "$type" would give the type's name with a stray "e" behind it.
                        hit = &ph;
                        break;
                    }
            if (hit) {
                out += values[hit->Value];
                i += (int)strlen(hit->Name);
            } else {
                out.AppendBytes(p + i, 1);
                i++;
            }
        }
        return out;
    }

    // The text without markup: every code (ESC "[" to the first "]") and any other ESC go.
    STRING StripMarkup(const STRING& text)
    {
        STRING out("");
        const char* p = text;
        int n = text.Length();
        for (int i = 0; i < n; i++) {
            if (p[i] != 27) {
                out.AppendBytes(p + i, 1);
                continue;
            }
            // An ESC "[" without a closing "]" loses the ESC alone and the rest of the text stays.
            // In "a", ESC, "[s]b" the ESC is at 1 and the "]" at 4, so i jumps to 4, the loop
            // steps to 5 and the result is "ab".
            int close = i + 1 < n && p[i + 1] == '[' ? text.Pos("]", i + 2) : -1;
            if (close >= 0)
                i = close;
        }
        return out;
    }

    // A mail's id as "LastSeenIds" holds it: a "|" of the id would split it in two there.
    STRING SeenId(const STRING& id)
    {
        // Searches of the seen list have to use this form too: "a|b" is stored as "a%7Cb", and
        // looked up unchanged it would seem new at every poll.
        STRING out(id);
        out.Replace("|", "%7C");
        return out;
    }

    // The index comes from GetTypeIndex, which has released the list by then, so the list may have
    // become shorter. An index out of range gives an empty record instead of reading past the end.
    HASH MailTypeAt(HASHLIST& types, int index)
    {
        HASH type;
        types.Lock();
        if (index >= 0 && index < types.NumItems())
            type = *types.ppItems[index];
        types.Unlock();
        return type;
    }
}

void APP::PostNotification(const STRING& text, int duration, COLORREF textColour,
                           COLORREF backColour, int accountHandle)
{
    NOTIFYREQUEST* request = new NOTIFYREQUEST;
    request->Text = text;
    request->TextColour = textColour;
    request->BackColour = backColour;
    request->Duration = duration;
    request->AccountHandle = accountHandle;
    // Once posted, the request belongs to whoever handles WM__ALERTWIN and is not touched here
    // again. When posting fails nobody will receive it, so it is deleted here.
    if (!PostMessageA(hWnd, WM__ALERTWIN, (WPARAM)request, 0)) {
        logit("APP::PostNotification not posted (%lu)\n", GetLastError());
        delete request;
    }
}

void APP::StartMainTimer(UINT id, UINT milliseconds)
{
    // Windows sets a window's timer only from the thread that owns the window, so a call from
    // another thread is passed on as a message carrying the id and the interval.
    if (GetWindowThreadProcessId(hWnd, NULL) != GetCurrentThreadId()) {
        PostMessageA(hWnd, WM__STARTTIMER, id, milliseconds);
        return;
    }
    ::SetTimer(hWnd, id, milliseconds, NULL);
    if (id == TIMER_SOUND)
        UpdateMenuState();      // the stop-sound command
}

// With a NULL mail just the account handle changes and the stored mail stays; ButtonLine relies on
// this when it calls twice.
void APP::SetPopupMail(int accountHandle, const HASH* mail)
{
    NotifyLock.Enter();
    PopupAccountHandle = accountHandle;
    if (mail)
        PopupMail = *mail;
    NotifyLock.Leave();
}

// Handle and mail are read under one hold of the lock, so they fit each other. Pass NULL when the
// handle alone is wanted.
int APP::GetPopupMail(HASH* mail)
{
    NotifyLock.Enter();
    int handle = PopupAccountHandle;
    if (mail)
        *mail = PopupMail;
    NotifyLock.Leave();
    return handle;
}

void APP::SetLoopSound(const STRING& file)
{
    NotifyLock.Enter();
    LoopSound = file;
    NotifyLock.Leave();
}

STRING APP::GetLoopSound()
{
    NotifyLock.Enter();
    STRING file = LoopSound;
    NotifyLock.Leave();
    return file;
}

// Builds one markup line per mail to be shown and returns their number. typeIndex is lowered to
// the smallest type index met, so the caller starts it at -1. lineMail is overwritten with each
// line and ends as the last mail shown, which makes it the mail of the pop-up when the result is
// 1.
int APP::BuildPopupDetailsList(HASHLIST& mails, STRING& details, int& typeIndex,
                               STRINGARRAY& seen, int showAll, int notPop3,
                               HASH* lineMail)
{
    HASHLIST list(mails);
    logit("APP::BuildPopupDetailsList mails.NumItems= %d\n", list.NumItems());
    details = "";
    int lines = 0;
    int filter = GetSettingInt("PopupDoMailDetailsAll");
    STRING pattern = GetSetting("PopupMailDetails");
    STRING noType = NoControls(Text(IDS_NOTYPENAME));
    for (int i = 0; i < list.NumItems() && lines < MAXDETAILLINES; i++) {
        HASH& mail = *list.ppItems[i];
        STRING id = mail.Value("MessageId");
        STRING seenFlag = mail.Value("X-Seen");
        STRING subject = NoControls(mail.Value("Subject"));
        int ignored = mail.Number("X-Ignore");
        STRING date, time;
        ParseMailDate(mail.Value("X-Datetime"), date, time, NULL);
        int isSeen = seen.Find(SeenId(id), 0) >= 0;
        if (isSeen)
            logit("APP::BuildPopupDetailsList idseen=TRUE\n     %s\n     %s\n", (const char*)id,
                  (const char*)subject);
        // A text that starts with no number, such as one beginning with "n", converts to 0 and so
        // counts as unread; that letter also gives the "!" status below.
        int unread = atoi(seenFlag) == 0;
        // Filter 0 shows mails missing from the seen list, 1 unread ones, 2 all, and another value
        // none. A mail already listed but still unread is hidden by 0 and shown by 1.
        int show = filter == 0 ? !isSeen : filter == 1 ? unread : filter == 2;
        // "igonore": the log's own spelling.
        logit("APP::BuildPopupDetailsList mail= %d: igonore= %d, dodetail= %d idseen= %d "
              "unread= %d\n", i, ignored, show, isSeen, unread);
        if (ignored || !show)
            continue;

        STRING typeName = noType;
        STRING colour("");
        int include = 1;
        // GetTypeIndex takes the lines up to the first blank one as header. When X-Transport ends
        // with a line break, the added "\n" makes that blank line and the body is matched as body.
        int index = GetTypeIndex(mail.Value("X-Transport") + "\n" + mail.Value("Body"),
                                 mail.Number("X-SpamPoints"));
        if (index >= 0) {
            HASH type = MailTypeAt(MailTypes, index);
            typeName = NoControls(type.Value("Name"));
            // Done before the include test, so a type whose "DoPopup" is off can still choose the
            // sound although its mail gets no line.
            if (typeIndex == -1 || typeIndex > index)
                typeIndex = index;
            include = type.Number("DoPopup") != 0;
            if (type.Number("DoColor") != 0)
                colour.Format(";B=%d;F=%d", type.Number("Color"), type.Number("TextColor"));
        }
        if (subject.Length() > MAXSUBJECT)
            subject = subject.Left(MAXSUBJECT) + " ...";
        logit("APP::BuildPopupDetailsList handle it, doinclude= %d\n", include);
        // A mail left out here uses up none of the 15 lines.
        if (!include)
            continue;

        STRING values[P_COUNT];
        values[P_STATUS] = seenFlag.Length() > 0 && seenFlag[0][0] == 'n' ? "!" : "";
        values[P_TO] = NoControls(mail.Value("To"));
        values[P_FROM] = NoControls(mail.Value("From"));
        values[P_SUBJECT] = subject;
        values[P_TYPE] = typeName;
        values[P_SIZE] = NoControls(mail.Value("X-Size"));
        values[P_DATE] = NoControls(date);
        values[P_TIME] = NoControls(time);
        values[P_SPAM] = NoControls(mail.Value("X-SpamPoints"));
        // The code is opened here, widened by the type's colours and closed by "] ", as in ESC
        // "[bs;B=255;F=0] ". The "bs" form marks an unread mail of an account that is not POP3, or
        // one missing from the seen list unless everything is being shown.
        STRING line((unread && notPop3) || (!isSeen && !showAll) ? "\x1b[bs" : "\x1b[s");
        line += colour;
        line += "] ";
        line += FillTemplate(pattern, values);
        line.Strip('B', " \r");
        details += line;
        details += " \n";
        lines++;
        if (lineMail)
            *lineMail = mail;
    }
    // Each line was ended with " \n"; the last line break goes, because the button row brings its
    // own.
    while (details.Length() > 0 && strchr("\r\n", details[details.Length() - 1][0]))
        details.CutRight(1);
    logit("APP::BuildPopupDetailsList howmany= %d, typendx= %d\n", lines, typeIndex);
    return lines;
}

namespace
{
    // The pop-up's row of buttons; with one detail line also delete and view of the mail that
    // line shows, whose id the delete command then finds in "@X-DeleteMessageId".
    STRING ButtonLine(APP& app, HASH& account, int lines, HASH& lineMail)
    {
        STRING labels = Text(IDS_POPUPBUTTONS);
        STRING line("\n\x1b[s]\n");
        // The first argument is the command put behind "*=", the second the label's field in the
        // resource text. The fields are not in button order, so a changed text must keep its
        // numbering: add(0, 2) takes label 2 for command 0.
        auto add = [&](int command, int field) {
            STRING button;
            button.Format("\x1b[sb;*=%d]%s\x1b[s]  ", command,
                          (const char*)labels.Token(field, "|", STRFIELD_EMPTY));
            line += button;
        };
        int handle = account.Number("@Handle");
        add(IDM_STARTMAILPROGRAM, 0);
        add(IDM_POPUPLATER, 1);
        if (lines == 1) {
            add(IDM_DELETEPOPUPMAIL, 3);
            add(IDM_VIEWPOPUPMAIL, 5);
            // Taking the queue throws away an id left by an earlier pop-up, and the append then
            // leaves this mail's id alone in it. One hold of the lock around both keeps other
            // users of that lock from slipping in between.
            app.AccountStateLock.Enter();
            app.TakeQueue(account, "@X-DeleteMessageId");
            app.AppendQueue(account, "@X-DeleteMessageId", lineMail.Value("X-Message-Id") + "\n");
            app.AccountStateLock.Leave();
            app.SetPopupMail(handle, &lineMail);
        }
        add(IDM_POPUPINBOX, 4);
        // Records the account also when there is no single mail to store; NULL keeps the mail set
        // just above.
        app.SetPopupMail(handle, NULL);
        add(0, 2);
        return line;
    }
}

// Returns the status text and sets didPopup when a notice was posted. lastSeenIds is the list from
// before this poll: new mails are counted against it, while the account's own "LastSeenIds" is
// already replaced before anything is announced.
STRING APP::HandleNewMail(HASH& account, HASHLIST& mails, const STRING& lastSeenIds,
                          int forcedPopup, int& didPopup)
{
    logit("APP::HandleNewMail\n");
    didPopup = 0;
    // The marker is also split like a list, so ordinary ids are not found in it and their mails
    // count as new.
    int showAll = lastSeenIds.NotNull() && StrICmp(lastSeenIds, "<SHOWALL>") == 0;
    STRINGARRAY seen(lastSeenIds.NotNull() ? lastSeenIds : STRING(""), "|");
    HASHLIST list(mails);
    int total = list.NumItems();
    int newCount = 0, unseen = 0, shown = 0;
    STRING seenText("");
    for (int i = 0; i < total; i++) {
        HASH& mail = *list.ppItems[i];
        // Ignored mails stay out of the seen list and of the new, unread and shown counts, but
        // total includes them.
        if (mail.Number("X-Ignore") != 0)
            continue;
        STRING id = SeenId(mail.Value("MessageId"));
        seenText += id;
        seenText += "|";
        if (seen.Find(id, 0) < 0)
            newCount++;
        if (mail.Number("X-Seen") == 0)
            unseen++;
        shown++;
    }
    while (seenText.Length() > 0 && seenText[seenText.Length() - 1][0] == '|')
        seenText.CutRight(1);
    // Built from the present mails only, so ids of mails that are gone drop out and the list does
    // not grow without end.
    account.SetValue("LastSeenIds", seenText);

    int pop3 = account.Number("Type") == ACCOUNT_POP3;
    // The wording follows total (part 0 for none, 1 for one, 2 for more), while the number put in
    // is that of the mails not ignored.
    STRING status = Field(IDS_MAILCOUNTS, total == 0 ? 0 : total == 1 ? 1 : 2);
    status.Replace("$(HOWMANY)", STRING(shown));
    STRING rc;
    // Three mails with one unread give "3|1", and "3|1?" for a POP3 account, whose status text
    // likewise carries no unread count.
    rc.Format("%d|%d%s", total, unseen, pop3 ? "?" : "");
    AccountStateLock.Enter();
    account.SetValue("LastRC", rc);
    AccountStateLock.Leave();
    if (status.Length() > 0 && total > 0 && !pop3)
        status += " (" + STRING(unseen) + " " + Text(IDS_UNREADWORD) + ")";
    logit("APP::HandleNewMail mails= %s, newcount= %d\n", (const char*)status, newCount);

    int handle = account.Number("@Handle");
    int suppressed = account.Number("@SuppressPopup") != 0;
    if (newCount > 0) {
        STRING newText(" (" + STRING(newCount) + " " + Field(IDS_MAILCOUNTS, 3) + ")");
        logit("APP::HandleNewMail newmails= %s\n", (const char*)newText);
        STRING details("");
        int lines = 0, typeIndex = -1;
        HASH lineMail;
        // When details are off, lines stays 0 and typeIndex -1, so no mail type can change the
        // sound.
        if (GetSettingInt("PopupDoMailDetails") != 0)
            lines = BuildPopupDetailsList(list, details, typeIndex, seen, showAll, !pop3,
                                          &lineMail);
        STRING sound = GetSetting("SoundEmail");
        // Suppression wins even over a pop-up the caller forces.
        int show = (GetSettingInt("EmailDoPopup") != 0 || forcedPopup != 0) && !suppressed;
        COLORREF textColour = (COLORREF)GetSettingInt("PopupTextColor");
        COLORREF backColour = (COLORREF)GetSettingInt("PopupBackgroundColor");
        // "dopupup": the log's own spelling.
        logit("APP::HandleNewMail 1. dopupup= %d\n", show);
        if (account.Number("DoPopup") != 0) {
            textColour = (COLORREF)account.Number("PopupTextColor");
            backColour = (COLORREF)account.Number("PopupBackgroundColor");
        }
        if (typeIndex != -1) {
            HASH type = MailTypeAt(MailTypes, typeIndex);
            logit("APP::HandleNewMail listcount= %d, type= %s\n", lines,
                  (const char*)type.Value("Name"));
            if (type.Number("DoSound") != 0)
                sound = type.Value("SoundFile");
        }
        logit("APP::HandleNewMail 2. dopupup= %d, listcount= %d\n", show, lines);

        // At least one detail line is needed. New mails that were all filtered out lead to no
        // pop-up, but sound, program start and blinking still follow.
        if (show && lines > 0) {
            logit("APP::HandleNewMail email show popup\n");
            STRING popup = Text(IDS_POPUPHEADING) + "\n" + account.Value("Name") + ": " + status;
            if (!showAll)
                popup += newText;
            if (details.Length() > 0) {
                popup += "\n\n";
                popup += details;
                if (GetSettingInt("PopupDoButtons") != 0)
                    popup += ButtonLine(*this, account, lines, lineMail);
            }
            PostNotification(popup, GetSettingInt("PopupDuration") * 1000, textColour, backColour,
                             handle);
            if (!popup.Save(kLastPopupFile, "w"))
                logit("APP::HandleNewMail %s not written\n", kLastPopupFile);
            didPopup = 1;
        }

        // The setting's file must exist, also when a mail type chose another one.
        if (GetSettingInt("EmailDoSound") != 0 && FILENAME(GetSetting("SoundEmail")).Exists()) {
            logit("APP::HandleNewMail email play sound %s\n", (const char*)sound);
            // SND_ASYNC returns at once, so the poll does not wait for the sound, and
            // SND_NODEFAULT keeps silent when the file cannot be found.
            PlaySoundA(sound, NULL, SND_ASYNC | SND_NODEFAULT | SND_FILENAME);
            if (GetSettingInt("EmailDoSoundLoop") != 0) {
                // Stored before the timer starts, so the file name is in place from the first
                // tick.
                SetLoopSound(sound);
                StartMainTimer(TIMER_SOUND, (UINT)GetSettingInt("EmailSoundLoopRep") * 1000);
            }
        }

        STRING cmdline = GetSetting("EmailCmdline");
        if (GetSettingInt("EmailDoProgram") != 0 && cmdline.Length() > 0 && !bMailProgramStarted) {
            int start = FindMailProgramWindow() == NULL;
            if (start && GetSettingInt("EmailDoConfirmProgram") != 0) {
                STRING question = Text(IDS_STARTPROGRAMASK);
                // The name goes in before the list, so a "$NAME" inside a mail's subject remains
                // plain text.
                question.Replace("$NAME", account.Value("Name"));
                question.Replace("$LIST", details.Length() > 0 ? "\r" + details + "\r\r" : STRING(""));
                // The detail lines carry pop-up codes, which the question must not show, so they
                // are taken out after everything has been inserted.
                start = MessageYesNo(hWnd, Text(IDS_CAPTION), StripMarkup(question));
            }
            if (start) {
                logit("APP::HandleNewMail post email start program %s\n", (const char*)cmdline);
                // Posted and not called, so the poll goes on without waiting for the program, and
                // the start is handled by the thread of the main window.
                PostMessageA(hWnd, WM__STARTMAILPROGRAM, (WPARAM)handle, 0);
            }
        }

        StartMainTimer(TIMER_BLINK, 500);
        ScrollLockBlinking(1);
        LastNotifiedCount = CountUnread(GetSettingInt("EmailTaskbarUnread"), NULL);
    } else if (forcedPopup != 0 && !suppressed) {
        // A forced check that finds nothing new still gets an answer: a short notice with account
        // handle 0, which ties it to no account.
        PostNotification(Text(IDS_NONEWMAIL) + " (" + account.Value("Name") + ")", 2500,
                         (COLORREF)account.Number("PopupTextColor"),
                         (COLORREF)account.Number("PopupBackgroundColor"), 0);
        didPopup = 1;
    }
    // The request holds for one run: it was read above and is cleared here whether or not it held
    // back a pop-up.
    account.SetValue("@SuppressPopup", STRING("0"));
    logit("APP::HandleNewMail done\n");
    return status;
}
