// The rule load: every source in its order into the word log (golden lines), the rule-file
// parser, the final flag pass, the capacities, the spam variables file, the own-mail marks
// that a sender cannot forge, and the failures that must not stop a load.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "app/spam/spamwords.h"
#include "lib/core/harvo.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    // Thirty-two lower-case hex digits, the form a generated token has too, so the built-in words
    // made with it can be compared letter for letter.
    const char* kToken = "0123456789abcdef0123456789abcdef";

    // Builds the log line expected for one entry. FREE with 100/1 gives the word, 26 blanks to
    // column 30, then " 100/1 (", the flags, the closing bracket and CRLF.
    std::string Entry(const std::string& word, int points, int significance, const char* flags)
    {
        // Holds the numbers only. The word is joined as a string, so its length cannot overrun
        // this buffer.
        char head[64];
        snprintf(head, sizeof head, " %3d/%d (", points, significance);
        std::string w = word;
        // Without this test resize would cut a word longer than 30 characters instead of padding
        // it.
        if (w.size() < 30)
            w.resize(30, ' ');
        return w + head + flags + ")\r\n";
    }

    struct RULELOAD : ::testing::Test
    {
        // Declared before App, which is built from its folder; members are destroyed in reverse,
        // so the folder also outlives App.
        TempDir Data{"vlspam"};
        SPAMAPP App{Data.Dir};
        SPAMRULES Rules;

        void SetUp() override
        {
            Rules.WordLogPath = Data.Path("spamwords.log").c_str();
            // Set before the load, so that the load finds a token and makes none of its own.
            App.Set("SpamMarkerToken", kToken);
        }
        void Write(const char* name, const std::string& text) { WriteBytes(Data.Path(name), text); }
        std::string Log() { return ReadBytes(Data.Path("spamwords.log")); }
    };
}

