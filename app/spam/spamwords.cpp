// The rule load: spam variables, languages, both tables from every source, the final flag
// pass and the word log.
#include "app/spam/spamwords.h"
#include <windows.h>
#include <string.h>
#include "app/spam/wab.h"
#include "app/spam/trevisk.h"
#include "ids/spam.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"

namespace
{
    // Plain ASCII ranges, so the result does not depend on the locale. Taking an unsigned char
    // keeps bytes from 0x80 up positive; accented letters in an 8-bit charset count neither as
    // lower case here nor as alphanumeric in IsAlnum, which decides the flags FinalPass gives such
    // words.
    int IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
    int IsAlnum(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // Trims blanks, tabs and line feeds; a NULL text reads as empty.
    STRING Trimmed(const STRING& piece)
    {
        STRING s(piece.NotNull() ? (const char*)piece : "");
        s.Strip('B', " \t\n");
        return s;
    }

    // Calls fn with each line of text (without its line feed), in one pass: a rule file has
    // hundreds of lines, and taking each by its number would scan it from the start again.
    template <class FN>
    void EachLine(const STRING& text, FN fn)
    {
        // A final line feed yields one more, empty line: "a\nb\n" calls fn with "a", "b" and "",
        // and an empty text still calls it once. The callers therefore drop empty lines
        // themselves.
        const char* p = text.NotNull() ? (const char*)text : "";
        const char* end = p + text.Length();
        for (;;) {
            const char* nl = (const char*)memchr(p, '\n', end - p);
            // The line is a copy of its own, handed over as a non-const reference, so fn may trim
            // or cut it without touching text or the scan position.
            STRING line("");
            line.AppendBytes(p, (int)((nl ? nl : end) - p));
            fn(line);
            if (!nl)
                break;
            p = nl + 1;
        }
    }

    // AddEntry drops what does not fit without a word, so each batch of additions ends here to
    // report a table that is full or nearly so. With Max 100 a Count of 98 passes and 99 fails.
    void CheckRoom(const SPAMTABLE& table)
    {
        Assert(table.Count < table.Max - 1, "spamcount<spammax-1", "spamwords", __LINE__, "", 0);
    }

    // The single place where the tables grow. Entries are appended in call order and nothing is
    // sorted or checked for duplicates, so when a table fills up the sources loaded first keep
    // their place and later entries are left out.
    void AddEntry(SPAMTABLE& table, const STRING& word, unsigned flags, int points,
                  int significance, const STRING& source)
    {
        if (table.Count >= table.Max)
            return;
        // Slots are reused from one load to the next, because LoadSpamdef resets just the Count.
        // Every field must be written here, or an entry would inherit values such as Found from an
        // older rule.
        SPAMWORD& slot = table.Slots[table.Count++];
        slot.Flags = flags;
        slot.Points = points;
        slot.Word = word;
        slot.Source = source;
        slot.Found = 0;
        slot.Significance = (short)significance;
    }

    // A field of a record, "" when the record lacks it (a hand-edited list may).
    STRING Field(HASH& record, const char* name)
    {
        if (!record.Exists(name))
            return STRING("");
        STRING v = record.Get(name);
        return v.NotNull() ? v : STRING("");
    }

    // The address book is not part of this build: it cannot be opened, and the rule load
    // switches the option off as it does when the system's library is missing.
    // Every address of the address book, each followed by a line feed, but those that occur
    // in myEmail; 0 when the book cannot be opened or read.
    int LoadAddressBook(STRING& joined, const STRING& myEmail)
    {
        WAB book;
        if (!book.Opened || !book.Load())
            return 0;
        for (int i = 0; i < book.NumEntries(); i++) {
            STRING email = book.GetEntry(i).Email;
            if (email.Length() == 0)
                continue;
            // LoadSpamdef turns each address collected here into a FROM exception. Without this
            // test the user's own address would become one too.
            if (myEmail.Length() > 0 && strstr(myEmail, email))
                continue;
            joined += email;
            joined += "\n";
        }
        return 1;
    }

    // Loads the word-rule list of the file and adds each record's words with its own values.
    void AddWordRules(SPAMTABLE& words, const STRING& path)
    {
        HASHLIST list;
        if (path.Length() == 0 || !list.Load(path))
            return;
        for (int i = 0; i < list.NumItems(); i++) {
            HASH& rule = *list.Get(i);
            // Words may itself hold several words, split at ";" and line ends by AddSpamWords; all
            // of them share the record's flags, points and significance. The record's Name becomes
            // the source of the entries.
            SPAMRULES::AddSpamWords(words, Field(rule, "Words"),
                                    (unsigned)SpamNumber(Field(rule, "Options")),
                                    SpamNumber(Field(rule, "Value")),
                                    SpamNumber(Field(rule, "Significance")), Field(rule, "Name"));
        }
    }

    // A file's full path, size and write time, "-" for a missing file. recent is set when the
    // file was written in the last two seconds: a change within the file system's time step
    // (two seconds on FAT) would keep the same identity.
    void AddFileIdentity(std::string& key, const STRING& path, int* recent)
    {
        // The separator is written even for an empty path, so each file keeps its position in the
        // key and neighbouring parts cannot run together.
        key += '\x01';
        if (path.Length() == 0)
            return;
        char full[MAX_PATH * 2];
        DWORD n = GetFullPathNameA(path, sizeof full, full, NULL);
        // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too
        // small. In both cases full is not usable and the path goes into the key as it was given.
        key += n > 0 && n < sizeof full ? full : (const char*)path;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
            key += "\x02-";
            return;
        }
        ULARGE_INTEGER written, now;
        written.LowPart = data.ftLastWriteTime.dwLowDateTime;
        written.HighPart = data.ftLastWriteTime.dwHighDateTime;
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        now.LowPart = ft.dwLowDateTime;
        now.HighPart = ft.dwHighDateTime;
        // FILETIME counts steps of 100 ns, so 2 * 10000000 is two seconds. A file written one
        // second ago sets recent, one written three seconds ago does not, and a write time in the
        // future does as well. recent is only ever set to 1, so one flag can gather the result of
        // several files.
        if (recent && written.QuadPart + 2 * 10000000ull > now.QuadPart)
            *recent = 1;
        char id[80];
        snprintf(id, sizeof id, "\x02%lu:%lu:%llu", (unsigned long)data.nFileSizeHigh,
                 (unsigned long)data.nFileSizeLow, (unsigned long long)written.QuadPart);
        key += id;
    }

