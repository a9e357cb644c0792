// Spam reasons: one HASH per finding ("Type", "Points", "Significance", "Text", "Why",
// "Where", "Howmany", "Source") in a HASHLIST per mail; how findings are added and summed,
// their order, and the readable report with its tree of items. The application object
// forwards APP::AddSpamReason, APP::ReasonSummary, APP::SortSpamReasons and APP::SpamReport
// here, with the setting "SpamMinWords".
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"

// Reason types.
enum
{
    SPAMREASON_WHOLETEXT = 0,
    SPAMREASON_RECIPIENTS = 1,
    SPAMREASON_SUBJECT = 2,
    SPAMREASON_SENDERFORMAT = 3,
    SPAMREASON_SENDERCHECK = 4,
    SPAMREASON_ASSASSIN = 5,
    SPAMREASON_HTML = 6,
    SPAMREASON_WORD = 7,
    SPAMREASON_EXCEPTION = 8,
};

struct SPAMSUMMARY
{
    int Points;         // over the reasons that are no exception
    int Significance;
    int Exceptions;     // reasons of type 8
    int NoSpam;         // an exception, or significance below "SpamMinWords"
};

// Ids of the report tree's items, in ranges that never meet: the fixed headings, the
// exceptions (EXCEPTIONBASE plus the reason's list index) and the running items.
enum
{
    REPORTID_TOTAL = 1000,
    REPORTID_NOTSPAM = 2000,
    REPORTID_LOWSIGNIF = 2100,
    REPORTID_EXCEPTIONS = 2200,
    REPORTID_EXCEPTIONBASE = 100000,
    REPORTID_RUNNING = 200001,      // first of the groups, reasons and source lines
};

struct REPORTITEM
{
    int Id;
    int Parent;         // 0 for a top item
    STRING Text;
    int Collapsed;
};
typedef std::vector<REPORTITEM> REPORTTREE;

class SPAMREASONS
{
public:
    // Adds a finding: nothing for 0 points unless it is an exception (type 8); a word
    // (type 7) whose text a reason already has (ignoring case, whatever its type) adds to
    // it. text, why and where may be NULL. Returns whether points is non-zero.
    static int AddSpamReason(HASHLIST& reasons, const char* source, int type, int points,
                             int significance, const char* text, const char* why,
                             const char* where);
    static SPAMSUMMARY ReasonSummary(HASHLIST& reasons, int minWords);
    // In place: by type, then "Where" (ignoring case), then points downward, then "Text".
    static void SortSpamReasons(HASHLIST& reasons);
    // The report text into result (also returned); reasons is sorted in place. tree, when
    // given, receives the items of the reasons dialog. Mode 0 also runs the dialog, owned by
    // owner, until it is closed.
    static STRING& SpamReport(STRING& result, const char* sender, const char* subject,
                              HASHLIST& reasons, int mode, int minWords, HWND owner = NULL,
                              REPORTTREE* tree = NULL);
};

// A mail's reasons while it is scored: added, merged and summed as SPAMREASONS does, without
// a record per finding. Text gives the list text a HASHLIST of the same reasons would. Clear
// starts the next mail's list in the buffers of the last.
class REASONBUILDER
{
public:
    void Clear();
    int Add(const char* source, int type, int points, int significance, const char* text,
            const char* why, const char* where);
    SPAMSUMMARY Summary(int minWords) const;
    int Count() const { return Used; }
    STRING Text() const;
    // Text().Escape(), the stored "X-SpamReason" form, made without the text between.
    STRING EscapedText();

private:
    struct ITEM
    {
        int Type, Points, Significance, Howmany;
        unsigned Hash;      // of the text in lower case
        std::string Text, Why, Where, Source;
    };
    std::vector<ITEM> Items;    // the first Used are the list; the rest keep their buffers
    int Used = 0;
    // The first item of each text (ignoring case), placed by the text's hash: its index + 1,
    // 0 where none is; at least twice as many places as items.
    std::vector<int> ByText;
    std::string Escaped;        // EscapedText's buffer, kept from list to list
    int FindText(const char* text, size_t n, unsigned hash) const;
    void Place(int item);
};

// The report line of one reason, at most 255 characters.
STRING FormatReason(HASH& reason);
// Appends a report line at indentation level 0 to 3 (paragraph break, indentation, text).
void AppendReportLine(STRING& report, int level, const char* text);
