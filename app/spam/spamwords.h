// SPAMRULES: everything the scoring reads, rebuilt by LoadSpamdef: the spam variables, the
// language records, the word table and the sender table (source unit "spamwords"). The
// application object holds one and forwards its APP::LoadSpamdef, APP::AddSpamWords,
// APP::AddSpamWordsFromList and APP::FindSpamWord here. The caller of LoadSpamdef holds the
// spam-engine lock; nothing here locks.
#pragma once
#include "app/spam/spamservices.h"
#include "app/spam/spamtables.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include <string>

class SPAMRULES
{
public:
    SPAMTABLE Words{SPAM_WORDSLOTS};
    SPAMTABLE Senders{SPAM_SENDERSLOTS};
    HASH SpamVars;
    HASHLIST Languages;
    // The word log, rewritten at every load; relative names lie in the current (work)
    // directory.
    STRING WordLogPath{"spamwords.log"};
    int Loads = 0;      // tables made so far: what was made from the rules knows which it saw

    // Rebuilds the record, the languages and both tables from every source in their fixed
    // order, then the final flag pass and the word log. Returns the entries loaded (words
    // plus senders). A missing source adds nothing; a failed address book switches
    // "SpamDoWab" off. When every source reads as it did at the last load (the same setting
    // values, each file with the same path, size and write time, the word log as written),
    // what that load made is kept and Loads stays.
    int LoadSpamdef(SPAMSERVICES& app);

    // Adds every line of text (";" also ends a line), trimmed and not empty, while the table
    // has room; then checks "spamcount<spammax-1".
    static void AddSpamWords(SPAMTABLE& table, const STRING& text, unsigned flags, int points,
                             int significance, const STRING& source);
    // Adds every ";"- or "|"-separated piece of each record's key value, likewise.
    static void AddSpamWordsFromList(SPAMTABLE& table, HASHLIST& list, const char* key,
                                     unsigned flags, int points, int significance,
                                     const STRING& source);
    // Adds the rule lines of a rule file's text; source is the file's source name. Entries
    // with FROM go into senders, the others into words.
    static void AddRuleText(SPAMTABLE& words, SPAMTABLE& senders, const STRING& text,
                            const STRING& source);
    // The final flag pass over one table; entries whose word ends up empty are dropped.
    static void FinalPass(SPAMTABLE& table);
    // The word log's text: word table, then sender table, one line per entry, each whole
    // whatever its length; hidden (the installation's token) is shown as stars.
    STRING WordLog(const STRING& hidden = STRING()) const;

    // The first hit of word at or after start in line, or -1. letters and exclamations are
    // set to 0 first, then to the letters after an open-ended hit (only when "!" follows)
    // and the "!" right after it. capitals (may be NULL) is only ever set to 1, for a hit
    // holding upper-case and no lower-case letters. Only UPPERCASE, ANYLEFT and ANYRIGHT of
    // flags matter; "-" in word is searched as a blank; at most 126 bytes of word are used.
    static int FindSpamWord(unsigned flags, const char* word, const STRING& line, int start,
                            int* letters, int* exclamations, int* capitals);

private:
    // What a load reads: the spam variables file's identity, the setting values and the
    // other files' identities, and the word log's identity.
    struct SOURCEKEY
    {
        std::string Vars, Rest, Log;
        int RecentVars = 0;     // the variables file was written in the last seconds
        int Usable = 1;         // 0: a source that cannot be told apart from a changed one
    };
    std::string Sources;    // the key of the last load; empty: none
    std::string SavedVars;  // the variables file's identity after a load of ours wrote it
    SOURCEKEY SourceKey(SPAMSERVICES& app);
};

// The source names of the rule sources: field n of language text 3043.
STRING SpamSourceName(int n);
