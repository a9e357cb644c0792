// The word matcher: a table of cases for boundaries, the plural "s", case, capitals, the
// letters and "!" after a hit, "-" as a blank, the start position and the 126-byte limit.
#include <gtest/gtest.h>
#include <string>
#include "app/spam/spamwords.h"

namespace
{
    struct MATCHCASE
    {
        unsigned flags;
        std::string word;
        std::string line;
        int start;
        int pos, letters, bangs, capitals;
    };

    const unsigned R = SPAMFLAG_ANYRIGHT, L = SPAMFLAG_ANYLEFT, U = SPAMFLAG_UPPERCASE;
}

TEST(FindSpamWord, TableOfCases)
{
    const std::string longWord = std::string(126, 'a') + "bcd";
    const MATCHCASE cases[] = {
        {0, "free", "free", 0, 0, 0, 0, 0},
        {0, "free", "Free offer", 0, 0, 0, 0, 0},
        {0, "free", "frees", 0, 0, 0, 0, 0},                // plural
        {0, "free", "frees!", 0, 0, 1, 1, 0},               // a plural is open-ended: "s" counts
        {0, "free", "free!!!", 0, 0, 0, 3, 0},
        {0, "free", "freedom", 0, -1, 0, 0, 0},
        {0, "free", "freestyle", 0, -1, 0, 0, 0},           // "s" followed by a letter
        {0, "free", "carefree", 0, -1, 0, 0, 0},
        {0, "free", "carefree free", 0, -1, 0, 0, 0},       // only the first occurrence
        {0, "free", "carefree free", 5, 9, 0, 0, 0},
        {0, "free", "get free", 0, 4, 0, 0, 0},             // at the very end
        {0, "free", "\xe9" "free\xe9", 0, 1, 0, 0, 0},      // 8-bit bytes are no letters
        {R, "vi", "vitamins!!", 0, 0, 6, 2, 0},
        {R, "vi", "vitamins", 0, 0, 0, 0, 0},               // no "!": letters stay 0
        {R, "vi", "vitamins now!", 0, 0, 0, 0, 0},
        {L, "mail", "email", 0, 1, 0, 0, 0},
        {U, "FREE", "free", 0, -1, 0, 0, 0},
        {U, "FREE", "get FREE!", 0, 4, 0, 1, 1},
        {0, "free", "FREE now", 0, 0, 0, 0, 1},
        {0, "free", "FrEE", 0, 0, 0, 0, 0},                 // one lower-case letter
        {0, "2000", "in 2000", 0, 3, 0, 0, 0},              // digits only: no capitals
        {0, "100%", "x100% off", 0, 1, 0, 0, 0},            // a digit needs no left boundary
        {0, "abc1", "abc1x", 0, -1, 0, 0, 0},               // a digit still needs one on the right
        {0, "abc1", "abc1 x", 0, 0, 0, 0, 0},
        {0, "e-mail", "your e mail", 0, 5, 0, 0, 0},        // "-" searches as a blank
        {0, "free", "free   ", 0, 0, 0, 0, 0},
        {0, "free", "free s", 0, 0, 0, 0, 0},
        {0, longWord, std::string(126, 'a') + " x", 0, 0, 0, 0, 0},   // first 126 bytes
        {0, "free", "", 0, -1, 0, 0, 0},
        {0, "free", "free", 4, -1, 0, 0, 0},
    };
    for (const MATCHCASE& c : cases) {
        int letters = 99, bangs = 99, capitals = 0;
        STRING line(c.line.data(), (int)c.line.size());
        int pos = SPAMRULES::FindSpamWord(c.flags, c.word.c_str(), line, c.start, &letters,
                                          &bangs, &capitals);
        SCOPED_TRACE("word '" + c.word + "' line '" + c.line + "'");
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(letters, c.letters);
        EXPECT_EQ(bangs, c.bangs);
        EXPECT_EQ(capitals, c.capitals);
    }
}

TEST(FindSpamWord, CapitalsMarkIsOnlyEverSet)
{
    int letters, bangs, capitals = 1;
    STRING line("free");
    EXPECT_EQ(SPAMRULES::FindSpamWord(0, "free", line, 0, &letters, &bangs, &capitals), 0);
    EXPECT_EQ(capitals, 1);
    EXPECT_EQ(SPAMRULES::FindSpamWord(0, "free", STRING("FREE"), 0, &letters, &bangs, NULL), 0);
}
