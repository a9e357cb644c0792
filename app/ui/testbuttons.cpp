// The test and tool buttons of the settings dialogs.
#include "app/ui/testbuttons.h"
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "app/core/approot.h"
#include "app/mail/handlefactory.h"
#include "app/mail/handleimap.h"
#include "ids/accounts.h"
#include "ids/core.h"
#include "lib/comm/tcpio.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // A control that does not exist reads as an empty text, which the callers treat like an empty
    // field. GetWindowTextA counts the closing zero in its size, hence n + 1.
    STRING ItemText(HWND page, int id)
    {
        HWND h = GetDlgItem(page, id);
        int n = h ? GetWindowTextLengthA(h) : 0;
        std::vector<char> buf(n + 2, 0);
        if (h)
            GetWindowTextA(h, buf.data(), n + 1);
        return STRING(buf.data());
    }

    // The reply wait of the login commands: a server answers a refused login only after its
    // failure delay (Dovecot's is two seconds).
    const int kLoginReplyMs = 10000;

    STRING Trimmed(STRING s)
    {
        s.Strip('B', " \t");
        return s;
    }

    // The boxes belong to the frame around the page, so the whole settings dialog is blocked while
    // one is open. A page without a parent owns them itself.
    HWND Owner(HWND page)
    {
        HWND parent = GetParent(page);
        return parent ? parent : page;
    }

    // An empty text counts as not alphanumeric, so that ImapString quotes it: sent bare, it would
    // vanish and leave the command one argument short. The ranges are spelled out because isalnum
    // depends on the locale and must not be given negative characters.
    int Alnum(const char* s)
    {
        if (!*s)
            return 0;
        for (; *s; s++)
            if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9')))
                return 0;
        return 1;
    }

    // ab1 goes out bare, while a"b becomes "a\"b", with the quotes around it as part of the
    // result. Each backslash or double quote gets a backslash in front, or it would end the string
    // early or change its meaning.
    STRING ImapString(const char* s)
    {
        if (Alnum(s))
            return STRING(s);
        STRING q("\"");
        for (; *s; s++) {
            if (*s == '\\' || *s == '"')
                q += "\\";
            char c[2] = {*s, 0};
            q += c;
        }
        q += "\"";
        return q;
    }

    // The box of a test that reached the server: textid with $SERVER, then the reply; an
    // information box, or an error box unless passed.
    void Result(HWND page, const STRING& server, const char* reply, int textid = IDS_TESTRESULT, bool passed = true)
    {
        STRING text = Text(textid);
        text.Replace("$SERVER", server);
        text += reply;
        if (passed)
            MessageInfo(Owner(page), Text(IDS_PRODUCTNAME), text);
        else
            MessageError(Owner(page), Text(IDS_PRODUCTNAME), text);
    }
}

STRING ImapTestLoginCommand(const char* user, const char* password)
{
    return STRING("TEST LOGIN ") + ImapString(user) + " " + ImapString(password);
}

// At least eight digits, more where the address needs them: 0x1234 gives "00001234". A NULL
// pointer gives zeros, which AppFromText turns back into NULL, just as it does an empty text.
STRING AppToText(const void* app)
{
    STRING text;
    text.Format("%08llx", (unsigned long long)(UINT_PTR)app);
    return text;
}

void* AppFromText(const STRING& value)
{
    if (value.Length() == 0)
        return NULL;
    return (void*)(UINT_PTR)strtoull(value, NULL, 16);
}

// Connects, reads the greeting and, in mode 1, sends the login commands too, then shows the last
// reply that matters. Without a server name it returns silently, without a connection it shows the
// error text. The window waits meanwhile, so every step has a time limit.
STRING TestLogin(int mode, HWND page, STRING value)
{
    STRING server = ItemText(page, 201);
    if (server.Length() == 0)
        return value;
    HWND types = GetDlgItem(page, IDC_ACCOUNTTYPE);
    // A list without a selection answers -1, which is neither of the two POP3 entries and so leads
    // to IMAP4.
    LRESULT type = types ? SendMessageA(types, CB_GETCURSEL, 0, 0) : ACCOUNT_POP3;
    // The portal entry is a POP3 mailbox too.
    int pop3 = type == ACCOUNT_POP3 || type == ACCOUNT_PORTAL;
    logit("TestLogin %d %s\n", mode, pop3 ? "POP3" : "IMAP4");
    TCPIPIO device("", "", "");
    device.ConnectTimeout = 5000;
    if (!device.MakeCall(server + (pop3 ? ":110" : ":143"))) {
        STRING text = Text(IDS_TESTNOCONNECT);
        text.Replace("$ERROR", device.GetInfo("LASTERRORSTRING"));
        text.Replace("$SERVER", server);
        MessageError(Owner(page), Text(IDS_PRODUCTNAME), text);
        return value;
    }
    char greeting[1024] = "";
    // Both kinds of server speak first, so the greeting has to be read before a command goes out,
    // or it would be taken for the command's reply. A failed read clears whatever part had
    // arrived.
    if (!TCP::ReadLine(&device, greeting, sizeof greeting, 5000))
        greeting[0] = 0;
    char reply[1024] = "";
    const char* shown = greeting;
    if (mode == 0) {
        if (!greeting[0])
            strcpy(greeting, "<no response>");
    } else {
        STRING user = Trimmed(ItemText(page, 202));
        STRING password = Trimmed(ItemText(page, 203));
        char ignored[1024] = "";
        if (pop3) {
            TCP::WriteCmd(&device, STRING("USER ") + user, reply, sizeof reply, kLoginReplyMs);
            if (_strnicmp(reply, "+OK", 3) == 0) {
                // PASS follows only after "+OK"; otherwise the refusal of USER remains as the
                // result. Clearing the buffer keeps that earlier "+OK" from passing for the answer
                // to a PASS that got none.
                reply[0] = 0;
                TCP::WriteCmd(&device, STRING("PASS ") + password, reply, sizeof reply, kLoginReplyMs);
            }
            // The answer to the goodbye goes into its own buffer, so the login's reply is still
            // there to be shown.
            TCP::WriteCmd(&device, "QUIT", ignored, sizeof ignored, 2500);
        } else {
            TCP::WriteCmd(&device, ImapTestLoginCommand(user, password), reply, sizeof reply, kLoginReplyMs);
            TCP::WriteCmd(&device, "TEST LOGOUT", ignored, sizeof ignored, 2500);
        }
        shown = reply;
    }
    // The connection ends before the message box opens, so it is not held for as long as the user
    // leaves the box standing.
    device.DropCall();
    Result(page, server, shown);
    return value;
}

