// Charset names to code pages, and the conversion through MultiByteToWideChar and
// WideCharToMultiByte.
#include "lib/comm/charset.h"
#include <string.h>
#include <vector>

namespace
{
    // Lower-case names; the first name of a code page is its MIME name. ISO-8859-1 text in
    // the wild is windows-1252, as Windows' own MIME database reads it. ISO-8859-10, -12
    // and -14 have no Windows code page.
    const struct CHARSETNAME
    {
        // Rows must be lower case because CharsetCodePage folds its input and then compares with
        // strcmp; a capital letter here would never match.
        const char* Name;
        UINT Page;
    } kCharsets[] = {
        {"utf-8", 65001}, {"utf8", 65001},
        {"utf-7", 65000}, {"unicode-1-1-utf-7", 65000},
        {"us-ascii", 20127}, {"ascii", 20127}, {"ansi_x3.4-1968", 20127}, {"iso646-us", 20127},
        {"us", 20127}, {"csascii", 20127}, {"cp367", 20127}, {"ibm367", 20127},
        {"windows-1252", 1252}, {"iso-8859-1", 1252}, {"iso8859-1", 1252}, {"iso_8859-1", 1252},
        {"latin1", 1252}, {"l1", 1252}, {"cp819", 1252}, {"ibm819", 1252}, {"csisolatin1", 1252},
        {"iso-ir-100", 1252}, {"iso_8859-1:1987", 1252}, {"cp1252", 1252}, {"x-cp1252", 1252},
        {"iso-8859-2", 28592}, {"iso8859-2", 28592}, {"iso_8859-2", 28592}, {"latin2", 28592},
        {"l2", 28592}, {"csisolatin2", 28592},
        {"iso-8859-3", 28593}, {"iso8859-3", 28593}, {"iso_8859-3", 28593}, {"latin3", 28593},
        {"iso-8859-4", 28594}, {"iso8859-4", 28594}, {"iso_8859-4", 28594}, {"latin4", 28594},
        {"iso-8859-5", 28595}, {"iso8859-5", 28595}, {"iso_8859-5", 28595}, {"cyrillic", 28595},
        {"iso-8859-6", 28596}, {"iso8859-6", 28596}, {"iso_8859-6", 28596}, {"arabic", 28596},
        {"iso-8859-7", 28597}, {"iso8859-7", 28597}, {"iso_8859-7", 28597}, {"greek", 28597},
        {"greek8", 28597},
        {"iso-8859-8", 28598}, {"iso8859-8", 28598}, {"iso_8859-8", 28598}, {"hebrew", 28598},
        {"iso-8859-8-i", 38598},
        {"iso-8859-9", 28599}, {"iso8859-9", 28599}, {"iso_8859-9", 28599}, {"latin5", 28599},
        {"iso-8859-11", 874}, {"iso8859-11", 874}, {"windows-874", 874}, {"tis-620", 874},
        {"cp874", 874},
        {"iso-8859-13", 28603}, {"iso8859-13", 28603}, {"iso_8859-13", 28603},
        {"iso-8859-15", 28605}, {"iso8859-15", 28605}, {"iso_8859-15", 28605}, {"latin-9", 28605},
        {"latin9", 28605}, {"l9", 28605},
        {"windows-1250", 1250}, {"cp1250", 1250}, {"x-cp1250", 1250},
        {"windows-1251", 1251}, {"cp1251", 1251}, {"x-cp1251", 1251},
        {"windows-1253", 1253}, {"cp1253", 1253},
        {"windows-1254", 1254}, {"cp1254", 1254},
        {"windows-1255", 1255}, {"cp1255", 1255},
        {"windows-1256", 1256}, {"cp1256", 1256},
        {"windows-1257", 1257}, {"cp1257", 1257},
        {"windows-1258", 1258}, {"cp1258", 1258},
        {"koi8-r", 20866}, {"koi8", 20866}, {"cskoi8r", 20866},
        {"koi8-u", 21866}, {"koi8-ru", 21866},
        {"ibm866", 866}, {"cp866", 866},
        {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932}, {"x-sjis", 932}, {"ms_kanji", 932},
        {"csshiftjis", 932}, {"windows-31j", 932}, {"cp932", 932}, {"ms932", 932},
        {"euc-jp", 20932}, {"x-euc-jp", 20932}, {"cseucpkdfmtjapanese", 20932},
        {"iso-2022-jp", 50220}, {"csiso2022jp", 50220},
        {"gb2312", 936}, {"gbk", 936}, {"cp936", 936}, {"ms936", 936}, {"windows-936", 936},
        {"x-gbk", 936}, {"euc-cn", 936}, {"x-euc-cn", 936}, {"csgb2312", 936},
        {"gb_2312-80", 936}, {"chinese", 936},
        {"gb18030", 54936},
        {"hz-gb-2312", 52936},
        {"big5", 950}, {"big5-hkscs", 950}, {"cn-big5", 950}, {"x-x-big5", 950}, {"csbig5", 950},
        {"cp950", 950},
        {"ks_c_5601-1987", 949}, {"euc-kr", 949}, {"ks_c_5601-1989", 949}, {"ks_c_5601", 949},
        {"ksc5601", 949}, {"ksc_5601", 949}, {"korean", 949}, {"cseuckr", 949}, {"cp949", 949},
        {"windows-949", 949},
        {"iso-2022-kr", 50225}, {"csiso2022kr", 50225},
    };