    // Adds a setting value to the key behind a separator. A NULL value gets a mark of its own, so
    // it differs from an empty one, and a change between the two counts as a change of the
    // sources.
    void AddValue(std::string& key, const STRING& value)
    {
        key += '\x01';
        if (value.NotNull())
            key.append((const char*)value, value.Length());
        else
            key += '\x02';
    }

    // Each record's "Email" field may hold several addresses, which AddSpamWordsFromList splits;
    // all entries of the list get the same flags, points and significance. The list lives only for
    // this call, as AddEntry stores the pieces in the table.
    void AddSenderList(SPAMTABLE& senders, const STRING& path, unsigned flags, int points,
                       int significance, const STRING& source)
    {
        if (path.Length() == 0)
            return;
        HASHLIST list;
        list.Load(path);
        SPAMRULES::AddSpamWordsFromList(senders, list, "Email", flags, points, significance,
                                        source);
    }
}

// Picks field n of one resource string split at "|". The text comes from the language module, so
// the names stored in the entries follow the language in use; SourceKey includes the same string
// for that reason.
STRING SpamSourceName(int n)
{
    STRING names = OSYS::GetStringFromResource(IDS_SPAM_SOURCENAMES, gLangModule);
    return names.Token(n, "|", 0x10000);
}

// Brings all separators down to the line feed and lets EachLine do the splitting: "a; b\r\n\nc"
// gives the entries "a", "b" and "c". The words are stored raw; stars, quotes and backslashes are
// handled later by FinalPass.
void SPAMRULES::AddSpamWords(SPAMTABLE& table, const STRING& text, unsigned flags, int points,
                             int significance, const STRING& source)
{
    STRING copy(text.NotNull() ? (const char*)text : "");
    copy.Replace("\r", "");
    copy.Replace(";", "\n");
    EachLine(copy, [&](STRING& line) {
        line.Strip('B', " \t\n");
        if (line.Length() > 0)
            AddEntry(table, line, flags, points, significance, source);
    });
    CheckRoom(table);
}

