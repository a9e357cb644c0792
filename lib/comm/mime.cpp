// Composition of outgoing messages (RFC 5322 header and date, RFC 2046 multipart/mixed) and
// the readers of received ones (RFC 2045 Content-Transfer-Encoding, RFC 2046 multipart).
#include "lib/comm/mime.h"
#include <windows.h>
#include <string.h>
#include "lib/comm/email.h"
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"

namespace {

const char BASEBOUNDARY[] = "----=_Harvo_Mime_Part_08154711";

// Offset of the first needle bytes at or after start, over every byte of hay; -1 when none.
int FindBytes(const STRING& hay, const char* needle, int nlen, int start = 0)
{
    const char* p = hay;
    int len = hay.Length();
    if (nlen <= 0)
        return -1;
    for (int i = start < 0 ? 0 : start; i + nlen <= len; i++) {
        const char* hit = (const char*)memchr(p + i, needle[0], len - nlen + 1 - i);
        if (!hit)
            return -1;
        i = (int)(hit - p);
        if (memcmp(hit, needle, nlen) == 0)
            return i;
    }
    return -1;
}

// Every needle in text replaced by with.
STRING ReplaceBytes(const STRING& text, const STRING& needle, const char* with, int withLen)
{
    STRING out("");
    int start = 0, hit;
    while ((hit = FindBytes(text, needle, needle.Length(), start)) >= 0) {
        out.AppendBytes((const char*)text + start, hit - start);
        out.AppendBytes(with, withLen);
        start = hit + needle.Length();
    }
    out.AppendBytes((const char*)text + start, text.Length() - start);
    return out;
}

// "Sun, 04 May 2003 15:30:00 +0000" for the current UTC time.
STRING DateText()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t;
    GetSystemTime(&t);
    STRING text;
    text.Format("%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.wDayOfWeek % 7], t.wDay,
                months[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
    return text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// The value of the parameter name of a header value such as "multipart/mixed; a=b;
// boundary="x"" (RFC 2045 section 5.1): name matched without regard to case, the value a
// quoted string (backslash escapes undone) or a bare token. Empty when absent.
STRING GetParameter(const STRING& value, const char* name)
{
    const char* p = value;
    int len = value.Length();
    int i = 0;
    int quoted = 0;
    for (; i < len && (quoted || p[i] != ';'); i++)     // the type itself
        if (p[i] == '"')
            quoted = !quoted;
    while (i < len) {
        i++;                                             // the ";"
        while (i < len && IsBlank(p[i]))
            i++;
        int nameStart = i;
        while (i < len && p[i] != '=' && p[i] != ';')
            i++;
        STRING paramName("");
        paramName.AppendBytes(p + nameStart, i - nameStart);
        paramName.Strip('B', " \t\r\n");
        STRING paramValue("");
        if (i < len && p[i] == '=') {
            i++;
            while (i < len && IsBlank(p[i]))
                i++;
            if (i < len && p[i] == '"') {
                for (i++; i < len && p[i] != '"'; i++) {
                    if (p[i] == '\\' && i + 1 < len)
                        i++;
                    paramValue.AppendBytes(p + i, 1);
                }
                while (i < len && p[i] != ';')
                    i++;
            } else {
                int valueStart = i;
                while (i < len && p[i] != ';' && !IsBlank(p[i]))
                    i++;
                paramValue.AppendBytes(p + valueStart, i - valueStart);
                while (i < len && p[i] != ';')
                    i++;
            }
        }
        if (StrICmp(paramName, name) == 0)
            return paramValue;
    }
    return STRING("");
}

namespace {

void AddPart(HASHLIST& parts, STRING piece)
{
    piece.Strip('B', "\r\n");
    STRING contentType = MimeGetHeaderValue(piece, "Content-Type");
    STRING charset = contentType.Token(1, ";", STRFIELD_EMPTY);
    charset.Strip('B', "\"");
    HASH record;
    record["Content-Type"] = contentType;
    record["Encoding"] = MimeGetHeaderValue(piece, "Content-Transfer-Encoding");
    record["Type"] = contentType.Token(0, ";", STRFIELD_EMPTY);
    record["Charset"] = charset;
    record["Data"] = piece;
    parts.Add(record);
}

}

// ---- composition ----

STRING EMAIL::MakeBoundary()
{
    STRING boundary(BASEBOUNDARY);
    for (;;) {
        int found = 0;
        for (int i = 0; i < Attachments.NumItems() && !found; i++) {
            STRING* part = Attachments.Get(i);
            if (part && FindBytes(*part, boundary, boundary.Length()) >= 0)
                found = 1;
        }
        Assert(boundary.Length() < 64, "boundary.Length()<64", "email", __LINE__, "", 0);
        if (!found)
            return boundary;
        boundary.AppendBytes("$", 1);
    }
}

STRING EMAIL::ComposeMessage()
{
    STRING message(STRINGBLOCKSIZE(4096));
    message = "";
    message += STRING("From: ") + OneLine(Sender) + "\r\n";
    message += STRING("To: ") + OneLine(Receiver) + "\r\n";
    message += STRING("Date: ") + DateText() + "\r\n";
    message += STRING("Subject: ") + OneLine(Subject) + "\r\n";
    int multipart = Attachments.NumItems() > 0;
    STRING boundary;
    if (multipart) {
        boundary = MakeBoundary();
        message += STRING("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
        message += STRING("--") + boundary + "\r\n";
        message += "Content-Type: text/plain\r\n";
    }
    message += "\r\n";

    const char* p = Text;
    int len = Text.Length();
    for (int pos = 0; len > 0 && pos <= len;) {
        const char* lf = (const char*)memchr(p + pos, '\n', len - pos);
        int end = lf ? (int)(lf - p) : len;
        STRING line("");
        line.AppendBytes(p + pos, end - pos);
        line.Strip('R', " \t");
        line.Strip('B', "\r\n");
        for (int i = 0; i < line.Length(); i++)
            if (*line[i] == '\r')
                *line[i] = ' ';
        message += line;
        message += "\r\n";
        pos = end + 1;
    }
    message += "\r\n";

    if (multipart) {
        for (int i = 0; i < Attachments.NumItems(); i++) {
            STRING* part = Attachments.Get(i);
            message += STRING("--") + boundary + "\r\n";
            if (part)
                message += *part;
            message += "\r\n";
        }
        message += STRING("--") + boundary + "--\r\n\r\n";
    }
    return message;
}

int EMAIL::Send(char* errorText, unsigned errorSize)
{
    if (errorText && errorSize > 0)
        errorText[0] = 0;
    char ownError[256];
    int rc = SendMail(ComposeMessage(), ownError, sizeof ownError, 15000);
    if (errorText && errorSize > 0) {
        memset(errorText, 0, errorSize);
        size_t n = strlen(ownError);
        if (n > errorSize - 1)
            n = errorSize - 1;
        memcpy(errorText, ownError, n);
    }
    return rc;
}

// ---- readers ----

STRING MimeGetHeader(const STRING& message)
{
    return WEBGET::GetHeader(message);
}

STRING MimeGetHeaderValue(const STRING& message, const char* name)
{
    return WEBGET::GetHdrKey(message, name, 0);
}

STRING MimeDecodeBody(const STRING& message, const char* encoding)
{
    STRING body = WEBGET::GetBody(message);
    if (encoding && StrICmp(encoding, "base64") == 0)
        return body.FromBase64();
    if (encoding && StrICmp(encoding, "quoted-printable") == 0)
        return body.FromQuotedPrintable();
    return body;
}

int MimeSplitParts(const STRING& message, HASHLIST& parts)
{
    STRING header = MimeGetHeader(message);
    STRING body = MimeDecodeBody(message, NULL);
    STRING boundary = GetParameter(MimeGetHeaderValue(header, "Content-Type"), "boundary");
    int split = 0;
    if (boundary.Length() > 0) {
        for (int i = 0; i < body.Length(); i++)
            if (*body[i] == '\x01')
                *body[i] = ' ';
        body = ReplaceBytes(body, STRING("--") + boundary, "\x01", 1);
        int closing = FindBytes(body, "\x01--", 3);
        if (closing >= 0)
            body.Truncate(closing);
        body.Strip('B', "\n\r \t");
        split = 1;
    }
    int start = 0;
    for (int i = 0; i <= body.Length(); i++) {
        if (i == body.Length() || *body[i] == '\x01') {
            STRING piece("");
            piece.AppendBytes((const char*)body + start, i - start);
            AddPart(parts, piece);
            start = i + 1;
        }
    }
    logit("MimeSplitParts boundary= %s, parts= %d\n", (const char*)boundary, parts.NumItems());
    return split;
}
