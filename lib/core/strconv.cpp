// STRING text conversions: backslash escapes, hex, base64 (RFC 4648, MIME wrap of RFC 2045),
// quoted-printable decoding (RFC 2045) and the CRC of the contents.
#include "lib/core/strings.h"
#include <stdio.h>
#include <string.h>
#include "lib/core/crc32.h"

#include "lib/core/harvo.h"

namespace {

// Collects output bytes in a local buffer and appends them in pieces.
class OUTBUF
{
    // Out must outlive this object and must not be read before Flush, because up to 1024 bytes may
    // still be waiting in Buf.
    STRING& Out;
    char Buf[1024];
    int Used;
public:
    explicit OUTBUF(STRING& out) : Out(out), Used(0) {}
    ~OUTBUF() { Flush(); }
    void Put(char c)
    {
        if (Used == (int)sizeof(Buf))
            Flush();
        Buf[Used++] = c;
    }
    // Goes byte by byte through the other Put, so a sequence may straddle a flush and n may exceed
    // the buffer size.
    void Put(const char* s, int n)
    {
        for (int i = 0; i < n; i++)
            Put(s[i]);
    }
    // Appends nothing when the buffer is empty, so a target that was a NULL STRING stays one. Used
    // returns to 0, which makes a second call, such as the destructor's after an explicit one,
    // harmless.
    void Flush()
    {
        if (Used)
            Out.AppendBytes(Buf, Used);
        Used = 0;
    }
};

const char kHexDigits[] = "0123456789abcdef";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the position of c in kBase64, or -1 for a byte outside it: 'a' gives 26, '0' gives 52. '='
// also gives -1, so FromBase64 tests for padding before it looks at this value.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// An assertion's info about a text that failed to read: where, never what (stored values
// may hold secrets, and the assertion text goes to "assert.log" and a box).
void TextPlace(const STRING& s, int at, char* out, int size)
{
    snprintf(out, (size_t)size, "byte %d of %d", at, s.Length());
}

}

