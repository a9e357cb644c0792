// The mail-record builder: header fields (RFC 5322), encoded words (RFC 2047), dates.
#include "app/mail/mailrecord.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "app/mail/mailformat.h"
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"

int MAILBUILDER::MakeMailItem(HASH& account, const STRING& headerRecord, const STRING& body,
                              HASH& mail)
{
    // A mail without a header is outside data, not a fault of ours: it gets the record of
    // what could be read (an empty header) and 0 tells the caller that it is not whole.
    STRING transport = MimeGetHeaderValue(headerRecord, "X-Transport").Unescape();
    int whole = transport.Length() > 0;
    if (!whole) {
        logit("APP::MakeMailItem mail without a header\n");
        transport = "";
    }

    STRING to = MimeGetHeaderValue(transport, "To");
    STRING toAddress;
    SplitAddress(to, toAddress);
    DecodeHeaderCharset(to);

    STRING from = MimeGetHeaderValue(transport, "From");
    STRING fromAddress;
    SplitAddress(from, fromAddress);
    DecodeHeaderCharset(from);

    STRING subject = MimeGetHeaderValue(transport, "Subject");
    DecodeHeaderCharset(subject);
    subject.Strip('R', " \t");

    STRING datetime = MimeGetHeaderValue(transport, "Date");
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

    STRING messageId = MimeGetHeaderValue(transport, "Message-Id");
    if (messageId.Length() == 0) {
        STRING joined("");
        joined += to;
        joined += from;
        joined += subject;
        messageId.Format("%lu", (unsigned long)joined.Crc());
    }

    STRING contentType = MimeGetHeaderValue(transport, "Content-Type");
    STRING size = MimeGetHeaderValue(headerRecord, "X-Size");
    STRING points = MimeGetHeaderValue(headerRecord, "X-SpamPoints");
    if (points.Length() == 0)
        points = "-1";          // not scored yet
    STRING reason = MimeGetHeaderValue(headerRecord, "X-SpamReason");
    STRING seen = MimeGetHeaderValue(headerRecord, "X-Seen");
    if (seen.Length() && seen[0][0] == 'y')
        seen = "1";
    STRING serverId = MimeGetHeaderValue(headerRecord, "X-Message-Id");
    if (serverId.Length() == 0)
        serverId = messageId;

    mail["To"] = to;
    mail["From"] = from;
    mail["FromEmail"] = fromAddress;
    mail["Subject"] = subject;
    mail["MessageId"] = messageId;
    mail["Body"] = body.NotNull() ? body : STRING("");
    mail["Content-Type"] = contentType;
    mail["X-Message-Id"] = serverId;
    mail["X-Ignore"] = "0";
    mail["X-Seen"] = seen;
    mail["X-Transport"] = transport;
    mail["X-Datetime"] = datetime;
    mail["X-SpamPoints"] = points;
    mail["X-SpamReason"] = reason;
    mail["X-Size"] = FormatSize(_strtoi64(size.Length() ? (const char*)size : "0", NULL, 10));
    mail["Account"] = account.Get("Name");
    mail["AccountEmail"] = account.Get("Email");
    return whole;
}

void MAILBUILDER::SplitAddress(STRING& value, STRING& address)
{
    enum { WORKMAX = 1023 };
    char work[WORKMAX + 1];
    int n = 0;
    int quoted = 0, comment = 0;
    const char* p = value.NotNull() ? (const char*)value : "";
    int len = value.Length();
    for (int i = 0; i < len && n < WORKMAX; i++) {
        char c = p[i];
        if (comment) {
            if (c == ')')
                comment = 0;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= len)
                break;
            work[n++] = p[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            work[n++] = c;
            continue;
        }
        if (c == '(') {
            comment = 1;
            continue;
        }
        if (c == ',')
            break;
        if (c == ':' || c == ';')
            continue;
        work[n++] = c;
    }
    STRING text(work, n);
    int lt = text.Pos("<");
    int gt = text.Pos(">");
    STRING name;
    if (lt >= 0 && gt >= 0 && lt < gt) {
        address = text.Mid(lt + 1, gt - lt - 1);
        name = text.Left(lt);
        name += text.Mid(gt + 1);
    } else {
        address = text;
        name = text;
    }
    address.Strip('B', " \r\n\t");
    name.Strip('B', " \r\n\t");
    if (name.Length() == 0)
        name = address;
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

void MAILBUILDER::DecodeHeaderCharset(STRING& text)
{
    if (text.IsNull())
        return;
    STRING result("");
    STRING rest(text);
    for (;;) {
        int b = rest.Pos("=?");
        if (b < 0)
            break;
        int q1 = rest.Pos("?", b + 2);
        if (q1 < 0)
            break;
        int q2 = rest.Pos("?", q1 + 1);
        if (q2 < 0)
            break;
        int end = rest.Pos("?=", q2 + 1);
        if (end < 0)
            break;
        result.AppendBytes((const char*)rest, b);
        STRING charset = rest.Mid(b + 2, q1 - b - 2);
        STRING encoding = rest.Mid(q1 + 1, q2 - q1 - 1);
        STRING encoded = rest.Mid(q2 + 1, end - q2 - 1);
        encoded.Replace("_", " ");
        STRING decoded;
        if (StrICmp(encoding, "B") == 0)
            decoded = encoded.FromBase64();
        else if (StrICmp(charset, "ISO-8859-1") == 0)
            decoded = DecodeQ(encoded);
        else
            decoded = encoded;
        result.AppendBytes((const char*)decoded, decoded.Length());
        rest = rest.Mid(end + 2);
    }
    result.AppendBytes((const char*)rest, rest.Length());
    text = result;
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
        STRING copy(src);
        copy.Replace(",", "");
        char weekday[5] = {0};
        char word[256] = {0};       // longer month words are cut, and match no month
        int zone = 0;
        int got = sscanf(copy.NotNull() ? (const char*)copy : "", "%4c %d %255s %d %d:%d:%d %d",
                         weekday, &day, word, &year, &hour, &minute, &second, &zone);
        understood = got >= 4;
        if (got >= 3) {
            for (int m = 0; m < 12; m++)
                if (strcmp(word, months[m]) == 0)
                    month = m + 1;
        }
        if (year >= 100 && year <= 109)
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
