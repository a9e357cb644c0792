// The rule entry, the tables and the spam variables with their defaults.
#include "app/spam/spamtables.h"
#include <string.h>

namespace
{
    // The index is the bit number, so the empty strings hold the places of bits 11 to 14, which
    // have no name. Without them "NOWORD" would leave bit 15 (0x08000) and the last two names
    // would shift with it.
    const char* const kFlagNames[] = {"FROM", "TO", "SUBJECT", "BODY", "BODYTOP",
                                      "RFCHEADER", "HTML", "DYNAMIC", "UPPERCASE",
                                      "ANYLEFT", "ANYRIGHT", "", "", "", "",
                                      "NOWORD", "EXCEPTION", "MAILING"};

    // Takes an unsigned char and tests ASCII digits only, so bytes from 0x80 up are never digits
    // and the locale plays no part.
    int IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}

// Each default is stored whole, comment included. The readers stop at the first character that
// cannot continue the number, so the number must come first: "40           // percent..." reads as
// 40.
const SPAMVARDEFAULT gSpamVarDefaults[] = {
    {"DynaExclamation", "40           // percent up per ! after d-word"},
    {"DynaUppercase", "30             // percent up for d-word uppercase"},
    {"DynaSubject", "60               // percent up for d-word in subject"},
    {"DynaBodyTop", "30               // percent up for d-word in line 1-2"},
    {"SubjectAllUcase", "34           // points"},
    {"Subject8BitChars", "122         // points for mostly 8bit or unicode"},
    {"Subject8BitCharsSig", "2        // significance for 8bit/unicode subject"},
    {"SubjectWithBogusId", "43        // points"},
    {"SubjectContainsEmailPart",
     "100 // points for subject containing left part of own email addr"},
    {"SubjectContainsFullEmail", "200 // points for subject containing full email address"},
    {"SenderNoRealName", "28          // points for senders without real name (just email addr)"},
    {"SenderAdddrDigits", "54         // points per 10% digits in the address"},
    {"SenderAlphaAfterDigits", "28    // extra points for alpha characters after digits"},
    {"SenderHasNoMailserver", "200    // points"},
    {"SenderSmtpError", "30           // points for smtp error (mail server timeout etc.)"},
    {"SenderSmtpSaidUnavail", "200    // points"},
    {"SenderUnavailSignificance", "2  // count unavil sender as 2 significant indications"},
    {"SenderErrorSignificance", "0    // count unavil sender as 0 significant indications"},
    {"AddrNotToMe", "10               // multiplied with 'common/uncommon' factor (1-4)"},
    {"AddrPerMultiRecip", "31         // multiplied with 'common/uncommon' factor (1-4)"},
    {"AddrMultiRecipLimit", "10       // threshold for number of receivers (10 or more)"},
    {"HtmlExtImgSigificance", "3      // each 3 external img scores one significance point"},
    {"HtmlExtImage", "38              // points per 3 ext. image references"},
    {"HtmlTagsInLinkSafeCount", "3    // whit 3 or more links, tags in links are ok"},
    {"HtmlTagsInLink", "132           // points per for html tags in a link"},
    {"HtmlTagsInLinkSignif", "2       // points per for html tags in a link"},
    {"BadSuspiciousWord", "80         // points (dynamically increased by formatting/position)"},
    {"BadWordPoints", "500            // points for every word from the forbidden words list"},
    {"BadWordSignificance", "5        // count bad word as 5 significant indications"},
    {"BadSenderFound", "1000          // points"},
    {"BadSenderSignificance", "5      // count bad sender as 5 significant indications"},
    {"GoodWordPoints", "-100          // count good word as -100 points"},
    {"GoodWordIndication", "-1        // count good word as -1 significant indications"},
    {"AssassinToSpamPoint", "0.9      // Spam Points= (X-SpamAssassin * n)"},
    {"AssassinSignificance", "100     // Every n X-SpamAssassin points count as 1 significance"},
};

const int gNumSpamVarDefaults = (int)(sizeof gSpamVarDefaults / sizeof gSpamVarDefaults[0]);

STRING SpamFlagNames(unsigned flags)
{
    // Starting from "" rather than a null text means that no flags give an empty text.
    STRING names("");
    for (int bit = 0; bit < (int)(sizeof kFlagNames / sizeof kFlagNames[0]); bit++) {
        // Bits without a name are passed over before the separator is added, so they leave no
        // doubled "/". For example 0x08005 gives "FROM/SUBJECT/NOWORD".
        if (!(flags & (1u << bit)) || !kFlagNames[bit][0])
            continue;
        if (names.Length() > 0)
            names += "/";
        names += kFlagNames[bit];
    }
    return names;
}

