// IMAP4 handler.
//   RFC 3501  Internet Message Access Protocol - Version 4rev1 (LOGIN, SELECT, SEARCH, FETCH,
//             STORE, COPY, EXPUNGE, LIST, LOGOUT; quoted strings and literals)
//   RFC 2195  IMAP/POP AUTHorize Extension for Simple Challenge/Response (CRAM-MD5)
//   RFC 2104  HMAC
#include "app/mail/handleimap.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include "lib/core/harvo.h"
#include "lib/core/md5.h"

namespace
{
// Appends line to lines without copying its literals (line keeps its text, no literals).
void KeepLine(DYNARRAY<IMAPLINE>& lines, IMAPLINE& line)
{
    // The item goes in empty and is filled in place, because adding the line itself would copy its
    // literals, which can be whole messages.
    lines.Lock();
    lines.Add(IMAPLINE());
    IMAPLINE* kept = lines.Get(lines.NumItems() - 1);
    if (kept) {
        kept->Text = line.Text;
        kept->Literals.SwapItems(line.Literals);
    }
    lines.Unlock();
}
}

// ---- HANDLEIMAPACCOUNT ----

HANDLEIMAPACCOUNT::HANDLEIMAPACCOUNT(const char* server, int useHttpProxy, const char* httpProxy)
    : HANDLEACCOUNT(server, useHttpProxy, httpProxy), CommandCounter(0), ReplyTagged(0)
{
}

HANDLEIMAPACCOUNT::~HANDLEIMAPACCOUNT()
{
}

// LastTag ends with a blank, so for "IMAPCMD_7 " the line "IMAPCMD_7 OK done" passes, while a line
// tagged IMAPCMD_70 does not. The tag must match exactly, the OK in either case. A NULL line, or a
// call before any tag was set, gives 0.
int HANDLEIMAPACCOUNT::IsTaggedOk(const char* line) const
{
    int n = LastTag.Length();
    return line && n > 0 && strncmp(line, LastTag, n) == 0 && _strnicmp(line + n, "OK ", 3) == 0;
}

// Fills bytes with exactly count bytes or returns 0. After a failed read bytes is cut to the part
// that arrived. A count of 0 succeeds without touching the connection.
int HANDLEIMAPACCOUNT::ReadBytes(STRING& bytes, int count, int wait)
{
    // Straight into one allocation for the whole literal, no copy of it.
    bytes.Make(count);
    if (bytes.Length() != count)
        return 0;
    int have = 0;
    while (have < count) {
        int want = count - have;
        if (want > IMAP_READCHUNK)
            want = IMAP_READCHUNK;
        // got goes in as the room wanted and comes back as the number received, which may be less,
        // so the offset moves by got and not by want.
        int got = want;
        if (!Device->Read(bytes.Buffer + have, &got, wait, NULL)) {
            bytes.Truncate(have);
            return 0;
        }
        have += got;
    }
    return 1;
}

// Reads up to the next line feed and hands the line back without its line end. ReplyBuffer is the
// receive buffer here, so whatever a caller kept in it is overwritten by each read. On failure
// text stays as it was.
int HANDLEIMAPACCOUNT::ReadRawLine(STRING& text, int wait)
{
    STRING line(STRINGBLOCKSIZE(1024));
    line = "";
    for (;;) {
        int got = REPLYBUFFER_SIZE - 1;
        if (!Device->Read(ReplyBuffer, &got, wait, "\n"))
            return 0;
        // A line longer than ReplyBuffer arrives in several pieces, and the one that ends in a
        // line feed is the last. A piece that fills the buffer without one means that more
        // follows.
        int ended = got > 0 && ReplyBuffer[got - 1] == '\n';
        line.AppendBytes(ReplyBuffer, got);
        if (ended)
            break;
        if (got < REPLYBUFFER_SIZE - 1)
            return 0;               // timed out within the line
        // The limit is tested after each full piece, so a server that never ends its line cannot
        // make the string grow without bound. The connection is dropped because the rest of that
        // line would be taken for new replies.
        if (line.Length() > IMAP_LINE_MAX) {
            logit("HANDLEIMAPACCOUNT::ReadRawLine line too long\n");
            Device->DropCall();
            return 0;
        }
    }
    // The line feed goes first, then a carriage return if there is one: "ab\r\n" has length 4, len
    // becomes 3 and then 2. A bare "\r\n" gives an empty text.
    int len = line.Length() - 1;
    if (len > 0 && line[len - 1][0] == '\r')
        len--;
    text = line.Left(len);
    return 1;
}

// Reads one logical line, which spans several raw lines when it carries literals. Text keeps the
// "{n}" marks and joins the pieces around them, and Literals holds the bytes in the same order, so
// the nth literal belongs to the nth mark that ended a raw line.
int HANDLEIMAPACCOUNT::ReadServerLine(IMAPLINE& line, int wait)
{
    line.Text = "";
    line.Literals.Clear();
    long long literals = 0;
    for (;;) {
        STRING piece;
        if (!ReadRawLine(piece, wait))
            return 0;
        line.Text += piece;
        int len = piece.Length();
        // A literal is announced by "{digits}" at the very end of a raw line, and "{0}" with three
        // characters is the shortest form. A line that does not end this way is complete.
        if (len < 3 || piece[len - 1][0] != '}')
            return 1;
        int open = len - 2;
        while (open >= 0 && piece[open][0] >= '0' && piece[open][0] <= '9')
            open--;
        // "{}" without digits, or a closing brace with no opening one before the digits, is plain
        // text and ends the line too.
        if (open < 0 || open == len - 2 || piece[open][0] != '{')
            return 1;
        // In "{12}" len is 4 and open stops at 0, so there are 4 - 2 - 0 = 2 digits and atoi reads
        // 12 up to the brace. More than nine digits become -1 before atoi could overflow, and are
        // refused with the sizes that are too large.
        int count = len - 2 - open > 9 ? -1 : atoi(piece + open + 1);
        if (count < 0 || count > IMAP_LITERAL_MAX) {
            logit("HANDLEIMAPACCOUNT::ReadServerLine literal too large\n");
            Device->DropCall();
            return 0;
        }
        // A line may hold many literals that are each within the limit, so their sum is bounded as
        // well, and it is checked before memory is taken for the next one.
        literals += count;
        if (literals > IMAP_LINELITERALS_MAX) {
            logit("HANDLEIMAPACCOUNT::ReadServerLine literals of one line beyond %d bytes\n",
                  (int)IMAP_LINELITERALS_MAX);
            Device->DropCall();
            return 0;
        }
        // The empty string is added first and read into where it lies, which spares a copy of the
        // literal. The loop then goes on with the rest of the line after the literal.
        line.Literals.Add(STRING());
        if (!ReadBytes(*line.Literals.Get(line.Literals.NumItems() - 1), count, wait)) {
            logit("HANDLEIMAPACCOUNT::ReadServerLine literal cut short\n");
            return 0;
        }
    }
}

