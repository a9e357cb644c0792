// IMAP4 syntax fed straight from reply lines: LIST names, FETCH items, UIDs, SEARCH numbers
// and the quoting of arguments.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "app/mail/imapsyntax.h"
#include "tests/support/testutil.h"

namespace {

// A NULL STRING comes out as "<null>", so a table row can tell a missing result from an empty one.
constexpr auto B = testutil::Bytes;

// Builds a reply line with its literals kept apart from the text. They are added in the order of
// the {n} markers in the text, and nothing here checks the counts, so a row has to keep them
// matching: {9} goes with the nine bytes of "My Folder".
IMAPLINE Line(const char* text, std::vector<std::string> literals = {})
{
    IMAPLINE line;
    line.Text = text;
    // The length is passed along, so a literal keeps its exact bytes, line ends included.
    for (const std::string& l : literals)
        line.Literals.Add(STRING(l.data(), (int)l.size()));
    return line;
}

}  // namespace

TEST(ImapSyntax, ListNames)
{
    // A name of "<null>" marks a line that gives no mailbox: a tagged line, an LSUB reply, an
    // unclosed flag list, a delimiter that is neither quoted nor NIL, or a name that is missing,
    // empty or a list. Keywords match in either case, while the name keeps the case it was sent
    // in.
    const struct { const char* line; std::vector<std::string> literals; const char* name; } cases[] = {
        {"* LIST (\\HasNoChildren) \"/\" INBOX", {}, "INBOX"},
        {"* LIST (\\Noselect) NIL Shared", {}, "Shared"},             // no hierarchy delimiter
        {"* list () \".\" inbox", {}, "inbox"},
        {"* LIST () \"/\" \"Sent Items\"", {}, "Sent Items"},
        {"* LIST () \"/\" \"a\\\"b\"", {}, "a\"b"},
        {"* LIST () \"/\" {9}", {"My Folder"}, "My Folder"},           // a literal mailbox name
        {"* LIST (\\Marked) {1} {3}", {"/", "Box"}, "<null>"},         // a literal delimiter
        {"* LIST () \"/\"", {}, "<null>"},
        {"* LIST () \"/\" \"\"", {}, "<null>"},
        {"* LIST () \"/\" (x)", {}, "<null>"},
        {"* LIST (\\Noselect \"/\" INBOX", {}, "<null>"},
        {"* LIST () ATOM INBOX", {}, "<null>"},
        {"* LSUB () \"/\" INBOX", {}, "<null>"},
        {"IMAPCMD_3 LIST () \"/\" INBOX", {}, "<null>"},
        {"", {}, "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B(IMAP::ListName(Line(c.line, c.literals))), c.name) << c.line;
}

TEST(ImapSyntax, FetchItems)
{
    // An item matches with a partial origin such as <0> behind it, but not with other text before
    // or after the bracket. The first match wins, so "abc" is taken and not "whole". Literals of
    // skipped items must be counted too: in the HEADER.FIELDS row BODY[HEADER] owns the second
    // literal, "hd".
    const struct {
        const char* line; std::vector<std::string> literals; const char* item; int found;
        const char* value;
    } cases[] = {
        {"* 1 FETCH (UID 7 BODY[TEXT] {5})", {"hello"}, "BODY[TEXT]", 1, "hello"},
        {"* 1 FETCH (UID 7 BODY[TEXT]<0> {3})", {"abc"}, "BODY[TEXT]", 1, "abc"},
        {"* 1 FETCH (BODY[TEXT]<0> \"abc\" BODY[TEXT] \"whole\")", {}, "BODY[TEXT]", 1, "abc"},
        {"* 1 FETCH (BODY[TEXT.X] \"x\")", {}, "BODY[TEXT]", 0, ""},
        {"* 1 FETCH (BODY[TEXT]X \"x\")", {}, "BODY[TEXT]", 0, ""},
        {"* 1 FETCH (BODY[TEXT] NIL)", {}, "BODY[TEXT]", 0, ""},
        {"* 1 FETCH (BODY[TEXT])", {}, "BODY[TEXT]", 0, ""},
        {"* 1 FETCH (body[header] \"Subject: x\")", {}, "BODY[HEADER]", 1, "Subject: x"},
        {"* 1 FETCH (BODY[HEADER] \"a\\\"b\\\\c\")", {}, "BODY[HEADER]", 1, "a\"b\\c"},
        {"* 1 FETCH (BODY[HEADER.FIELDS (DATE)] {4} BODY[HEADER] {2})", {"date", "hd"},
         "BODY[HEADER]", 1, "hd"},
        {"* 1 FETCH (BODY[HEADER] {3})", {"a\r\n"}, "BODY[HEADER]", 1, "a\r\n"},
        {"* 1 FETCH (BODY[HEADER] {0})", {""}, "BODY[HEADER]", 1, ""},
    };
    for (const auto& c : cases) {
        // Starts empty and not NULL. An empty literal and a missing item therefore both give ""
        // and differ just in the return value.
        STRING value("");
        EXPECT_EQ(IMAP::FetchItemString(Line(c.line, c.literals), c.item, value), c.found) << c.line;
        EXPECT_EQ(B(value), c.value) << c.line;
    }

    STRING size;
    // The size is handed back as text, and a quoted value is refused because an atom is asked for.
    EXPECT_EQ(IMAP::FetchItemAtom(Line("* 2 FETCH (RFC822.SIZE 2147483647 UID 3)"), "RFC822.SIZE", size), 1);
    EXPECT_EQ(B(size), "2147483647");
    EXPECT_EQ(IMAP::FetchItemAtom(Line("* 2 FETCH (RFC822.SIZE \"12\")"), "RFC822.SIZE", size), 0);
}

TEST(ImapSyntax, FetchUids)
{
    // A UID is kept as its digits, since 4294967295 does not fit a signed 32-bit int. A sign, a
    // letter or quotes make it NULL, but 0 is passed on.
    const struct { const char* line; const char* uid; } cases[] = {
        {"* 3 FETCH (FLAGS (\\Seen) UID 4294967295)", "4294967295"},
        {"* 3 FETCH (UID 0)", "0"},
        {"* 3 FETCH (uid 12 FLAGS ())", "12"},
        {"* 3 FETCH (UID x12)", "<null>"},
        {"* 3 FETCH (UID -1)", "<null>"},
        {"* 3 FETCH (UID \"12\")", "<null>"},
        {"* 3 FETCH (UID)", "<null>"},
        {"* 3 FETCH (FLAGS ())", "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B(IMAP::FetchUid(Line(c.line))), c.uid) << c.line;
}

TEST(ImapSyntax, SearchNumbers)
{
    // The result is 1 for a SEARCH reply, which may list no numbers, 0 for another line and -1 for
    // a SEARCH reply holding something that is not a plain number. One bad entry voids the whole
    // list. Digits are copied and not converted, so leading zeros stay.
    const struct { const char* line; std::vector<std::string> literals; int result; const char* numbers; } cases[] = {
        {"* SEARCH", {}, 1, ""},
        {"* SEARCH 2 5 4294967295", {}, 1, "2,5,4294967295"},
        {"* search  7  ", {}, 1, "7"},
        {"* SEARCH 00000000000000000001", {}, 1, "00000000000000000001"},
        {"* SEARCH 1 x", {}, -1, ""},
        {"* SEARCH 1 -2", {}, -1, ""},
        {"* SEARCH {2}", {"12"}, -1, ""},
        {"* SEARCHING 1", {}, 0, ""},
        {"* OK done", {}, 0, ""},
        {"IMAPCMD_1 OK SEARCH done", {}, 0, ""},
    };
    for (const auto& c : cases) {
        // No row expects this text, so the output must be overwritten even when the line is
        // refused.
        STRING numbers("unchanged");
        EXPECT_EQ(IMAP::SearchNumbers(Line(c.line, c.literals), numbers), c.result) << c.line;
        EXPECT_EQ(B(numbers), c.numbers) << c.line;
    }
}

TEST(ImapSyntax, ArgumentsAsAtomQuotedOrLiteral)
{
    // A quoted value of 0 means the argument fits neither an atom nor a quoted string and has to
    // go as a literal: CR, LF, NUL or an 8-bit byte. An empty argument needs its quotes, or it
    // would vanish from the command.
    const struct { std::string value; int quoted; const char* out; } cases[] = {
        {"abc123", 1, "abc123"},
        {"", 1, "\"\""},
        {"a b", 1, "\"a b\""},
        {"user@example.test", 1, "\"user@example.test\""},
        {"a\"b\\c", 1, "\"a\\\"b\\\\c\""},
        {"a\r\nb", 0, ""},
        {"a\nb", 0, ""},
        {"\xe4", 0, ""},
        {std::string("a\0b", 3), 0, ""},
    };
    for (const auto& c : cases) {
        STRING out("");
        // The explicit size carries the NUL of the last row, where a plain C string would end
        // after "a".
        EXPECT_EQ(IMAP::QuoteArg(STRING(c.value.data(), (int)c.value.size()), out), c.quoted) << c.value;
        if (c.quoted) {
            EXPECT_EQ(B(out), c.out) << c.value;
        }
    }

    // A literal closes the current piece with its byte count and opens a new one, because the
    // client has to wait for the server before it sends the bytes. "p\r\nw" is 4 bytes, so the
    // first piece ends in {4}. Nothing follows the password, which leaves the second piece empty.
    IMAPCOMMAND login("LOGIN ", 1);
    login.Arg(STRING("ann")).Add(" ").Arg(STRING("p\r\nw"));
    ASSERT_EQ(login.Pieces.NumItems(), 2);
    EXPECT_EQ(B(*login.Pieces.Get(0)), "LOGIN ann {4}");
    EXPECT_EQ(B(*login.Literals.Get(0)), "p\r\nw");
    EXPECT_EQ(B(*login.Pieces.Get(1)), "");
}
