// The rule store: the spam variables with their defaults and readers (divisors never below 1,
// decimals with "." in any locale), the flag names and the table capacities.
#include <gtest/gtest.h>
#include <locale.h>
#include <string>
#include "app/spam/spamtables.h"
#include "tests/support/testutil.h"

using testutil::S;

TEST(SpamVars, DefaultsFillMissingKeysOnly)
{
    HASH vars;
    vars["DynaSubject"] = "75 // mine";
    // These two keys are no longer among the variables. Filling the defaults also removes them,
    // which the Exists check below confirms for the first.
    vars["BadSubjectTopic"] = "1";
    vars["BadSubjectSignificance"] = "1";
    EXPECT_EQ(ApplySpamVarDefaults(vars), 1);
    // One own value is kept and 34 defaults are added, which makes 35 once the two old keys are
    // gone.
    EXPECT_EQ(vars.Names.NumItems(), 35);
    EXPECT_EQ(gNumSpamVarDefaults, 35);
    EXPECT_EQ(S(vars["DynaSubject"]), "75 // mine");
    EXPECT_EQ(S(vars["DynaExclamation"]), "40           // percent up per ! after d-word");
    EXPECT_EQ(S(vars["AssassinSignificance"]),
              "100     // Every n X-SpamAssassin points count as 1 significance");
    EXPECT_FALSE(vars.Exists("BadSubjectTopic"));
    EXPECT_EQ(SpamVarInt(vars, "DynaExclamation"), 40);
    EXPECT_EQ(ApplySpamVarDefaults(vars), 0);   // complete: nothing to save
}

TEST(SpamVars, HtmlExtImageOf25TakesTheDefault)
{
    HASH defaults;
    ApplySpamVarDefaults(defaults);
    int fresh = SpamVarInt(defaults, "HtmlExtImage");
    // The default is read from the table instead of being written here. If it were 25 itself, the
    // first two cases could not show that the value was replaced.
    ASSERT_NE(fresh, 25);
    struct { const char* value; int after; } cases[] = {{"25", fresh}, {"25 // old", fresh},
                                                        {"24", 24}, {"26", 26}};
    for (auto& c : cases) {
        HASH vars;
        vars["HtmlExtImage"] = c.value;
        ApplySpamVarDefaults(vars);
        EXPECT_EQ(SpamVarInt(vars, "HtmlExtImage"), c.after) << c.value;
    }
}

TEST(SpamVars, NumbersDivisorsAndDecimals)
{
    HASH vars;
    // Whole numbers drop the fraction towards zero (-1.5 gives -1) and stop at the largest int
    // when the text is too big. A divisor is raised to at least 1, so 0.9 and -3 both give 1 and a
    // division by it cannot fail.
    struct { const char* value; int number; int divisor; double decimal; } cases[] = {
        {"100     // comment", 100, 100, 100.0},
        {"0", 0, 1, 0.0},
        {"-3", -3, 1, -3.0},
        {"abc", 0, 1, 0.0},
        {"", 0, 1, 0.0},
        {"0.9      // Spam Points", 0, 1, 0.9},
        {"  2.25", 2, 2, 2.25},
        {"-1.5", -1, 1, -1.5},
        {"99999999999", 0x7fffffff, 0x7fffffff, 99999999999.0},
    };
    // A locale whose decimal point is a comma must not change the reading.
    setlocale(LC_NUMERIC, "German");
    for (auto& c : cases) {
        vars["V"] = c.value;
        EXPECT_EQ(SpamVarInt(vars, "V"), c.number) << c.value;
        EXPECT_EQ(SpamVarDivisor(vars, "V"), c.divisor) << c.value;
        EXPECT_NEAR(SpamVarDecimal(vars, "V"), c.decimal, 1e-9) << c.value;
    }
    // The locale holds for the whole process, so it is set back before other tests read or print
    // decimals.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(SpamVarInt(vars, "Missing"), 0);
    EXPECT_EQ(SpamVarDivisor(vars, "Missing"), 1);
}

TEST(SpamTables, FlagNamesAndCapacities)
{
    EXPECT_EQ(S(SpamFlagNames(0)), "");
    unsigned cheap = SPAMFLAG_SUBJECT | SPAMFLAG_BODY | SPAMFLAG_DYNAMIC | SPAMFLAG_NOWORD;
    EXPECT_EQ(S(SpamFlagNames(cheap)),
              "SUBJECT/BODY/DYNAMIC/NOWORD");
    // 0x3ffff sets 18 bits but only 14 names come out, so a bit without a name adds neither text
    // nor an extra slash.
    EXPECT_EQ(S(SpamFlagNames(0x3ffff)),
              "FROM/TO/SUBJECT/BODY/BODYTOP/RFCHEADER/HTML/DYNAMIC/UPPERCASE/ANYLEFT/ANYRIGHT/"
              "NOWORD/EXCEPTION/MAILING");
    SPAMTABLE words(SPAM_WORDSLOTS), senders(SPAM_SENDERSLOTS);
    EXPECT_EQ(words.Max, 2048);
    EXPECT_EQ(senders.Max, 4096);
    EXPECT_EQ(words.Count, 0);
    // Slot 2047 is the last of 2048; its null word shows that a new table is empty up to its end.
    EXPECT_TRUE(words.Slots[2047].Word.IsNull());
}