STRING HANDLEIMAPACCOUNT::ImapCommand(const char* command, char* reply, int replySize, int wait,
                                      bool crlf)
{
    return ImapCommand(IMAPCOMMAND(command), reply, replySize, wait, crlf);
}

// Writes the command of step Next. Steps run mail by mail and, within a mail, item by item: with
// the numbers "12,11," and four items, step 5 is the second item of mail 11. When Next has reached
// Steps it returns false, which also keeps an empty Items from being a divisor.
bool HANDLEIMAPACCOUNT::PLAN::Command(STRING& command) const
{
    if (Next >= Steps)
        return false;
    const char* from = (const char*)Numbers + At;
    const char* comma = (const char*)memchr(from, ',', Numbers.Length() - At);
    command.Truncate(0);
    command.AppendBytes("FETCH ", 6);
    command.AppendBytes(from, comma ? (int)(comma - from) : Numbers.Length() - At);
    command += Items[Next % Items.size()];
    return true;
}

// Moves the plan forward to step. At is the offset of the current mail's number and AtMail its
// position in the list, and both advance together past the commas. The walk cannot go back, so
// step must not lie before the current mail; Find returns no step before Next.
void HANDLEIMAPACCOUNT::PLAN::StepTo(size_t step)
{
    size_t mail = Items.empty() ? 0 : step / Items.size();
    while (AtMail < mail && At < Numbers.Length()) {
        const char* from = (const char*)Numbers + At;
        const char* comma = (const char*)memchr(from, ',', Numbers.Length() - At);
        At = comma ? (int)(comma - (const char*)Numbers) + 1 : Numbers.Length();
        AtMail++;
    }
    Next = step;
}

void HANDLEIMAPACCOUNT::PLAN::Step()
{
    StepTo(Next + 1);
}

// Looks for the command among the steps still to be sent and gives its step. The text must match
// exactly, so callers have to build their commands character for character as the plan does.
bool HANDLEIMAPACCOUNT::PLAN::Find(const char* command, size_t& step) const
{
    // "FETCH " number item: a number holds no blank and every item begins with one.
    if (Next >= Steps || strncmp(command, "FETCH ", 6) != 0)
        return false;
    const char* number = command + 6;
    const char* item = strchr(number, ' ');
    if (!item)
        return false;
    size_t numberLen = (size_t)(item - number);
    size_t per = Items.size(), k = 0;
    while (k < per && strcmp(Items[k], item) != 0)
        k++;
    if (k == per)
        return false;
    const char* text = Numbers;
    int end = Numbers.Length();
    // The search starts at the current mail, and the test against Next leaves out those of its
    // items that were already sent. With four items and Next at 6, the first two items of mail
    // position 1 (steps 4 and 5) are no longer found.
    for (size_t mail = AtMail, at = (size_t)At; at < (size_t)end; mail++) {
        const char* comma = (const char*)memchr(text + at, ',', end - at);
        size_t len = comma ? (size_t)(comma - (text + at)) : end - at;
        if (mail * per + k >= Next && len == numberLen && memcmp(text + at, number, len) == 0) {
            step = mail * per + k;
            return true;
        }
        at += len + 1;
    }
    return false;
}

// Takes over the contents of both arguments by swapping, so the caller is left with the previous
// plan's. Each number must be followed by a comma, the last one too, since the commas are what is
// counted. Replies read ahead for the previous plan are discarded.
void HANDLEIMAPACCOUNT::SetPlan(STRING& numbers, std::vector<STRING>& items)
{
    Ahead.clear();
    Plan.Numbers.Swap(numbers);
    Plan.Items.swap(items);
    size_t mails = 0;
    for (int i = 0; i < Plan.Numbers.Length(); i++)
        mails += Plan.Numbers.Buffer[i] == ',';
    Plan.Steps = mails * Plan.Items.size();
    Plan.Next = 0;
    Plan.AtMail = 0;
    Plan.At = 0;
}

// Swapping with empty objects hands the old numbers, items and replies to locals and a temporary,
// so their memory goes at once and does not wait for the next plan.
void HANDLEIMAPACCOUNT::EndPlan()
{
    STRING none;
    std::vector<STRING> noItems;
    SetPlan(none, noItems);
    std::deque<AHEADREPLY>().swap(Ahead);
}

// Announces which messages will be fetched next, so that their commands can be sent in batches.
// Nothing goes out here: the first matching command starts the sending through TakeAhead. Fewer
// than two messages set an empty plan, and each command then waits for its own reply.
void HANDLEIMAPACCOUNT::WillFetch(const int* indices, int count, int maxBytes)
{
    STRING numbers;
    std::vector<STRING> items;
    if (count >= 2) {
        // These texts and their order must stay those of GetMessageHeader, with the body item as
        // GetMessageBody writes it. A text that differs is not found in the plan, and the command
        // is then sent singly.
        for (const char* item : {" (RFC822.SIZE)", " (BODY.PEEK[HEADER])", " (FLAGS)", " (UID)"})
            items.push_back(item);
        // Whole bodies are not read ahead: a window of them could be large.
        if (maxBytes > 0 && maxBytes < MAILBODY_WHOLE) {
            STRING c;
            c.Format(" (BODY.PEEK[TEXT]<0.%d>)", maxBytes);
            items.push_back(c);
        }
        char text[16];
        // The first pass adds up the length so that the buffer can be sized once: indices 12 and 7
        // give "12,7," and a size of 5. A sum beyond the int range leaves the buffer to grow as it
        // is filled.
        long long size = 0;
        for (int i = 0; i < count; i++)
            size += snprintf(text, sizeof(text), "%d,", indices[i]);
        numbers.Make(size < 0x7fffffff ? (int)size : 0);
        numbers.Truncate(0);
        for (int i = 0; i < count; i++)
            numbers.AppendBytes(text, snprintf(text, sizeof(text), "%d,", indices[i]));
    }
    SetPlan(numbers, items);
}

