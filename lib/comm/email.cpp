// EMAIL::SendMail: one ESMTP dialogue over the TCP line exchange.
// RFC 5321 SMTP (EHLO/HELO, MAIL, RCPT, DATA, the transparency rule of section 4.5.2),
// RFC 4954 SMTP AUTH, RFC 2195 CRAM-MD5, AUTH LOGIN (draft-murchison-sasl-login).
#include <winsock2.h>
#include "lib/comm/email.h"
#include <string.h>
#include "lib/comm/tcpio.h"
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include "lib/core/md5.h"
#include "lib/core/sync.h"

namespace {

const int REPLYSIZE = 4096;         // a reply line longer than this fails its command
const int FIXEDWAIT = 5000;         // every reply but the greeting and the last login step
const int DOTWAIT = 12000;          // the reply to the closing "."
const int MAXREPLYLINES = 256;      // a multi-line reply longer than this fails its command
const char* const NOTWHOLE = "-ERR SMTP reply not read whole";

CRITSECT& FallbackLock()
{
    static CRITSECT lock;
    return lock;
}

STRING& FallbackDomain()
{
    static STRING domain("localhost");
    return domain;
}

// The decimal number the reply line begins with; 0 when it begins with anything else.
int ReplyCode(const char* line)
{
    int code = 0;
    for (int i = 0; line[i] >= '0' && line[i] <= '9' && i < 9; i++)
        code = code * 10 + (line[i] - '0');
    return code;
}

bool Is2xx(const char* line)
{
    int code = ReplyCode(line);
    return code >= 200 && code <= 299;
}

bool Continues(const char* line)
{
    return strlen(line) >= 4 && line[3] == '-';
}

// Reads the continuation lines of a multi-line reply into reply; with auth given, each line
// that continues is examined for the offered AUTH mechanisms. A reply that does not end within
// MAXREPLYLINES, or whose line does not come, leaves NOTWHOLE in reply and drops the call.
bool ReadRestOfReply(BASEIO* io, char* reply, int* login, int* cram, int timeout = FIXEDWAIT)
{
    for (int n = 0; Continues(reply); n++) {
        if (n >= MAXREPLYLINES) {
            logit("EMAIL::SendMail reply beyond %d lines\n", MAXREPLYLINES);
            strcpy(reply, NOTWHOLE);
            io->DropCall();
            return false;
        }
        if (login && cram) {
            STRING line(reply);
            if (line.iPos("AUTH") >= 0) {
                if (line.iPos("LOGIN") >= 0)
                    *login = 1;
                if (line.iPos("CRAM-MD5") >= 0)
                    *cram = 1;
            }
        }
        if (!TCP::ReadLine(io, reply, REPLYSIZE, timeout)) {
            strcpy(reply, NOTWHOLE);
            io->DropCall();
            return false;
        }
    }
    return true;
}

// One command and its whole reply (see ReadRestOfReply); false when the reply is not whole.
bool Command(BASEIO* io, const STRING& command, char* reply, int timeout)
{
    if (!TCP::WriteCmd(io, command, reply, REPLYSIZE, timeout) && !reply[0])
        return false;
    return ReadRestOfReply(io, reply, NULL, NULL);
}

// A command whose log copy must not show what it carries.
bool WriteSecretCmd(BASEIO* io, const STRING& command, char* reply, int timeout)
{
    logit("TCP::WriteCmd ******\n");
    STRING line = command + "\r\n";
    if (!io->Write(line, line.Length(), 1)) {
        logit("TCP::WriteCmd write failed\n");
        TCP::ReadLine(io, reply, REPLYSIZE, 1);
        return false;
    }
    bool ok = TCP::ReadLine(io, reply, REPLYSIZE, timeout);
    logit("TCP::WriteCmd returned %s\n", reply);
    return ReadRestOfReply(io, reply, NULL, NULL) && ok;
}

// Writes the message line by line, in blocks: CR LF, a bare LF and a bare CR each end a line
// and go out as CR LF (RFC 5321 2.3.8); a line that begins with "." gets one more in front
// (4.5.2); every other byte goes as it is. A message that does not end with a line end gets one.
void WriteMessage(BASEIO* io, const STRING& message)
{
    const char* p = message.NotNull() ? (const char*)message : "";
    int len = message.Length();
    STRING block("");
    int pos = 0;
    do {
        int end = pos;
        while (end < len && p[end] != '\r' && p[end] != '\n')
            end++;
        if (end > pos && p[pos] == '.')
            block.AppendBytes(".", 1);
        block.AppendBytes(p + pos, end - pos);
        block.AppendBytes("\r\n", 2);
        if (end + 1 < len && p[end] == '\r' && p[end + 1] == '\n')
            end++;
        pos = end + 1;
        if (block.Length() >= 16384 || pos >= len) {
            if (!io->Write(block, block.Length()))
                return;
            block = "";
        }
    } while (pos < len);
}

}

