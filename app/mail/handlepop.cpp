// POP3 handler.
//   RFC 1939  Post Office Protocol - Version 3 (USER/PASS, APOP, STAT, UIDL, LIST, TOP, RETR,
//             DELE, RSET, QUIT; dot-stuffed multi-line replies)
//   RFC 2195  IMAP/POP AUTHorize Extension for Simple Challenge/Response (CRAM-MD5)
//   RFC 1321  MD5, RFC 2104 HMAC
#include "app/mail/handlepop.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <new>
#include <string>
#include "lib/core/harvo.h"
#include "lib/core/md5.h"
#include "lib/core/stringarray.h"

HANDLEPOPACCOUNT::HANDLEPOPACCOUNT(const char* server, int useHttpProxy, const char* httpProxy)
    : HANDLEACCOUNT(server, useHttpProxy, httpProxy), PopNoCramDomains(POP_NOCRAM_DEFAULT)
{
}

HANDLEPOPACCOUNT::~HANDLEPOPACCOUNT()
{
}

void HANDLEPOPACCOUNT::SetNoCramDomains(const char* domains)
{
    if (domains)
        PopNoCramDomains = domains;
}

namespace
{
    const char* Chars(const STRING& text)
    {
        return text.Length() ? (const char*)text : "";
    }
}

int HANDLEPOPACCOUNT::IsPositive(const char* reply) const
{
    return _strnicmp(reply, "+OK", 3) == 0;
}

int HANDLEPOPACCOUNT::Command(const char* command)
{
    // Off the plan: every reply of what went out is read first, so the connection is in step.
    if (!InFlight.empty() && strcmp(Chars(InFlight.front().Command), command) != 0)
        DrainInFlight();
    if (InFlight.empty() && Pipelining == 1 && _strnicmp(command, "LIST ", 5) == 0) {
        int n = atoi(command + 5);
        for (size_t i = PlannedNext; i < Planned.size() && InFlight.empty(); i++)
            if (Planned[i] == n) {
                PlannedNext = i;
                SendWindow();
            }
    }
    if (!InFlight.empty()) {
        // The server works on the next window while this one is taken.
        if (InFlight.front().First && PlannedNext < Planned.size())
            SendWindow();
        return TakeAhead(command);
    }
    TCP::WriteCmd(Device, command, ReplyBuffer, sizeof(ReplyBuffer), ReplyTimeout());
    return IsPositive(ReplyBuffer);
}

STRING HANDLEPOPACCOUNT::BodyCommand(int index, int maxBytes)
{
    STRING cmd;
    // The whole mail comes by RETR: TOP with a line count could cut it silently.
    if (maxBytes >= MAILBODY_WHOLE)
        cmd.Format("RETR %d", index);
    else
        cmd.Format("TOP %d %d", index, maxBytes > 0 ? maxBytes / 60 : 0);
    return cmd;
}

void HANDLEPOPACCOUNT::WillFetch(const int* indices, int count, int maxBytes)
{
    DrainInFlight();
    Planned.assign(indices, indices + (count > 0 ? count : 0));
    PlannedNext = 0;
    PlannedBytes = maxBytes;
    // Whole mails are not read ahead: a window of them could be large.
    if (count < 2 || maxBytes >= MAILBODY_WHOLE)
        Planned.clear();
    else if (Pipelining < 0)
        AskCapabilities();
}

void HANDLEPOPACCOUNT::AskCapabilities()
{
    Pipelining = 0;
    if (!Command("CAPA"))
        return;
    STRING line;
    for (int lines = 0; lines < 1000; lines++) {
        if (!TCP::ReadLine(Device, line, ReplyTimeout(), REPLYBUFFER_SIZE)) {
            Pipelining = 0;
            Device->DropCall();
            return;
        }
        if (strcmp(Chars(line), ".") == 0)
            return;
        if (StrICmp(Chars(line), "PIPELINING") == 0)
            Pipelining = 1;
    }
    // A capability list without its end: the connection cannot be trusted to be in step.
    Pipelining = 0;
    Device->DropCall();
}