// Serves command from the replies read ahead, sending a new batch when none are left. False means
// that the caller must send the command itself. On success LastTag, ReplyLines and ReplyTagged
// stand as if the command had just run.
bool HANDLEIMAPACCOUNT::TakeAhead(const char* command, int wait)
{
    // Off the plan: every reply of what went out was read, so the connection is in step.
    if (!Ahead.empty() && strcmp(Ahead.front().Command, command) != 0)
        Ahead.clear();
    if (Ahead.empty()) {
        size_t step = 0;
        // A caller that skips some planned commands is picked up again at the step it asks for.
        // Steps of a discarded batch lie before Next and are not found, so those commands go out
        // singly until the caller reaches a step that was not sent yet.
        if (Plan.Find(command, step)) {
            Plan.StepTo(step);
            SendAhead(wait);
        }
        if (Ahead.empty() || strcmp(Ahead.front().Command, command) != 0)
            return false;
    }
    AHEADREPLY& r = Ahead.front();
    // The reply's own tag becomes LastTag, because IsTaggedOk compares the final line with it.
    LastTag = r.Tag;
    ReplyLines.Clear();
    for (IMAPLINE& l : r.Lines)
        KeepLine(ReplyLines, l);
    ReplyTagged = r.Tagged;
    logit("HANDLEIMAPACCOUNT::ImapCommand %s%s (read ahead)\n", (const char*)LastTag, command);
    Ahead.pop_front();
    return true;
}

// Charges a line with its text, two bytes for the line end and its literals against the bound of
// one reply. Beyond the bound the connection is dropped, as the unread rest of the reply would
// otherwise be mixed into later ones.
bool HANDLEIMAPACCOUNT::Within(TCP::REPLYBOUND& bound, const IMAPLINE& line)
{
    long long bytes = line.Text.Length() + 2;
    for (int k = 0; k < line.Literals.NumItems(); k++)
        bytes += line.Literals.Get(k)->Length();
    if (bound.Take(bytes))
        return true;
    Device->DropCall();
    return false;
}

// Sends the next commands of the plan in one write and then reads their replies in the order sent,
// which saves a round trip per command. The plan advances as the batch is built, so a command that
// fails here is not sent ahead a second time.
void HANDLEIMAPACCOUNT::SendAhead(int wait)
{
    STRING batch;
    std::deque<AHEADREPLY> sent;
    STRING command;
    for (int i = 0; i < AHEAD_COMMANDS && Plan.Command(command); i++, Plan.Step()) {
        AHEADREPLY r;
        r.Command = command;
        // The message number is kept so that data lines can be matched to their command below. It
        // is 0 for a command that is not a FETCH, which no data line matches.
        r.Message = _strnicmp(r.Command, "FETCH ", 6) == 0 ? atoi((const char*)r.Command + 6) : 0;
        r.Tag.Format("IMAPCMD_%d ", CommandCounter);
        CommandCounter++;
        logit("HANDLEIMAPACCOUNT::SendAhead %s%s\n", (const char*)r.Tag, (const char*)r.Command);
        batch += r.Tag;
        batch += r.Command;
        batch += "\r\n";
        sent.push_back(std::move(r));
    }
    if (!Device->Write(batch, batch.Length()))
        return;     // nothing read ahead: the commands fail one by one on the connection
    for (AHEADREPLY& r : sent) {
        IMAPLINE line;
        TCP::REPLYBOUND bound("HANDLEIMAPACCOUNT::SendAhead reply", TCP::LIST_LINES_MAX);
        while (ReadServerLine(line, wait) && Within(bound, line)) {
            r.Lines.push_back(std::move(line));
            if (strncmp(line.Text, r.Tag, r.Tag.Length()) == 0) {
                r.Tagged = 1;
                break;
            }
        }
        if (!r.Tagged) {
            // Replies after this one cannot be told apart: the connection goes.
            Device->DropCall();
            break;
        }
    }
    // A server may run FETCH commands in flight together and send the data of later ones
    // before an earlier tagged line: each "* n FETCH" line goes to the first command for n
    // that has none yet, in the order the lines came; other lines stay where they came.
    std::vector<bool> served(sent.size(), false);
    // The lines are sorted into a second set of lists and swapped in at the end, since a line may
    // belong to another command than the one whose reply it was read with.
    std::vector<std::vector<IMAPLINE>> untagged(sent.size());
    for (size_t k = 0; k < sent.size(); k++) {
        AHEADREPLY& r = sent[k];
        // The tagged line is the last one of a complete reply and stays out of the sorting. It is
        // put back at the end, where RunCommand looks for it.
        size_t count = r.Tagged ? r.Lines.size() - 1 : r.Lines.size();
        for (size_t i = 0; i < count; i++) {
            size_t to = k;
            // Suppose two commands for mail 12 ask for the size and then the header, and both data
            // lines come before the first tagged line. The first line goes to the size command and
            // the second to the header command. A further line for 12 finds both served and stays
            // with the reply it was read in.
            int n = FetchNumber(r.Lines[i].Text);
            for (size_t j = 0; n > 0 && j < sent.size(); j++)
                if (!served[j] && sent[j].Message == n) {
                    served[j] = true;
                    to = j;
                    break;
                }
            untagged[to].push_back(std::move(r.Lines[i]));
        }
    }
    for (size_t k = 0; k < sent.size(); k++) {
        if (sent[k].Tagged)
            untagged[k].push_back(std::move(sent[k].Lines.back()));
        sent[k].Lines.swap(untagged[k]);
    }
    // The first incomplete reply is handed on too, so that its command reports a failure. What
    // follows it has no reply and is left out.
    for (AHEADREPLY& r : sent) {
        Ahead.push_back(std::move(r));
        if (!r.Tagged)
            break;
    }
}

STRING HANDLEIMAPACCOUNT::ImapCommand(const IMAPCOMMAND& command, char* reply, int replySize,
                                      int wait, bool crlf)
{
    RunCommand(command, reply, replySize, wait);
    return ReplyText(crlf);
}

void HANDLEIMAPACCOUNT::RunCommand(const char* command, char* reply, int replySize, int wait)
{
    RunCommand(IMAPCOMMAND(command), reply, replySize, wait);
}