// Unlike AddSpamWords this splits at "|" as well, but not at line feeds. A value "a;b| " gives "a"
// and "b", the blank piece being dropped. A record without the key adds nothing.
void SPAMRULES::AddSpamWordsFromList(SPAMTABLE& table, HASHLIST& list, const char* key,
                                     unsigned flags, int points, int significance,
                                     const STRING& source)
{
    for (int i = 0; i < list.NumItems(); i++) {
        STRING value = Field(*list.Get(i), key);
        STRINGARRAY pieces(value, ";|");
        for (int k = 0; k < pieces.NumItems(); k++) {
            STRING piece = Trimmed(*pieces.Get(k));
            if (piece.Length() > 0)
                AddEntry(table, piece, flags, points, significance, source);
        }
    }
    CheckRoom(table);
}

// A rule line has three fields, as in "SB|50/2|free;cash": the letters set the SUBJECT and BODY
// flags, the value gives the points and after the slash the significance 2, and the last field
// lists the words. Both words become entries with these same values.
void SPAMRULES::AddRuleText(SPAMTABLE& words, SPAMTABLE& senders, const STRING& text,
                            const STRING& source)
{
    // Holds the source name for the lines that follow. It starts as the plain source and is
    // replaced at each "[...]" line, so with source "master" the entries below "[Money]" are
    // logged as "master (Money)" until the next heading.
    STRING name(source);
    EachLine(text, [&](STRING& line) {
        line.Strip('R', " \t\r\n");
        // Only the right end has been trimmed, so "#" and "/" mark a comment just when they are
        // the very first character. The length test must come first, since line[0] is read after
        // it.
        if (line.Length() == 0 || line[0][0] == '#' || line[0][0] == '/')
            return;
        if (line[0][0] == '[') {
            line.Strip('B', "[]");
            name = source + " (" + line + ")";
            return;
        }
        STRING letters = line.Token(0, "|", 0x10000);
        letters.Strip('B', " \t");
        STRING value = line.Token(1, "|", 0x10000);
        value.Strip('B', " \t");
        STRING list = line.Token(2, "|", 0x10000);

        unsigned flags = 0;
        int points = SpamNumber(value);
        // A value without a slash counts with significance 1.
        int significance = 1;
        int slash = value.IndexOfByte('/');
        if (slash >= 0)
            significance = SpamNumber(value.Mid(slash + 1));
        // Runs after the value has been read, because "X" and "*" override it: "X|100/2|word" ends
        // with 0 points and significance 0. Letters are case-sensitive, and those not listed here
        // are passed over.
        for (int k = 0; k < letters.Length(); k++) {
            switch (letters[k][0]) {
            case 'H': flags |= SPAMFLAG_RFCHEADER; break;
            case 'T': flags |= SPAMFLAG_TO; break;
            case 'F': flags |= SPAMFLAG_FROM; break;
            case 'S': flags |= SPAMFLAG_SUBJECT; break;
            case 'B': flags |= SPAMFLAG_BODY; break;
            // Dynamic rules always cover subject and body, whether or not "S" and "B" are given
            // too.
            case 'D': flags |= SPAMFLAG_DYNAMIC | SPAMFLAG_SUBJECT | SPAMFLAG_BODY; break;
            case 'X':
                flags |= SPAMFLAG_EXCEPTION;
                points = 0;
                significance = 0;
                break;
            case 'M': flags |= SPAMFLAG_MAILING | SPAMFLAG_BODY; break;
            case '*':
                flags |= SPAMFLAG_NOWORD;
                significance = 0;
                break;
            }
        }
        // Significance 0 and NOWORD go together, however the 0 came about: by "X", by "*" or by a
        // value such as "100/0".
        if (significance == 0)
            flags |= SPAMFLAG_NOWORD;

        // The FROM flag alone decides the table. A rule with "FS" goes to the senders only and is
        // not entered a second time among the words.
        SPAMTABLE& table = (flags & SPAMFLAG_FROM) ? senders : words;
        STRINGARRAY entries(list, ";");
        for (int k = 0; k < entries.NumItems(); k++) {
            STRING word = *entries.Get(k);
            // Must follow the split at ";": a rule writes "%3B" for a semicolon that belongs to
            // the word, and decoding it earlier would cut the word in two.
            word.Replace("%3B", ";");
            word.Replace("%3b", ";");
            word.Replace("%2A", "*");
            // Trimmed before the quotes come off in FinalPass, so a word that needs blanks at its
            // edges can keep them by being quoted.
            word.Strip('B', " \t");
            if (word.Length() > 0)
                AddEntry(table, word, flags, points, significance, name);
        }
    });
    CheckRoom(words);
    CheckRoom(senders);
}

