// Bounce and forward of spam mails through SMTP.
#include "app/mail/bounce.h"
#include <string.h>
#include "app/mail/accountqueue.h"
#include "app/mail/dnsmx.h"
#include "app/mail/mailrecord.h"
#include "app/mail/ownmark.h"
#include "ids/bounce.h"
#include "lib/comm/email.h"
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"

namespace
{
    // A copy of the record of mails whose "X-Message-Id" is id; 0 when there is none.
    int FindMail(HASHLIST& mails, const STRING& id, HASH& mail)
    {
        int found = 0;
        mails.Lock();
        int i = mails.Find("X-Message-Id", id, 1);
        HASH* p = i >= 0 ? mails.Get(i) : NULL;
        if (p) {
            // Copied under the lock, so the slow sending works on a record of its own while the
            // list may change.
            mail = *p;
            found = 1;
        }
        mails.Unlock();
        return found;
    }

    // The non-empty lines of an id list.
    STRINGARRAY SplitIds(const STRING& ids)
    {
        STRINGARRAY out;
        STRING list(ids);
        list.Strip('B', "\n");
        STRINGARRAY lines(list, "\n");
        // Empty pieces go: "a\n\nb\n" gives "a" and "b".
        for (int k = 0; k < lines.NumItems(); k++)
            if (lines.Get(k)->Length() > 0)
                out.Add(*lines.Get(k));
        return out;
    }

    // The address part of an address field.
    STRING AddressOf(const STRING& field)
    {
        STRING value(field), address;
        MAILBUILDER::SplitAddress(value, address);
        return OneLine(address);
    }

    // 1 when server contains one of the names in the list (blanks, commas, semicolons apart).
    int InSkipList(const STRING& server, const STRING& list)
    {
        STRINGARRAY names(list, " ,;\t\r\n");
        // The test is on the mail server's name, not on the address: the entry "aol.com" skips the
        // server "mx.aol.com".
        for (int k = 0; k < names.NumItems(); k++)
            if (names.Get(k)->Length() > 0 && server.Find(*names.Get(k)))
                return 1;
        return 0;
    }
}

// Unknown ids are passed over, and the result of SendBounce changes nothing here: no id is queued
// or tried again.
int MAILBOUNCE::BounceMail(MAILSERVICES& app, HMODULE hDnsApi, HASH& account, HASHLIST& mails,
                           STRING ids)
{
    logit("APP::BounceMail rc= %s\n", SafeStr(ids, "ids"));
    // only the two values: the queue keys may be changing on another thread
    int handle = account.Value("@Handle").AsInt();
    STRING domain = account.Value("Email").Token(1, "@");
    STRINGARRAY list = SplitIds(ids);
    int n = list.NumItems();
    for (int k = 0; k < n; k++) {
        STRING id(*list.Get(k));
        HASH mail;
        if (!FindMail(mails, id, mail))
            continue;
        STRING status;
        // n counts the ids, also those without a mail, so the shown number can jump from 1 to 3 of
        // 3.
        status.Format(OSYS::GetStringFromResource(IDS_BOUNCE_PROGRESS, gLangModule), k + 1, n);
        app.ShowAccountStatus(handle, status);
        SendBounce(app, hDnsApi, mail, domain);
        logit("APP::BounceMail mail reactivated done\n");
    }
    return 1;
}

// Finds the reply address, lets the skip rules end the work with 0, then builds the report text
// around the spam's own headers and body and sends it through the server that GetMailServer chose.
int MAILBOUNCE::SendBounce(MAILSERVICES& app, HMODULE hDnsApi, HASH& mail, STRING senderDomain)
{
    HASH spam(mail);
    STRING transport = spam.Value("X-Transport");
    // Reply-To goes before From, as in a normal reply.
    STRING reply = MimeGetHeaderValue(transport, "Reply-To");
    if (reply.Length() == 0)
        reply = MimeGetHeaderValue(transport, "From");
    STRING address = AddressOf(reply);
    if (address.Length() == 0)
        return 0;
    // Spam often carries the receiver's own address as its sender; the report would then come back
    // to the user.
    if (app.GetSetting("SpamMyEmail").iFind(address))
        return 0;
    STRING server, user, password;
    if (!MAILDNS::GetMailServer(app, hDnsApi, address, server, user, password) ||
        server.Length() == 0)
        return 0;
    if (InSkipList(server, app.GetSetting("BounceSkipDomains")))
        return 0;

    STRING body = transport;
    body.Strip('R', " \t");
    STRING text("\n\n");
    text += "   ----- The following addresses had permanent fatal errors -----\n";
    // $(TO) is filled in only after the whole text stands, with the address from the spam's To
    // field.
    text += "<$(TO)>\n";
    text += "    (reason: 550 Recipient <$(TO)> is no user here)\n\n\n";
    text += "   ----- Transcript of session follows -----\n";
    text += "... while talking to smtp.:\n";
    text += ">>> RCPT To:<$(TO)>\n";
    text += "<<< 550 Recipient <$(TO)> is no user here\n";
    text += "550 5.1.1 <$(TO)>... User unknown\n\n\n";
    text += "   ----- Transcript of mail follows -----\n";
    text += body;
    text += "\n";
    STRING mark = OWNMARK::Mark(app, OWNMARK_BOUNCE);
    // Without a mark from OWNMARK the constant itself goes in, so the text between headers and
    // body is there in either case.
    text += mark.NotNull() ? mark : STRING(OWNMARK_BOUNCE);
    text += "\n\n";
    text += spam.Value("Body");
    STRING to = AddressOf(spam.Value("To"));
    text.Replace("$(TO)", to.NotNull() ? (const char*)to : "", 1);

    // Callers give the account's address or a domain: the domain is what follows the last "@".
    STRING domain = OneLine(senderDomain);
    const char* at = domain.NotNull() ? strrchr(domain, '@') : NULL;
    if (at)
        domain = STRING(at + 1);
    // Tested after the cut, so "me@" falls back too, as does an account without an address.
    if (domain.Length() == 0)
        domain = OneLine(app.GetSetting("BounceFallbackDomain"));
    STRING sender = STRING("\"Mailer Daemon\" <mailer-daemon@") + domain + ">";
    STRING subject = STRING("Returned mail: see transcript for details (") +
                     OneLine(spam.Value("Subject")) + ")";

    EMAIL email(sender, address, subject, text, server);
    // Login data goes along only as a pair; after an MX lookup both are empty and the mail is sent
    // without a login.
    if (user.Length() > 0 && password.Length() > 0) {
        email.User = user;
        email.Password = password;
    }
    char error[256] = "";
    int rc = email.Send(error, sizeof error);
    logit("APP::BounceMail mail %s %s returns %d %s\n", (const char*)address,
          SafeStr(spam.Value("Subject"), "subject"), rc, error);
    return rc;
}