SPAMWORD::SPAMWORD()
    : Flags(0), Points(0), Word(STRINGBLOCKSIZE(STRING::DEFAULTBLOCK)),
      Source(STRINGBLOCKSIZE(STRING::DEFAULTBLOCK)), Found(0), Significance(0)
{
    // The texts get their buffers when the slot is first filled: 6144 slots are made with
    // the application object, most of which a load never uses.
}

SPAMWORD::~SPAMWORD() {}

// Copy construction and assignment are deleted, so this is the way to copy an entry. A field added
// to the class must be added here too, or the slot keeps its previous value.
void SPAMWORD::CopyFrom(const SPAMWORD& other)
{
    Flags = other.Flags;
    Points = other.Points;
    Word = other.Word;
    Source = other.Source;
    Found = other.Found;
    Significance = other.Significance;
}

// All slots are constructed at once, while Count says how many are filled; Max keeps the capacity,
// since the array itself does not carry it.
SPAMTABLE::SPAMTABLE(int slots) : Slots(new SPAMWORD[slots]), Count(0), Max(slots) {}

SPAMTABLE::~SPAMTABLE()
{
    // The table is the sole owner of the array; the deleted copy operations keep two tables from
    // freeing the same one.
    delete[] Slots;
}

namespace
{
    // The start of the number after leading blanks and a sign; sign is -1 or 1.
    const unsigned char* NumberStart(const char* text, int* sign)
    {
        const unsigned char* p = (const unsigned char*)text;
        while (*p == ' ' || *p == '\t')
            p++;
        *sign = 1;
        // At most one sign is taken and no blanks are skipped after it, so "--5" and "- 5" both
        // read as 0.
        if (*p == '-' || *p == '+')
            *sign = *p++ == '-' ? -1 : 1;
        return p;
    }
}

int SpamNumber(const char* text)
{
    if (!text)
        return 0;
    int sign;
    const unsigned char* p = NumberStart(text, &sign);
    long long v = 0;
    // The digit loop ends once v reaches 0x7fffffff, so v can grow to only about ten times that
    // and fits in 64 bits. The clamp below then brings it into int range: "3000000000" reads as
    // 2147483647, and with a minus sign as -2147483647.
    while (IsDigit(*p) && v < 0x7fffffff)
        v = v * 10 + (*p++ - '0');
    if (v > 0x7fffffff)
        v = 0x7fffffff;
    return (int)(sign * v);
}

double SpamDecimal(const char* text)
{
    if (!text)
        return 0;
    int sign;
    const unsigned char* p = NumberStart(text, &sign);
    double v = 0;
    while (IsDigit(*p))
        v = v * 10 + (*p++ - '0');
    // Each digit after the point counts a tenth of the one before: "0.9" is 0 + 9 * 0.1. Digits
    // may be missing on either side, so ".5" reads as 0.5 and "2." as 2. An exponent is not read.
    if (*p == '.') {
        double scale = 0.1;
        for (p++; IsDigit(*p); p++, scale *= 0.1)
            v += (*p - '0') * scale;
    }
    return sign * v;
}

namespace
{
    const char* VarText(HASH& vars, const char* key)
    {
        // Checking first turns a missing key into NULL, which SpamNumber and SpamDecimal read as
        // 0.
        return vars.Exists(key) ? (const char*)vars.Get(key) : NULL;
    }
}

int SpamVarInt(HASH& vars, const char* key)
{
    return SpamNumber(VarText(vars, key));
}

int SpamVarDivisor(HASH& vars, const char* key)
{
    int v = SpamVarInt(vars, key);
    // Negative values become 1 as well. CheckHtml divides by the result: with the default 3, four
    // images give (4 - 1) / 3 + 1 = 2 steps.
    return v < 1 ? 1 : v;
}

double SpamVarDecimal(HASH& vars, const char* key)
{
    return SpamDecimal(VarText(vars, key));
}

int ApplySpamVarDefaults(HASH& vars)
{
    int before = vars.Names.NumItems();
    // Removing the value 25 must come before the loop below, which then finds the key missing and
    // stores the present default of 38. Any other stored value is kept.
    if (vars.Exists("HtmlExtImage") && SpamVarInt(vars, "HtmlExtImage") == 25)
        vars.Delete("HtmlExtImage");
    // Only missing keys are filled, so values already tuned in the record survive.
    for (int i = 0; i < gNumSpamVarDefaults; i++)
        if (!vars.Exists(gSpamVarDefaults[i].Key))
            vars[gSpamVarDefaults[i].Key] = gSpamVarDefaults[i].Default;
    vars.Delete("BadSubjectTopic");
    vars.Delete("BadSubjectSignificance");
    return vars.Names.NumItems() != before;
}