bool HANDLEPOPACCOUNT::SendWindow()
{
    size_t end = PlannedNext + AHEAD_MAILS < Planned.size() ? PlannedNext + AHEAD_MAILS : Planned.size();
    STRING batch;
    std::vector<INFLIGHT> commands;
    for (size_t i = PlannedNext; i < end; i++) {
        int n = Planned[i];
        STRING c;
        c.Format("LIST %d", n);
        commands.push_back({c, false, i == PlannedNext});
        c.Format("UIDL %d", n);
        commands.push_back({c, false, false});
        c.Format("TOP %d 30", n);
        commands.push_back({c, true, false});
        commands.push_back({BodyCommand(n, PlannedBytes), true, false});
    }
    PlannedNext = end;
    for (const INFLIGHT& c : commands) {
        logit("HANDLEPOPACCOUNT::SendAhead %s\n", Chars(c.Command));
        batch += c.Command;
        batch += "\r\n";
    }
    if (commands.empty() || !Device->Write(batch, batch.Length()))
        return false;   // nothing more in flight; the commands fail one by one on the connection
    InFlight.insert(InFlight.end(), commands.begin(), commands.end());
    return true;
}

int HANDLEPOPACCOUNT::TakeAhead(const char* command)
{
    InFlight.pop_front();
    if (!TCP::ReadLine(Device, Line, ReplyTimeout(), REPLYBUFFER_SIZE)) {
        // Replies after this one cannot be told apart: the connection goes.
        InFlight.clear();
        Device->DropCall();
        Line = "";
    }
    logit("HANDLEPOPACCOUNT::Command %s (read ahead) returned %s\n", command, Chars(Line));
    snprintf(ReplyBuffer, sizeof(ReplyBuffer), "%s", Chars(Line));
    return IsPositive(ReplyBuffer);
}

void HANDLEPOPACCOUNT::DrainInFlight()
{
    while (!InFlight.empty()) {
        bool multiLine = InFlight.front().MultiLine;
        InFlight.pop_front();
        if (!SkipReply(multiLine)) {
            InFlight.clear();
            Device->DropCall();
        }
    }
}

bool HANDLEPOPACCOUNT::SkipReply(bool multiLine)
{
    if (!TCP::ReadLine(Device, Line, ReplyTimeout(), REPLYBUFFER_SIZE))
        return false;
    if (!multiLine || !IsPositive(Chars(Line)))
        return true;
    TCP::REPLYBOUND bound("HANDLEPOPACCOUNT::ReadAhead reply");
    for (;;) {
        if (!TCP::ReadLine(Device, Line, ReplyTimeout()) || !bound.Take(Line.Length() + 1))
            return false;
        if (strcmp(Chars(Line), ".") == 0)
            return true;
    }
}

bool HANDLEPOPACCOUNT::NextLine()
{
    if (TCP::ReadLine(Device, Line, ReplyTimeout()))
        return true;
    if (!InFlight.empty()) {
        // inside a window: the replies still in flight cannot be told apart
        InFlight.clear();
        Device->DropCall();
    }
    return false;
}

int HANDLEPOPACCOUNT::ReadStatCount()
{
    STRING word = STRING(ReplyBuffer).Word(1, STRFIELD_EMPTY);
    const char* p = word;
    if (!word.Length())
        p = "";
    long long n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && n <= 0x7fffffff; p++, digits++)
        n = n * 10 + (*p - '0');
    if (digits == 0 || *p || n > 0x7fffffff) {
        logit("HANDLEPOPACCOUNT::ReadStatCount no count in %s\n", ReplyBuffer);
        return -1;
    }
    return (int)n;
}

