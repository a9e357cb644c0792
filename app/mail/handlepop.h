// HANDLEPOPACCOUNT: the account handler for POP3 mailboxes (RFC 1939), logging on with
// AUTH CRAM-MD5 (RFC 2195), APOP or USER/PASS. Headers come by "TOP n 30", bodies by TOP with
// maxBytes / 60 lines, or by RETR when the whole mail is asked for. POP3 has no folders:
// MoveTo always fails with "Not supported".
// RFC 2449 (CAPA, PIPELINING): when the server names PIPELINING, the commands of the mails
// WillFetch announces go out a window at a time and their replies are read in order; each
// command then takes its reply from them, so the dialogue's results stay the same.
#pragma once
#include <deque>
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
    // At most two windows: the next goes out when the first reply of one is taken. Replies
    // are read from the connection in command order when their command comes.
    std::deque<INFLIGHT> InFlight;
    // Kept from one mail to the next, so a poll reads its replies without an allocation per line
    // or per mail: the line last read, and the part of a multi-line reply ReadMultiLine keeps.
    STRING Line;
    STRING Kept;

    void AskCapabilities();
    bool SendWindow();              // the commands of the next window of planned mails
    int TakeAhead(const char* command);     // the reply of InFlight's first command
    void DrainInFlight();           // reads and drops every reply still in flight
    bool SkipReply(bool multiLine);
    bool NextLine();                // into Line; a failure inside a window drops the connection
    static STRING BodyCommand(int index, int maxBytes);
    int IsPositive(const char* reply) const;
    int Command(const char* command);               // 1 when the reply is "+OK"
    int ReadStatCount();    // second word of ReplyBuffer; -1 when it is no count that fits
    // Reads a multi-line reply up to ".", undoing dot-stuffing, and keeps in Kept its header
    // lines (up to and including the first empty one, each ended by LF) or the rest.
    int ReadMultiLine(bool headerPart);
    int UidlOf(int index, STRING& id);              // "UIDL n"; 0 with LastErrorText on refusal
    static STRING IdFromWords(const char* reply, int firstWord);
    // Where IdFromWords' text lies in reply: *length bytes from the result.
    static const char* IdSpan(const char* reply, int firstWord, int* length);
    // STAT and UIDL; every listed line (less a stuffed dot) goes to take.Add, which is 0 when
    // out of memory; take.Clear empties what it took. EnumMails' logs and result.
    template <class TAKE>
    int ReadListing(TAKE& take);
};