TEST_F(RULELOAD, EverySourceInOrderIntoTheWordLog)
{
    // A friend becomes a 0/0 FROM/EXCEPTION entry in the sender table, whereas the two addresses
    // in the next file, split at the semicolon, get 1000/5 each.
    Write("friends.ini", "[#0]\n#Handle=7\nDate=2026-12-01\nEmail=a@b.example\n\n");
    Write("spamsenders.ini",
          "[#0]\nDate=2026-12-01\nEmail=bad@spam.example; other@spam.example\n\n");
    // 65548 is 65536 + 8 + 4 and 140 is 128 + 8 + 4. The common 8 + 4 shows up as SUBJECT/BODY in
    // both log lines, the rest as EXCEPTION and as DYNAMIC. In the bad words the file holds a
    // backslash and an n, which separate two words; the second is quotes only and leaves no entry.
    Write("goodwords.ini", "[#0]\nName=Mine\nOptions=65548\nSignificance=-1\nValue=-100\n"
                           "Words=vorlithane\n\n");
    // The second record lacks three fields: they read as empty and 0.
    Write("badwords.ini", "[#0]\nName=Pills\nOptions=140\nSignificance=1\nValue=75\n"
                          "Words=viagra*\\n\"\"\"\n\n[#1]\nName=Partial\nWords=casino\n\n");
    // The first three lines give no rule. A number after the slash is the significance, 1 when it
    // is missing. The list is split at semicolons before %3b is decoded, so "news;weekly" stays
    // one word, while the decoded %2A stars still count as open ends of "offer". X entries lose
    // their points: 50 becomes 0/0.
    Write("userdef.dat", "# comment\n/ comment\n # blank in front, no bar\nBD|80/0|cheap\n"
                         "F|1000|*@casino.example\nX|50|news%3bweekly; %2Aoffer%2A \n");
    // A section name goes into the source of the rules below it, as in "Spam rules (Money)". The
    // escape \x3b, like %3b, puts a semicolon inside a word without splitting it.
    Write("spamdef.dat", "#V2.1\n[Money]\nD|100|FREE\nS|50/2|\"act now\"\n[health]\n"
                         "B|60|weight loss\nH|30|x-mailer: bulk\n*|20|unsubscribe\n"
                         "B|10|semi\\x3bcolon\n");
    App.Set("SpamMyData", "my club;\r\nchess");
    // The switch and the list work together: each of the two charsets gives four patterns (bare,
    // in double quotes, in single quotes, between question marks), eight entries in all.
    App.Set("SpamDoCharsets", "1");
    App.Set("SpamCharsets", "koi8-r; big5");

    int loaded = Rules.LoadSpamdef(App);

    // The installation's token is never written out: the log shows it as stars.
    std::string tok(strlen(kToken), '*');
    // The log goes table by table, all words and then all senders. So the friend comes after the
    // words of spamdef.dat although the friends are loaded earlier.
    std::string want =
        Entry("X-Trevisk: " + tok, 0, 0, "RFCHEADER/EXCEPTION") +
        Entry("x-bounce: kxq " + tok, 0, 0, "BODY/RFCHEADER/EXCEPTION") +
        Entry("my club", 0, 0, "BODY/EXCEPTION") + Entry("chess", 0, 0, "BODY/EXCEPTION") +
        Entry("vorlithane", -100, -1, "SUBJECT/BODY/EXCEPTION") +
        Entry("viagra", 75, 1, "SUBJECT/BODY/DYNAMIC/ANYRIGHT") +
        Entry("casino", 0, 0, "") +
        "charset=koi8-r                 500/3 (BODY/RFCHEADER)\r\n"
        "charset=\"koi8-r\"               500/3 (BODY/RFCHEADER/ANYRIGHT)\r\n" +
        Entry("charset='koi8-r'", 500, 3, "BODY/RFCHEADER/ANYRIGHT") +
        Entry("?koi8-r?", 500, 3, "BODY/RFCHEADER/ANYLEFT/ANYRIGHT") +
        Entry("charset=big5", 500, 3, "BODY/RFCHEADER") +
        Entry("charset=\"big5\"", 500, 3, "BODY/RFCHEADER/ANYRIGHT") +
        Entry("charset='big5'", 500, 3, "BODY/RFCHEADER/ANYRIGHT") +
        Entry("?big5?", 500, 3, "BODY/RFCHEADER/ANYLEFT/ANYRIGHT") +
        "cheap                           80/0 (SUBJECT/BODY/DYNAMIC/NOWORD)\r\n" +
        Entry("news;weekly", 0, 0, "NOWORD/EXCEPTION") +
        Entry("offer", 0, 0, "ANYLEFT/ANYRIGHT/NOWORD/EXCEPTION") +
        Entry("FREE", 100, 1, "SUBJECT/BODY/DYNAMIC/UPPERCASE") +
        Entry("act now", 50, 2, "SUBJECT") + Entry("weight loss", 60, 1, "BODY") +
        Entry("x-mailer: bulk", 30, 1, "RFCHEADER") + Entry("unsubscribe", 20, 0, "NOWORD") +
        Entry("semi;colon", 10, 1, "BODY") +
        "a@b.example                      0/0 (FROM/EXCEPTION)\r\n" +
        Entry("bad@spam.example", 1000, 5, "FROM") + Entry("other@spam.example", 1000, 5, "FROM") +
        Entry("@casino.example", 1000, 1, "FROM/ANYLEFT");
    EXPECT_EQ(Log(), want);
    // Two built-ins, two interests, one good word, two bad words, eight charset patterns, three
    // words of userdef.dat and six of spamdef.dat make 24. With the four senders the load returns
    // 28.
    EXPECT_EQ(Rules.Words.Count, 24);
    EXPECT_EQ(Rules.Senders.Count, 4);
    EXPECT_EQ(loaded, 28);

    // The indexes follow from the order of loading: the charset patterns fill slots 7 to 14, so
    // userdef.dat starts at 15 and spamdef.dat at 18. A good word carries the Name of its record,
    // here "Mine".
    struct { SPAMTABLE& t; int i; const char* source; } sources[] = {
        {Rules.Words, 0, "internal"}, {Rules.Words, 2, "My interests"},
        {Rules.Words, 4, "Mine"}, {Rules.Words, 7, "Spam rules"},
        {Rules.Words, 15, "My rules"}, {Rules.Words, 18, "Spam rules (Money)"},
        {Rules.Words, 20, "Spam rules (health)"}, {Rules.Senders, 0, "Friends"},
        {Rules.Senders, 1, "Spam senders"}, {Rules.Senders, 3, "My rules"}};
    for (auto& s : sources)
        EXPECT_EQ(S(s.t.Slots[s.i].Source), s.source) << s.i;
    // The address book is not there: the option goes off.
    EXPECT_EQ(S(App.GetSetting("SpamDoWab")), "0");
}