const char* HANDLEPOPACCOUNT::IdSpan(const char* reply, int firstWord, int* length)
{
    // the words from the firstWord-th blank on, blanks and tabs taken off both ends
    const char* p = reply ? reply : "";
    for (int i = 0; i < firstWord && p; i++) {
        p = strchr(p, ' ');
        if (p)
            p++;
    }
    if (!p) {
        *length = 0;
        return "";
    }
    const char* end = p + strlen(p);
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    *length = (int)(end - p);
    return p;
}

STRING HANDLEPOPACCOUNT::IdFromWords(const char* reply, int firstWord)
{
    int length = 0;
    const char* id = IdSpan(reply, firstWord, &length);
    return STRING(id, length);
}

int HANDLEPOPACCOUNT::ReadMultiLine(bool headerPart)
{
    // Kept keeps its buffer from one reply to the next and grows by half when it must.
    Kept.SetFlags(STRINGFLAG_DYNABLOCK);
    Kept.Truncate(0);
    Kept.AppendBytes("", 0);
    int inHeader = 1;
    TCP::REPLYBOUND bound("HANDLEPOPACCOUNT::ReadMultiLine reply");
    for (;;) {
        if (!NextLine())
            return 0;
        if (!bound.Take(Line.Length() + 1)) {
            InFlight.clear();
            Device->DropCall();
            return 0;
        }
        // the line up to its first NUL byte, as every reader of these replies takes it
        const char* line = Chars(Line);
        int length = (int)strlen(line);
        if (line[0] == '.') {
            if (length == 1)
                break;
            line++;         // dot-stuffing: the mail's own line began with this dot
            length--;
        }
        if (inHeader == headerPart) {
            Kept.AppendBytes(line, length);
            Kept.AppendBytes("\n", 1);
        }
        if (inHeader && length == 0)
            inHeader = 0;
    }
    return 1;
}

namespace
{
    // The 0x01 bytes of a fetched text become blanks (0x01 marks part delimiters later on).
    void BlankMarks(STRING& text)
    {
        char* p = text.Length() ? text.CharAt(0) : NULL;
        for (int left = text.Length(); p && left > 0;) {
            char* mark = (char*)memchr(p, '\x01', (size_t)left);
            if (!mark)
                break;
            *mark = ' ';
            left -= (int)(mark + 1 - p);
            p = mark + 1;
        }
    }
}

int HANDLEPOPACCOUNT::UidlOf(int index, STRING& id)
{
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "UIDL %d", index);
    STRING reply;
    if (Command(cmd)) {
        reply = ReplyBuffer;
    } else if (_strnicmp(ReplyBuffer, "-ER", 3) != 0 && ReplyBuffer[0] &&
               atoi(ReplyBuffer) == index) {
        reply = "+OK ";
        reply += ReplyBuffer;
    } else {
        LastErrorText = ReplyBuffer;
        return 0;
    }
    id = IdFromWords(reply, 2);
    return 1;
}

