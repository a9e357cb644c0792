// PROXYPOP3: the local POP3 proxy of one port (RFC 1939 POP3, RFC 5034 AUTH). A mail program
// connects to it; the proxy links the connection to the real server of a proxy account
// (account "Type" 5) and relays both ways, except that the answer to RETR is captured, scored
// by the spam engine and, when its points reach the account's thresholds, handed over with a
// tag in its subject, wrapped as multipart/mixed behind the reasons report "report.txt".
// One client is served at a time. The listener binds 127.0.0.1 unless the setting
// "ProxyListenAll" opens it to every local address.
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

    enum
    {
        MODE_CAPTURE = 1,       // capture the answer to RETR
        MODE_PASS = 4,          // pass everything to the client
        MODE_DROPLINE = 6,      // drop the next line (the server's greeting), then pass
    };

    TCPIPIO* pDeviceIn;         // listens, then carries the client connection
    TCPIPIO* pDeviceOut;        // the connection to the real server
    SOCKET ListenHold;          // the proxy's own hold on the listening socket
    HANDLE hThread;
    volatile LONG StopThread;
    HASHLIST* Accounts;
    volatile LONG HandlerActive;
    int Port;
    APP* App;

private:
    // Every field below is guarded by CaptureLock.
    CRITSECT CaptureLock;
    int Mode;
    int NextMode;
    STRING Capture;
    int CaptureState;
    int CaptureLines;
    int CaptureHeadDone;        // the empty line after the header was captured
    int CaptureEndedByClient;   // the client side stopped waiting and took the capture
    int CaptureDone;            // the capture ended: the client side may take it
    int MailPending;            // a taken capture is not yet written to the client
    STRING Held;                // server bytes that came after the capture meanwhile
    int ClientWaiting;          // the client side waits for CaptureDone
    int ServerWaiting;          // the server side waits for MailPending to clear
    WAKEUP CaptureComplete;
    WAKEUP Release;
    volatile LONG AuthRunning;  // an AUTH exchange runs: its client lines are not logged
    volatile LONG Connected;    // "@Handle" of the connected account, 0 when none
    LONG RuleSession;           // this connection's scoring session (rules checked once)

    void ServerData(const char* bytes, int length);
    // Scans bytes in capture mode; the count of bytes that belong to the capture, and ended
    // set when the capture is complete with them.
    int ScanCapture(const char* bytes, int length, int& ended);
    void SendClient(const char* text);
    // Writes the mail handed back for a capture to the client, with what is held behind it.
    void SendMail(STRING& mail);
    // Writes the bytes held behind a taken capture, then lets the server side pass again.
    void ReleaseHeld();
    int LinkAccount(int handle, int markInUpdate);
    void AccountBusy(int handle, int on);
    void StampAccount(int handle);

    PROXYPOP3(const PROXYPOP3&) = delete;
    PROXYPOP3& operator=(const PROXYPOP3&) = delete;
};