// Takes digits of either case and gives -1 for anything else, so callers can test a byte and
// convert it with the same call.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes with a short form are handled in the switch and never reach the test of extra, so naming a
// backslash or a tab there changes nothing. Other bytes named in extra, control bytes and bytes
// from 0x80 up become \x with two lower-case digits; 0x7F passes unchanged. Unescape reverses the
// result in either of its modes.
STRING STRING::Escape(const char* extra) const
{
    STRING r("");
    OUTBUF out(r);
    int extralen = extra ? (int)strlen(extra) : 0;
    for (int i = 0, n = Length(); i < n; i++) {
        unsigned char c = (unsigned char)Buffer[i];
        switch (c) {
        case '\\': out.Put("\\\\", 2); continue;
        case 0x00: out.Put("\\0", 2); continue;
        case '\r': out.Put("\\r", 2); continue;
        case '\n': out.Put("\\n", 2); continue;
        case '\t': out.Put("\\t", 2); continue;
        case 0x1A: out.Put("\\z", 2); continue;
        }
        if (c >= 0x20 && c <= 0x7F && !(extralen && memchr(extra, c, extralen))) {
            out.Put((char)c);
        } else {
            // The high half of the byte comes first: 0xE9 gives the digits e and 9, so the text is
            // \xe9.
            char seq[4] = { '\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15] };
            out.Put(seq, 4);
        }
    }
    // The destructor of out may run only after the return value has been made from r, so the
    // pending bytes must be in r before the return.
    out.Flush();
    return r;
}

// Lenient and strict mode differ only for a backslash that starts no known sequence. For \q
// lenient keeps both bytes, while strict raises an assertion and keeps just the q; a lone
// backslash at the end is kept by lenient and dropped by strict. The \x checks assert in both
// modes.
STRING STRING::Unescape(int lenient) const
{
    STRING r("");
    OUTBUF out(r);
    const unsigned char* s = (const unsigned char*)Buffer;
    int n = Length();
    int i = 0;
    while (i < n) {
        if (s[i] != '\\') {
            out.Put((char)s[i++]);
            continue;
        }
        if (i + 1 >= n) {
            // A backslash at the very end: nothing follows it.
            if (lenient) {
                out.Put('\\');
            } else {
                // The longest text, with two ten-digit numbers, takes 29 characters and the NUL,
                // so 32 bytes are enough.
                char info[32];
                TextPlace(*this, i, info, sizeof(info));
                ASSERTION(0, "FALSE", __FILE__, info);
            }
            break;
        }
        unsigned char c = s[i + 1];
        switch (c) {
        case '0': out.Put('\0'); i += 2; continue;
        case '\\': out.Put('\\'); i += 2; continue;
        case 'n': out.Put('\n'); i += 2; continue;
        case 'r': out.Put('\r'); i += 2; continue;
        case 't': out.Put('\t'); i += 2; continue;
        case 'z': out.Put('\x1A'); i += 2; continue;
        case 'x': {
            // Never past the end: a short sequence yields nothing.
            int hi = i + 2 < n ? HexValue(s[i + 2]) : -1;
            int lo = i + 3 < n ? HexValue(s[i + 3]) : -1;
            ASSERTION(hi >= 0, "isxdigit(xdigit[0])", __FILE__, "");
            ASSERTION(lo >= 0, "isxdigit(xdigit[1])", __FILE__, "");
            // A digit that is not hex counts as 0, so \xg1 gives the byte 1, while \x41 gives 4 *
            // 16 + 1 = 65, an 'A'. With fewer than two bytes left after the x nothing is written.
            if (i + 3 < n)
                out.Put((char)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
            // Four bytes are passed over even when the digits were bad or absent; i may then lie
            // beyond n, which ends the loop.
            i += 4;
            continue;
        }
        }
        if (lenient) {
            out.Put('\\');
            out.Put((char)c);
        } else {
            char info[32];
            TextPlace(*this, i, info, sizeof(info));
            ASSERTION(0, "FALSE", __FILE__, info);
            out.Put((char)c);
        }
        i += 2;
    }
    out.Flush();
    return r;
}

// Writes two lower-case digits per byte, high half first. Unlike the other conversions here it
// starts from a NULL STRING, and that is what an empty text gives back.
STRING STRING::ToHex() const
{
    STRING r;
    if (Length() == 0)
        return r;
    OUTBUF out(r);
    for (int i = 0, n = Length(); i < n; i++) {
        unsigned char c = (unsigned char)Buffer[i];
        out.Put(kHexDigits[c >> 4]);
        out.Put(kHexDigits[c & 15]);
    }
    out.Flush();
    return r;
}

// Packs three bytes into 24 bits and writes them as four 6-bit indexes into kBase64. "Ma" is
// packed as 0x4D6100, giving the indexes 19, 22 and 4 and one pad: "TWE=". A text of no bytes
// gives an empty string, with no line end even when wrap is set.
STRING STRING::ToBase64(int wrap) const
{
    STRING r("");
    OUTBUF out(r);
    const unsigned char* s = (const unsigned char*)Buffer;
    int n = Length();
    int column = 0;
    for (int i = 0; i < n; i += 3) {
        int left = n - i;
        unsigned v = (unsigned)s[i] << 16;
        if (left > 1)
            v |= (unsigned)s[i + 1] << 8;
        if (left > 2)
            v |= s[i + 2];
        char group[4] = {
            kBase64[(v >> 18) & 63],
            kBase64[(v >> 12) & 63],
            left > 1 ? kBase64[(v >> 6) & 63] : '=',
            left > 2 ? kBase64[v & 63] : '=',
        };
        // The break is written before a group that would not fit, not after a full line, so a text
        // of exactly 57 bytes (76 characters) gets a single line end, the one added after the
        // loop.
        if (wrap && column + 4 > 76) {
            out.Put("\r\n", 2);
            column = 0;
        }
        out.Put(group, 4);
        column += 4;
    }
    if (wrap && column != 0)
        out.Put("\r\n", 2);
    out.Flush();
    return r;
}

// Collects four alphabet characters at a time, passing over foreign bytes, and stops at the first
// '='. "TWE=" gives the values 19, 22, 4 and -1, hence the bytes 77 and 97, "Ma".
STRING STRING::FromBase64() const
{
    STRING r("");
    OUTBUF out(r);
    const unsigned char* s = (const unsigned char*)Buffer;
    int v[4];
    int count = 0;
    for (int i = 0, n = Length(); i < n; i++) {
        int pad = s[i] == '=';
        int val = pad ? -1 : Base64Value(s[i]);
        if (!pad && val < 0)
            continue;               // line breaks, blanks, anything outside the alphabet
        v[count++] = val;
        if (count < 4 && !pad)
            continue;
        // An '=' may close the group early, and the places after it still hold values of the group
        // before. Marking them -1 keeps those out of the output and lets one '=' do where two are
        // usual.
        for (int k = count; k < 4; k++)
            v[k] = -1;
        if (v[0] >= 0 && v[1] >= 0) {
            out.Put((char)((v[0] << 2) | (v[1] >> 4)));
            if (v[2] >= 0) {
                out.Put((char)(((v[1] & 15) << 4) | (v[2] >> 2)));
                if (v[3] >= 0)
                    out.Put((char)(((v[2] & 3) << 6) | v[3]));
            }
        }
        if (pad)
            break;
        count = 0;
    }
    out.Flush();
    return r;
}

// An '=' before LF or CR LF is a soft line break and vanishes with it; before two hex digits of
// either case it gives that byte, so =41 becomes 'A'. Any other '=' stays as text and only that
// one byte is passed, so what follows it is read normally.
STRING STRING::FromQuotedPrintable() const
{
    STRING r("");
    OUTBUF out(r);
    const unsigned char* s = (const unsigned char*)Buffer;
    int n = Length();
    int i = 0;
    while (i < n) {
        if (s[i] != '=') {
            out.Put((char)s[i++]);
            continue;
        }
        if (i + 1 < n && s[i + 1] == '\n') {
            i += 2;
        } else if (i + 2 < n && s[i + 1] == '\r' && s[i + 2] == '\n') {
            i += 3;
        } else if (i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.Put((char)((HexValue(s[i + 1]) << 4) | HexValue(s[i + 2])));
            i += 3;
        } else {
            out.Put('=');
            i++;
        }
    }
    out.Flush();
    return r;
}

unsigned STRING::Crc() const
{
    CRC32 crc;
    return crc.Update(*this);
}
