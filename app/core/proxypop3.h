// PROXYPOP3: the local POP3 proxy of one port (RFC 1939 POP3, RFC 5034 AUTH). A mail program
// connects to it; the proxy links the connection to the real server of a proxy account
// (account "Type" 5) and relays both ways, except that the answer to RETR is captured, scored
// by the spam engine and, when its points reach the account's thresholds, handed over with a
// tag in its subject, wrapped as multipart/mixed behind the reasons report "report.txt".
// One client is served at a time; one that connects meanwhile is told the proxy is busy. The
// listener binds 127.0.0.1 unless the setting "ProxyListenAll" opens it to every local address.
// Every server answer is followed to its end, so a client that sends several commands at once
// gets each answer in turn; the relayed CAPA answer offers neither PIPELINING nor STLS.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include "lib/comm/tcpio.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"

class APP;

class PROXYPOP3
{
public:
    // Starts listening on port for the proxy accounts of accounts (the owner's list).
    PROXYPOP3(int port, HASHLIST* accounts, APP* app);
    // Ends a waiting accept and a running client connection and waits for the threads; a
    // client that does not end within a few seconds has its server connection dropped too.
    ~PROXYPOP3();

    static DWORD WINAPI ListenerThread(LPVOID proxy);
    int HandleConnection();
    // 1 when the USER line linked the client to a server.
    int HandleUSER(const STRING& line);
    int HandleRequest(const STRING& line);
    int HandleRETR();
    // The receive callback of pDeviceOut (its reader thread).
    static void HandleServerData(void* proxy, const char* bytes, int length);
    // Rewrites a tagged mail (head with its status line and body, LF line ends) into
    // multipart/mixed with the report part first; the tag goes in front of the subject.
    static int RecomposeMessage(STRING& head, STRING& body, const char* tag,
                                const STRING& report);
    // The client line as the log shows it: the arguments of PASS, APOP and AUTH, and every
    // line of a running AUTH exchange (authRunning), are left out.
    static STRING LogText(const STRING& line, int authRunning);
    // The server address of an account "Source" ("host|user"): host with port 110, or the
    // host as given when it names its own port ("host:port").
    static STRING ServerAddress(const STRING& source);

    // The kinds of server answer the proxy follows, one queued per command relayed.
    enum
    {
        ANSWER_LINE = 1,        // one line
        ANSWER_MULTI,           // multi-line after "+OK" (LIST, UIDL, AUTH without mechanism)
        ANSWER_TOP,             // multi-line mail text, passed with its lines guarded
        ANSWER_RETR,            // a mail: captured, scored, handed over
        ANSWER_CAPA,            // multi-line, PIPELINING and STLS taken out
        ANSWER_AUTH,            // "+ " challenges until "+OK" or "-ERR"
        ANSWER_DROP,            // one line dropped (the greeting of a server linked by USER)
    };

    // Limits; tests lower the times.
    static volatile LONG LoginTimeLimit;    // ms a client has to start its login (USER, APOP, AUTH)
    static volatile LONG ScoreWaitLimit;    // ms a mail waits for the spam engine, then passes unscored
    TCPIPIO* pDeviceIn;         // listens, then carries the client connection
    TCPIPIO* pDeviceOut;        // the connection to the real server
    SOCKET ListenHold;          // the proxy's own hold on the listening socket
    HANDLE hThread;
    volatile LONG StopThread;
    HASHLIST* Accounts;
    volatile LONG HandlerActive;
    int Port;
    APP* App;
    // Set by APP::DeleteProxies: the program ends, the account state is not restored.
    volatile LONG ProgramEnding;

private:
    // Every field below is guarded by CaptureLock.
    CRITSECT CaptureLock;
    enum { ANSWERS_MAX = 64 };
    int Answers[ANSWERS_MAX];   // the answers still to come, oldest first
    int AnswerCount;
    int AnswerLines;            // lines of the oldest answer so far (its status line first)
    int AnswerMulti;            // its status line opened a multi-line answer
    int LineLength;             // bytes of the line being scanned
    char LinePrefix[3];         // its first bytes
    int LineCR;                 // its last byte so far was a CR
    int GuardState;             // DOTGUARD state of the mail text being passed
    STRING CapaText;            // a CAPA answer until its end
    STRING Capture;
    int CaptureHeadDone;        // the empty line after the header was captured
    int CaptureEndedByClient;   // the client side stopped waiting and took the capture
    int CaptureDone;            // the capture ended: the client side may take it
    int CaptureWhole;           // it ended with the answer's terminator
    int CaptureTooLarge;        // it went beyond CAPTURE_MAX: the connection ends
    int MailPending;            // a taken capture is not yet written to the client
    STRING Held;                // what goes to the client behind a mail being scored
    int ClientWaiting;          // the client side waits for CaptureDone
    int ServerWaiting;          // the server side waits for MailPending to clear
    WAKEUP CaptureComplete;
    WAKEUP Release;
    int AuthRunning;            // an AUTH exchange runs: the client's lines answer it
    volatile LONG Connected;    // "@Handle" of the connected account, 0 when none
    LONG RuleSession;           // this connection's scoring session (rules checked once)
    DWORD TurnAwayAt;           // the last look for waiting connections (listener thread)
    DWORD WaitingSince;         // since when a connection waits behind this one, 0 when none

    void ServerData(const char* bytes, int length);
    // Takes bytes of the oldest answer up to the end of its next line; the count taken, and
    // lineDone set when that count ends a line (CR LF; a bare LF is within the line).
    int ScanLine(const char* bytes, int length, int& lineDone);
    // After a line of the oldest answer ended: 1 when the answer ended with it.
    int LineEnded();
    void PopAnswer();
    // 1 while an AUTH exchange runs (read under CaptureLock): a client line answers it.
    int InAuth();
    // Queues the answer to a client line; 0 when the client side gave up waiting for room.
    int QueueAnswer(const STRING& line);
    // Writes bytes to the client, or holds them behind a mail being scored (takes and
    // returns with CaptureLock entered).
    void Emit(const char* bytes, int length);
    void SendClient(const char* text);
    // Writes the mail handed back for a capture to the client, with what is held behind it.
    void SendMail(STRING& mail);
    // Writes the bytes held behind a taken capture, then lets the server side pass again.
    void ReleaseHeld();
    // Answers and closes the connections waiting behind the one being served.
    void TurnAwayWaiting();
    // Scores a mail under the spam-engine lock, waiting for it at most ScoreWaitLimit; 0 when
    // the mail went unscored.
    int ScoreMail(HASH& account, HASHLIST& mails);
    int LinkAccount(int handle, int markInUpdate, int first);
    void AccountBusy(int handle, int on);
    void StampAccount(int handle);

    PROXYPOP3(const PROXYPOP3&) = delete;
    PROXYPOP3& operator=(const PROXYPOP3&) = delete;
};
