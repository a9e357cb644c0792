// MAILBUILDER: turns a handler's mail header record and body into the mail record, a HASH
// per mail ("To", "From", "FromEmail", "Subject", "MessageId", "Body", "Content-Type",
// "X-Message-Id", "X-Ignore", "X-Seen", "X-Transport", "X-Datetime", "X-SpamPoints",
// "X-SpamReason", "X-Size", "Account", "AccountEmail"), and reads address fields, RFC 2047
// encoded words and mail dates. Touches only its arguments: callable on any thread.
// APP::MakeMailItem, APP::SplitAddress, APP::DecodeHeaderCharset and APP::ParseMailDate
// forward to these.
#pragma once
#include <windows.h>
#include "lib/core/hash.h"
#include "lib/core/strings.h"

class MAILBUILDER
{
public:
    // Fills mail (the listed names overwritten, others left alone) and returns 1; when
    // headerRecord has no "X-Transport" text, mail is filled from the rest as for an empty
    // header and the result is 0 (not the whole mail). account must hold "Name" and "Email".
    static int MakeMailItem(HASH& account, const STRING& headerRecord, const STRING& body,
                            HASH& mail);
    // value in: an address field; out: the display name of its first address (the address
    // when it gives none; a group's name for an empty group). address out: the address as
    // written (a quoted local part keeps its quotes). Works on the first 1023 bytes.
    static void SplitAddress(STRING& value, STRING& address);
    // Replaces the encoded words of text in place: B (base64) and Q in any charset, the bytes
    // converted from the word's charset to the ANSI code page (CharsetToAnsi, lossless as
    // given: kept as they are when it cannot). White space between two encoded words goes. A
    // malformed word ends the decoding and the rest stays as it is.
    static void DecodeHeaderCharset(STRING& text, int lossless = 0);
    // Reads "ISO:y-m-d h:m:s" or "[Www,] d Mon yyyy hh:mm[:ss] zone" (no zone conversion; a
    // two-digit year below 50 is 20xx, else 19xx; a three-digit one has 1900 added).
    // date "%04d-%02d-%02d" and time "%02d:%02d" from what was read, also when not
    // understood; when is cleared and filled when given. 1 when understood.
    static int ParseMailDate(const STRING& text, STRING& date, STRING& time, SYSTEMTIME* when);
};
