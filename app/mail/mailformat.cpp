// Body part choice (RFC 2045/2046) and display formatting.
#include "app/mail/mailformat.h"
#include "ids/mail.h"
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lib/comm/charset.h"
#include "lib/comm/mime.h"
#include "lib/comm/webget.h"
#include "lib/core/hashlist.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

namespace
{
    // dest = source, moving source's buffer over where no array block holds either (source
    // is left with dest's old value).
    void Take(STRING& dest, STRING& source)
    {
        // A null source, or a string on either side flagged as held by an array block, is copied
        // by plain assignment. Callers can't count on source holding dest's old value afterwards.
        if (source.IsNull() || ((dest.Flags | source.Flags) & STRINGFLAG_PLACE)) {
            dest = source;
            return;
        }
        // The flags are read before the swap and set on dest after it, so they travel with the
        // buffer they describe.
        unsigned flags = source.Flags;
        dest.Swap(source);
        dest.Flags = flags;
    }

    // text converted from the charset of its content type, else of the mail's; the text as
    // it was to asSent when given and the text was converted.
    void ConvertText(STRING& text, const STRING& type, const STRING& mailType, STRING* asSent,
                     int lossless)
    {
        // The part's own charset wins. A part sent as plain "text/html" falls back to the charset
        // named in the mail's Content-Type. The type must still carry its parameters here, so
        // callers convert before they cut them off.
        STRING charset = GetParameter(type, "charset");
        if (charset.Length() == 0)
            charset = GetParameter(mailType, "charset");
        STRING converted;
        if (!CharsetToAnsi(text, charset, converted, lossless))
            return;
        // The unconverted text has to be moved out first, because the next step overwrites it.
        // When the conversion fails, neither text nor asSent is touched.
        if (asSent)
            Take(*asSent, text);
        Take(text, converted);
    }

    // The text parts of count preferred types from one split of the mail (GetMailTextPart
    // for each type), each converted to the ANSI code page; asSent[k] (when not NULL) gets
    // text k as it was when it was converted.
    void PickTextParts(const STRING& header, const STRING& body, STRING* texts, STRING* types,
                       STRING** parameters, STRING** asSent, int count, int lossless)
    {
        int convert = 1;
        // Header, one empty line, body: a raw header that already ends with its empty line
        // (as handlers deliver it) gets no second one, so the text is the body itself.
        // Made only for a split, or when an empty line of the header's own starts the body.
        int n = header.Length();
        const char* h = n > 0 ? (const char*)header : "";
        // The empty line may end in LF or CR LF, so both "\n\n" and "\n\r\n" at the end of the
        // header count.
        int hasEmptyLine = (n >= 2 && h[n - 1] == '\n' && h[n - 2] == '\n') ||
                           (n >= 3 && h[n - 1] == '\n' && h[n - 2] == '\r' && h[n - 3] == '\n');
        int headerEnd = WEBGET::BodyOffset(header);
        // True when joining header and body and splitting them again would give back body
        // unchanged. A header "A: b\n" qualifies, as the added "\n" makes the empty line. "A: b"
        // does not: the added "\n" only ends its last line, so the joined text has to be searched
        // for the real start of the body.
        int bodyIsBody = hasEmptyLine ? headerEnd == n
                                      : headerEnd < 0 && (n == 0 || h[n - 1] == '\n');
        STRING message;
        auto whole = [&]() -> const STRING& {
            // A null message means "not built yet", so a split that finds no usable part and the
            // whole-body case below share one joined copy.
            if (message.IsNull()) {
                message = header.NotNull() ? header : STRING("");
                if (!hasEmptyLine)
                    message += "\n";
                if (body.NotNull())
                    message += body;
            }
            return message;
        };
        // Holds the index of the part taken plus one, so 0 means none. Its size limits count to
        // two.
        int chosen[2] = {0, 0};
        enum { TYPE, ANSI, VERSION, ENCODING, FIELDS };
        const char* const names[FIELDS] = {"Content-Type", kAnsiBodyField, "Mime-Version",
                                           "Content-Transfer-Encoding"};
        STRING fields[FIELDS];
        MimeGetHeaderValues(header, names, FIELDS, fields);
        const STRING& mailType = fields[TYPE];
        // A body a store gave in the ANSI code page is not converted again.
        if (StrICmp(fields[ANSI], "ansi") == 0)
            convert = 0;
        // Without a Mime-Version field the mail is never split, even if its Content-Type says
        // multipart; the whole body is used below.
        if (fields[VERSION].Length() > 0) {
            HASHLIST parts;
            if (MimeSplitParts(whole(), parts) && parts.NumItems() > 0) {
                int preferred[2] = {-1, -1}, plain = -1, html = -1;
                // Later matches overwrite earlier ones, so the last part of a type wins: for
                // plain, html, plain the loop ends with plain = 2 and html = 1.
                for (int i = 0; i < parts.NumItems(); i++) {
                    HASH* part = parts.Get(i);
                    if (!part)
                        continue;
                    STRING partType = part->Get("Type");
                    partType.Strip('B', " \t");
                    for (int k = 0; k < count; k++)
                        if (types[k].NotNull() && StrICmp(partType, types[k]) == 0)
                            preferred[k] = i;
                    if (StrICmp(partType, "text/plain") == 0)
                        plain = i;
                    if (StrICmp(partType, "text/html") == 0)
                        html = i;
                }
                for (int k = 0; k < count; k++) {
                    // With a single text/plain part, a wish for text/html finds no preferred part
                    // and takes the plain one. If there is no text part at all, chosen[k] stays 0
                    // and the whole body is used.
                    int pick = preferred[k] >= 0 ? preferred[k] : plain >= 0 ? plain : html;
                    if (pick < 0)
                        continue;
                    HASH* part = parts.Get(pick);
                    // From here types[k] is the type found and no longer the type wanted, so this
                    // has to follow the loop that compares the parts with it.
                    types[k] = part->Get("Content-Type");
                    // The same part twice is decoded once.
                    if (k > 0 && chosen[0] && pick == chosen[0] - 1) {
                        texts[k] = texts[0];
                        if (asSent[k] && asSent[0])
                            *asSent[k] = *asSent[0];
                    } else {
                        // The transfer encoding is undone first, since the charset conversion
                        // needs the bytes the sender encoded.
                        STRING decoded = MimeDecodeBody(part->Get("Data"), part->Get("Encoding"));
                        Take(texts[k], decoded);
                        if (convert)
                            ConvertText(texts[k], types[k], mailType, asSent[k], lossless);
                    }
                    chosen[k] = pick + 1;
                }
            }
        }
        int first = -1;     // the first text made of the whole body
        for (int k = 0; k < count; k++) {
            if (!chosen[k]) {
                types[k] = mailType;
                if (first >= 0) {
                    texts[k] = texts[first];
                    if (asSent[k] && asSent[first])
                        *asSent[k] = *asSent[first];
                } else {
                    // MimeDecodeText works in place, so it gets a string of its own and the
                    // caller's body stays as it was.
                    STRING decoded = bodyIsBody ? body.Mid(0) : WEBGET::GetBody(whole());
                    MimeDecodeText(decoded, fields[ENCODING]);
                    Take(texts[k], decoded);
                    if (convert)
                        ConvertText(texts[k], mailType, mailType, asSent[k], lossless);
                    first = k;
                }
            }
            // The parameters are cut off only now because ConvertText reads the charset from them.
            // "text/plain; charset=utf-8" becomes type "text/plain" and parameters "
            // charset=utf-8", copied before the type is shortened.
            int semi = types[k].Pos(";");
            if (semi >= 0) {
                if (parameters[k])
                    *parameters[k] = types[k].Mid(semi + 1);
                types[k].Truncate(semi);
            } else if (parameters[k]) {
                *parameters[k] = "";
            }
        }
    }
}

