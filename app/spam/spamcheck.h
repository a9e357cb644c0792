// SPAMENGINE: scoring the mails of a mail list (SpamFilter) and one mail (SpamCheckMessage)
// on the rule store, under the spam-engine lock; and the whole-text, HTML, recipient and
// subject tests of a mail. The application object holds one engine on its rule store and
// forwards APP::SpamFilter and APP::SpamCheckMessage here.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "app/spam/spamservices.h"
#include "app/spam/spamwords.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"

// One language record as the test reads it, prepared once per rule load.
struct LANGUAGECHECK
{
    STRING Key;                         // "SpamDoLanguage.<Id>"
    STRING Explain;                     // "<Name.Engl> language ("
    STRING National;
    std::vector<STRING> Charsets;
    std::vector<std::string> Patterns;  // four lower-case forms per charset
    std::vector<STRING> Words;
};

// The line walk's marker between the plain text and the HTML text.
#define SPAM_HTMLMARKER "~~<<{{HTML-ZJ-BODY}}>>~~"

enum
{
    // Hits of one rule entry in one mail that add points; later hits add none (a repeated
    // word or layout element would outweigh every other sign).
    SPAM_HITSCOUNTED = 3,
    // Bytes of the plain text and of the HTML text that are scored; the rest of a longer
    // part is left out (and logged), so time and memory stay bounded by the input.
    SPAM_SCOREDBYTES = 256 * 1024,
    // Steps the remote-image test climbs at most (each step is "HtmlExtImgSigificance" more
    // images): the genuine mails with the most images would score highest.
    SPAM_IMAGESTEPS = 2,
};

// A scored line as the rule words meet it: every run of blanks and tabs, and every HTML
// entity for a blank ("&nbsp;", "&#160;", "&#32;" ...) among them, becomes one blank.
void JoinBlanks(STRING& line);

class SPAMENGINE
{
public:
    SPAMENGINE(SPAMSERVICES& app, SPAMRULES& rules) : App(app), Rules(rules) {}

    QUICKLOCK Lock;             // the spam-engine lock: one whole run at a time
    volatile LONG Rescore = 0;  // score every mail again at the next run

    // Takes the lock without limit; on the UI thread while dispatching its messages.
    void TakeLock();
    void ReleaseLock() { Lock.Release(); }

    // Scores the unscored mails of the list (every mail with Rescore set), storing
    // "X-SpamPoints" and "X-SpamReason"; returns the number of mails in the list. A caller
    // that scores one mail after another (a proxy connection) passes a number of its own
    // (never 0) as session: the rule sources are then checked at its first run only, while no
    // other session ran between; rules changed meanwhile are taken by its next session.
    int SpamFilter(HASH& account, HASHLIST& mails, LONG session = 0);
    // The points of one mail (0 when not spam); reasons (may be NULL) gets the escaped
    // reason list. The caller holds the lock and has loaded the rules.
    int SpamCheckMessage(HASH& account, const STRING& header, const STRING& text,
                         const STRING& html, STRING* reasons, int accountHandle,
                         const char* status);

private:
    SPAMSERVICES& App;
    SPAMRULES& Rules;
    // The quick look's form of both tables' words (spamcheck.cpp), made for the rules as
    // loaded; remade when the rules were made again (their Loads moved on).
    struct QUICKLOOK
    {
        int Valid = 0;
        int Load = -1;              // the rule load it was made for
        std::string Words[2];       // lower case, "-" as a blank, each ended by a NUL
        std::vector<int> Start[2];
        std::vector<unsigned> Pairs[2];     // first pair << 16 | last pair
        std::vector<unsigned> First[2];     // the bucket of the first three bytes
        // Every pair of letters of each entry (those of entry i from PairStart[i] to
        // PairStart[i + 1]): a line that lacks one cannot hold the word.
        std::vector<int> PairStart[2];
        std::vector<unsigned short> WordPairs[2];
        // The entries by the bucket of their first three bytes (those of bucket b from
        // BucketStart[b] to BucketStart[b + 1] in Buckets), and those looked at on every line.
        std::vector<int> BucketStart[2];
        std::vector<int> Buckets[2];
        std::vector<int> Always[2];
    } Quick;
    LONG CheckedSession = 0;            // the session whose run checked the rules last
    int LanguagesOf = -1;               // the rule load the language checks were made for
    std::vector<LANGUAGECHECK> Languages;
    void MakeQuickLook();
};

// The tests; each clears its significance and explanation first and returns points.
int CheckEightBit(SPAMSERVICES& app, const STRING& text, int& significance, STRING& why);
int CheckLanguages(SPAMSERVICES& app, HASHLIST& languages, const STRING& text,
                   int& significance, STRING& why);
std::vector<LANGUAGECHECK> LanguageChecks(HASHLIST& languages);
int CheckLanguages(SPAMSERVICES& app, const std::vector<LANGUAGECHECK>& languages,
                   const STRING& text, int& significance, STRING& why);
int CheckHtml(HASH& vars, const STRING& html, int& significance, STRING& why);
int CheckRecipients(SPAMSERVICES& app, HASH& vars, HASH& account, const STRING& to,
                    const STRING& cc, int& significance, STRING& why);
int CheckSubject(SPAMSERVICES& app, HASH& vars, HASH& account, const STRING& subject,
                 STRING& why, int& significance);

// The SMTP question to the sender's mail server: 1 when "RCPT TO:" got an answer (its code in
// code), else 0. Greeting host, sender and the time limits are the settings'.
int VerifySender(SPAMSERVICES& app, const char* host, const char* address, int& code);
// Whether an IPv4 address (network order) is loopback, private, link-local or unspecified:
// the sender check never connects there, whatever a mail's domain names as its mail server.
int IsLocalAddress(unsigned long address);
// RFC 5321 4.5.3.1.3: a path ("<" address ">") is at most 256 octets.
enum { SMTP_MAXPATH = 256 };

// A language text of the spam engine.
STRING SpamText(int id);
