// The mail-record builder: header fields (RFC 5322), encoded words (RFC 2047), dates.
#include "app/mail/mailrecord.h"
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "app/mail/mailformat.h"
#include "lib/comm/charset.h"
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"

int MAILBUILDER::MakeMailItem(HASH& account, const STRING& headerRecord, const STRING& body,
                              HASH& mail)
{
    // The record's fields and the header's, each read in one walk.
    enum { TRANSPORT, SIZE, POINTS, REASON, SEEN, SERVERID, RECORDFIELDS };
    const char* const recordNames[RECORDFIELDS] = {"X-Transport", "X-Size", "X-SpamPoints",
                                                   "X-SpamReason", "X-Seen", "X-Message-Id"};
    STRING record[RECORDFIELDS];
    MimeGetHeaderValues(headerRecord, recordNames, RECORDFIELDS, record);
    // A mail without a header is outside data, not a fault of ours: it gets the record of
    // what could be read (an empty header) and 0 tells the caller that it is not whole.
    STRING transport = record[TRANSPORT].Unescape();
    int whole = transport.Length() > 0;
    if (!whole) {
        logit("APP::MakeMailItem mail without a header\n");
        transport = "";
    }
    enum { TO, FROM, SUBJECT, DATE, MESSAGEID, CONTENTTYPE, HEADERFIELDS };
    const char* const headerNames[HEADERFIELDS] = {"To", "From", "Subject", "Date",
                                                   "Message-Id", "Content-Type"};
    STRING header[HEADERFIELDS];
    MimeGetHeaderValues(transport, headerNames, HEADERFIELDS, header);

    STRING& to = header[TO];
    STRING toAddress;
    SplitAddress(to, toAddress);
    DecodeHeaderCharset(to);

    STRING& from = header[FROM];
    STRING fromAddress;
    SplitAddress(from, fromAddress);
    DecodeHeaderCharset(from);

    STRING& subject = header[SUBJECT];
    DecodeHeaderCharset(subject);
    subject.Strip('R', " \t");

    STRING& datetime = header[DATE];
    STRING d, t;
    if (!ParseMailDate(datetime, d, t, NULL)) {
        STRING received = MimeGetHeaderValue(transport, "Received");
        if (received.Pos(";") >= 0) {
            STRING part = received.Token(1, ";", STRFIELD_EMPTY);
            part.Strip('B', " \t");
            if (part.Length() && ParseMailDate(part, d, t, NULL))
                datetime = part;
        }
    }

    STRING& messageId = header[MESSAGEID];
    if (messageId.Length() == 0) {
        STRING joined("");
        joined += to;
        joined += from;
        joined += subject;
        messageId.Format("%lu", (unsigned long)joined.Crc());
    }

    STRING& contentType = header[CONTENTTYPE];
    STRING& size = record[SIZE];
    STRING& points = record[POINTS];
    if (points.Length() == 0)
        points = "-1";          // not scored yet
    STRING& reason = record[REASON];
    STRING& seen = record[SEEN];
    if (seen.Length() && seen[0][0] == 'y')
        seen = "1";
    STRING& serverId = record[SERVERID];
    if (serverId.Length() == 0)
        serverId = messageId;

    mail["To"] = to;
    mail["From"] = from;
    mail["FromEmail"] = fromAddress;
    mail["Subject"] = subject;
    mail["MessageId"] = messageId;
    if (body.NotNull())
        mail["Body"] = body;
    else
        mail["Body"] = "";
    mail["Content-Type"] = contentType;
    mail["X-Message-Id"] = serverId;
    mail["X-Ignore"] = "0";
    mail["X-Seen"] = seen;
    mail["X-Transport"].Swap(transport);    // not read again here: no copy
    mail["X-Datetime"] = datetime;
    mail["X-SpamPoints"] = points;
    mail["X-SpamReason"] = reason;
    mail["X-Size"] = FormatSize(_strtoi64(size.Length() ? (const char*)size : "0", NULL, 10));
    mail["Account"] = account.Get("Name");
    mail["AccountEmail"] = account.Get("Email");
    return whole;
}

// The end (past its "?=") of the encoded word "=?charset?encoding?text?=" (RFC 2047) that
// begins at p[at], -1 when none does: it holds no blank or control byte, and no "?" but its
// three separators.
static int EncodedWordEnd(const char* p, int at, int len)
{
    int marks = 0;
    for (int i = at + 2; i < len; i++) {
        unsigned char c = (unsigned char)p[i];
        if (c <= ' ' || c == 127)
            return -1;
        if (c == '?' && ++marks == 3)
            return i + 1 < len && p[i + 1] == '=' ? i + 2 : -1;
    }
    return -1;
}