// Runs PickTextParts for one type, passing the address of each output as an array of one. type is
// therefore read as the wish and overwritten with the result.
void GetMailTextPart(const STRING& header, const STRING& body, STRING& headerOut,
                     STRING& textOut, STRING& type, STRING* parameters)
{
    STRING* asSent = NULL;
    PickTextParts(header, body, &textOut, &type, &parameters, &asSent, 1, 0);
    headerOut = header;
}

// Picks both texts in one PickTextParts call and drops the types found. A mail with only one kind
// of text, or with no parts, therefore gives the same text in plain and html; an HTML-only mail
// puts its markup in plain.
void GetMailTexts(const STRING& header, const STRING& body, STRING& plain, STRING& html,
                  STRING* plainAsSent, int lossless)
{
    STRING texts[2], types[2] = {STRING("text/plain"), STRING("text/html")};
    STRING* parameters[2] = {NULL, NULL};
    STRING* asSent[2] = {plainAsSent, NULL};
    // ConvertText fills this only when it converts, so an old value would otherwise look like the
    // text as sent.
    if (plainAsSent)
        plainAsSent->Free();
    PickTextParts(header, body, texts, types, parameters, asSent, 2, lossless);
    Take(plain, texts[0]);
    Take(html, texts[1]);
}

// The fallback is used when Windows reports failure, which includes a value too long for the
// buffer. A setting that is present but empty is returned empty.
static STRING LocaleValue(LCTYPE what, const char* fallback)
{
    char buffer[33] = {0};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, what, buffer, 32) <= 0)
        return STRING(fallback);
    return STRING(buffer);
}

