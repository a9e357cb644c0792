// SPAMENGINE: scoring the mails of a mail list (SpamFilter) and one mail (SpamCheckMessage)
// on the rule store, under the spam-engine lock; and the whole-text, HTML, recipient and
// subject tests of a mail. The application object holds one engine on its rule store and
// forwards APP::SpamFilter and APP::SpamCheckMessage here.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "app/spam/spamreason.h"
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
    // The kinds of a header line other than the subject and the sender: such a line looks
    // only for the words of entries with one of them.
    SPAMQUICK_HEADERKINDS = SPAMFLAG_RFCHEADER | SPAMFLAG_TO,
    // Steps the remote-image test climbs at most (each step is "HtmlExtImgSigificance" more
    // images): the genuine mails with the most images would score highest.
    SPAM_IMAGESTEPS = 2,
};

// A scored line as the rule words meet it: every run of blanks and tabs, and every HTML
// entity for a blank ("&nbsp;", "&#160;", "&#32;" ...) among them, becomes one blank.
void JoinBlanks(STRING& line);

// The words of a table (lower case, "-" as a blank) as one automaton that finds every word a
// line holds in one walk over it.
struct WORDSCAN
{
    unsigned char Class[256];       // a line's byte (any case) -> its class; 0: in no word
    int Classes = 1;
    int DenseStates = 0;            // states below this step through Dense
    // Row * Classes + class -> the next state's code: a dense state where no word ends as its
    // row's start (state * Classes), any other state (words end there, or past the dense
    // ones) as SLOW + state, which the walk looks at more closely.
    std::vector<unsigned> Dense;
    enum : unsigned { SLOW = 0x80000000u };
    // The trie's children of each state (those of s from ChildStart[s] to
    // ChildStart[s + 1], by class), for the states past the dense ones.
    std::vector<int> ChildStart, ChildState;
    std::vector<unsigned char> ChildClass;
    std::vector<int> Fail;          // the longest proper suffix that is a state
    std::vector<int> Out;           // the state itself or the nearest on its fail chain
                                    // where words end; -1 none
    // The words that end at each state where one does (those of s from HitStart[s] to
    // HitStart[s + 1]): its own, then those of the next such state on its fail chain.
    struct HIT
    {
        int Entry, Length;
        unsigned Flags;             // the entry's
    };
    std::vector<int> HitStart;
    std::vector<HIT> Hits;
    std::vector<int> Depth;         // the length of each state's text
    std::vector<int> Always;        // entries taken on every line
    int Step(int s, int c) const;
    // Calls found(entry, start) for every entry with one of the flags kinds whose word the
    // text holds, with the offset where that word starts, in no order: a long text walks as
    // two halves side by side, so a later place may come first. Each step waits for the one
    // before: the second half from the middle in the start state (its words start there or
    // later), the first on past the middle until no word it is in began before it (its words
    // start before the middle).
    // Out of line: the loops keep their states in registers.
    template <class FOUND>
    [[gnu::noinline]] void Walk(const char* text, const char* end, unsigned kinds,
                                FOUND& found) const
    {
        const unsigned char* const t = (const unsigned char*)text;
        const unsigned char* const e = (const unsigned char*)end;
        const int middle = (int)(e - t) / 2;
        if (middle < SPLITHALF) {
            const unsigned char* b = t;
            Run(0, b, e, e, t, kinds, found);
            return;
        }
        auto first = [&found, middle](int entry, int start) {
            if (start < middle)
                found(entry, start);
        };
        const unsigned char* const m = t + middle;
        const unsigned char* a = t;
        const unsigned char* b = m;
        const unsigned* const dense = Dense.data();
        unsigned ca = 0, cb = 0;
        while (a < m && b < e) {
            ca = dense[ca + Class[*a++]];
            cb = dense[cb + Class[*b++]];
            if ((ca | cb) < SLOW)
                continue;
            if (ca >= SLOW)
                ca = Slow(ca, a, e, t, kinds, first);
            if (cb >= SLOW)
                cb = Slow(cb, b, e, t, kinds, found);
        }
        ca = Run(ca, a, m, e, t, kinds, first);
        while (a < e && (int)(a - t) - Depth[State(ca)] < middle) {
            ca = Next(ca, *a++);
            if (ca >= SLOW)
                Report((int)(ca - SLOW), (int)(a - t), kinds, first);
        }
        Run(cb, b, e, e, t, kinds, found);
    }
    int State(unsigned code) const
    {
        return code >= SLOW ? (int)(code - SLOW) : (int)code / Classes;
    }
    unsigned Code(int s) const
    {
        return s < DenseStates && Out[s] < 0 ? (unsigned)(s * Classes) : SLOW + s;
    }

private:
    // Half a text shorter than this walks whole: the second half's extra steps would cost
    // more than the halves side by side win.
    enum { SPLITHALF = 32 };
    // The code after code on byte c (a dense state's or any other).
    unsigned Next(unsigned code, unsigned char c) const
    {
        int s = State(code);
        return s < DenseStates ? Dense[(unsigned)(s * Classes) + Class[c]]
                               : Code(Step(s, Class[c]));
    }
    // found(entry, start) for the words of kinds that end at state s, at offset at.
    template <class FOUND>
    void Report(int s, int at, unsigned kinds, FOUND& found) const
    {
        int o = Out[s];
        if (o < 0)
            return;
        for (int k = HitStart[o]; k < HitStart[o + 1]; k++)
            if (Hits[k].Flags & kinds)
                found(Hits[k].Entry, at - Hits[k].Length);
    }
    // At a SLOW code the step to b reached: its words, then the steps past the dense states
    // one by one (b moves on, up to e) until one gets back to them. The code to go on from: a
    // dense state's without words, else (at e) the last one's.
    template <class FOUND>
    unsigned Slow(unsigned code, const unsigned char*& b, const unsigned char* e,
                  const unsigned char* t, unsigned kinds, FOUND& found) const
    {
        for (;;) {
            int s = (int)(code - SLOW);
            Report(s, (int)(b - t), kinds, found);
            if (s < DenseStates)
                return (unsigned)(s * Classes);
            if (b == e)
                return code;
            code = Code(Step(s, Class[*b++]));
            if (code < SLOW)
                return code;
        }
    }
    // Walks on from code while b is before stop (the steps past the dense states up to e).
    template <class FOUND>
    unsigned Run(unsigned code, const unsigned char*& b, const unsigned char* stop,
                 const unsigned char* e, const unsigned char* t, unsigned kinds,
                 FOUND& found) const
    {
        const unsigned* const dense = Dense.data();
        while (b < stop) {
            code = dense[code + Class[*b++]];
            if (code >= SLOW)
                code = Slow(code, b, e, t, kinds, found);
        }
        return code;
    }
};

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
    // reason list. The caller holds the lock and has loaded the rules. textAsSent, when
    // given, is the text before its charset conversion: the 8-bit and language tests read it.
    int SpamCheckMessage(HASH& account, const STRING& header, const STRING& text,
                         const STRING& html, STRING* reasons, int accountHandle,
                         const char* status, const STRING* textAsSent = NULL);

private:
    SPAMSERVICES& App;
    SPAMRULES& Rules;
    // The quick look: both tables' words in one WORDSCAN each, made for the rules as loaded,
    // remade when the rules were made again (their Loads moved on).
    struct QUICKLOOK
    {
        int Valid = 0;
        int Load = -1;              // the rule load it was made for
        int Counts[2] = {-1, -1};   // the tables' entries it was made for
        WORDSCAN Scan[3];           // words, senders, and the words of SPAMQUICK_HEADERKINDS
    } Quick;
    REASONBUILDER Reasons;              // the reasons of the mail being scored
    // The line walk's buffers, kept from mail to mail. By entry of each table: a bit while it
    // is a candidate of the line (all clear between lines), and where the first and the last
    // of its words in the line start.
    struct LINEBUFFERS
    {
        std::vector<int> Candidates;
        std::vector<unsigned> Marked[2];
        std::vector<int> FirstAt[2], LastAt[2];
        std::vector<char> TextLineHit;  // by line of the text: whether an entry hit it
        std::string Excerpt, Quoted;    // a hit's source and reason text
    } Lines;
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