// The first mailbox of an address list (RFC 5322): comments (nested) are dropped, quoted
// strings keep their quotes in the address and lose them in the display name, an encoded
// word is display-name text whatever it holds, the angle address is the first "<" outside
// quotes, comments and encoded words, and a group's name is passed over (an empty group
// shows its name).
void MAILBUILDER::SplitAddress(STRING& value, STRING& address)
{
    enum { WORKMAX = 1023 };
    char raw[WORKMAX + 1];      // as written, quotes kept: the address
    char shown[WORKMAX + 1];    // quotes dropped, quoted pairs resolved: the display name
    int nr = 0, ns = 0;
    int quoted = 0, comment = 0;
    int ltRaw = -1, ltShown = -1, gtRaw = -1, gtShown = -1;
    int inGroup = 0;
    STRING group;
    const char* p = value.NotNull() ? (const char*)value : "";
    int len = value.Length();
    for (int i = 0; i < len && nr < WORKMAX && ns < WORKMAX; i++) {
        char c = p[i];
        if (comment) {
            if (c == '\\')
                i++;
            else if (c == '(')
                comment++;
            else if (c == ')')
                comment--;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= len)
                break;
            if (quoted) {
                raw[nr++] = c;
                if (nr >= WORKMAX)
                    break;
            }
            raw[nr++] = shown[ns++] = p[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            raw[nr++] = c;
            continue;
        }
        if (quoted) {
            raw[nr++] = shown[ns++] = c;
            continue;
        }
        int word = c == '=' && i + 1 < len && p[i + 1] == '?' ? EncodedWordEnd(p, i, len) : -1;
        if (word > 0) {
            // Taken whole: a "<", ":" or "," inside never makes an address of what follows.
            while (i < word && nr < WORKMAX && ns < WORKMAX) {
                raw[nr++] = shown[ns++] = p[i];
                i++;
            }
            i--;
            continue;
        }
        if (c == '(') {
            comment = 1;
            continue;
        }
        if (c == ',' || (c == ';' && inGroup))
            break;
        if (c == ':' && ltRaw < 0 && !inGroup) {
            group = STRING(shown, ns);      // "name:" opens a group; its mailboxes follow
            inGroup = 1;
            nr = ns = 0;
            continue;
        }
        if ((c == ':' || c == ';') && (ltRaw < 0 || gtRaw >= 0))
            continue;
        if (c == '<' && ltRaw < 0) {
            ltRaw = nr;
            ltShown = ns;
        } else if (c == '>' && ltRaw >= 0 && gtRaw < 0) {
            gtRaw = nr;
            gtShown = ns;
        }
        raw[nr++] = shown[ns++] = c;
    }
    STRING name;
    if (ltRaw >= 0 && gtRaw >= 0) {
        address = STRING(raw + ltRaw + 1, gtRaw - ltRaw - 1);
        name = STRING(shown, ltShown);
        name.AppendBytes(shown + gtShown + 1, ns - gtShown - 1);
        // an obsolete route ("<@relay:user@host>") is not part of the address
        if (address.Length() && address[0][0] == '@' && address.Pos(":") >= 0)
            address = address.Mid(address.Pos(":") + 1);
    } else {
        address = STRING(raw, nr);
        name = address;
    }
    address.Strip('B', " \r\n\t");
    name.Strip('B', " \r\n\t");
    if (name.Length() == 0)
        name = address;
    if (name.Length() == 0 && inGroup) {
        name = group;
        name.Strip('B', " \r\n\t");
    }
    value = name;
}

// "=XX" gives the byte XX; "=" with one hex digit that digit's value; "=" without one stays
// "=". The "=" and at most two following bytes are consumed, never beyond the end.
static STRING DecodeQ(const STRING& text)
{
    STRING out("");
    const char* p = text;
    int len = text.Length();
    for (int i = 0; i < len; i++) {
        if (p[i] != '=') {
            out.AppendBytes(p + i, 1);
            continue;
        }
        int value = 0, digits = 0;
        while (digits < 2 && i + 1 + digits < len) {
            int h = HexValue((unsigned char)p[i + 1 + digits]);
            if (h < 0)
                break;
            value = value * 16 + h;
            digits++;
        }
        char byte = digits ? (char)value : '=';
        out.AppendBytes(&byte, 1);
        int consume = 2;
        if (i + consume >= len)
            consume = len - 1 - i;
        i += consume;
    }
    return out;
}