int HANDLEPOPACCOUNT::Logon(int* count)
{
    Progress(Text(IDS_MAIL_CONNECTING) + Host);
    logit("HANDLEPOPACCOUNT::Logon\n");
    STRING host(Host.NotNull() ? (const char*)Host : "");
    STRING user(LoginUser.NotNull() ? (const char*)LoginUser : "");
    STRING pass(LoginPassword.NotNull() ? (const char*)LoginPassword : "");
    user.Strip('B', " ");
    pass.Strip('B', " ");
    int apopRefused = 0;
    int ok = 0;
    int t = ReplyTimeout();

    int skipCram = NonsecureLogin;
    STRINGARRAY domains(PopNoCramDomains, "|");
    for (int i = 0; i < domains.NumItems() && !skipCram; i++) {
        const STRING* d = domains.Get(i);
        if (d && d->Length() && host.iPos(*d) >= 0)
            skipCram = 1;
    }

    for (;;) {
        int loggedIn = 0;
        if (!ConnectHost(":110"))
            break;
        if (!TCP::ReadLine(Device, ReplyBuffer, sizeof(ReplyBuffer), 4 * t) ||
            !IsPositive(ReplyBuffer))
            break;
        STRING greeting(ReplyBuffer);
        logit("HANDLEPOPACCOUNT::Logon server says %s\n", ReplyBuffer);

        if (skipCram) {
            strcpy(ReplyBuffer, "-");
        } else if (!TCP::WriteCmd(Device, "AUTH CRAM-MD5", ReplyBuffer, sizeof(ReplyBuffer), t)) {
            // No answer in time: the server may still be in the exchange and would take the
            // next command for its response, so nothing more goes out on this connection.
            if (!NoteLongLine())
                strcpy(ReplyBuffer, "-ERR No response");
            Device->DropCall();
            break;
        }
        if (ReplyBuffer[0] == '+') {
            STRING answer =
                MD5::CramAnswer(user, pass, strlen(ReplyBuffer) > 2 ? ReplyBuffer + 2 : "");
            if (!Command(answer)) {
                strcpy(ReplyBuffer, "-ERR Secure login failed");
                break;
            }
            loggedIn = 1;
        }

        if (!loggedIn && !apopRefused && !NonsecureLogin) {
            STRING stamp;
            int lt = greeting.Pos("<");
            if (lt >= 0 && greeting.Length() > 0 && greeting[greeting.Length() - 1][0] == '>') {
                stamp = greeting.Mid(lt);
                if (stamp.Pos("@") < 0)
                    stamp = "";
            }
            if (stamp.Length()) {
                STRING hex = MD5::Digest((const char*)(stamp + pass), stamp.Length() + pass.Length()).ToHex();
                if (Command("APOP " + user + " " + hex)) {
                    loggedIn = 1;
                } else {
                    apopRefused = 1;
                    Device->DropCall();
                    continue;
                }
            }
        }

        if (!loggedIn) {
            if (!Command("USER " + user))
                break;
            if (!Command("PASS " + pass))
                break;
        }
        if (!Command("STAT"))
            break;
        MailCount = ReadStatCount();
        if (MailCount < 0) {
            MailCount = 0;
            break;
        }
        ok = 1;
        break;
    }

    return EndLogon(ok, count, "HANDLEPOPACCOUNT", 1);
}

int HANDLEPOPACCOUNT::Logoff()
{
    logit("HANDLEPOPACCOUNT::Logoff\n");
    DrainInFlight();
    char reply[1024];
    reply[0] = 0;
    bool got = TCP::WriteCmd(Device, "QUIT", reply, sizeof(reply), RelaxedTimeout ? 10000 : 5000);
    if (!got || !IsPositive(reply))
        LastErrorText = reply;
    Device->DropCall();
    logit("HANDLEPOPACCOUNT::Logoff returns %d\n", 1);
    return 1;
}

namespace
{
    // The first word of a listed line as a number (atoi of the text before the first blank).
    int ListedNumber(const char* line)
    {
        return atoi(std::string(line, strcspn(line, " ")).c_str());
    }
}

template <class TAKE>
int HANDLEPOPACCOUNT::ReadListing(TAKE& take)
{
    logit("HANDLEPOPACCOUNT::EnumMails\n");
    take.Clear();
    int result = 0;
    // A refused STAT is a failure: an empty list would wipe the account's mail list.
    if (Command("STAT")) {
        int count = ReadStatCount();
        if (count > 0)
            take.Reserve(count < TCP::LIST_LINES_MAX ? count : TCP::LIST_LINES_MAX);
        if (count == 0) {
            result = 1;
        } else if (count < 0) {
            // no count: a failure, never an empty mailbox
        } else if (!Command("UIDL")) {
            ASSERTION_QUIET(0, "FALSE", "handlepop", ReplyBuffer);
        } else {
            STRING whole;
            // the final "." is a line of its own
            TCP::REPLYBOUND bound("HANDLEPOPACCOUNT::EnumMails UIDL", TCP::LIST_LINES_MAX + 1);
            for (;;) {
                if (!TCP::ReadLine(Device, whole, ReplyTimeout())) {
                    ReplyBuffer[0] = 0;
                    take.Clear();
                    break;
                }
                if (!bound.Take(whole.Length() + 1)) {
                    Device->DropCall();
                    ReplyBuffer[0] = 0;
                    take.Clear();
                    break;
                }
                const char* text = whole.Length() ? (const char*)whole : "";
                logit("HANDLEPOPACCOUNT::EnumMails UIDL readline returns %s\n", text);
                if (strcmp(text, ".") == 0) {
                    strcpy(ReplyBuffer, ".");
                    result = 1;
                    break;
                }
                if (!take.Add(text[0] == '.' ? text + 1 : text)) {
                    // out of memory: a short list would lose mails
                    Device->DropCall();
                    ReplyBuffer[0] = 0;
                    take.Clear();
                    break;
                }
            }
        }
    }
    LastErrorText = ReplyBuffer;
    logit("HANDLEPOPACCOUNT::EnumMails returns %d\n", result);
    return result;
}