// Turns the notation of the raw words into flags and the plain text to search for. It must run
// once per load, after all sources are in: a second run would read stars or quotes that are part
// of a finished word as notation again.
void SPAMRULES::FinalPass(SPAMTABLE& table)
{
    int kept = 0;
    for (int i = 0; i < table.Count; i++) {
        SPAMWORD& e = table.Slots[i];
        STRING& w = e.Word;
        // UPPERCASE means that the word has no ASCII lower-case letter. "FREE" gets it, and so
        // does "100%", which has no letters at all.
        int lower = 0;
        for (int k = 0; k < w.Length() && !lower; k++)
            lower = IsLower((unsigned char)w[k][0]);
        if (!lower)
            e.Flags |= SPAMFLAG_UPPERCASE;
        // An outer star means that the word may continue on that side, so "*cash*" becomes "cash"
        // with ANYLEFT and ANYRIGHT. The length test leaves a lone "*" as a word to search for
        // instead of emptying it.
        if (w.Length() > 1 && w[0][0] == '*') {
            e.Flags |= SPAMFLAG_ANYLEFT;
            w.CutLeft(1);
        }
        if (w.Length() > 1 && w[w.Length() - 1][0] == '*') {
            e.Flags |= SPAMFLAG_ANYRIGHT;
            w.CutRight(1);
        }
        // Comes after the stars, so the quotes in *"cash"* are found at the edges, while a star
        // inside the quotes stays part of the word. Quotes also preserve edge blanks, as in " cash
        // ".
        if (w.Length() > 2 && w[0][0] == '"' && w[w.Length() - 1][0] == '"')
            w.Strip('B', "\"");
        // Escapes are resolved last, so a star or quote they produce is taken as text and not as
        // notation.
        if (w.IndexOfByte('\\') >= 0)
            w = w.Unescape(1);
        if (w.Length() > 0) {
            // An edge that is no letter or digit gets the open flag of its side: "$100" receives
            // ANYLEFT, "100%" receives ANYRIGHT. The test looks at the finished word, after stars,
            // quotes and escapes are gone.
            if (!IsAlnum((unsigned char)w[0][0]))
                e.Flags |= SPAMFLAG_ANYLEFT;
            if (!IsAlnum((unsigned char)w[w.Length() - 1][0]))
                e.Flags |= SPAMFLAG_ANYRIGHT;
        }
        // An empty word would hit at every position of every line.
        if (w.Length() == 0) {
            logit("APP::LoadSpamdef drops an empty word of %s\n", SafeStr(e.Source, "source"));
            continue;
        }
        // Closes the gaps left by dropped entries and keeps the order. kept never exceeds i, so an
        // entry that is still to be read is not overwritten.
        if (kept != i)
            table.Slots[kept].CopyFrom(e);
        kept++;
    }
    // Slots from kept on still hold old contents; only Count tells which entries are valid.
    table.Count = kept;
}

STRING SPAMRULES::WordLog(const STRING& hidden) const
{
    STRING log("");
    // One star for each byte of the token, so hiding it does not change the word's length or the
    // column padding.
    STRING stars("");
    for (int k = 0; k < hidden.Length(); k++)
        stars += "*";
    const SPAMTABLE* tables[] = {&Words, &Senders};
    for (const SPAMTABLE* t : tables) {
        for (int i = 0; i < t->Count; i++) {
            const SPAMWORD& e = t->Slots[i];
            // "%-30s %3d/%d (" without the format's length limit.
            STRING word(SafeStr(e.Word, "word"));
            // The own-mail marks put the token into the word table, so without this the log would
            // show it in clear. An empty hidden skips the step.
            if (hidden.Length() > 0)
                word.Replace(hidden, stars);
            log += word;
            // Pads to 30 columns but never cuts. "cash" gets 26 blanks, and with 50 points and
            // significance 1 the line goes on with "  50/1 (".
            for (int k = word.Length(); k < 30; k++)
                log += " ";
            STRING numbers;
            numbers.Format(" %3d/%d (", e.Points, e.Significance);
            log += numbers;
            log += SpamFlagNames(e.Flags);
            log += ")\n";
        }
    }
    return log;
}