int MAILBOUNCE::ForwardMail(MAILSERVICES& app, HMODULE hDnsApi, CRITSECT& accountStateLock,
                            HASH& account, HASHLIST& mails, STRING ids)
{
    logit("APP::ForwardMail rc= %s\n", SafeStr(ids, "ids"));
    // The copy is made under the lock because queue values of the record may change meanwhile; the
    // lock is free again before the sending and before Append, which takes it itself.
    accountStateLock.Enter();
    HASH acc(account);
    accountStateLock.Leave();
    int handle = acc.Value("@Handle").AsInt();
    STRING email = acc.Value("Email");
    STRINGARRAY list = SplitIds(ids);
    for (int k = 0; k < list.NumItems(); k++) {
        STRING id(*list.Get(k));
        HASH mail;
        if (!FindMail(mails, id, mail))
            continue;
        app.ShowAccountStatus(handle, "Forward spam ");
        STRING forwardTo = app.GetSetting("SpamForwardAddress");
        // An account that is itself the reporting address would get its own spam back, so its
        // mails are left alone.
        if (StrICmp(email.NotNull() ? (const char*)email : "",
                    forwardTo.NotNull() ? (const char*)forwardTo : "") == 0)
            continue;
        // The id is queued for deletion only after a successful send; a failed one is just
        // reported in the status.
        if (SendForward(app, hDnsApi, mail, email))
            ACCOUNTQUEUE::Append(accountStateLock, account, "@DeleteMessageId", id);
        else
            app.ShowAccountStatus(handle, "Forward spam failed!");
        logit("APP::ForwardMail mail reactivated done\n");
    }
    return 1;
}

// Rebuilds the mail line by line: a marker header first, then the received headers with Message-ID
// and Subject changed, an empty line and the body.
int MAILBOUNCE::SendForward(MAILSERVICES& app, HMODULE hDnsApi, HASH& mail, STRING ownAddress)
{
    (void)ownAddress;
    HASH spam(mail);
    STRING transport = spam.Value("X-Transport");
    STRING text = OWNMARK::HeaderLine(app.GetSetting("SpamMarkerToken"), "forwarded");
    STRINGARRAY lines(transport, "\n");
    for (int k = 0; k < lines.NumItems(); k++) {
        STRING line = OneLine(*lines.Get(k));
        // 13 and 9 are the lengths of the two prefixes, so the text goes in right behind them:
        // "Message-ID: <a@b>" becomes "Message-ID: <fwd.a@b>".
        if (line.Length() >= 13 && PrefixICmp(line, "Message-ID: <") == 0)
            line.Insert("fwd.", 13);
        else if (line.Length() >= 9 && PrefixICmp(line, "Subject: ") == 0)
            line.Insert("[KXQ:SPAM] ", 9);
        logit("APP:SendForward adding hdr %s\n", (const char*)line);
        text += line;
        text += "\n";
    }
    // The empty line ends the headers; without it the body would be read as more of them.
    text += "\n";
    text += spam.Value("Body");

    STRING receiver = OneLine(app.GetSetting("SpamForwardAddress"));
    STRING server, user, password;
    MAILDNS::GetMailServer(app, hDnsApi, receiver, server, user, password);
    STRING subject = spam.Value("Subject");
    // The body argument is NULL because SendMail gets the finished mail, headers included, in
    // text.
    EMAIL email(OneLine(spam.Value("FromEmail")), receiver, OneLine(subject), NULL,
                server);
    if (user.Length() > 0 && password.Length() > 0) {
        email.User = user;
        email.Password = password;
    }
    char error[256] = "";
    int rc = email.SendMail(text, error, sizeof error, 32000);
    logit("APP::ForwardMail mail %s %s returns %d %s\n", SafeStr(receiver, "receiver"),
          SafeStr(subject, "subject"), rc, error);
    return rc;
}