void MAILBUILDER::DecodeHeaderCharset(STRING& text, int lossless)
{
    if (text.IsNull())
        return;
    STRING result("");
    const char* all = text;
    int off = 0;                // the text not yet taken starts here: read in one walk
    int afterWord = 0;
    // Adjacent words of one charset are converted together: a character may span two.
    STRING run(""), runCharset("");
    auto flush = [&]() {
        if (run.Length() == 0)
            return;
        CharsetToAnsi(run, runCharset, lossless);
        result.AppendBytes((const char*)run, run.Length());
        run = "";
    };
    for (;;) {
        int b = text.Pos("=?", off);
        if (b < 0)
            break;
        int q1 = text.Pos("?", b + 2);
        if (q1 < 0)
            break;
        int q2 = text.Pos("?", q1 + 1);
        if (q2 < 0)
            break;
        int end = text.Pos("?=", q2 + 1);
        if (end < 0)
            break;
        // white space between two encoded words is not part of the text (RFC 2047, 6.2)
        const char* gap = all + off;
        int blank = afterWord;
        for (int k = 0; k < b - off && blank; k++)
            blank = strchr(" \t\r\n", gap[k]) != NULL;
        STRING charset = text.Mid(b + 2, q1 - b - 2);
        if (!blank || StrICmp(charset, runCharset) != 0)
            flush();
        if (!blank)
            result.AppendBytes(gap, b - off);
        runCharset = charset;
        STRING encoding = text.Mid(q1 + 1, q2 - q1 - 1);
        STRING encoded = text.Mid(q2 + 1, end - q2 - 1);
        encoded.Replace("_", " ");
        STRING decoded;
        if (StrICmp(encoding, "B") == 0)
            decoded = encoded.FromBase64();
        else if (StrICmp(encoding, "Q") == 0 || StrICmp(charset, "ISO-8859-1") == 0)
            decoded = DecodeQ(encoded);
        else
            decoded = encoded;
        run.AppendBytes((const char*)decoded, decoded.Length());
        off = end + 2;
        afterWord = 1;
    }
    flush();
    if (off < text.Length())
        result.AppendBytes(all + off, text.Length() - off);
    text = result;
}

static void SkipDateGap(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r' || *p == '\n')
        p++;
}

// Up to nine digits into *value; how many were read (0: none, *value untouched).
static int ReadDateNumber(const char*& p, int* value, int* digits)
{
    int n = 0, v = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 9)
            v = v * 10 + (*p - '0');
        n++;
        p++;
    }
    if (n)
        *value = v;
    if (digits)
        *digits = n;
    return n > 0;
}

int MAILBUILDER::ParseMailDate(const STRING& text, STRING& date, STRING& time, SYSTEMTIME* when)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int understood = 0;
    const char* src = text.NotNull() ? (const char*)text : "";
    if (strncmp(src, "ISO:", 4) == 0) {
        understood = sscanf(src, "ISO:%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                            &second) == 6;
    } else {
        // RFC 5322 date-time with the obsolete forms: the weekday and the seconds may be
        // missing, commas and blanks may stand anywhere between the parts.
        const char* q = src;
        SkipDateGap(q);
        if (isalpha((unsigned char)*q)) {
            while (isalpha((unsigned char)*q))
                q++;
            SkipDateGap(q);
        }
        char word[256] = {0};       // longer month words are cut, and match no month
        int digits = 0;
        int got = ReadDateNumber(q, &day, NULL);
        if (got) {
            SkipDateGap(q);
            int n = 0;
            while (*q && !strchr(" \t\r\n,", *q)) {
                if (n < (int)sizeof(word) - 1)
                    word[n++] = *q;
                q++;
            }
            got += n > 0;
            SkipDateGap(q);
        }
        if (got == 2 && ReadDateNumber(q, &year, &digits)) {
            got++;
            SkipDateGap(q);
            if (ReadDateNumber(q, &hour, NULL) && *q == ':') {
                q++;
                if (ReadDateNumber(q, &minute, NULL) && *q == ':') {
                    q++;
                    ReadDateNumber(q, &second, NULL);
                }
            }
        }
        understood = got == 3;
        for (int m = 0; m < 12 && got >= 2; m++)
            if (strcmp(word, months[m]) == 0)
                month = m + 1;
        if (digits == 2)
            year += year < 50 ? 2000 : 1900;
        else if (digits == 3)
            year += 1900;
    }
    time.Format("%02d:%02d", hour, minute);
    date.Format("%04d-%02d-%02d", year, month, day);
    if (when) {
        memset(when, 0, sizeof(*when));
        when->wYear = (WORD)year;
        when->wMonth = (WORD)month;
        when->wDay = (WORD)day;
        when->wHour = (WORD)hour;
        when->wMinute = (WORD)minute;
        when->wSecond = (WORD)second;
    }
    return understood;
}