// Only the greeting is read and no command is sent, so the test tells whether an SMTP server
// answers, not whether it would accept a mail.
STRING TestSmtp(int editid, HWND page, STRING value)
{
    STRING server = ItemText(page, editid);
    if (server.Length() == 0)
        return value;
    TCPIPIO device("", "", "");
    device.ConnectTimeout = 3500;
    if (!device.MakeCall(server + ":25")) {
        STRING text = Text(IDS_SMTPNOCONNECT);
        text.Replace("$ERROR", device.GetInfo("LASTERRORSTRING"));
        MessageError(Owner(page), Text(IDS_PRODUCTNAME), text);
        return value;
    }
    char greeting[256] = "";
    if (!TCP::ReadLine(&device, greeting, sizeof greeting, 5000))
        greeting[0] = 0;
    device.DropCall();
    // Only a "220" greeting is an SMTP server's ready answer (RFC 5321 4.2); a POP3 or
    // other server's answer, or none, fails the test.
    if (strncmp(greeting, "220", 3) == 0)
        Result(page, server, greeting);
    else
        Result(page, server, greeting[0] ? greeting : "<no response>", IDS_SMTPNOGREETING, false);
    return value;
}

STRING APP::PushFnctImapFolderList(int pageRef, HWND dialog, STRING value)
{
    APP* app = (APP*)AppFromText(value);
    logit("APP::PushFnctImapFolderList\n");
    // The page's window handle travels as an int. Windows handles have only 32 significant bits,
    // and the detour through INT_PTR extends the sign as such handles need in a 64-bit process.
    HWND page = (HWND)(INT_PTR)pageRef;
    if (app)
        app->ShowFolderList(page, Owner(dialog));
    return value;
}

void APP::ShowFolderList(HWND page, HWND owner)
{
    // User and password read as the login test reads them.
    STRING server = ItemText(page, 201), user = Trimmed(ItemText(page, 202)), password = Trimmed(ItemText(page, 203));
    // This text remains the result when the program is offline or one of the three fields is
    // empty; in that case no server is contacted.
    STRING result("No connection");
    if (IsOnline() && server.Length() > 0 && user.Length() > 0 && password.Length() > 0) {
        HANDLEIMAPACCOUNT* handler = new HANDLEIMAPACCOUNT(server, 0, NULL);
        if (!handler) {
            result = "-ERR bad account handler";
        } else {
            handler->SetNonsecureLogin(1);
            handler->SetLogin(user, password);
            int count = 0;
            if (handler->Logon(&count)) {
                result = handler->GetFolderList();
                handler->Logoff();
            } else {
                // The error text is fetched while the handler still exists. Logoff belongs to the
                // other branch, as it needs a login that succeeded.
                result = handler->GetLastError();
            }
            delete handler;
        }
    }
    STRINGARRAY lines(result, "\n");
    int n = lines.NumItems();
    // The list ends each name with a line feed.
    if (n > 1 && lines.Get(n - 1)->Length() == 0)
        n--;
    // Shows the names in boxes of 20, since one box for a long list could outgrow the screen. 45
    // names give boxes of 20, 20 and 5, the first two ending in "..."; with exactly 40 the second
    // box has no dots, as nothing follows it.
    for (int first = 0; first < n; first += 20) {
        STRING box("");
        for (int i = first; i < n && i < first + 20; i++)
            box += *lines.Get(i) + "\r\n";
        if (first + 20 < n)
            box += "\r\n...";
        MessageInfo(owner, Text(IDS_PRODUCTNAME), box);
    }
}