TEST_F(RULELOAD, AReloadReplacesEverythingAndTheLogIsRewritten)
{
    Write("userdef.dat", "B|10|one;two\n");
    Rules.LoadSpamdef(App);
    Write("userdef.dat", "B|10|three\n");
    Rules.LoadSpamdef(App);
    // The two built-ins and "three". Had the first load's words stayed, there would be more, and a
    // log that was appended to would have seven lines instead of three.
    EXPECT_EQ(Rules.Words.Count, 3);
    EXPECT_EQ(S(Rules.Words.Slots[2].Word), "three");
    EXPECT_EQ(SplitLines(Log()).size(), 3u);
}

TEST_F(RULELOAD, WordRulesComeFromTheFilesTheSettingsName)
{
    // The first test shows that goodwords.ini is read by default, so "ignored" would turn up here
    // if the setting did not replace that name.
    Write("goodwords.ini", "[#0]\nName=Old\nOptions=8\nSignificance=1\nValue=1\nWords=ignored\n\n");
    Write("mine.ini", "[#0]\nName=New\nOptions=8\nSignificance=1\nValue=1\nWords=chosen\n\n");
    App.Set("SpamMyGoodWords", Data.Path("mine.ini"));
    // A rule file that does not exist adds nothing and does not end the load.
    App.Set("SpamBadWords", Data.Path("missing.ini"));
    Rules.LoadSpamdef(App);
    ASSERT_EQ(Rules.Words.Count, 3);
    EXPECT_EQ(S(Rules.Words.Slots[2].Word), "chosen");
}

TEST_F(RULELOAD, EmptyWordsAfterTheFinalPassAreDropped)
{
    // Quotes only, and a lone "*" which is kept with both open ends.
    Write("userdef.dat", "B|10|\"\"\"; \"\"\"\"; *; \"x\"\n");
    Rules.LoadSpamdef(App);
    // The two built-ins, "*" and "x"; the pieces of three and of four quotes are gone. The check
    // is fatal because the lines below read slots 2 and 3.
    ASSERT_EQ(Rules.Words.Count, 4);
    EXPECT_EQ(S(Rules.Words.Slots[2].Word), "*");
    EXPECT_EQ(Rules.Words.Slots[2].Flags & (SPAMFLAG_ANYLEFT | SPAMFLAG_ANYRIGHT),
              (unsigned)(SPAMFLAG_ANYLEFT | SPAMFLAG_ANYRIGHT));
    EXPECT_EQ(S(Rules.Words.Slots[3].Word), "x");
}

TEST_F(RULELOAD, TablesStopAtTheirCapacity)
{
    // Both lists run past their table: 2100 words for 2048 slots, two of them already taken, and
    // 4100 senders for 4096.
    std::string words, senders;
    for (int i = 0; i < 2100; i++)
        words += "w" + std::to_string(i) + ";";
    for (int i = 0; i < 4100; i++)
        senders += "s" + std::to_string(i) + "@x.example;";
    Write("userdef.dat", "B|1|" + words + "\nF|1|" + senders + "\n");
    EXPECTASSERT failed(2);
    Rules.LoadSpamdef(App);
    EXPECT_EQ(Rules.Words.Count, 2048);
    EXPECT_EQ(Rules.Senders.Count, 4096);
    EXPECT_EQ(S(Rules.Words.Slots[2047].Word), "w2045");     // two built-ins first
    // One line for each entry that was kept, 6144 in all; the 54 words and 4 senders that found no
    // slot are not logged.
    EXPECT_EQ(SplitLines(Log()).size(), 2048u + 4096u);
}