// Builds the identity of all that a load reads, in three parts: LoadSpamdef may write the
// variables file and does write the word log, so it must be able to renew these two without the
// rest. A setting or file that a new rule source reads has to be added here, or a change to it
// would not trigger a rebuild.
SPAMRULES::SOURCEKEY SPAMRULES::SourceKey(SPAMSERVICES& app)
{
    SOURCEKEY key;
    // The address book has no time to compare: with it on, every load reads it.
    if (app.GetSettingInt("SpamDoWab") != 0) {
        key.Usable = 0;
        return key;
    }
    int recent = 0;
    // The variables file reports its freshness separately, because LoadSpamdef can excuse it when
    // the last write was its own.
    AddFileIdentity(key.Vars, app.GetSetting("SpamVarsFile"), &key.RecentVars);
    const char* values[] = {"SpamMyEmail", "SpamMarkerToken", "SpamMyData", "SpamDoCharsets",
                            "SpamCharsets"};
    for (const char* v : values)
        AddValue(key.Rest, app.GetSetting(v));
    // Entries store their source name as text, so a change of language has to rebuild the tables.
    AddValue(key.Rest, OSYS::GetStringFromResource(IDS_SPAM_SOURCENAMES, gLangModule));
    const char* files[] = {"SpamMyFriends", "SpamMyGoodWords", "SpamBadWords", "SpamBadSenders",
                           "SpamUserFilename", "SpamFilename"};
    for (const char* f : files)
        AddFileIdentity(key.Rest, app.GetSetting(f), &recent);
    AddFileIdentity(key.Rest, JoinPath(app.DataFolder(), "languages.ini"), &recent);
    // No freshness test for the log: the load itself has usually just written it, and it is no
    // source of rules. It is in the key so that a deleted or altered log is written again.
    AddFileIdentity(key.Log, WordLogPath, NULL);
    // One freshly written file spoils the whole key, as a second change to it might not show in
    // size and time. Such loads simply rebuild until the file is old enough.
    key.Usable = !recent;
    return key;
}