int HANDLEPOPACCOUNT::EnumMails(HASHLIST& list)
{
    struct TORECORDS
    {
        HASHLIST& List;
        const HASH Empty;
        void Reserve(int) {}
        void Clear() { List.Clear(); }
        bool Add(const char* line)
        {
            // filled in place: a record made aside would be copied into the list
            if (!List.Add(Empty))
                return false;
            HASH& rec = *List.Get(List.NumItems() - 1);
            rec["X-Message-Id"] = IdFromWords(line, 1);
            rec["X-Seen"] = "0";
            rec["X-Idx"] = STRING(line).Word(0, STRFIELD_EMPTY);
            return true;
        }
    } take{list, HASH()};
    return ReadListing(take);
}

int HANDLEPOPACCOUNT::ListMails(std::vector<LISTEDMAIL>& listed)
{
    struct TOLISTED
    {
        std::vector<LISTEDMAIL>& Listed;
        void Clear() { Listed.clear(); }
        // the count STAT gave: a server listing more still gets them all
        void Reserve(int count)
        {
            try {
                Listed.reserve((size_t)count);
            } catch (const std::bad_alloc&) {
            }
        }
        bool Add(const char* line)
        {
            int length = 0;
            const char* id = IdSpan(line, 1, &length);
            try {
                Listed.push_back(LISTEDMAIL{std::string(id, (size_t)length), "0", ListedNumber(line), true});
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        }
    } take{listed};
    return ReadListing(take);
}

int HANDLEPOPACCOUNT::GetMessageHeader(int index, STRING& header)
{
    logit("HANDLEPOPACCOUNT::GetMessageHeader\n");
    header = "";
    int result = 0;
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "LIST %d", index);
    if (!Command(cmd)) {
        ASSERTION_QUIET(0, "FALSE", "handlepop", ReplyBuffer);
    } else {
        int number = 0, size = 0;     // a LIST reply without a size gives 0
        sscanf(ReplyBuffer + 3, " %d %d", &number, &size);
        STRING id;
        if (UidlOf(index, id)) {
            snprintf(cmd, sizeof(cmd), "TOP %d 30", index);
            if (!Command(cmd)) {
                ASSERTION_QUIET(0, "FALSE", "handlepop", ReplyBuffer);
            } else if (ReadMultiLine(true)) {
                BlankMarks(Kept);
                STRING escaped = Kept.Escape("");
                char head[40];
                int headLength = snprintf(head, sizeof(head), "X-Size: %d\nX-Message-Id: ", size);
                static const char transport[] = "\nX-Transport: ";
                int tl = (int)sizeof(transport) - 1;
                // one buffer of the record's size: it lives until the record is in the list
                int total = headLength + id.Length() + tl + escaped.Length() + 1;
                STRING record(STRINGBLOCKSIZE(total + 2));
                record.AppendBytes(head, headLength);
                record.AppendBytes(Chars(id), id.Length());
                record.AppendBytes(transport, tl);
                record.AppendBytes(Chars(escaped), escaped.Length());
                record.AppendBytes("\n", 1);
                header.Swap(record);
                result = 1;
            }
        }
    }
    LastErrorText = ReplyBuffer;
    logit("HANDLEPOPACCOUNT::GetMsgHeader returns %d\n", result);
    return result;
}