STRING FormatNumberWith(int n, const char* separator)
{
    char digits[32];
    snprintf(digits, sizeof(digits), "%ld", (long)n);
    int len = (int)strlen(digits);
    // The leading group takes what is left over from groups of three: 1234567 has 7 digits, so "1"
    // comes first, then "234" and "567". With 123456 it is empty, and the test on i keeps a
    // separator from opening the number.
    int first = len % 3;
    STRING out("");
    out.AppendBytes(digits, first);
    for (int i = first; i < len; i += 3) {
        if (i > 0)
            out += separator ? separator : "";
        out.AppendBytes(digits + i, 3);
    }
    return out;
}

STRING FormatNumber(int n)
{
    // The temporary STRING lives until the whole expression is done, so the pointer passed on
    // stays valid during the call.
    return FormatNumberWith(n, LocaleValue(LOCALE_STHOUSAND, ","));
}

// The division drops the remainder: 1023 bytes give "0 KB", 1536 give "1 KB" and 1073741823 give
// "1023 MB".
STRING FormatSize(long long size)
{
    const long long KB = 1024, MB = 1048576, GB = 1073741824;
    const char* unit;
    long long divisor;
    if (size >= GB) {
        unit = "GB";
        divisor = GB;
    } else if (size < MB) {
        unit = "KB";
        divisor = KB;
    } else {
        unit = "MB";
        divisor = MB;
    }
    char text[64];
    snprintf(text, sizeof(text), "%lld %s", (long long)(size / divisor), unit);
    STRING result(text);
    STRING decimal = LocaleValue(LOCALE_SDECIMAL, ".");
    int at = -1;
    for (int i = 0; i < result.Length() && at < 0; i++)
        if (decimal.Length() && strchr(decimal, text[i]))
            at = i;
    if (at > 3) {
        STRING number = FormatNumber(atol(result.Left(at)));
        number += result.Mid(at);
        return number;
    }
    return result;
}

// Splits the duration into whole units and lets the largest one that is not zero choose the
// layout. units is a "|" list of which fields 0, 2, 4, 5 and 8 are used. From an hour upwards
// resolution has no effect: 183900000 ms gives 2 days, 3 hours and 5 minutes.
STRING FormatDurationWith(long long duration, int resolution, const STRING& units)
{
    long long secs = duration / 1000;
    int ms = (int)(duration % 1000);
    // Cut, not rounded: 1950 ms shows as 1.9 seconds.
    int tenths = ms / 100;
    int minutes = (int)(secs / 60 % 60);
    int hours = (int)(secs / 3600);
    int days = (int)(secs / 86400);
    STRING secUnit = units.Token(0, "|", STRFIELD_EMPTY);
    STRING minUnit = units.Token(2, "|", STRFIELD_EMPTY);
    STRING hourUnit = units.Token(4, "|", STRFIELD_EMPTY);
    STRING dayUnit = units.Token(5, "|", STRFIELD_EMPTY);
    STRING msUnit = units.Token(8, "|", STRFIELD_EMPTY);
    // The singular is made by dropping the last character, so the hour and day words must be
    // plurals that differ from it by one letter.
    if (hours == 1 && hourUnit.Length())
        hourUnit.Truncate(hourUnit.Length() - 1);
    if (days == 1 && dayUnit.Length())
        dayUnit.Truncate(dayUnit.Length() - 1);
    const char* su = secUnit;
    const char* mu = minUnit;
    STRING out;
    if (secs >= 86400)
        out.Format("%d %s, %d %s, %d %s", days, (const char*)dayUnit, hours % 24,
                   (const char*)hourUnit, minutes, mu);
    else if (secs >= 3600)
        out.Format("%d %s, %d %s", hours, (const char*)hourUnit, minutes, mu);
    else if (secs >= 60) {
        // 65430 ms gives 1 minute and 5.4 seconds at a resolution below 1000, 5 whole seconds
        // below 60000, and just 1 minute from there on.
        if (resolution < 1000)
            out.Format("%d %s, %d.%1d %s", minutes, mu, (int)(secs % 60), tenths, su);
        else if (resolution < 60000)
            out.Format("%d %s, %d %s", minutes, mu, (int)(secs % 60), su);
        else
            out.Format("%d %s", minutes, mu);
    } else if (secs >= 1) {
        if (resolution >= 60000)
            out.Format("%d %s", 0, mu);
        else if (resolution < 1000)
            out.Format("%d.%d %s", (int)secs, tenths, su);
        else
            out.Format("%d %s", (int)secs, su);
    } else {
        // At the finest resolution up to 10 ms are shown in milliseconds, and longer times as
        // hundredths of a second: 250 ms gives "0.25".
        if (resolution >= 60000)
            out.Format("%d %s", 0, mu);
        else if (resolution >= 1000)
            out.Format("%d %s", 0, su);
        else if (ms <= 10)
            out.Format("%d %s", ms, (const char*)msUnit);
        else
            out.Format("0.%02d %s", ms / 10, su);
    }
    return out;
}

STRING FormatDuration(long long duration, int resolution)
{
    return FormatDurationWith(duration, resolution,
                              OSYS::GetStringFromResource(IDS_MAIL_DURATIONUNITS, gLangModule));
}
