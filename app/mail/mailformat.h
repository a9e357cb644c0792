// Readers' services on mail records: the text part a reader wants (GetMailTextPart), and the
// display texts of sizes, numbers and durations in the user's locale.
#pragma once
#include "lib/core/strings.h"

// header, body: the mail's raw header ("X-Transport") and body ("Body"). type in: the
// preferred content type ("text/plain"); out: the chosen part's type without parameters,
// which go to parameters (the text after the first ";", untrimmed; may be NULL). For a MIME
// multipart mail: the last part of the preferred type, else the last text/plain, else the
// last text/html part; otherwise the whole body. textOut is decoded from its transfer
// encoding and converted from the charset of its part (else of the mail) to the ANSI code
// page (CharsetToAnsi: kept as it is when it cannot); headerOut is a copy of header.
void GetMailTextPart(const STRING& header, const STRING& body, STRING& headerOut,
                     STRING& textOut, STRING& type, STRING* parameters);
// The texts GetMailTextPart gives for "text/plain" and for "text/html", from one split;
// with lossless set a text is converted only where no character becomes the default one.
// plainAsSent (when given) gets the plain text before its charset conversion; it is left
// NULL when the text was not converted (plain is then the text as sent).
void GetMailTexts(const STRING& header, const STRING& body, STRING& plain, STRING& html,
                  STRING* plainAsSent = NULL, int lossless = 0);

// "n KB" below 1 MB (negative sizes too), "n MB" below 1 GB, else "n GB"; truncated.
STRING FormatSize(long long size);
// Decimal with the locale's thousands separator between groups of three digits.
STRING FormatNumber(int n);
STRING FormatNumberWith(int n, const char* separator);
// Milliseconds in words with the unit words of language text 2951; resolution (ms) sets how
// fine: below 1000 tenths of seconds, below 60000 whole seconds, else minutes and coarser.
STRING FormatDuration(long long duration, int resolution);
STRING FormatDurationWith(long long duration, int resolution, const STRING& units);