int HANDLEPOPACCOUNT::GetMessageBody(int index, STRING& body, int maxBytes)
{
    logit("HANDLEPOPACCOUNT::GetMessageBody\n");
    body = "";
    int result = 0;
    STRING cmd = BodyCommand(index, maxBytes);
    if (!Command(cmd)) {
        ASSERTION_QUIET(0, "FALSE", "handlepop", ReplyBuffer);
    } else if (ReadMultiLine(false)) {
        BlankMarks(Kept);
        if (Kept.Length()) {
            STRING text(STRINGBLOCKSIZE(Kept.Length() + 2));
            text.AppendBytes(Chars(Kept), Kept.Length());
            body.Swap(text);
        }
        result = 1;
    }
    LastErrorText = ReplyBuffer;
    logit("HANDLEPOPACCOUNT::GetMsgBody returns %d\n", result);
    return result;
}

int HANDLEPOPACCOUNT::Delete(const STRING& ids)
{
    logit("HANDLEPOPACCOUNT::Delete\n");
    STRINGARRAY idlist(ids, "\n");
    int n = idlist.NumItems();
    int done = 0;
    int accepted = 0;
    HASHLIST listing;
    if (EnumMails(listing)) {
        // A mail already gone from the server counts as deleted.
        done = 1;
        for (int k = 1; k <= n; k++) {
            STRING id = *idlist.Get(k - 1);
            Assert(id.Length() > 0, "id.Length()>0", "handlepop", __LINE__, "", 0);
            logit("HANDLEPOPACCOUNT::PopDelete delete %s\n", SafeStr(id, "id"));
            STRING text = Text(IDS_MAIL_DELETING);
            text.AppendFormat(" %d/%d", k, n);
            Progress(text);
            if (id.Length() == 0)
                continue;
            // Server ids are compared exactly: UIDLs are case-sensitive.
            int m = -1;
            for (int i = 0; i < listing.NumItems() && m < 0; i++) {
                HASH* rec = listing.Get(i);
                if (rec && rec->Exists("X-Message-Id") && strcmp(rec->Get("X-Message-Id"), id) == 0)
                    m = rec->Get("X-Idx").AsInt();
            }
            if (m < 0)
                continue;
            // Only a plain "+OK" re-check may lead to a DELE.
            STRING now;
            if (!UidlOf(m, now) || !IsPositive(ReplyBuffer)) {
                done = 0;
                break;
            }
            if (strcmp(now, id) != 0)
                continue;           // the number belongs to another mail now
            char cmd[64];
            snprintf(cmd, sizeof(cmd), "DELE %d", m);
            if (!Command(cmd)) {
                done = 0;
                break;
            }
            accepted++;
        }
    }
    STRING reason = STRING(ReplyBuffer).Word(1, STRFIELD_EMPTY | STRFIELD_REST);
    if (!done && accepted) {
        // Undo this call's DELEs, so a failure leaves every mail on the server.
        Command("RSET");
    }
    LastErrorText = done ? STRING("OK") : reason;
    logit("HANDLEPOPACCOUNT::Delete returns %d\n", done);
    return done;
}

int HANDLEPOPACCOUNT::MoveTo(const STRING& ids, const STRING& folder)
{
    (void)folder;
    logit("HANDLEPOPACCOUNT::MoveTo\n");
    STRINGARRAY idlist(ids, "\n");
    for (int i = 0; i < idlist.NumItems(); i++)
        strcpy(ReplyBuffer, "-ERR Not supported");
    LastErrorText = STRING(ReplyBuffer).Word(1, STRFIELD_EMPTY | STRFIELD_REST);
    logit("HANDLEPOPACCOUNT::MoveTo returns %d\n", 0);
    return 0;
}