// Runs one command and leaves its reply in ReplyLines, with ReplyTagged telling whether the tagged
// line arrived. Literals alternate with the pieces: literal i goes out after piece i. Data lines
// are taken from ReplyLines afterwards, and they last until the next command.
void HANDLEIMAPACCOUNT::RunCommand(const IMAPCOMMAND& command, char* reply, int replySize,
                                   int wait)
{
    STRINGARRAY& pieces = const_cast<STRINGARRAY&>(command.Pieces);
    STRINGARRAY& literals = const_cast<STRINGARRAY&>(command.Literals);
    // A command with literals or a secret is not looked for among the replies read ahead, because
    // the plan consists of single texts.
    bool plain = pieces.NumItems() == 1 && literals.NumItems() == 0 && !command.Secret;
    bool taken = plain && (!Ahead.empty() || Plan.Next < Plan.Steps) &&
                 TakeAhead(*pieces.Get(0), wait);
    // Replies still waiting belong to a plan the caller has left, so they go before a new tag is
    // given out.
    if (!taken) {
        Ahead.clear();
        LastTag.Format("IMAPCMD_%d ", CommandCounter);
        CommandCounter++;
        ReplyLines.Clear();
        ReplyTagged = 0;
    }
    int nLiterals = literals.NumItems();
    int ok = !taken;
    IMAPLINE line;
    int haveLine = 0;       // a line read while sending that is the tagged one
    // Untagged data of any amount or pace ends at the bounds of one reply.
    TCP::REPLYBOUND bound("HANDLEIMAPACCOUNT::ImapCommand reply", TCP::LIST_LINES_MAX);
    auto within = [&](const IMAPLINE& l) { return Within(bound, l); };

    for (int i = 0; ok && i < pieces.NumItems(); i++) {
        STRING text = *pieces.Get(i);
        if (i == 0) {
            ok = TCP::WriteCmd(Device, LastTag + text, NULL, 0, 0);
        } else if (command.Secret) {
            // A later piece of a secret command is written directly, and the log gets asterisks in
            // place of its text.
            logit("TCP::WriteCmd ******\n");
            ok = Device->Write(text + "\r\n", -1, 1);
        } else {
            ok = TCP::WriteCmd(Device, text, NULL, 0, 0);
        }
        // The piece after the last literal ends the command, and ok stays set for the reading of
        // the reply.
        if (!ok || i >= nLiterals)
            break;
        // The literal goes out once the server asks for it with a continuation line.
        for (;;) {
            if (!ReadServerLine(line, wait) || !within(line)) {
                ok = 0;
                break;
            }
            if (line.Text[0][0] == '+')
                break;
            KeepLine(ReplyLines, line);
            // A tagged line in place of the "+" means that the server refused the command before
            // its literal. The remaining pieces are not sent, and this line already completes the
            // reply, so nothing more is read.
            if (strncmp(line.Text, LastTag, LastTag.Length()) == 0) {
                haveLine = 1;
                ok = 0;
                break;
            }
        }
        if (!ok)
            break;
        const STRING* lit = literals.Get(i);
        logit("TCP::WriteCmd {%d bytes}\n", lit->Length());
        ok = Device->Write(*lit, lit->Length(), 1);
    }

    if (taken) {
        // ReplyLines and ReplyTagged came with the reply read ahead
    } else if (ok) {
        // Reading stops at the tagged line. If the line or the bound fails first, ReplyTagged
        // stays 0 and ReplyLines holds what had arrived by then.
        while (ReadServerLine(line, wait) && within(line)) {
            KeepLine(ReplyLines, line);
            if (strncmp(line.Text, LastTag, LastTag.Length()) == 0) {
                ReplyTagged = 1;
                break;
            }
        }
    } else if (haveLine) {
        ReplyTagged = 1;
    }

    // The caller gets the last line, cut to fit its buffer, or an empty text if there was none.
    // This has to follow the last read, because callers often pass ReplyBuffer itself, which the
    // reads use. After an incomplete reply the line is an untagged one, so IsTaggedOk fails on it.
    if (reply && replySize > 0) {
        IMAPLINE* last = ReplyLines.NumItems() ? ReplyLines.Get(ReplyLines.NumItems() - 1) : NULL;
        if (last) {
            int n = last->Text.Length() < replySize - 1 ? last->Text.Length() : replySize - 1;
            memcpy(reply, (const char*)last->Text, n);
            reply[n] = 0;
        } else {
            reply[0] = 0;
        }
        logit("TCP::WriteCmd returned %s\n", reply);
    }
}

// Builds one text from ReplyLines. The text "(X {3})" with the literal "abc" becomes "(X {3}", a
// line end, and "abc)". This copies the whole reply, so the fetches of headers and bodies call
// RunCommand and take their literal from the line.
STRING HANDLEIMAPACCOUNT::ReplyText(bool crlf)
{
    STRING result(STRINGBLOCKSIZE(4096));
    result.SetFlags(STRINGFLAG_DYNABLOCK);
    result = "";
    const char* lineEnd = crlf ? "\r\n" : "\n";
    for (int i = 0; i < ReplyLines.NumItems(); i++) {
        IMAPLINE* l = ReplyLines.Get(i);
        // Inline each literal after its "{n}" as it came on the wire.
        int pos = 0, lit = 0;
        const char* t = l->Text;
        int len = l->Text.Length();
        while (pos < len && lit < l->Literals.NumItems()) {
            const char* close = (const char*)memchr(t + pos, '}', len - pos);
            if (!close)
                break;
            int end = (int)(close - t) + 1;
            result.AppendBytes(t + pos, end - pos);
            result += "\r\n";
            result += *l->Literals.Get(lit++);
            pos = end;
        }
        if (pos < len)
            result.AppendBytes(t + pos, len - pos);
        result += lineEnd;
    }
    return result;
}

// Gives 12 for "* 12 FETCH (...)" and 0 for NULL, for "* 12 EXISTS" and for tagged lines. Message
// numbers start at 1, so 0 is free to mean that the line is no FETCH data.
int HANDLEIMAPACCOUNT::FetchNumber(const char* line)
{
    if (!line || line[0] != '*' || line[1] != ' ')
        return 0;
    int n = 0, i = 2;
    // No further digit is taken once n has reached 100000000, which keeps n within nine digits and
    // an int. A tenth digit is then left where " FETCH " is expected, and the line counts as no
    // match.
    while (line[i] >= '0' && line[i] <= '9' && n < 100000000)
        n = n * 10 + (line[i++] - '0');
    return i > 2 && _strnicmp(line + i, " FETCH ", 7) == 0 ? n : 0;
}