EMAIL::EMAIL(const char* sender, const char* receiver, const char* subject, const char* text,
             const char* smtpHost)
    : Sender(sender ? sender : ""), Receiver(receiver ? receiver : ""),
      MailFrom(""), Subject(subject ? subject : ""), SmtpHost(smtpHost ? smtpHost : ""), User(""),
      Password(""), Text(text ? text : "")
{
    logit("EMAIL::Sender %s\n", (const char*)Sender);
    logit("EMAIL::Receiver %s\n", (const char*)Receiver);
    logit("EMAIL::Subject %s\n", (const char*)Subject);
    logit("EMAIL::SmtpHost %s\n", (const char*)SmtpHost);
    Sender.Strip('B', " ");
    Receiver.Strip('B', " ");
    SmtpHost.Strip('B', " ");
    if (Sender.Length() == 0)
        Sender = "anonymous";
}

EMAIL::~EMAIL()
{
}

void EMAIL::SetFallbackDomain(const char* domain)
{
    FallbackLock().Enter();
    FallbackDomain() = domain ? domain : "";
    FallbackLock().Leave();
}

STRING EMAIL::GetFallbackDomain()
{
    FallbackLock().Enter();
    STRING copy(FallbackDomain().Length() ? (const char*)FallbackDomain() : "");
    FallbackLock().Leave();
    return copy;
}

int EMAIL::SendMail(const STRING& message, char* errorText, unsigned errorSize, int timeout)
{
    char reply[REPLYSIZE];
    memset(reply, 0, sizeof reply);
    STRING result("");          // the text for errorText
    int sent = 0;
    STRING receiver = OneLine(Receiver);
    {
        TCPIPIO io("", "", "");
        STRING host = OneLine(SmtpHost);
        // Without a server nothing is dialled (":smtp" alone would be read as the host "smtp").
        if (host.Length() == 0 || !io.MakeCall(host + ":smtp")) {
            result = host.Length() > 0 ? io.GetInfo("LastErrorString") : STRING("Host not found");
            logit("EMAIL::SendMail error: %s\n", (const char*)result);
        } else {
            TCP::ReadLine(&io, reply, REPLYSIZE, timeout);
            // No greeting within the wait is tolerated; a refusing one ends the dialogue.
            bool greeted = ReadRestOfReply(&io, reply, NULL, NULL, timeout) &&
                           (!reply[0] || Is2xx(reply));

            STRING domain = receiver.Token(1, "@");
            if (domain.Length() == 0)
                domain = GetFallbackDomain();

            int login = 0, cram = 0;
            bool ok = greeted;
            if (ok) {
                TCP::WriteCmd(&io, STRING("EHLO ") + domain, reply, REPLYSIZE, FIXEDWAIT);
                ok = ReadRestOfReply(&io, reply, &login, &cram);
            }
            if (ok && !Is2xx(reply))    // the HELO reply decides nothing: MAIL does
                ok = Command(&io, STRING("HELO ") + domain, reply, FIXEDWAIT);

            bool authRefused = false;
            if (ok && User.Length() > 0 && Password.Length() > 0 && (cram || login)) {
                if (cram) {
                    ok = Command(&io, "AUTH CRAM-MD5", reply, FIXEDWAIT) && ReplyCode(reply) == 334;
                    if (ok) {
                        STRING response =
                            MD5::CramAnswer(User, Password, strlen(reply) > 4 ? reply + 4 : "");
                        WriteSecretCmd(&io, response, reply, timeout);
                        ok = Is2xx(reply);
                    }
                } else {
                    ok = Command(&io, "AUTH LOGIN", reply, FIXEDWAIT) && ReplyCode(reply) == 334;
                    if (ok)
                        ok = Command(&io, User.ToBase64(0), reply, FIXEDWAIT) &&
                             ReplyCode(reply) == 334;
                    if (ok) {
                        WriteSecretCmd(&io, Password.ToBase64(0), reply, timeout);
                        ok = Is2xx(reply);
                    }
                }
                authRefused = !ok;
            }
            if (ok) {
                STRING from = MailFrom.Length() > 0 ? OneLine(MailFrom) : receiver;
                from.Strip('B', " ");
                ok = Command(&io, STRING("MAIL FROM:<") + from + ">", reply, FIXEDWAIT) &&
                     Is2xx(reply);
            }
            if (ok) {
                ok = Command(&io, STRING("RCPT TO:<") + receiver + ">", reply, FIXEDWAIT) &&
                     Is2xx(reply);
            }
            if (ok) {
                ok = Command(&io, "DATA", reply, FIXEDWAIT);
                int code = ReplyCode(reply);
                ok = ok && code >= 200 && code <= 399;
            }
            if (ok) {
                logit("EMAIL::SendMail before writing the message\n");
                WriteMessage(&io, message);
                sent = Command(&io, ".", reply, DOTWAIT) && Is2xx(reply) ? 1 : 0;
                char quitReply[REPLYSIZE];
                TCP::WriteCmd(&io, "QUIT", quitReply, REPLYSIZE, FIXEDWAIT);
                io.DropCall();
            }
            if (authRefused)
                result = STRING("-ERR ") + reply;
            else
                result = reply;
        }
    }
    if (errorText && errorSize > 0) {
        memset(errorText, 0, errorSize);
        int n = result.Length();
        if ((unsigned)n > errorSize - 1)
            n = (int)(errorSize - 1);
        if (n > 0)
            memcpy(errorText, (const char*)result, n);
    }
    logit("EMAIL::SendMail returns %d %s\n", sent, (const char*)result);
    return sent;
}

int IsDnsApiAvailable()
{
    DLLINTERFACE dns("dnsapi", NULL);
    return dns.GetLibrary() != NULL ? 1 : 0;
}
