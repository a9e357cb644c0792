// IMAP4 syntax apart from the session (RFC 3501): the server line as read with its literals,
// the command with its arguments, and the readers of FETCH, LIST and SEARCH lines.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/stringarray.h"

// One server line of a reply. Text holds the line with "{n}" where a literal stood (and no
// CR LF); Literals holds the literals' bytes in order.
struct IMAPLINE
{
    STRING Text;
    STRINGARRAY Literals;

    IMAPLINE() {}
    IMAPLINE(const IMAPLINE&) = default;
    IMAPLINE& operator=(const IMAPLINE&) = default;
    // A move hands the literals over without copying them (the text is copied: it stays).
    IMAPLINE(IMAPLINE&& other) noexcept : Text(other.Text) { Literals.SwapItems(other.Literals); }
    IMAPLINE& operator=(IMAPLINE&& other) noexcept
    {
        Text = other.Text;
        Literals.SwapItems(other.Literals);
        return *this;
    }
};

// A command to send: its text with arguments. Arg adds a value as an atom (letters and
// digits only), a quoted string, or a literal. Secret keeps everything after the first
// piece out of the log.
class IMAPCOMMAND
{
public:
    explicit IMAPCOMMAND(const char* text, int secret = 0);
    IMAPCOMMAND& Add(const char* text);
    IMAPCOMMAND& Arg(const STRING& value);
    // Pieces[i] is sent as a line; when Literals has an item i, Pieces[i] ends with its
    // "{n}" and the literal follows once the server asked for it.
    STRINGARRAY Pieces;
    STRINGARRAY Literals;
    int Secret;
};

namespace IMAP
{
// 1 when the len bytes of s are all digits (and there is at least one).
int IsDigits(const char* s, int len);
// The UID of a FETCH line ("UID 45" as a data item): its digits, or no text. The listing
// and the header fetch both read it so.
STRING FetchUid(const IMAPLINE& line);
// The value of a FETCH data item (such as "BODY[HEADER]") in line: its literal or quoted
// string. 1 when there, 0 when missing or NIL. An item answered with a partial range
// ("BODY[TEXT]<0>") counts as the item.
int FetchItemString(const IMAPLINE& line, const char* item, STRING& value);
// The same for an item whose value is an atom (such as "RFC822.SIZE").
int FetchItemAtom(const IMAPLINE& line, const char* item, STRING& value);
// The mailbox name of an untagged LIST line, or no text when the line is not one.
STRING ListName(const IMAPLINE& line);
// The numbers of a "* SEARCH" line joined by commas (empty for none): 1; 0 when the line is
// not a SEARCH line; -1 when it holds anything but digits and blanks (or its numbers do not
// fit in memory).
int SearchNumbers(const IMAPLINE& line, STRING& numbers);
// An argument as an atom, quoted string or (return 0) only as a literal.
int QuoteArg(const STRING& value, STRING& out);
}