// A server may send data for other messages in the same reply, so the line is chosen by its
// number. The blank after the number keeps 1 from matching "* 12 FETCH". The pointer leads into
// ReplyLines and is invalid once another command runs.
IMAPLINE* HANDLEIMAPACCOUNT::FetchLine(int n)
{
    char head[48];
    snprintf(head, sizeof(head), "* %d FETCH ", n);
    size_t headLen = strlen(head);
    for (int i = 0; i < ReplyLines.NumItems(); i++) {
        IMAPLINE* l = ReplyLines.Get(i);
        if ((size_t)l->Text.Length() >= headLen && _strnicmp(l->Text, head, headLen) == 0)
            return l;
    }
    return NULL;
}

// Takes the first line that is a search result or a broken one. A negative value means that it was
// not understood, 0 that the reply had no result line, and a positive value with empty numbers
// that nothing matched. lineIndex gets the line's position, or -1.
int HANDLEIMAPACCOUNT::SearchNumbers(STRING& numbers, int* lineIndex)
{
    numbers = "";
    if (lineIndex)
        *lineIndex = -1;
    for (int i = 0; i < ReplyLines.NumItems(); i++) {
        int found = IMAP::SearchNumbers(*ReplyLines.Get(i), numbers);
        if (found == 0)
            continue;
        if (lineIndex)
            *lineIndex = i;
        return found;
    }
    return 0;
}

// Turns a UID into the message number of this session. 1 means found, 0 that the box has no such
// mail, and -1 that the search failed, with the reason in ReplyBuffer. Callers must keep the last
// two apart, since a missing mail is no error for them.
int HANDLEIMAPACCOUNT::SearchUid(const STRING& id, STRING& numbers, int wait)
{
    numbers = "";
    // A UID is a number; any other id cannot name a mail of this box.
    if (!IMAP::IsDigits(id, id.Length()))
        return 0;
    ImapCommand("SEARCH (UID " + id + ")", ReplyBuffer, sizeof(ReplyBuffer), wait);
    if (!IsTaggedOk(ReplyBuffer))
        return -1;
    int found = SearchNumbers(numbers, NULL);
    if (found < 0) {
        // The text has the shape of a tagged reply, a tag, a status and words, so Delete and
        // MoveTo can cut it like an answer of the server.
        strcpy(ReplyBuffer, "IMAP99 BAD SEARCH reply not understood");
        return -1;
    }
    if (found == 0) {
        // without its result line the answer says nothing, not "no such mail"
        strcpy(ReplyBuffer, "IMAP99 BAD SEARCH result missing");
        return -1;
    }
    return numbers.Length() ? 1 : 0;
}

// Connects, reads the greeting, logs in, selects the folder and takes the message count from the
// SELECT reply. A failing step leaves the block with its reason in ReplyBuffer, except for a
// refused SELECT, which fills LastErrorText itself. EndLogon is reached on all these paths.
int HANDLEIMAPACCOUNT::Logon(int* count)
{
    logit("HANDLEIMAPACCOUNT::Logon\n");
    STRING user(LoginUser.NotNull() ? (const char*)LoginUser : "");
    STRING pass(LoginPassword.NotNull() ? (const char*)LoginPassword : "");
    STRING loginName(user);         // sent unstripped, as an atom, quoted string or literal
    CommandCounter = 0;
    user.Strip('B', " ");
    pass.Strip('B', " ");
    Progress(Text(IDS_MAIL_CONNECTING) + Host);
    MailCount = 0;
    int t = ReplyTimeout();
    int ok = 0;
    int finish = 1;

    do {
        if (!ConnectHost(":143"))
            break;
        CommandCounter = 0;
        IMAPLINE greeting;
        if (!ReadServerLine(greeting, t)) {
            ReplyBuffer[0] = 0;
            break;
        }
        snprintf(ReplyBuffer, sizeof(ReplyBuffer), "%s", (const char*)greeting.Text);
        if (!strstr(ReplyBuffer, " OK "))
            break;
        logit("HANDLEIMAPACCOUNT::Logon server says %s\n", ReplyBuffer);

        int cram = 0;
        // Unless NonsecureLogin is set, CRAM-MD5 is tried first under the fixed tag "CMD". A
        // server that answers with anything but a "+ " challenge gets the LOGIN command.
        if (!NonsecureLogin) {
            TCP::WriteCmd(Device, "CMD AUTHENTICATE CRAM-MD5", ReplyBuffer, sizeof(ReplyBuffer), t);
            cram = strncmp(ReplyBuffer, "+ ", 2) == 0;
        }
        if (cram) {
            STRING answer = MD5::CramAnswer(user, pass, ReplyBuffer + 2);
            int got = TCP::WriteCmd(Device, answer, ReplyBuffer, sizeof(ReplyBuffer), t);
            // Untagged lines may come before the result of the login, so they are skipped until
            // the tagged line or a failed read.
            while (got && strncmp(ReplyBuffer, "* ", 2) == 0)
                got = TCP::ReadLine(Device, ReplyBuffer, sizeof(ReplyBuffer), t);
            if (!got || strncmp(ReplyBuffer, "CMD OK ", 7) != 0) {
                strcpy(ReplyBuffer, "Secure login failed");
                break;
            }
        } else {
            IMAPCOMMAND login("LOGIN ", 1);
            login.Arg(loginName).Add(" ").Arg(pass);
            ImapCommand(login, ReplyBuffer, sizeof(ReplyBuffer), t);
            if (!IsTaggedOk(ReplyBuffer))
                break;
        }

        STRING folder = AltFolder.Length() ? AltFolder : STRING("INBOX");
        IMAPCOMMAND select("SELECT ");
        select.Arg(folder);
        ImapCommand(select, ReplyBuffer, sizeof(ReplyBuffer), t);
        if (!IsTaggedOk(ReplyBuffer)) {
            // The refusal is copied out of ReplyBuffer first, because listing the folders
            // overwrites it. finish is 0 here because LastErrorText is already complete.
            STRING text("-ERR!");
            text += ReplyBuffer;
            text += "\n\nFolder List:\n";
            text += GetFolderList();
            LastErrorText = text;
            finish = 0;
            break;
        }
        long long exists = -1;
        for (int i = 0; i < ReplyLines.NumItems() && exists < 0; i++) {
            IMAPLINE* l = ReplyLines.Get(i);
            // Words count from 0: in "* 23 EXISTS" word 1 is the number and word 2 the keyword.
            // The value -1 stands for a count not seen yet, which is different from an empty
            // mailbox with 0.
            STRING number = l->Text.Word(1, STRFIELD_EMPTY);
            if (l->Text.Length() > 2 && strncmp(l->Text, "* ", 2) == 0 &&
                StrICmp(l->Text.Word(2, STRFIELD_EMPTY), "EXISTS") == 0 &&
                IMAP::IsDigits(number, number.Length()))
                exists = number.Length() > 10 ? 0x80000000LL : strtoll(number, NULL, 10);
        }
        if (exists > 0x7fffffffLL) {
            logit("HANDLEIMAPACCOUNT::Logon EXISTS count out of range\n");
            strcpy(ReplyBuffer, "IMAP99 BAD 'EXISTS' count out of range");
            break;
        }
        if (exists < 0) {
            strcpy(ReplyBuffer, "IMAP99 BAD 'EXISTS' not found");
            break;
        }
        MailCount = (int)exists;
        ok = 1;
    } while (0);

    return EndLogon(ok, count, "HANDLEIMAPACCOUNT", finish);
}