int SPAMRULES::LoadSpamdef(SPAMSERVICES& app)
{
    STRING master = app.GetSetting("SpamFilename");
    logit("APP::LoadSpamdef %s\n", SafeStr(master, "SpamFilename"));
    SOURCEKEY sources = SourceKey(app);
    // The variables file as a load of ours wrote it is known, however new.
    if (sources.RecentVars && sources.Vars == SavedVars)
        sources.RecentVars = 0;
    if (sources.Usable && !sources.RecentVars &&
        sources.Vars + sources.Rest + sources.Log == Sources) {
        logit("APP::LoadSpamdef sources unchanged, coountwords= %d, countfroms= %d\n",
              Words.Count, Senders.Count);
        return Words.Count + Senders.Count;
    }
    // Forgotten before anything is changed. Only a load that reaches its end with a usable key
    // sets it again, so the tables are never taken for current on the strength of an older key.
    Sources.clear();
    Words.Count = 0;
    Senders.Count = 0;

    // The variables come first because the points and significance of the bad senders are read
    // from them further down.
    STRING varsFile = app.GetSetting("SpamVarsFile");
    if (varsFile.Length() > 0)
        SpamVars.Load(varsFile);
    // The order of the conditions matters: the defaults are applied in any case, and the file is
    // written only when ApplySpamVarDefaults reports something and a file name is set.
    if (ApplySpamVarDefaults(SpamVars) && varsFile.Length() > 0 && SpamVars.Save(varsFile)) {
        // Written just now with what the record holds: its new identity is what was read.
        sources.Vars.clear();
        AddFileIdentity(sources.Vars, varsFile, NULL);
        sources.RecentVars = 0;
        SavedVars = sources.Vars;
    }
    logit("APP::LoadSpamdef SpamVars done\n");

    Languages.Clear();
    Languages.Load(JoinPath(app.DataFolder(), "languages.ini"));
    logit("APP::LoadSpamdef Languages done\n");

    AddSenderList(Senders, app.GetSetting("SpamMyFriends"), SPAMFLAG_FROM | SPAMFLAG_EXCEPTION,
                  0, 0, SpamSourceName(1));

    logit("APP::LoadSpamdef Windows Address Book\n");
    if (app.GetSettingInt("SpamDoWab") != 0) {
        STRING joined("");
        if (LoadAddressBook(joined, app.GetSetting("SpamMyEmail"))) {
            AddSpamWords(Senders, joined, SPAMFLAG_FROM | SPAMFLAG_EXCEPTION, 0, 0,
                         SpamSourceName(3));
        } else {
            logit("APP::LoadSpamdef WAB load failed ... turning off WAB option\n");
            // With the option off, the next load can use the source key again. This load has none,
            // so the next one still rebuilds everything once.
            app.SetSetting("SpamDoWab", STRING("0"));
        }
    }

    logit("APP::LoadSpamdef interests\n");
    // May create the token and store it in "SpamMarkerToken" while the load runs, after SourceKey
    // has read that setting.
    TREVISK::AddOwnMailExceptions(app, Words);
    logit("APP::LoadSpamdef interests (header)\n");
    STRING interests = app.GetSetting("SpamMyData");
    if (interests.Length() > 0)
        AddSpamWords(Words, interests, SPAMFLAG_BODY | SPAMFLAG_EXCEPTION, 0, 0,
                     SpamSourceName(2));

    logit("APP::LoadSpamdef good words list\n");
    AddWordRules(Words, app.GetSetting("SpamMyGoodWords"));
    logit("APP::LoadSpamdef bad words list\n");
    AddWordRules(Words, app.GetSetting("SpamBadWords"));

    logit("APP::LoadSpamdef bad senders\n");
    AddSenderList(Senders, app.GetSetting("SpamBadSenders"), SPAMFLAG_FROM,
                  SpamVarInt(SpamVars, "BadSenderFound"),
                  SpamVarInt(SpamVars, "BadSenderSignificance"), SpamSourceName(4));

    logit("APP::LoadSpamdef eastern charsets\n");
    if (app.GetSettingInt("SpamDoCharsets") != 0) {
        STRING names = app.GetSetting("SpamCharsets");
        if (names.IsNull())
            names = "";
        names.Replace("\r", "");
        names.Replace(";", "\n");
        STRING patterns("");
        // Each charset name becomes four patterns. "koi8-r" gives charset=koi8-r, the same with
        // double and with single quotes, and ?koi8-r?, the form in which an encoded header word
        // names its charset. They are joined by line feeds, which AddSpamWords splits again.
        EachLine(names, [&](STRING& name) {
            name.Strip('B', " \t\n");
            if (name.Length() > 0)
                patterns += "charset=" + name + "\ncharset=\"" + name + "\"\ncharset='" + name +
                            "'\n?" + name + "?\n";
        });
        AddSpamWords(Words, patterns, SPAMFLAG_BODY | SPAMFLAG_RFCHEADER, 500, 3,
                     SpamSourceName(7));
    }

    logit("APP::LoadSpamdef master spam files\n");
    // The user's file goes before the master file, so its entries stand first in the tables and
    // are the ones kept if room runs out.
    struct { STRING path; int name; } files[] = {
        {app.GetSetting("SpamUserFilename"), 8}, {master, 7}};
    for (auto& f : files) {
        logit("APP::LoadSpamdef file %s\n", SafeStr(f.path, "file"));
        STRING text;
        if (f.path.Length() > 0 && text.Load(f.path, "r"))
            AddRuleText(Words, Senders, text, SpamSourceName(f.name));
    }

    logit("APP::LoadSpamdef final fresh up\n");
    FinalPass(Words);
    FinalPass(Senders);

    logit("APP::LoadSpamdef word log\n");
    // Written after FinalPass, so the log shows words and flags as the scoring will use them. A
    // failed write costs only the log; the tables stay valid.
    if (!WordLog(app.GetSetting("SpamMarkerToken")).Save(WordLogPath, "w"))
        logit("APP::LoadSpamdef cannot write %s, scoring goes on\n", SafeStr(WordLogPath, "log"));
    // What this load read, with the word log as it has just been written. A source that
    // changed while the load ran leaves a key the next load does not find.
    if (sources.Usable && !sources.RecentVars) {
        // SourceKey took the log's identity before it was rewritten. Keeping the old one would
        // make the next comparison fail and every load a full one.
        sources.Log.clear();
        AddFileIdentity(sources.Log, WordLogPath, NULL);
        Sources = sources.Vars + sources.Rest + sources.Log;
    }
    // "coountwords" as the log has always spelt it.
    Loads++;
    logit("APP::LoadSpamdef done, coountwords= %d, countfroms= %d\n", Words.Count, Senders.Count);
    return Words.Count + Senders.Count;
}