    // Code pages that write ASCII text otherwise than as itself.
    int Stateful(UINT page)
    {
        // These encodings carry other characters in bytes below 0x80, so a missing high bit proves
        // nothing: in UTF-7 the plain bytes "+AOk-" mean U+00E9.
        return page == 65000 || (page >= 50220 && page <= 50229) || page == 52936;
    }
}

// Normalizes the name into a local buffer, then searches the table in order. For "UTF-8*en" with a
// leading quote, the quote is skipped, copying stops at the asterisk, and "utf-8" gives 65001.
UINT CharsetCodePage(const char* name)
{
    if (!name)
        return 0;
    // A name of nothing but blanks and quotes ends up empty here, matches no row and gives 0.
    while (*name == ' ' || *name == '\t' || *name == '"' || *name == '\'')
        name++;
    char lower[40];
    int n = 0;
    for (; name[n] && name[n] != '*' && name[n] != '"' && name[n] != '\'' && name[n] != ' ' &&
           name[n] != '\t';
         n++) {
        // At most 39 characters fit beside the terminator. A longer name is refused, not cut, so
        // that its beginning cannot match a row by accident.
        if (n >= (int)sizeof(lower) - 1)
            return 0;
        char c = name[n];
        // Folds only A to Z, by arithmetic, so the result does not depend on the locale; other
        // bytes stay as they are.
        lower[n] = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
    }
    lower[n] = 0;
    for (const CHARSETNAME& c : kCharsets)
        if (strcmp(c.Name, lower) == 0)
            return c.Page;
    return 0;
}

const char kAnsiBodyField[] = "X-Body-Charset";

STRING CodePageCharset(UINT codePage)
{
    // Row order decides the answer: 1252 gives "windows-1252" and 936 gives "gb2312", so a new
    // alias belongs after the first row of its page.
    for (const CHARSETNAME& c : kCharsets)
        if (c.Page == codePage)
            return STRING(c.Name);
    STRING name;
    // A page without a row, such as 437, becomes "windows-437", a name that CharsetCodePage does
    // not map back.
    name.Format("windows-%u", codePage);
    return name;
}

int CharsetToAnsi(const STRING& text, const char* charset, STRING& out, int lossless)
{
    int len = text.Length();
    if (len == 0)
        return 0;
    UINT page = CharsetCodePage(charset);
    UINT ansi = GetACP();
    // Page 0 has to stop here, since to the Windows converters 0 is CP_ACP, and an unknown charset
    // would be read as ANSI text.
    if (page == 0 || page == ansi)
        return 0;
    if (!Stateful(page)) {
        // Where char is signed, bytes from 0x80 up would be negative and the test below would
        // never find them.
        const unsigned char* b = (const unsigned char*)(const char*)text;
        int high = 0;
        for (int i = 0; i < len && !high; i++)
            high = b[i] >= 0x80;
        // 7-bit text reads the same; in US-ASCII an 8-bit byte is not valid.
        if (!high || page == 20127)
            return 0;
    }
    // A byte never gives more than one UTF-16 unit (four UTF-8 bytes give two).
    std::vector<WCHAR> wide(len);
    // The flag makes malformed input fail with 0 units instead of being converted with
    // substitutes.
    int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, len, wide.data(), len);
    // Some code pages, UTF-7 among them, accept no flags. Only that error earns a second try;
    // invalid bytes do not.
    if (units == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        units = MultiByteToWideChar(page, 0, text, len, wide.data(), len);
    if (units <= 0)
        return 0;
    CPINFO info;
    // Worst case in bytes for each UTF-16 unit: 10 units on a double-byte ANSI page reserve 20
    // bytes.
    int most = GetCPInfo(CP_ACP, &info) ? (int)info.MaxCharSize : 4;
    // The ANSI code page UTF-8 loses nothing and takes neither the flag nor the question.
    int utf8 = ansi == CP_UTF8;
    BOOL lost = FALSE;
    STRING converted(STRINGBLOCKSIZE(units * most + 1));
    converted.Make(units * most);
    // Without WC_NO_BEST_FIT_CHARS, Windows may pick a similar-looking character and leave lost
    // unset, so lossless would miss the change.
    int bytes = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                    converted.Buffer, units * most, NULL, utf8 ? NULL : &lost);
    // With a UTF-8 ANSI page lost stays FALSE, so lossless refuses nothing there.
    if (bytes <= 0 || (lossless && lost))
        return 0;
    converted.Truncate(bytes);
    // Swapped in only after every check has passed, which keeps out untouched on each earlier
    // return.
    out.Swap(converted);
    return 1;
}

int CharsetToAnsi(STRING& text, const char* charset, int lossless)
{
    // The result goes to a separate string, so text remains intact as the source and keeps its
    // value when nothing is converted.
    STRING out;
    if (!CharsetToAnsi(text, charset, out, lossless))
        return 0;
    text.Swap(out);
    return 1;
}