// Says goodbye with half the usual reply time and drops the connection whatever the server
// answers. The result is 0, with the answer in LastErrorText, when no "OK" is found in it.
int HANDLEIMAPACCOUNT::Logoff()
{
    logit("HANDLEIMAPACCOUNT::Logoff\n");
    char reply[1024];
    reply[0] = 0;
    ImapCommand("LOGOUT", reply, sizeof(reply), ReplyTimeout() / 2);
    int result = 1;
    if (!strstr(reply, "OK")) {
        LastErrorText = reply;
        result = 0;
    }
    Device->DropCall();
    logit("HANDLEIMAPACCOUNT::Logoff returns %d\n", result);
    return result;
}

// The listing shared by EnumMails and ListMails: one SEARCH for the numbers, then a FETCH of UID
// and flags per mail. take stores the results through Clear, Reserve and Add, where false from the
// last two means out of memory and ends the listing with 0.
template <class TAKE>
int HANDLEIMAPACCOUNT::ReadListing(TAKE& take)
{
    logit("HANDLEIMAPACCOUNT::EnumMails\n");
    take.Clear();
    int t = ReplyTimeout();
    int result = 0;
    RunCommand("SEARCH ALL", ReplyBuffer, sizeof(ReplyBuffer), t);
    if (IsTaggedOk(ReplyBuffer)) {
        STRING numbers;
        int at = -1;
        int found = SearchNumbers(numbers, &at);
        logit("HANDLEIMAPACCOUNT::EnumMails after SEARCH, n= %d\n", at);
        // The numbers newest first, each followed by ",": the walk's order and the plan's.
        STRING order;
        int words = 1;
        if (found > 0) {
            int len = numbers.Length();
            for (int i = 0; i < len; i++)
                words += numbers.Buffer[i] == ',';
            if (len) {
                order.Make(len + 1);
                if (order.Length() != len + 1)
                    found = -1;     // out of memory, as SearchNumbers says it
            }
            // Walks the numbers from the back and copies each with a comma behind it. "4,9,12" has
            // length 6, the cuts start at 4, 2 and 0, and order becomes "12,9,4,", one byte
            // longer. The highest number is the latest mail in the box.
            for (int end = len, out = 0; found > 0 && end > 0;) {
                int from = end;
                while (from > 0 && numbers.Buffer[from - 1] != ',')
                    from--;
                memcpy(order.Buffer + out, numbers.Buffer + from, end - from);
                out += end - from;
                order.Buffer[out++] = ',';
                end = from - 1;
            }
            numbers.Free();
        }
        if (found == 0) {
            // a listing without its result line is not an empty mailbox
            logit("HANDLEIMAPACCOUNT::EnumMails after SEARCH (error or empty search)\n");
            strcpy(ReplyBuffer, "IMAP99 BAD SEARCH result missing");
        } else if (found < 0) {
            strcpy(ReplyBuffer, "IMAP99 BAD SEARCH reply not understood");
        } else {
            // The count as the split of the line at blanks gives it (two words before the numbers).
            logit("HANDLEIMAPACCOUNT::EnumMails afte SEARCH, numbers.NumItems= %d\n", words + 2);
            result = 1;
            STRING planned;
            std::vector<STRING> items;
            // A single mail gains nothing from a batch and an empty box has nothing to fetch, so
            // both set an empty plan. The plan gets a copy because SetPlan takes its argument
            // away, and order is still walked below.
            if (words >= 2) {
                planned = order;
                items.push_back(" (UID FLAGS)");
            }
            SetPlan(planned, items);
            // An empty ReplyBuffer goes with the failure here, since the last server reply was an
            // OK and would be misleading as the error text.
            if (order.Length() && !take.Reserve(words)) {
                ReplyBuffer[0] = 0;
                result = 0;
            }
            STRING command(STRINGBLOCKSIZE(64));
            const char* text = order;
            int len = order.Length();
            for (int pos = 0; result && pos < len;) {
                const char* n = text + pos;
                // memchr finds a comma for each number, as order ends with one. atoi below stops
                // at that comma, so the number needs no copy of its own.
                int nLen = (int)((const char*)memchr(n, ',', len - pos) - n);
                pos += nLen + 1;
                command.Truncate(0);
                command.AppendBytes("FETCH ", 6).AppendBytes(n, nLen);
                command += " (UID FLAGS)";
                RunCommand(command, ReplyBuffer, sizeof(ReplyBuffer), t);
                IMAPLINE* line = FetchLine(atoi(n));
                STRING uid = line ? IMAP::FetchUid(*line) : STRING();
                // The UID is the name under which a mail is later deleted or moved, so one mail
                // without it makes the whole listing fail.
                if (uid.Length() == 0) {
                    strcpy(ReplyBuffer, "IMAP99 BAD UID (not found)");
                    result = 0;
                    break;
                }
                if (!take.Add(uid, n, nLen, line->Text.iPos("\\seen") >= 0)) {
                    // out of memory: a short list would lose mails
                    take.Clear();
                    ReplyBuffer[0] = 0;
                    result = 0;
                }
            }
            // Reached after a break as well, so that no planned command or reply read ahead
            // outlives the listing.
            EndPlan();
        }
    }
    LastErrorText = ReplyBuffer;
    logit("HANDLEIMAPACCOUNT::EnumMails returns %d\n", result);
    return result;
}

