// TCPIPIO: the TCP device (Windows Sockets 1.1) with a connect time-out, shared listening
// sockets, an 8 KB read-ahead buffer and an error table; TCP::WriteCmd and TCP::ReadLine
// carry the line exchanges of every protocol. Failures set LastError, read back through
// GetInfo ("LASTERROR", "LASTERRORSTRING", "LASTERRORCLASS"); operations return false.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include "lib/comm/ios.h"

enum
{
    TCPERR_NORESPONSE = 4096,   // no connection within the time-out, or refused
    TCPERR_NOSOCKET = 4097,     // no socket, or unknown service name
    TCPERR_NOHOST = 4098,
    TCPERR_DISCONNECT = 4099,
    TCPERR_RECV = 4100,
    TCPERR_IOCTL = 4101,
    TCPERR_LISTEN = 4102,
    TCPERR_ACCEPT = 4103,
    TCPERR_BIND = 4104,
};

class TCPIPIO : public BASEIO
{
public:
    // ownId: the listening port for AcceptCall, optionally followed by "[" and a local
    // address to bind to ("*": every local address; default: 127.0.0.1). keepOnRecvError non-zero: a receive
    // error does not drop the call. Empty texts for an outgoing device.
    TCPIPIO(const char* ownId, const char* callType, const char* keepOnRecvError);
    // Drops the call, ends a pending AcceptCall of another thread, waits for running
    // accept, read and write to end, then stops the reader thread.
    virtual ~TCPIPIO();

    bool DevRead(char* buffer, int* length) override;
    bool DevWrite(const char* bytes, int length) override;   // every byte, or drops the call
    int DevGetNumAvail() override;
    int IsReady() override;
    // address: "host port", "host:port" or "host service" ("pop3"); port 23 when none.
    bool MakeCall(const char* address) override;
    bool AcceptCall() override;     // blocks until a call comes or the device is destroyed
    bool DropCall() override;
    // Any thread: ends a connect under way (within a second) and the call, and refuses any
    // later MakeCall on this device.
    void Abort();
    // Keys "OWNID", "CALLERID", "DEVICENAME", "ONLINE", "BANDWIDTH", "IDLE_TIME",
    // "LASTERROR", "LASTERRORSTRING", "LASTERRORCLASS" (any case).
    STRING GetInfo(const char* key) override;

    // Parses and resolves an address text; the record stays valid for 127 further lookups.
    // portOut gets the port text (at least 32 bytes); hostOut (256 bytes) the host part;
    // addressOut the IPv4 address in network order. NULL when the host is not found.
    static struct hostent* Resolv(const char* address, char* portOut, char* hostOut,
                                  unsigned long* addressOut, int noReverseLookup);
    SOCKET MakeAcceptSocket();
    static void ReleaseAcceptSocket(SOCKET s, int force);
    // Hex dump at level 512 + level, only when the log takes that level.
    static void DumpData(const char* name, int level, const unsigned char* bytes, int length);

    int ConnectTimeout;          // ms; -1 = 60000. Set before MakeCall.
    int QuietReceive = 0;        // 1: received bytes are never dumped (a relay of secrets)

protected:
    // Drops the call only while s is its socket and serial its call (a read or write that
    // ended on s; a new call may get the same socket number).
    bool DropCallOf(SOCKET s, LONG serial);
    void EndCall(SOCKET s);     // closes s, which was taken out of Socket

    int SocketsStarted;
    volatile SOCKET Socket;
    volatile LONG CallSerial;       // counts the calls made or accepted
    char PeerName[256];
    char LocalHostName[256];
    volatile SOCKET ListenSocket;
    volatile SOCKET AcceptedFrom;
    EVENTSEM AcceptIdle;
    volatile LONG ReadsRunning;     // DevRead / DevWrite calls under way
    volatile LONG WritesRunning;
    char ReadAhead[8192];
    int ReadAheadLen;
    int ReadAheadPos;
    int LastActivity;            // seconds since 1970
    volatile LONG Closing;       // set by the destructor: AcceptCall gives up
    volatile LONG Aborted = 0;   // set by Abort: MakeCall gives up

    struct INSOCKET
    {
        int Users;
        SOCKET Socket;
        int Port;
    };
    static INSOCKET InSockets[16];
};

namespace TCP
{
// Bounds of what a peer may send; a reply beyond them fails its command (logged).
enum
{
    LINE_MAX = 1 << 20,             // one line, its line end included
    REPLY_MAX = 128 << 20,          // one multi-line reply (a mail) in all
    REPLY_LINES_MAX = 8 << 20,      // lines of one multi-line reply
    LIST_LINES_MAX = 250000,        // lines of one listing (UIDL, LIST, IMAP4 untagged data)
    EXCHANGE_MS_MAX = 30 * 60000,   // one command and its whole reply
};

// The time one exchange may take (ms), EXCHANGE_MS_MAX; tests set it lower.
extern volatile int ExchangeTimeLimit;

// The bounds of one reply, counted line by line from the command on: its lines, its bytes and
// its time (ExchangeTimeLimit).
class REPLYBOUND
{
public:
    // what names the reply in the log line of a bound that is hit.
    explicit REPLYBOUND(const char* what, int maxLines = REPLY_LINES_MAX,
                        long long maxBytes = REPLY_MAX);
    // Counts one more line of length bytes; false (logged) when the reply goes beyond a bound.
    bool Take(long long length);

private:
    const char* What;
    int Lines, MaxLines;
    long long Bytes, MaxBytes;
    unsigned Start;
};

// Sends command + CR LF; the log copy hides what follows "PASS ", the IMAP "LOGIN" word,
// "Authorization: " and "Cookie: ". With reply given and timeout not 0, reads one reply line.
bool WriteCmd(BASEIO* device, const char* command, char* reply, int replySize, int timeout);
// One line of at most size - 1 bytes; the line end (LF or CR LF) dropped, a CR within the line
// kept. False when nothing came, or when the line did not fit (its rest is read and dropped, up
// to LINE_MAX bytes): a long line never comes back as several lines.
bool ReadLine(BASEIO* device, char* buffer, int size, int timeout);
// One whole line of any length up to maxLength bytes, the line end dropped as above. False when
// nothing came, the line stopped short of its end within the time-out, or it was too long.
bool ReadLine(BASEIO* device, STRING& line, int timeout, int maxLength = LINE_MAX);
// The byte limit a line went beyond in the last ReadLine of this thread (WriteCmd's included),
// 0 when that line fitted or none came: tells a line too long from no line at all.
int LineLimitHit();
// A copy of length bytes of HTTP text in which what follows "Cookie:" or "Set-Cookie:" at the
// start of a line is "******", for logs and traces.
STRING MaskCookies(const char* bytes, int length);
}
