// Composition of outgoing messages (RFC 5322 header and date, RFC 2046 multipart/mixed) and
// the readers of received ones (RFC 2045 Content-Transfer-Encoding, RFC 2046 multipart).
#include "lib/comm/mime.h"
#include <windows.h>
#include <string.h>
#include <vector>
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
        const char* hit = FindByte(p + i, needle[0], len - nlen + 1 - i);
        if (!hit)
            return -1;
        i = (int)(hit - p);
        if (memcmp(hit, needle, nlen) == 0)
            return i;
    }
    return -1;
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

// A byte of the body as the split reads it.
char AsRead(char c)
{
    return c == '\x01' ? ' ' : c;
}

bool IsStripped(char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// Starts of the delimiters in p[from, to), left to right and never overlapping, matched with
// the 0x01 bytes of the text read as blanks (so a delimiter holding a 0x01 never matches).
std::vector<int> FindDelimiters(const char* p, int from, int to, const STRING& delimiter)
{
    std::vector<int> at;
    const char* d = delimiter;
    int dl = delimiter.Length();
    int marks = from < to && FindByte(p + from, '\x01', to - from) != NULL;
    for (int i = from; i + dl <= to;) {
        const char* hit = FindByte(p + i, d[0], to - dl + 1 - i);
        if (!hit)
            break;
        i = (int)(hit - p);
        int same = 1;
        if (marks) {
            for (int j = 1; j < dl && same; j++)
                same = AsRead(hit[j]) == d[j];
        } else {
            same = memcmp(hit + 1, d + 1, dl - 1) == 0;
        }
        if (same) {
            at.push_back(i);
            i += dl;
        } else {
            i++;
        }
    }
    return at;
}

// The part records of one split: a record whose names are made once and whose values start
// afresh for every piece, as those of a new record would; the list gets a copy of it.
class PARTMAKER
{
public:
    explicit PARTMAKER(HASHLIST& parts) : Parts(parts)
    {
        ContentType = &Record["Content-Type"];
        Encoding = &Record["Encoding"];
        Type = &Record["Type"];
        Charset = &Record["Charset"];
        Data = &Record["Data"];
    }

    // The record of the piece p[0, n), its 0x01 bytes read as blanks when marks is set.
    void Add(const char* p, int n, int marks)
    {
        STRING piece("");
        piece.AppendBytes(p, n);
        if (marks)
            for (char* c = piece.Buffer; c < piece.Buffer + n; c++)
                *c = AsRead(*c);
        piece.Strip('B', "\r\n");
        const char* const names[] = {"Content-Type", "Content-Transfer-Encoding"};
        STRING fields[2];
        MimeGetHeaderValues(piece, names, 2, fields);
        const STRING& contentType = fields[0];
        STRING charset = contentType.Token(1, ";", STRFIELD_EMPTY);
        charset.Strip('B', "\"");
        Fresh(*ContentType) = contentType;
        Fresh(*Encoding) = fields[1];
        Fresh(*Type) = contentType.Token(0, ";", STRFIELD_EMPTY);
        Fresh(*Charset) = charset;
        Fresh(*Data) = piece;
        Parts.Add(Record);
    }

private:
    HASHLIST& Parts;
    HASH Record;
    STRING* ContentType;
    STRING* Encoding;
    STRING* Type;
    STRING* Charset;
    STRING* Data;

    static STRING& Fresh(STRING& value)
    {
        value.Free();
        value.BlockSize = STRING::DEFAULTBLOCK;
        value.Flags = 0;
        return value;
    }
};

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

void MimeGetHeaderValues(const STRING& message, const char* const* names, int count,
                         STRING* values)
{
    WEBGET::GetHdrKeys(message, names, count, values);
}

STRING MimeDecodeBody(const STRING& message, const char* encoding)
{
    STRING body = WEBGET::GetBody(message);
    MimeDecodeText(body, encoding);
    return body;
}

void MimeDecodeText(STRING& body, const char* encoding)
{
    if (encoding && StrICmp(encoding, "base64") == 0) {
        STRING decoded = body.FromBase64();
        body.Swap(decoded);
    } else if (encoding && StrICmp(encoding, "quoted-printable") == 0) {
        STRING decoded = body.FromQuotedPrintable();
        body.Swap(decoded);
    }
}

// The body is read in place: a delimiter ("--" and the boundary) counts where it stands with
// every 0x01 byte of the mail read as a blank (0x01 marks the delimiters), found left to right
// without overlaps; the first one followed by "--" closes the body. Blanks and line ends around
// the body go, then each piece is cut between the delimiters.
int MimeSplitParts(const STRING& message, HASHLIST& parts)
{
    const char* p = message;
    int len = message.Length();
    int from = WEBGET::BodyOffset(message);
    from = from < 0 ? len : from;
    STRING boundary = GetParameter(MimeGetHeaderValue(message, "Content-Type"), "boundary");
    int split = boundary.Length() > 0;
    PARTMAKER maker(parts);
    if (!split) {
        // One piece, cut only at 0x01 bytes the body holds itself.
        int start = from;
        for (;;) {
            const char* mark = start < len ? FindByte(p + start, '\x01', len - start) : NULL;
            int end = mark ? (int)(mark - p) : len;
            maker.Add(p + start, end - start, 0);
            if (!mark)
                break;
            start = end + 1;
        }
    } else {
        STRING delimiter = STRING("--") + boundary;
        std::vector<int> at = FindDelimiters(p, from, len, delimiter);
        int dl = delimiter.Length();
        int end = len;
        for (size_t k = 0; k < at.size(); k++) {
            int e = at[k] + dl;
            if (e + 1 < len && p[e] == '-' && p[e + 1] == '-' && (k + 1 == at.size() || at[k + 1] > e + 1)) {
                end = at[k];
                at.resize(k);
                break;
            }
        }
        // Blanks and line ends off both ends; a delimiter is never one of them.
        int floor = at.empty() ? from : at.back() + dl;
        while (from < end && IsStripped(AsRead(p[from])))
            from++;
        while (end > from && end > floor && IsStripped(AsRead(p[end - 1])))
            end--;
        int start = from;
        for (size_t k = 0; k <= at.size(); k++) {
            int stop = k < at.size() ? at[k] : end;
            maker.Add(p + start, stop - start, 1);
            start = stop + dl;
        }
    }
    logit("MimeSplitParts boundary= %s, parts= %d\n", (const char*)boundary, parts.NumItems());
    return split;
}
