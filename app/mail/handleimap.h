// HANDLEIMAPACCOUNT: the account handler for IMAP4 mailboxes. Logs on by AUTHENTICATE
// CRAM-MD5 or LOGIN, selects INBOX or AltFolder, lists the mails newest first with UID and
// seen flag, fetches header and body with BODY.PEEK (the seen flag stays as it is), deletes
// by UID search, STORE +FLAGS \deleted and EXPUNGE, moves by COPY and the same deletion, and
// lists the server's folders. Commands carry the tags "IMAPCMD_0", "IMAPCMD_1", ...
//
// Replies are read by the server's framing: a literal ({n}) is taken by its byte count before
// any line is looked at for the tag, so no mail text can end a reply or pose as one.
// Logins, passwords and folder names go out as quoted strings, or as literals when they hold
// bytes a quoted string cannot carry.
// The per-mail FETCH commands of a listing, and those of the mails WillFetch announces, go out
// a window at a time (several commands in flight, RFC 3501 5.5); each reply is read up to its
// own tag and kept, and each command then takes its own, so the results stay the same.
#pragma once
#include <deque>
#include <vector>
#include "app/mail/handlecommon.h"
#include "app/mail/imapsyntax.h"
#include "lib/core/dynarray.h"
#include "lib/core/stringarray.h"
#include "ids/imap.h"

enum
{
    IMAP_LINE_MAX = 64 << 20,       // longest server line (without literals) taken
    IMAP_LITERAL_MAX = 64 << 20,    // largest literal taken; a larger one drops the call
    IMAP_LINELITERALS_MAX = 64 << 20,   // all literals of one line; more drops the call
    IMAP_READCHUNK = 64 << 10,           // bytes of a literal asked of the device at once
};

class HANDLEIMAPACCOUNT : public HANDLEACCOUNT
{
public:
    int CommandCounter;             // number of the next command tag
    DYNARRAY<IMAPLINE> ReplyLines;  // the server lines of the latest exchange, the tagged one last
    int ReplyTagged;                // 1 when the latest exchange ended with its tagged line

    HANDLEIMAPACCOUNT(const char* server, int useHttpProxy, const char* httpProxy);
    ~HANDLEIMAPACCOUNT() override;

    int Logon(int* count) override;
    int EnumMails(HASHLIST& list) override;
    int ListMails(std::vector<LISTEDMAIL>& listed) override;   // no HASH per mail
    int GetMessageHeader(int index, STRING& header) override;
    // 1 only when the fetch succeeded and brought the body whole; maxBytes 0 gives text 2993
    // with success, MAILBODY_WHOLE or more fetches the whole body.
    int GetMessageBody(int index, STRING& body, int maxBytes) override;
    int Delete(const STRING& ids) override;
    int MoveTo(const STRING& ids, const STRING& folder) override;
    int Logoff() override;
    void WillFetch(const int* indices, int count, int maxBytes) override;
    // The folder names, each followed by LF, sorted by byte value; needs a logged-on handler.
    STRING GetFolderList() override;

    // One tagged exchange: sends the command, then reads server lines until the one that
    // begins with the tag (or a read fails). Returns every line, followed by LF (CR LF when
    // crlf is set), each literal inlined after its "{n}" and CR LF as it came. reply gets the
    // last line read (the tagged one) without literal bytes.
    STRING ImapCommand(const char* command, char* reply, int replySize, int wait, bool crlf = false);
    STRING ImapCommand(const IMAPCOMMAND& command, char* reply, int replySize, int wait,
                       bool crlf = false);

private:
    STRING LastTag;                 // "IMAPCMD_n " of the latest exchange

    // The exchange of ImapCommand without the text: the reply stays in ReplyLines alone (a
    // reply of large literals is then held once).
    void RunCommand(const char* command, char* reply, int replySize, int wait);
    void RunCommand(const IMAPCOMMAND& command, char* reply, int replySize, int wait);
    // ReplyLines as ImapCommand returns them.
    STRING ReplyText(bool crlf);

