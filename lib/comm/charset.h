// MIME character sets (RFC 2045, RFC 2047, RFC 2978 names) as Windows code pages: received
// text is converted to the program's ANSI code page by Windows' own converters.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// The code page of a charset name, compared without regard to case; blanks and quotes around
// it and an RFC 2231 language ("utf-8*en") are passed over. 0 for a name the table lacks.
UINT CharsetCodePage(const char* name);
// The MIME name of a code page: the table's first name for it, else "windows-<n>".
STRING CodePageCharset(UINT codePage);
// text, written in charset, converted to the ANSI code page into out; a character that code
// page lacks becomes its default character, or, when lossless is set, nothing is converted.
// 1 when out was set; 0, out untouched, when there is nothing to convert: an unknown or
// empty charset, the ANSI code page itself, bytes not valid in the charset, or plain ASCII
// in a charset that writes it as itself.
int CharsetToAnsi(const STRING& text, const char* charset, STRING& out, int lossless = 0);
// The same in place; 1 when text was converted.
int CharsetToAnsi(STRING& text, const char* charset, int lossless = 0);
// A raw header field that says its body came from a store already in the ANSI code page (the
// store converts it, whatever charset the header names): "X-Body-Charset: ansi".
extern const char kAnsiBodyField[];