TEST_F(RULELOAD, OwnMailMarksNeedTheToken)
{
    Rules.LoadSpamdef(App);
    // The built-ins are loaded first, so they hold slots 0 and 1 whatever the rule files contain.
    const SPAMWORD& header = Rules.Words.Slots[0];
    const SPAMWORD& bounce = Rules.Words.Slots[1];
    ASSERT_EQ(header.Flags & SPAMFLAG_EXCEPTION, (unsigned)SPAMFLAG_EXCEPTION);
    // Lines as the scoring prepares them: "-" is a blank.
    struct { const SPAMWORD& e; const char* line; int hit; } cases[] = {
        {header, "X Trevisk: forwarded", -1},
        {header, "X Trevisk:", -1},
        {header, "X Trevisk: 0123456789abcdef0123456789abcdef forwarded", 0},
        {header, "x trevisk: 0123456789ABCDEF0123456789ABCDEF", 0},
        {header, "X Trevisk: 0123456789abcdef0123456789abcdefg", -1},
        {bounce, "x bounce: kxq", -1},
        {bounce, "X Bounce: kxq 0123456789abcdef0123456789abcdef", 0},
    };
    // -1 means no match, 0 a match at the start of the line. The mark without the token fails,
    // letter case does not matter, and one more letter after the token spoils the match, since the
    // word must end there.
    for (auto& c : cases) {
        int letters, bangs;
        EXPECT_EQ(SPAMRULES::FindSpamWord(c.e.Flags, c.e.Word, STRING(c.line), 0, &letters,
                                          &bangs, NULL), c.hit) << c.line;
    }
}

TEST_F(RULELOAD, ATokenIsMadeOnceWhenThereIsNone)
{
    // Takes back the token that SetUp has set, so the load has to make one.
    App.Set("SpamMarkerToken", "");
    Rules.LoadSpamdef(App);
    std::string token = S(App.GetSetting("SpamMarkerToken"));
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The new token is stored in the setting and already used by the built-in words of the same
    // load.
    EXPECT_EQ(S(Rules.Words.Slots[0].Word), "X-Trevisk: " + token);
    // The token must survive a reload: a mail marked with the old one would no longer match the
    // built-in words.
    Rules.LoadSpamdef(App);
    EXPECT_EQ(S(App.GetSetting("SpamMarkerToken")), token);
}