    // A reply read ahead: its command, tag and lines (the tagged one last when Tagged).
    struct AHEADREPLY
    {
        STRING Command;
        STRING Tag;
        std::vector<IMAPLINE> Lines;
        int Tagged = 0;
        int Message = 0;            // n of "FETCH n ...", 0 for another command
    };
    enum { AHEAD_COMMANDS = 64 };   // commands that go out together
    // The commands about to come, in their order: for each mail number of Numbers in turn,
    // "FETCH " number and each of Items. Held as the numbers' text, the commands are made a
    // window at a time.
    struct PLAN
    {
        STRING Numbers;             // the mail numbers as sent, each followed by ","
        std::vector<STRING> Items;  // " (UID FLAGS)", ...
        size_t Steps = 0;           // commands in all: numbers times items
        size_t Next = 0;            // the first command not yet sent
        size_t AtMail = 0;          // the mail of Next (Next / items) ...
        int At = 0;                 // ... and where its number begins in Numbers
        // The command of step Next into command; false past the end.
        bool Command(STRING& command) const;
        // Next moved on by one (or to step).
        void Step();
        void StepTo(size_t step);
        // The first step from Next on whose command is command; false when there is none.
        bool Find(const char* command, size_t& step) const;
    };
    PLAN Plan;
    std::deque<AHEADREPLY> Ahead;   // replies not yet taken, in command order
    // A new plan: the contents of numbers (each followed by ",") and items, swapped in;
    // Ahead emptied.
    void SetPlan(STRING& numbers, std::vector<STRING>& items);
    void EndPlan();                 // plan and replies read ahead gone, their memory freed
    // The reply of command taken from Ahead (sending the next window of Plan when it starts
    // there) into LastTag, ReplyLines and ReplyTagged; false when it is not read ahead.
    bool TakeAhead(const char* command, int wait);
    void SendAhead(int wait);
    // Counts line (with its literals) against the bound of its reply; at a bound hit the call
    // is dropped and false returned.
    bool Within(TCP::REPLYBOUND& bound, const IMAPLINE& line);

    int IsTaggedOk(const char* line) const;     // the tagged line's status is OK
    // Reads one server line with its literals; 0 on time-out, oversize or a cut literal.
    int ReadServerLine(IMAPLINE& line, int wait);
    int ReadRawLine(STRING& text, int wait);
    int ReadBytes(STRING& bytes, int count, int wait);
    // n of a line "* n FETCH ...", 0 for any other line.
    static int FetchNumber(const char* line);
    // The line "* n FETCH (...)" for message n in ReplyLines, or NULL.
    IMAPLINE* FetchLine(int n);
    // The numbers of the first "* SEARCH" line, joined by commas: 1 with numbers (maybe empty)
    // when the line is there and holds only digits and blanks; 0 when there is none; -1 when
    // it holds anything else.
    int SearchNumbers(STRING& numbers, int* lineIndex);
    int SearchUid(const STRING& id, STRING& numbers, int wait);  // 1 found, 0 gone, -1 failed
    // The deletion of Delete and MoveTo: each id of the list (one a line, empty lines skipped)
    // searched by UID, copied to copyTo first when given, flagged \deleted, then EXPUNGE;
    // progress shows text textId with " k/n". 1 when every step went through and a mail was
    // found; ReplyBuffer holds the last reply.
    int DeleteByUid(const STRING& ids, const STRING* copyTo, int textId);
    // SEARCH ALL and one FETCH (UID FLAGS) per mail, newest first; each mail goes to
    // take.Add(uid, number text, its length, seen), which is false when out of memory;
    // take.Reserve(n) comes before the first; take.Clear empties what it took. EnumMails'
    // logs and result.
    template <class TAKE>
    int ReadListing(TAKE& take);
};
