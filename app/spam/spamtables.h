// The spam engine's rule store: one rule entry (SPAMWORD), the flag bits that say where and how
// it matches, the two fixed tables with their capacities, and the spam variables record with
// its 35 tuning values. The tables and the record are read and written only under the
// spam-engine lock.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/strings.h"

// Entry flags; the line kinds of the scoring use the first six.
enum : unsigned
{
    SPAMFLAG_FROM = 0x00001,
    SPAMFLAG_TO = 0x00002,
    SPAMFLAG_SUBJECT = 0x00004,
    SPAMFLAG_BODY = 0x00008,
    SPAMFLAG_BODYTOP = 0x00010,
    SPAMFLAG_RFCHEADER = 0x00020,
    SPAMFLAG_HTML = 0x00040,        // no line has this kind: such an entry never hits
    SPAMFLAG_DYNAMIC = 0x00080,
    SPAMFLAG_UPPERCASE = 0x00100,   // case-sensitive search
    SPAMFLAG_ANYLEFT = 0x00200,     // no word boundary needed on the left
    SPAMFLAG_ANYRIGHT = 0x00400,    // none on the right
    SPAMFLAG_NOWORD = 0x08000,      // a hit adds no significance
    SPAMFLAG_EXCEPTION = 0x10000,   // a first hit makes the mail not spam
    SPAMFLAG_MAILING = 0x20000,     // distribution-list word
};

enum
{
    SPAM_WORDSLOTS = 2048,      // word table: every line but the "From:" line
    SPAM_SENDERSLOTS = 4096,    // sender table: the "From:" line only
};

// The flag names in bit order, as the word log writes them; "/"-joined, "" for no flag.
STRING SpamFlagNames(unsigned flags);

class SPAMWORD
{
public:
    unsigned Flags;
    int Points;             // per hit, before the dynamic multipliers
    STRING Word;
    STRING Source;          // list or rule-file section; the "Where" of a word reason
    unsigned short Found;   // hit in the mail being scored
    short Significance;     // counted for the entry's first hit in a mail only

    SPAMWORD();         // no texts yet (NULL, granule 96), numbers 0
    ~SPAMWORD();
    SPAMWORD(const SPAMWORD&) = delete;
    SPAMWORD& operator=(const SPAMWORD&) = delete;
    // Field by field into a table slot.
    void CopyFrom(const SPAMWORD& other);
};

// One table: fixed slots, filled from 0 upward in load order.
struct SPAMTABLE
{
    SPAMWORD* Slots;
    int Count;
    int Max;

    explicit SPAMTABLE(int slots);
    ~SPAMTABLE();
    SPAMTABLE(const SPAMTABLE&) = delete;
    SPAMTABLE& operator=(const SPAMTABLE&) = delete;
};

// The spam variables: key and default text (comment included), in the order the defaults are
// applied. The misspelt keys and comments are those of the stored file and stay so.
struct SPAMVARDEFAULT
{
    const char* Key;
    const char* Default;
};
extern const SPAMVARDEFAULT gSpamVarDefaults[];
extern const int gNumSpamVarDefaults;   // 35

// Readers of the record. A value is the number at its start (the rest is a comment); a
// missing key or a text that is no number reads as 0.
int SpamVarInt(HASH& vars, const char* key);
// For a value used as a divisor: below 1 (or no number) reads as 1, so a typo in the file
// never divides by zero.
int SpamVarDivisor(HASH& vars, const char* key);
// A decimal fraction with "." as the point whatever the locale ("0.9", "-1.5", "2").
double SpamVarDecimal(HASH& vars, const char* key);
// The same readers on a plain text.
int SpamNumber(const char* text);
double SpamDecimal(const char* text);

// Step 2 of the rule load on a loaded record: "HtmlExtImage" of 25 goes, every missing key
// gets its default, the two retired keys go. Returns 1 when the number of keys changed.
int ApplySpamVarDefaults(HASH& vars);