TEST_F(RULELOAD, SpamVariablesFileIsCompletedAndSaved)
{
    // Three fates of a line: DynaSubject keeps the user's 70, HtmlExtImage is saved with the
    // program's default, and BadSubjectTopic is removed. Variables the file lacks are added.
    Write("spamvars.dat", "DynaSubject=70\nHtmlExtImage=25\nBadSubjectTopic=1\n");
    Rules.LoadSpamdef(App);
    std::string saved = ReadBytes(Data.Path("spamvars.dat"));
    EXPECT_NE(saved.find("DynaExclamation=40           // percent up per ! after d-word\r\n"),
              std::string::npos);
    EXPECT_NE(saved.find("DynaSubject=70\r\n"), std::string::npos);
    // The expected value is asked of the program, so a changed default does not break this test.
    HASH defaults;
    ApplySpamVarDefaults(defaults);
    EXPECT_NE(saved.find("HtmlExtImage=" + S(defaults["HtmlExtImage"]) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(saved.find("BadSubjectTopic"), std::string::npos);
    EXPECT_EQ(SplitLines(saved).size(), 35u);

    // An edit of the file counts at the next load; a complete file is not written again.
    Write("spamvars.dat", saved + "Extra=1\r\n");
    Rules.LoadSpamdef(App);
    // A name outside the defaults is kept and can be read, unlike BadSubjectTopic, which the load
    // takes out.
    EXPECT_EQ(SpamVarInt(Rules.SpamVars, "Extra"), 1);
    EXPECT_EQ(ReadBytes(Data.Path("spamvars.dat")), saved + "Extra=1\r\n");
}

TEST_F(RULELOAD, WithoutASpamVariablesFileTheDefaultsStayInMemory)
{
    App.Set("SpamVarsFile", "");
    Rules.LoadSpamdef(App);
    EXPECT_EQ(Rules.SpamVars.Names.NumItems(), 35);
    EXPECT_EQ(Data.Count(), 1);     // the word log only
}

TEST_F(RULELOAD, WordLogLinesAndCharsetPatternsOfAnyLengthAreWhole)
{
    std::string word(5000, 'w'), charset(3000, 'c');
    Write("userdef.dat", "B|10|" + word + "\n");
    App.Set("SpamDoCharsets", "1");
    App.Set("SpamCharsets", charset);
    // Read before the load and compared after it: long words must pass without a failed assertion,
    // not just come out right.
    long asserts = AssertFailureCount(1);
    Rules.LoadSpamdef(App);
    std::string log = Log();
    // The CRLF in front proves that the line starts with this word. Past column 30 there is no
    // padding, so the two blanks are those of the number field alone.
    EXPECT_NE(log.find("\r\n" + word + "  10/1 (BODY)\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\ncharset=\"" + charset + "\" 500/3 (BODY/RFCHEADER/ANYRIGHT)\r\n"),
              std::string::npos);
    EXPECT_EQ(AssertFailureCount(1), asserts);
}

TEST_F(RULELOAD, AnUnwritableWordLogDoesNotStopTheLoad)
{
    Write("userdef.dat", "B|10|kept\n");
    Rules.WordLogPath = Data.Path("no such folder\\spamwords.log").c_str();
    // The two built-ins and "kept": the count is the same as with a log that can be written.
    EXPECT_EQ(Rules.LoadSpamdef(App), 3);
}

TEST_F(RULELOAD, LanguagesAreLoadedFromTheDataFolder)
{
    Write("languages.ini", "[#0]\nId=86\nName.Engl=Chinese\n\n[#1]\nId=82\nName.Engl=Korean\n\n");
    Rules.LoadSpamdef(App);
    Write("languages.ini", "[#0]\nId=7\nName.Engl=Russian\n\n");
    Rules.LoadSpamdef(App);
    // One language, not three: the second load replaces the list instead of adding to it.
    ASSERT_EQ(Rules.Languages.NumItems(), 1);
    EXPECT_EQ(S(Rules.Languages.Get(0)->Get("Name.Engl")), "Russian");
}

TEST_F(RULELOAD, LogsItsStepsInOrder)
{
    std::string log = Data.Path("steps.log");
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    Write("userdef.dat", "B|10|one\n");
    Rules.LoadSpamdef(App);
    // Closes the log before it is read back, so the steps are complete in the file.
    ParseLogOption("/LOGITCLOSE");
    std::string text = ReadBytes(log);
    // The book cannot be loaded here, so the lines about it include the one that turns the option
    // off. userdef.dat comes before spamdef.dat. The last text is compared as the program spells
    // it, and its 3 is the two built-ins plus "one".
    const std::vector<std::string> steps = {
        "APP::LoadSpamdef " + Data.Path("spamdef.dat") + "\r\n",
        "APP::LoadSpamdef SpamVars done\r\n",
        "APP::LoadSpamdef Languages done\r\n",
        "APP::LoadSpamdef Windows Address Book\r\n",
        "APP::LoadSpamdef WAB load failed ... turning off WAB option\r\n",
        "APP::LoadSpamdef interests\r\n",
        "APP::LoadSpamdef interests (header)\r\n",
        "APP::LoadSpamdef good words list\r\n",
        "APP::LoadSpamdef bad words list\r\n",
        "APP::LoadSpamdef bad senders\r\n",
        "APP::LoadSpamdef eastern charsets\r\n",
        "APP::LoadSpamdef master spam files\r\n",
        "APP::LoadSpamdef file " + Data.Path("userdef.dat") + "\r\n",
        "APP::LoadSpamdef file " + Data.Path("spamdef.dat") + "\r\n",
        "APP::LoadSpamdef final fresh up\r\n",
        "APP::LoadSpamdef word log\r\n",
        "APP::LoadSpamdef done, coountwords= 3, countfroms= 0\r\n",
    };
    EXPECT_EQ(MissingLogLine(text, steps), "") << "in\n" << text;
}
