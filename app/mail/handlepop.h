// HANDLEPOPACCOUNT: the account handler for POP3 mailboxes (RFC 1939), logging on with
// AUTH CRAM-MD5 (RFC 2195), APOP or USER/PASS. Headers come by "TOP n 30", bodies by TOP with
// maxBytes / 60 lines, or by RETR when the whole mail is asked for. POP3 has no folders:
// MoveTo always fails with "Not supported".
// RFC 2449 (CAPA, PIPELINING): when the server names PIPELINING, the commands of the mails
// WillFetch announces go out a window at a time and their replies are read in order; each
// command then takes its reply from them, so the dialogue's results stay the same.
#pragma once
#include <deque>
#include <memory>
#include <vector>
#include "app/mail/handlecommon.h"

// Built-in value of PopNoCramDomains: "|"-separated provider domains whose servers are not
// offered AUTH CRAM-MD5. The setting "PopNoCramDomains" overrides it through SetNoCramDomains.
#define POP_NOCRAM_DEFAULT "gmx.net"

class HANDLEPOPACCOUNT : public HANDLEACCOUNT
{
public:
    STRING PopNoCramDomains;    // "|"-separated; a Host containing one (case ignored) skips CRAM

    HANDLEPOPACCOUNT(const char* server, int useHttpProxy, const char* httpProxy);
    ~HANDLEPOPACCOUNT() override;
    void SetNoCramDomains(const char* domains);     // NULL keeps the built-in value

    int Logon(int* count) override;
    int EnumMails(HASHLIST& list) override;
    int ListMails(std::vector<LISTEDMAIL>& listed) override;   // no HASH per mail
    int GetMessageHeader(int index, STRING& header) override;
    int GetMessageBody(int index, STRING& body, int maxBytes) override;
    // Deletes the listed mails after checking each message number's UIDL anew (exact match).
    // 1 only when the last id's DELE went through and nothing was refused; on 0 the call's
    // accepted DELEs are undone by RSET, so the server keeps every mail of the call.
    int Delete(const STRING& ids) override;
    int MoveTo(const STRING& ids, const STRING& folder) override;   // always 0
    int Logoff() override;                                          // always 1
    void WillFetch(const int* indices, int count, int maxBytes) override;

private:
    // A reply read ahead: its command, its first line and, for a "+OK" to TOP or RETR, the
    // lines up to the closing "." (as sent, dot-stuffed), each followed by LF, in one text;
    // Broken when they stopped short.
    struct AHEADREPLY
    {
        STRING Command;
        STRING Status;
        STRING Lines;
        bool Broken = false;
    };
    enum { AHEAD_MAILS = 16 };      // mails whose commands go out together
    int Pipelining = -1;            // CAPA named PIPELINING: 1; did not: 0; not asked: -1
    std::vector<int> Planned;       // from WillFetch
    size_t PlannedNext = 0;         // the first planned mail not yet asked for
    int PlannedBytes = 0;
    // A command sent ahead whose reply is not read yet; First marks the start of its window.
    struct INFLIGHT
    {
        STRING Command;
        bool MultiLine;
        bool First;
    };
    std::deque<INFLIGHT> InFlight;  // at most two windows: the next goes out before one is read
    std::deque<std::unique_ptr<AHEADREPLY>> Ahead;  // replies not yet taken, in command order
    std::unique_ptr<AHEADREPLY> Replay;             // the reply the last command took from Ahead
    int ReplayPos = 0;              // where the next line of Replay begins
    bool Replaying = false;         // ReadMultiLine reads Replay's lines

    void AskCapabilities();
    bool SendWindow();              // the commands of the next window of planned mails
    void ReadWindow();              // the replies of the oldest window in flight, into Ahead
    void DrainInFlight();           // reads and drops every reply still in flight
    bool ReadAhead(AHEADREPLY& reply, bool multiLine);
    bool NextLine(STRING& line);    // from Replay or from the connection
    static STRING BodyCommand(int index, int maxBytes);
    int IsPositive(const char* reply) const;
    int Command(const char* command);               // 1 when the reply is "+OK"
    int ReadStatCount();    // second word of ReplyBuffer; -1 when it is no count that fits
    // Reads a multi-line reply up to ".", undoing dot-stuffing; header lines (up to and
    // including the first empty one) go to header, the rest to body (either may be NULL).
    int ReadMultiLine(STRING* header, STRING* body);
    int UidlOf(int index, STRING& id);              // "UIDL n"; 0 with LastErrorText on refusal
    static STRING IdFromWords(const char* reply, int firstWord);
    // Where IdFromWords' text lies in reply: *length bytes from the result.
    static const char* IdSpan(const char* reply, int firstWord, int* length);
    // STAT and UIDL; every listed line (less a stuffed dot) goes to take.Add, which is 0 when
    // out of memory; take.Clear empties what it took. EnumMails' logs and result.
    template <class TAKE>
    int ReadListing(TAKE& take);
};