// Fills the list with one record per mail: the UID, the message number and the seen flag, all as
// texts. The number holds for the present session, while the UID is what Delete and MoveTo expect.
int HANDLEIMAPACCOUNT::EnumMails(HASHLIST& list)
{
    struct TORECORDS
    {
        HASHLIST& List;
        const HASH Empty;
        void Clear() { List.Clear(); }
        bool Reserve(int) { return true; }
        bool Add(const STRING& uid, const char* number, int length, bool seen)
        {
            // filled in place: a record made aside would be copied into the list
            if (!List.Add(Empty))
                return false;
            HASH& rec = *List.Get(List.NumItems() - 1);
            rec["X-Message-Id"] = uid;
            rec["X-Idx"] = STRING(number, length);
            rec["X-Seen"] = seen ? "1" : "0";
            return true;
        }
    } take{list, HASH()};
    return ReadListing(take);
}

// The same listing as EnumMails, stored in a vector. Exceptions for lack of memory are caught
// inside the storing methods and returned as false, so they do not pass through ReadListing and
// its EndPlan still runs.
int HANDLEIMAPACCOUNT::ListMails(std::vector<LISTEDMAIL>& listed)
{
    struct TOLISTED
    {
        std::vector<LISTEDMAIL>& Listed;
        void Clear() { std::vector<LISTEDMAIL>().swap(Listed); }
        bool Reserve(int n)
        {
            try {
                Listed.reserve((size_t)n);
            } catch (const std::exception&) {
                return false;
            }
            return true;
        }
        bool Add(const STRING& uid, const char* number, int, bool seen)
        {
            try {
                Listed.push_back(LISTEDMAIL{std::string(uid.Buffer, (size_t)uid.Length()),
                                            seen ? "1" : "0", atoi(number), true});
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        }
    } take{listed};
    return ReadListing(take);
}

// Collects size, header, flags and UID with four commands, in the order WillFetch plans them, and
// writes them as "X-" lines. After a refusal header may hold the lines gathered so far, so the
// result decides and not the text.
int HANDLEIMAPACCOUNT::GetMessageHeader(int index, STRING& header)
{
    logit("HANDLEIMAPACCOUNT::GetMessageHeader\n");
    header = "";
    int t = ReplyTimeout();
    int result = 0;
    int seen = 0;
    char cmd[96];
    do {
        snprintf(cmd, sizeof(cmd), "FETCH %d (RFC822.SIZE)", index);
        ImapCommand(cmd, ReplyBuffer, sizeof(ReplyBuffer), t);
        if (!IsTaggedOk(ReplyBuffer))
            break;
        IMAPLINE* line = FetchLine(index);
        STRING size;
        // A reply without a size leaves out the X-Size line and is no failure.
        if (line && IMAP::FetchItemAtom(*line, "RFC822.SIZE", size))
            header.AppendFormat("X-Size: %d\n", atoi(size));

        // PEEK reads the header without setting the seen flag on the server, so the FLAGS asked
        // for next still tell whether the mail was read before.
        snprintf(cmd, sizeof(cmd), "FETCH %d (BODY.PEEK[HEADER])", index);
        RunCommand(cmd, ReplyBuffer, sizeof(ReplyBuffer), t);
        if (!IsTaggedOk(ReplyBuffer))
            break;
        line = FetchLine(index);
        STRING text;
        if (line && IMAP::FetchItemString(*line, "BODY[HEADER]", text)) {
            header += "X-Transport: ";
            header += text.Escape("");
            header += "\n";
        } else {
            Assert(0, "FALSE", "handleimap", __LINE__, "Could not read IMAP mail header", 0);
        }

        snprintf(cmd, sizeof(cmd), "FETCH %d (FLAGS)", index);
        ImapCommand(cmd, ReplyBuffer, sizeof(ReplyBuffer), t);
        if (!IsTaggedOk(ReplyBuffer))
            break;
        line = FetchLine(index);
        if (line && line->Text.iPos("FLAGS") >= 0 && line->Text.iPos("\\seen") >= 0)
            seen = 1;

        snprintf(cmd, sizeof(cmd), "FETCH %d (UID)", index);
        ImapCommand(cmd, ReplyBuffer, sizeof(ReplyBuffer), t);
        line = FetchLine(index);
        // This step is judged by the UID and not by the tagged line, as a header without an id
        // could not be used for a later Delete or MoveTo.
        STRING uid = line ? IMAP::FetchUid(*line) : STRING();
        if (uid.Length() == 0) {
            strcpy(ReplyBuffer, "IMAP99 BAD UID (not found)");
            break;
        }
        header += "X-Message-Id: ";
        header += uid;
        header.AppendFormat("\nX-Seen: %d\n", seen);
        result = 1;
    } while (0);
    LastErrorText = ReplyBuffer;
    logit("HANDLEIMAPACCOUNT::GetMsgHeader returns %d\n", result);
    return result;
}

// Fetches the text part of a message without marking it as seen. With maxBytes at 0 or below no
// command is sent, and a placeholder text is returned as a success.
int HANDLEIMAPACCOUNT::GetMessageBody(int index, STRING& body, int maxBytes)
{
    logit("HANDLEIMAPACCOUNT::GetMessageBody\n");
    body = "";
    int result = 0;
    if (maxBytes <= 0) {         // no body asked for: the normal path, nothing to report
        body = Text(IDS_MAIL_NOBODY) + "\n";
        result = 1;
    } else {
        char cmd[96];
        // From MAILBODY_WHOLE on the whole text is asked for, below it the first bytes: 2000 gives
        // "<0.2000>". WillFetch draws the same border, so whole bodies are fetched one at a time.
        if (maxBytes >= MAILBODY_WHOLE)
            snprintf(cmd, sizeof(cmd), "FETCH %d (BODY.PEEK[TEXT])", index);
        else
            snprintf(cmd, sizeof(cmd), "FETCH %d (BODY.PEEK[TEXT]<0.%d>)", index, maxBytes);
        RunCommand(cmd, ReplyBuffer, sizeof(ReplyBuffer), ReplyTimeout());
        IMAPLINE* line = FetchLine(index);
        STRING text;
        // Both tests must pass before the body is taken, so data from a cut-off reply is not
        // returned as a complete one. ReplyBuffer keeps the last line received as the error text.
        if (!ReplyTagged || !IsTaggedOk(ReplyBuffer)) {
            // A refusal, or a reply cut off before its tagged line.
        } else if (!line || !IMAP::FetchItemString(*line, "BODY[TEXT]", text)) {
            Assert(0, "FALSE", "handleimap", __LINE__, "FETCH BODY.PEEK: no body found", 1);
            strcpy(ReplyBuffer, "IMAP99 BAD FETCH BODY.PEEK: no body found");
        } else {
            text.Replace("\r\n", "\n");
            text.Replace("\x01", " ");
            body = text;
            result = 1;
        }
    }
    LastErrorText = ReplyBuffer;
    logit("HANDLEIMAPACCOUNT::GetMsgBody returns %d\n", result);
    return result;
}

// On failure the first word, the tag, is cut off for LastErrorText: "IMAPCMD_5 NO denied" becomes
// "NO denied".
int HANDLEIMAPACCOUNT::Delete(const STRING& ids)
{
    logit("HANDLEIMAPACCOUNT::Delete\n");
    int result = DeleteByUid(ids, NULL, IDS_MAIL_DELETING);
    LastErrorText = result ? STRING("OK") : STRING(ReplyBuffer).Word(1, STRFIELD_EMPTY | STRFIELD_REST);
    logit("HANDLEIMAPACCOUNT::Delete returns %d\n", result);
    return result;
}

// Moving is a copy followed by a deletion in the selected folder. For the error text the tag and
// the status are cut off: "IMAPCMD_5 NO denied" becomes "IMAP MOVE: denied".
int HANDLEIMAPACCOUNT::MoveTo(const STRING& ids, const STRING& folder)
{
    logit("HANDLEIMAPACCOUNT::MoveTo\n");
    int result = DeleteByUid(ids, &folder, IDS_MAIL_MOVING);
    if (result) {
        LastErrorText = "OK";
    } else {
        LastErrorText = "IMAP MOVE: ";
        LastErrorText += STRING(ReplyBuffer).Word(2, STRFIELD_EMPTY | STRFIELD_REST);
    }
    logit("HANDLEIMAPACCOUNT::MoveTo returns %d\n", result);
    return result;
}

// Looks up each UID, copies the mail if copyTo is given, and flags it as deleted; one EXPUNGE at
// the end removes the flagged mails together. It returns 1 when at least one mail was flagged and
// the EXPUNGE succeeded. If none of the ids is in the box the result is 0, although nothing was
// refused.
int HANDLEIMAPACCOUNT::DeleteByUid(const STRING& ids, const STRING* copyTo, int textId)
{
    STRINGARRAY idlist(ids, "\n");
    int n = idlist.NumItems();
    int t = ReplyTimeout();
    int done = 0;
    int failed = 0;
    int k = 0;
    STRING flagged("");     // the numbers this pass gave the flag
    for (int i = 0; i < n && !failed; i++) {
        STRING id = *idlist.Get(i);
        // Blank lines in ids are passed over but still count in n, so the progress text may end
        // below its total.
        if (id.Length() == 0)
            continue;
        k++;
        STRING text = Text(textId);
        text.AppendFormat(" %d/%d", k, n);
        Progress(text);
        STRING numbers;
        int found = SearchUid(id, numbers, t);
        if (found < 0) {
            failed = 1;
        } else if (found) {
            // The copy must be confirmed before the mail is flagged, otherwise a refused COPY
            // would be followed by the loss of the only copy.
            if (copyTo) {
                IMAPCOMMAND copy("COPY ");
                copy.Add(numbers).Add(" ").Arg(*copyTo);
                ImapCommand(copy, ReplyBuffer, sizeof(ReplyBuffer), t / 2);
                if (!IsTaggedOk(ReplyBuffer)) {
                    failed = 1;
                    break;
                }
            }
            // After a copy the flag gets the whole reply time.
            ImapCommand("STORE " + numbers + " +FLAGS \\deleted", ReplyBuffer, sizeof(ReplyBuffer),
                        copyTo ? t : t / 2);
            if (IsTaggedOk(ReplyBuffer)) {
                done = 1;
                // The numbers are collected as a set such as "4,9", which one STORE can take back.
                // They must not be used after an EXPUNGE that succeeded, because that renumbers
                // the mails behind the removed ones.
                if (flagged.Length())
                    flagged += ",";
                flagged += numbers;
            } else {
                failed = 1;
            }
        }
    }
    if (!failed) {
        // The EXPUNGE waits until the loop has passed without a failure. If it is refused itself,
        // control falls through to the removal of the flags.
        ImapCommand("EXPUNGE", ReplyBuffer, sizeof(ReplyBuffer), t / 2);
        if (IsTaggedOk(ReplyBuffer))
            return done;
    }
    // A failed pass leaves no mail flagged for a later expunge (as RSET does for POP3); the
    // reply that made it fail stays in ReplyBuffer.
    if (flagged.Length()) {
        char undo[1024];
        ImapCommand("STORE " + flagged + " -FLAGS \\deleted", undo, sizeof(undo), t / 2);
    }
    return 0;
}

// Returns the folder names sorted, one per line, for the message shown when a folder cannot be
// selected. The status of the LIST is not tested: lines that yield no name are skipped, and a
// refused command gives an empty text.
STRING HANDLEIMAPACCOUNT::GetFolderList()
{
    ImapCommand("LIST \"\" \"*\"", ReplyBuffer, sizeof(ReplyBuffer), 15000);
    STRINGARRAY names;
    for (int i = 0; i < ReplyLines.NumItems(); i++) {
        STRING name = IMAP::ListName(*ReplyLines.Get(i));
        if (name.Length())
            names.Add(name);
    }
    names.Sort();
    STRING result;
    result = "";
    for (int i = 0; i < names.NumItems(); i++) {
        result += *names.Get(i);
        result += "\n";
    }
    return result;
}
