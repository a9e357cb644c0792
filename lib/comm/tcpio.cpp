// TCPIPIO: outgoing calls with a select loop and connect time-out, incoming calls on a
// process-wide table of shared listening sockets, reads through an 8 KB read-ahead buffer.
// TCP::WriteCmd / TCP::ReadLine: the line exchange every protocol rides on.
#include "lib/comm/tcpio.h"
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

#define TCP_INVALID ((SOCKET)INVALID_SOCKET)

// Each entry holds a user count, a listening socket and its port. An entry with no users is free;
// the table is searched and changed only under InSocketsLock.
TCPIPIO::INSOCKET TCPIPIO::InSockets[16] = {
    {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1},
    {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1},
    {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1},
    {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1}, {0, TCP_INVALID, -1},
};

static CRITSECT& InSocketsLock()
{
    // A local static is constructed on first use, so the lock exists even when a device is created
    // during static initialisation.
    static CRITSECT lock;
    return lock;
}

// The socket layer is started once for the process and stays up until it ends.
static int StartSockets()
{
    static volatile LONG state = 0;   // 0 not tried, 1 starting, 2 up, 3 failed
    // Only the thread that moves state from 0 to 1 calls WSAStartup. Others wait below until it is
    // 2 or 3, and a failure is final: later calls return 0 without another try.
    if (InterlockedCompareExchange(&state, 1, 0) == 0) {
        WSADATA data;
        int rc = WSAStartup(MAKEWORD(1, 1), &data);
        InterlockedExchange(&state, rc == 0 ? 2 : 3);
    }
    while (state == 1)
        Sleep(1);
    return state == 2;
}

// Empties the slot and returns what it held in one atomic step. Whoever gets a valid handle owns
// it and has to close or release it; a second thread gets TCP_INVALID and has nothing to do.
static SOCKET TakeSocket(volatile SOCKET* slot)
{
    return (SOCKET)InterlockedExchangePointer((PVOID volatile*)slot, (PVOID)TCP_INVALID);
}

static void PutSocket(volatile SOCKET* slot, SOCKET s)
{
    InterlockedExchangePointer((PVOID volatile*)slot, (PVOID)s);
}

static void CopyText(char* target, int size, const char* source)
{
    if (!target || size <= 0)
        return;
    // strncpy writes no NUL when the source fills the target, so the last byte is set by hand. A
    // NULL source gives an empty text.
    strncpy(target, source ? source : "", size - 1);
    target[size - 1] = 0;
}

struct ERRENTRY
{
    int Code;
    int Class;
    const char* Text;
};

// The middle column is the class that GetInfo reports as LASTERRORCLASS; a code without a row is
// reported there as 599. The row for code 0 makes "no error" an ordinary lookup.
static const ERRENTRY ErrorTable[] = {
    {TCPERR_NORESPONSE, 400, "No response"},
    {TCPERR_NOSOCKET, 500, "No TCP/IP socket or service"},
    {TCPERR_NOHOST, 500, "Host not found"},
    {TCPERR_DISCONNECT, 500, "Remote disconnected"},
    {TCPERR_IOCTL, 500, "Error Ioctl failed"},
    {TCPERR_LISTEN, 500, "Listen failed"},
    {TCPERR_BIND, 500, "Bind failed"},
    {TCPERR_ACCEPT, 500, "Accept failed"},
    {TCPERR_RECV, 500, "Recv failed"},
    {0, 200, "No Error"},
};

static const ERRENTRY* FindError(int code)
{
    for (const ERRENTRY& e : ErrorTable)
        if (e.Code == code)
            return &e;
    return NULL;
}

// ---- host-entry ring ----

struct HOSTRECORD
{
    enum { MAXALIASES = 8, MAXADDRS = 8 };
    struct hostent Entry;
    char Name[256];
    // One slot more than the maximum, because a hostent's lists end with a NULL pointer. Addrs is
    // sized the same way.
    char* Aliases[MAXALIASES + 1];
    char AliasText[MAXALIASES][128];
    char* Addrs[MAXADDRS + 1];
    char AddrBytes[MAXADDRS][4];
};

// Resolv returns a pointer into this ring, which the caller does not free. The entry stays as it
// is until 128 further calls in the whole process have come round to it, so it must not be kept
// for long.
static HOSTRECORD HostRing[128];
static volatile LONG HostCounter = -1;

// Makes a deep copy: the pointers of r->Entry lead to arrays within the same record. Winsock
// reuses its own hostent on the thread's next lookup, so keeping its pointers would not do. A
// record must not be copied as a block, or the copy would point into the old one.
static void CopyHostEntry(HOSTRECORD* r, const struct hostent* h)
{
    memset(r, 0, sizeof *r);
    CopyText(r->Name, sizeof r->Name, h->h_name);
    int i = 0;
    for (; h->h_aliases && h->h_aliases[i] && i < HOSTRECORD::MAXALIASES; i++) {
        CopyText(r->AliasText[i], sizeof r->AliasText[i], h->h_aliases[i]);
        r->Aliases[i] = r->AliasText[i];
    }
    r->Aliases[i] = NULL;
    // Only 4-byte IPv4 addresses are copied. With any other length the record gets length 0 and an
    // empty address list.
    int len = h->h_length == 4 ? 4 : 0;
    for (i = 0; len && h->h_addr_list && h->h_addr_list[i] && i < HOSTRECORD::MAXADDRS; i++) {
        memcpy(r->AddrBytes[i], h->h_addr_list[i], 4);
        r->Addrs[i] = r->AddrBytes[i];
    }
    r->Addrs[i] = NULL;
    r->Entry.h_name = r->Name;
    r->Entry.h_aliases = r->Aliases;
    r->Entry.h_addrtype = h->h_addrtype;
    r->Entry.h_length = (short)len;
    r->Entry.h_addr_list = r->Addrs;
}

// Splits "host port" or "host:port", resolves the host and returns a ring entry, or NULL when a
// name is not found. The port comes back as text, since it may be a service name. portOut must
// hold 32 bytes and hostOut 256; both may be NULL, as may addressOut, which receives the address
// in network byte order.
struct hostent* TCPIPIO::Resolv(const char* address, char* portOut, char* hostOut,
                                unsigned long* addressOut, int noReverseLookup)
{
    StartSockets();
    // The counter is made unsigned before the remainder is taken, so the index stays within 0 to
    // 127 even after the LONG has run over into negative numbers.
    int index = (int)((unsigned long)InterlockedIncrement(&HostCounter) % 128);
    HOSTRECORD* rec = &HostRing[index];
    const char* text = address ? address : "";
    logit("TCPIPIO::Resolv(%s) tmpcnt= %d\n", text, index);

    while (*text == ' ' || *text == ':' || *text == '*')
        text++;
    char host[256];
    char port[32];
    // A blank is looked for before a colon. "mail 25" and "mail:25" both give host "mail" and port
    // "25"; plain "mail" gets port "23".
    const char* split = strchr(text, ' ');
    if (!split)
        split = strchr(text, ':');
    if (split) {
        int n = (int)(split - text);
        if (n > (int)sizeof host - 1)
            n = sizeof host - 1;
        memcpy(host, text, n);
        host[n] = 0;
        split++;
        while (*split == ' ')
            split++;
        CopyText(port, sizeof port, split);
    } else {
        CopyText(host, sizeof host, text);
        strcpy(port, "23");
    }
    if (hostOut)
        CopyText(hostOut, 256, host);

    int isIpAddr = 1;
    for (const char* p = host; *p; p++)
        if (isalpha((unsigned char)*p))
            isIpAddr = 0;
    logit("TCPIPIO::Resolv newdest= %s, port= %s, isipaddr= %d\n", host, port, isIpAddr);

    struct hostent* result = NULL;
    if (isIpAddr) {
        unsigned long a = inet_addr(host);
        if (addressOut)
            *addressOut = a;
        struct hostent* h = NULL;
        // A reverse lookup can take long and only supplies a display name, so a caller that needs
        // just the address can turn it off.
        if (!noReverseLookup) {
            h = gethostbyaddr((const char*)&a, 4, AF_INET);
            logit("TCPIPIO::Resolv after gethostbyaddr hnm= %08x\n", (unsigned)(UINT_PTR)h);
        }
        if (h && h->h_length == 4) {
            CopyHostEntry(rec, h);
        } else {
            // Without a reverse name the entry is built by hand, so callers can use h_name and
            // h_addr_list[0] as they would after a successful lookup.
            memset(rec, 0, sizeof *rec);
            strcpy(rec->Name, "<unnamed>");
            rec->Aliases[0] = NULL;
            memcpy(rec->AddrBytes[0], &a, 4);
            rec->Addrs[0] = rec->AddrBytes[0];
            rec->Addrs[1] = NULL;
            rec->Entry.h_name = rec->Name;
            rec->Entry.h_aliases = rec->Aliases;
            rec->Entry.h_addrtype = AF_INET;
            rec->Entry.h_length = 4;
            rec->Entry.h_addr_list = rec->Addrs;
        }
        result = &rec->Entry;
    } else {
        struct hostent* h = gethostbyname(host);
        logit("TCPIPIO::Resolv after gethostbyname hnm= %08x\n", (unsigned)(UINT_PTR)h);
        if (h && h->h_length == 4 && h->h_addr_list && h->h_addr_list[0]) {
            CopyHostEntry(rec, h);
            if (addressOut)
                memcpy(addressOut, rec->AddrBytes[0], 4);
            result = &rec->Entry;
        }
    }
    logit("TCPIPIO::~Resolv LastError-WSABASEERR= %d\n", WSAGetLastError() - WSABASEERR);
    if (portOut)
        CopyText(portOut, 32, port);
    return result;
}

namespace
{
    // Every write goes out at once: a command or the last piece of a relayed answer never
    // waits for the peer's delayed acknowledgement of the piece before it.
    void NoDelay(SOCKET s)
    {
        BOOL on = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
    }
}

// ---- device ----

TCPIPIO::TCPIPIO(const char* ownId, const char* callType, const char* keepOnRecvError)
    : BASEIO(ownId, callType, keepOnRecvError, 1), ConnectTimeout(-1), SocketsStarted(0),
      Socket(TCP_INVALID), CallSerial(0), ListenSocket(TCP_INVALID), AcceptedFrom(TCP_INVALID), AcceptIdle(0),
      ReadsRunning(0), WritesRunning(0), ReadAheadLen(0), ReadAheadPos(0), LastActivity(0), Closing(0)
{
    PeerName[0] = 0;
    LocalHostName[0] = 0;
    SocketsStarted = StartSockets();
    if (SocketsStarted) {
        memset(ReadAhead, 0, sizeof ReadAhead);
        if (gethostname(LocalHostName, sizeof LocalHostName) != 0)
            LocalHostName[0] = 0;
        LocalHostName[sizeof LocalHostName - 1] = 0;
        strcpy(PeerName, "<unknown>");
    }
    // The destructor waits for this event, so it has to be set from the start; otherwise a device
    // that never accepted a call could not be destroyed.
    AcceptIdle.Set();
    StartEvent.Set();
}

TCPIPIO::~TCPIPIO()
{
    // Closing is set before the sockets are taken. An AcceptCall that starts later opens no
    // listening socket, and one already under way either sees the flag or has its listening socket
    // closed here. Only after AcceptIdle is set can no further call turn up, which is why the call
    // is checked a second time.
    InterlockedExchange(&Closing, 1);
    if (Socket != TCP_INVALID)
        DropCall();
    SOCKET ls = TakeSocket(&ListenSocket);
    if (ls != TCP_INVALID)
        ReleaseAcceptSocket(ls, 1);     // closing it ends the accept of another thread
    AcceptIdle.Wait(INFINITE);
    if (Socket != TCP_INVALID)          // a call accepted while we were closing
        DropCall();
    Assert(!GetInfo("ONLINE").AsInt(), "!(int)this->GetInfo(\"ONLINE\")", __FILE__, __LINE__, "", 0);
    // Reads and writes on other threads still use the members of this object. Dropping the call
    // ends their blocking socket calls, and the counters show when they have left.
    while (ReadsRunning || WritesRunning)
        Sleep(1);
    KillDaemon();
}

int TCPIPIO::IsReady()
{
    return SocketsStarted;
}

// Keys are matched without regard to case and every answer is a text, numbers included, so callers
// convert with AsInt. An unknown key goes to Assert and yields an empty text.
STRING TCPIPIO::GetInfo(const char* key)
{
    const char* k = key ? key : "";
    char num[32];
    if (_stricmp(k, "OWNID") == 0)
        return STRING(LocalHostName);
    if (_stricmp(k, "CALLERID") == 0)
        return STRING(PeerName);
    if (_stricmp(k, "DEVICENAME") == 0)
        return STRING("TCPIP");
    if (_stricmp(k, "ONLINE") == 0)
        return STRING(Socket != TCP_INVALID ? "1" : "0");
    if (_stricmp(k, "BANDWIDTH") == 0)
        return STRING("128000");
    if (_stricmp(k, "IDLE_TIME") == 0) {
        snprintf(num, sizeof num, "%u", (unsigned)(OSYS::Time() - LastActivity));
        return STRING(num);
    }
    if (_stricmp(k, "LASTERROR") == 0) {
        snprintf(num, sizeof num, "%d", LastError);
        return STRING(num);
    }
    if (_stricmp(k, "LASTERRORSTRING") == 0) {
        const ERRENTRY* e = FindError(LastError);
        if (e)
            return STRING(e->Text);
        snprintf(num, sizeof num, "%d", LastError);
        return STRING(num);
    }
    if (_stricmp(k, "LASTERRORCLASS") == 0) {
        const ERRENTRY* e = FindError(LastError);
        snprintf(num, sizeof num, "%d", e ? e->Class : 599);
        return STRING(num);
    }
    char info[300];
    snprintf(info, sizeof info, "*%s*", k);
    Assert(FALSE, "FALSE", __FILE__, __LINE__, info, 0);
    return STRING("");
}

// Resolves the address, connects within the time-out and only then publishes the socket, so other
// threads see either no call or a complete one. The return value tells whether a call is up;
// LastError gives the reason when the connection failed.
bool TCPIPIO::MakeCall(const char* address)
{
    logit("TCPIPIO::MakeCall\n");
    Assert(!GetInfo("ONLINE").AsInt(), "!(int)this->GetInfo(\"ONLINE\")", __FILE__, __LINE__, "", 0);
    logit("TCPIPIO::MakeCall(%s)\n", address ? address : "");

    char port[32];
    unsigned long addr = 0;
    // Aborted is tested before and after the lookup, because the lookup can block for long and an
    // abort may arrive meanwhile. PeerName holds the bare host text until the connection stands.
    struct hostent* h = Aborted ? NULL : Resolv(address, port, PeerName, &addr, 0);
    if (Aborted) {
        LastError = TCPERR_NORESPONSE;
    } else if (!h) {
        LastError = TCPERR_NOHOST;
    } else {
        logit("TCPIPIO::MakeCall after resolv(): hnm= %08x\n", (unsigned)(UINT_PTR)h);
        int portNum = 0;
        // A port that starts with a digit is read as a number, otherwise as a service name such as
        // "smtp". An unknown name leaves portNum 0, which the range test below turns into
        // TCPERR_NOSOCKET.
        if (isdigit((unsigned char)port[0])) {
            portNum = atoi(port);
        } else {
            struct servent* se = getservbyname(port, "tcp");
            if (se)
                portNum = ntohs(se->s_port);
        }
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        logit("TCPIPIO::MakeCall after socket(): sock= %d\n", (int)s);
        if (s == TCP_INVALID || portNum <= 0 || portNum > 65535) {
            if (s != TCP_INVALID)
                closesocket(s);
            LastError = TCPERR_NOSOCKET;
        } else {
            // In non-blocking mode connect returns at once and the outcome is read from select.
            // This allows a time-out of our own and a look at Aborted every second, which a
            // blocking connect would not.
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            struct sockaddr_in sa;
            memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_port = htons((u_short)portNum);
            memcpy(&sa.sin_addr, h->h_addr_list[0], 4);
            connect(s, (struct sockaddr*)&sa, sizeof sa);

            // Time is counted in whole slices of 1000 ms: a ConnectTimeout of 2500 allows three
            // slices, so up to 3 seconds. Even 0 gets one slice.
            int timeout = ConnectTimeout == -1 ? 60000 : ConnectTimeout;
            int counted = 0;
            int rc;
            fd_set writable, failed;
            do {
                logit("TCPIPIO::MakeCall before select timout= %d, %d\n", timeout, counted);
                // select overwrites the sets with its result, so they are filled anew for every
                // pass.
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                struct timeval tv = {1, 0};
                rc = select(0, NULL, &writable, &failed, &tv);
                logit("TCPIPIO::MakeCall after select fds= %d, %d\n", rc, counted);
                counted += 1000;
                if (rc == 0 && counted >= timeout)
                    logit("TCPIPIO::MakeCall timed out\n");
            } while (rc == 0 && counted < timeout && !Aborted);
            if (rc == SOCKET_ERROR) {
                char info[64];
                snprintf(info, sizeof info, "WSAGetLastError=%d", WSAGetLastError());
                Assert(rc != SOCKET_ERROR, "rc!=SOCKET_ERROR", __FILE__, __LINE__, info, 1);
            }
            // DevRead and DevWrite rely on a blocking socket: there recv has to wait for data, and
            // an error from either call counts as a failure of the connection.
            u_long blocking = 0;
            ioctlsocket(s, FIONBIO, &blocking);

            int soError = 0;
            int soLen = sizeof soError;
            // Winsock reports a refused connection in the third set, not as writable. SO_ERROR is
            // read as well, so that a pending error on a writable socket is not taken for success.
            bool connected = rc > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed) &&
                             getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&soError, &soLen) == 0 &&
                             soError == 0;
            if (connected) {
                logit("TCPIPIO::MakeCall after connect(): rc= %d\n", 0);
                // Leftover bytes of an earlier call must go before the socket is published, or the
                // next read would return them as the start of this call.
                ReadAheadLen = ReadAheadPos = 0;
                snprintf(PeerName, sizeof PeerName, "%s (%s)", h->h_name ? h->h_name : "",
                         inet_ntoa(sa.sin_addr));
                LastActivity = OSYS::Time();
                PutSocket(&AcceptedFrom, TCP_INVALID);
                LastError = 0;
                // The serial goes up before the socket becomes visible. DevRead and DevWrite read
                // the two in the matching order, and DropCallOf needs the serial because Windows
                // may give a new call the same handle value.
                InterlockedIncrement(&CallSerial);
                NoDelay(s);
                PutSocket(&Socket, s);
                CallEvent.Set();
                if (Aborted)        // Abort came while the socket was not in Socket yet
                    DropCall();
            } else {
                LastError = TCPERR_NORESPONSE;
                closesocket(s);
            }
        }
    }
    logit("TCPIPIO::~MakeCall last error = %d WSABASEERR+%d\n", LastError, WSAGetLastError() - WSABASEERR);
    return Socket != TCP_INVALID;
}

// Returns the listening socket for the port in OwnId, shared with every device that already uses
// this port. Sharing goes by port alone: the address in OwnId matters only to the device that
// opens the socket. Each successful call adds one user, to be given back through
// ReleaseAcceptSocket.
SOCKET TCPIPIO::MakeAcceptSocket()
{
    int port = OwnId.AsInt();
    CRITSECT& lock = InSocketsLock();
    // The lock is held until the new socket stands in the table. Two devices starting on one port
    // would otherwise both miss the entry, and the second bind would fail.
    lock.Enter();
    for (INSOCKET& e : InSockets) {
        if (e.Users > 0 && e.Port == port) {
            e.Users++;
            SOCKET s = e.Socket;
            lock.Leave();
            return s;
        }
    }

    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == TCP_INVALID) {
        lock.Leave();
        return TCP_INVALID;
    }
    // No other program may bind this port while we listen on it (SO_REUSEADDR would let one).
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&exclusive, sizeof exclusive);

    // Loopback unless the own id names an address ("*": every local address).
    unsigned long addr = htonl(INADDR_LOOPBACK);
    const char* own = OwnId;
    const char* bracket = own ? strchr(own, '[') : NULL;
    if (bracket) {
        char text[256];
        CopyText(text, sizeof text, bracket + 1);
        size_t n = strlen(text);
        if (n > 0 && text[n - 1] == ']')
            text[n - 1] = 0;
        if (strcmp(text, "*") == 0) {
            addr = htonl(INADDR_ANY);
        } else {
            char portText[32];
            unsigned long found = 0;
            struct hostent* hnm = Resolv(text, portText, NULL, &found, 1);
            Assert(hnm != NULL, "hnm", __FILE__, __LINE__, text, 0);
            // Resolv returns an entry even for numeric text that inet_addr cannot read, so the
            // address is checked too. If it is unusable, the narrower loopback address stays in
            // force.
            if (hnm && found != INADDR_NONE)
                addr = found;
        }
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u_short)port);
    sa.sin_addr.s_addr = addr;
    logit("TCPIPIO::MakeAcceptSocket bind to %08x %s %d\n", (unsigned)addr, inet_ntoa(sa.sin_addr), port);
    if (bind(s, (struct sockaddr*)&sa, sizeof sa) != 0) {
        LastError = TCPERR_BIND;
        closesocket(s);
        lock.Leave();
        return TCP_INVALID;
    }
    // Clients that come together wait in the backlog to be served or told to come back.
    if (listen(s, SOMAXCONN) != 0) {
        LastError = TCPERR_LISTEN;
        closesocket(s);
        lock.Leave();
        return TCP_INVALID;
    }
    int i = 0;
    for (; i < (int)ARRAYSIZE(InSockets); i++) {
        if (InSockets[i].Users <= 0) {
            InSockets[i].Users = 1;
            InSockets[i].Socket = s;
            InSockets[i].Port = port;
            break;
        }
    }
    Assert(i < (int)ARRAYSIZE(InSockets), "i<ARRAYMAX(TCPIPIO::InSockets)", __FILE__, __LINE__, "", 0);
    lock.Leave();
    return s;
}

// Gives back one use of a listening socket and closes it with the last one. With force it is
// closed at once, whatever the number of users, which ends an accept blocked on it, also that of
// another device sharing the port.
void TCPIPIO::ReleaseAcceptSocket(SOCKET s, int force)
{
    CRITSECT& lock = InSocketsLock();
    lock.Enter();
    for (INSOCKET& e : InSockets) {
        if (e.Users > 0 && e.Socket == s) {
            e.Users--;
            if (e.Users <= 0 || force) {
                closesocket(s);
                e.Users = 0;
                e.Socket = TCP_INVALID;
                e.Port = -1;
            }
            break;
        }
    }
    lock.Leave();
}

// Blocks until a caller comes, or until the listening socket is closed by DropCall, Abort or the
// destructor. On success the device is on-line and keeps its share of the listening socket until
// the call ends.
bool TCPIPIO::AcceptCall()
{
    logit("TCPIPIO::AcceptCall\n");
    Assert(!GetInfo("ONLINE").AsInt(), "!(int)this->GetInfo(\"ONLINE\")", __FILE__, __LINE__, "", 0);
    // Reset before Closing is read, so a destructor that sets Closing after that test finds the
    // event unset and waits for this method to finish.
    AcceptIdle.Reset();
    Assert(ListenSocket == TCP_INVALID, "TCPIPIO::InSocket==-1", __FILE__, __LINE__, "", 0);

    bool ok = false;
    SOCKET ls = TCP_INVALID;
    if (!Closing) {
        LastError = 0;
        ls = MakeAcceptSocket();
    }
    PutSocket(&ListenSocket, ls);
    SOCKET ns = TCP_INVALID;
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    // Closing is tested again after ListenSocket is published. A destructor that looked too early
    // to find the socket had already set the flag, so accept is not entered in that case.
    if (ls != TCP_INVALID && !Closing) {
        int peerLen = sizeof peer;
        ns = accept(ls, (struct sockaddr*)&peer, &peerLen);
    }
    if (ns == TCP_INVALID) {
        // A port that could not be bound or listened on keeps that error ("Bind failed").
        if (LastError != TCPERR_BIND && LastError != TCPERR_LISTEN)
            LastError = TCPERR_ACCEPT;
        logit("TCPIPIO::AcceptCall error\n");
        // Whoever takes the handle out of ListenSocket releases it, so the user count goes down
        // once, even when another thread closes the socket at the same moment.
        SOCKET mine = TakeSocket(&ListenSocket);   // none when the destructor took it
        if (mine != TCP_INVALID)
            ReleaseAcceptSocket(mine, 0);
    } else {
        logit("TCPIPIO::AcceptCall accepted ok\n");
        // None when the destructor took the listening socket meanwhile.
        PutSocket(&AcceptedFrom, TakeSocket(&ListenSocket));
        LastError = 0;
        ReadAheadLen = ReadAheadPos = 0;
        InterlockedIncrement(&CallSerial);
        NoDelay(ns);
        PutSocket(&Socket, ns);
        CallEvent.Set();
        logit("TCPIPIO::AcceptCall accepted 2\n");
        struct sockaddr_in name;
        int nameLen = sizeof name;
        if (getpeername(ns, (struct sockaddr*)&name, &nameLen) == 0)
            peer = name;
        CopyText(PeerName, sizeof PeerName, inet_ntoa(peer.sin_addr));
        LastActivity = OSYS::Time();
        logit("TCPIPIO::AcceptCall accepted 3\n");
        ok = true;
    }
    AcceptIdle.Set();
    logit("TCPIPIO::~AcceptCall\n");
    return ok;
}

// Ends the current call and any accept in progress. Without either it does nothing, so it can be
// called repeatedly and from several threads.
bool TCPIPIO::DropCall()
{
    logit("TCPIPIO::DropCall socket= %d\n", (int)Socket);
    SOCKET s = TakeSocket(&Socket);      // one thread drops a call, however many try
    if (s != TCP_INVALID)
        EndCall(s);
    // An accept that another thread waits in ends too: its listening socket is closed.
    SOCKET ls = TakeSocket(&ListenSocket);
    if (ls != TCP_INVALID)
        ReleaseAcceptSocket(ls, 1);
    logit("TCPIPIO::~DropCall\n");
    return GetInfo("ONLINE").AsInt() == 0;
}

void TCPIPIO::Abort()
{
    // The flag is set before the drop, and MakeCall tests it after publishing its socket.
    // Whichever thread comes second sees what the other did, so no connection slips through
    // between them.
    InterlockedExchange(&Aborted, 1);
    DropCall();
}

// Ends the call only if it is still the one the caller worked on. Suppose a read failed on handle
// 400 in call 7, while another thread dropped that call and call 8 got handle 400 again: the
// serials differ, and the new call is left alone.
bool TCPIPIO::DropCallOf(SOCKET s, LONG serial)
{
    logit("TCPIPIO::DropCall socket= %d\n", (int)s);
    // Only while s is still the call: a newer call made meanwhile stays up.
    if (s != TCP_INVALID && serial == CallSerial &&
        (SOCKET)InterlockedCompareExchangePointer((PVOID volatile*)&Socket, (PVOID)TCP_INVALID,
                                                  (PVOID)s) == s)
        EndCall(s);
    logit("TCPIPIO::~DropCall\n");
    return GetInfo("ONLINE").AsInt() == 0;
}

// The caller must have taken s out of Socket atomically before, so that this runs once per call
// and the handle is not closed twice.
void TCPIPIO::EndCall(SOCKET s)
{
    // shutdown comes before closesocket so that both directions are ended while the handle is
    // still valid, and a recv blocked in another thread returns.
    int rc = shutdown(s, SD_BOTH);
    logit("TCPIPIO::DropCall shutdown(%d) done, err= %d\n", (int)s, rc == 0 ? 0 : WSAGetLastError());
    rc = closesocket(s);
    logit("TCPIPIO::DropCall soclose(%d) done, rc= %d\n", (int)s, rc);
    SOCKET from = TakeSocket(&AcceptedFrom);
    if (from != TCP_INVALID)
        ReleaseAcceptSocket(from, 0);
    LastError = 0;
    strcpy(PeerName, "<unknown>");
}

int TCPIPIO::DevGetNumAvail()
{
    int n = 0;
    SOCKET s = Socket;
    // Bytes already read ahead are reported first and alone. With 10 left there and 500 waiting in
    // the socket the answer is 10, which is what the next DevRead can deliver without a system
    // call.
    if (ReadAheadPos < ReadAheadLen) {
        n = ReadAheadLen - ReadAheadPos;
    } else if (s != TCP_INVALID) {
        u_long avail = 0;
        if (ioctlsocket(s, FIONREAD, &avail) != 0)
            LastError = TCPERR_IOCTL;
        else
            n = (int)avail;
    }
    logit_level(519, "TCPIPIO::DevGetNumAvail avail=%d \n", n);
    return n;
}

// Delivers between 1 and *length bytes, whatever one receive brought, and stores the count in
// *length. A result of true with length 0 means the peer closed the connection; false means
// off-line or a receive error.
bool TCPIPIO::DevRead(char* buffer, int* length)
{
    logit_level(515, "TCPIPIO::DevRead %d\n", *length);
    InterlockedIncrement(&ReadsRunning);
    int want = *length;
    int got = 0;
    bool ok = false;
    // The loop runs at most twice for a positive length: a receive into the read-ahead buffer goes
    // round once more, and the copy at the top then serves the caller.
    for (;;) {
        int ahead = ReadAheadLen - ReadAheadPos;
        if (ahead > 0 && want > 0) {
            got = ahead < want ? ahead : want;
            logit_level(520, "TCPIPIO::DevRead from readahead %d\n", got);
            memcpy(buffer, ReadAhead + ReadAheadPos, (size_t)got);
            ReadAheadPos += got;
            ok = true;          // what one receive brought: no further system call
            break;
        }
        // The serial is read before the socket, the reverse of how a new call sets them. If a call
        // changes in between, an old serial meets the new socket, and DropCallOf leaves that call
        // alone; the other order could pair an old handle with the new serial.
        LONG serial = CallSerial;
        SOCKET s = Socket;
        if (s == TCP_INVALID)   // off-line, or dropped by another thread
            break;
        // Blocks until bytes come and takes what is there: a caller that asks for at least
        // the read-ahead's size gets them straight into its buffer, up to its size.
        int direct = want >= (int)sizeof ReadAhead;
        char* target = direct ? buffer : ReadAhead;
        int n = direct ? want : (int)sizeof ReadAhead;
        logit_level(519, "TCPIPIO::DevRead will recv, len= %d\n", n);
        int rc = recv(s, target, n, 0);
        if (rc > 0) {
            if (!QuietReceive)
                DumpData("RECV", 7, (const unsigned char*)target, rc);
            if (direct) {
                got = rc;
                ok = true;
                break;
            }
            ReadAheadLen = rc;
            ReadAheadPos = 0;
            continue;
        }
        if (rc < 0) {
            logit("TCPIPIO::DevRead read error rc=%d, lasterror= %d\n", rc, WSAGetLastError());
            if (Socket == s && CallSerial == serial)     // not a call dropped meanwhile
                LastError = TCPERR_RECV;
            if (!KeepOnRecvError.AsInt())
                DropCallOf(s, serial);
            break;
        }
        // recv returning 0 is the orderly end of the stream, so the call is dropped regardless of
        // KeepOnRecvError, which applies to errors only.
        logit("TCPIPIO::DevRead read disconnect rc=%d, lasterror= %d\n", rc, TCPERR_DISCONNECT);
        if (Socket == s && CallSerial == serial)
            LastError = TCPERR_DISCONNECT;
        DropCallOf(s, serial);
        ok = true;
        break;
    }
    *length = got;
    logit_level(515, "TCPIPIO::DevRead done rc=%d *plen=%d\n", ok ? 1 : 0, got);
    if (ok)
        LastActivity = OSYS::Time();
    InterlockedDecrement(&ReadsRunning);
    return ok;
}

// Sends all length bytes or returns false, in which case part of them may already be on their way.
// If send takes 6000 of 10000 bytes, the next round offers the remaining 4000 from offset 6000.
bool TCPIPIO::DevWrite(const char* bytes, int length)
{
    InterlockedIncrement(&WritesRunning);
    logit_level(514, "TCPIPIO::DevWrite l=%d \n", length);
    bool ok = false;
    LONG serial = CallSerial;
    SOCKET s = Socket;
    if (s != TCP_INVALID) {
        ok = true;
        int sent = 0;
        while (sent < length) {        // a send may take only part of the bytes
            int rc = send(s, bytes + sent, length - sent, 0);
            if (rc == SOCKET_ERROR) {
                logit("TCPIPIO::DevWrite error rc=%d \n", rc);
                DropCallOf(s, serial);
                ok = false;
                break;
            }
            if (rc == 0) {
                logit("TCPIPIO::DevWrite send rc=%d \n", rc);
                ok = false;
                break;
            }
            sent += rc;
        }
        if (ok) {
            // Bytes marked secret are logged by their number only; all others go to DumpData,
            // which masks cookie headers itself.
            if (WriteIsSecret)
                logit_level(519, "TCPIPIO::SEND : %d bytes ******\n", length);
            else
                DumpData("SEND", 7, (const unsigned char*)bytes, length);
            LastActivity = OSYS::Time();
        }
    }
    InterlockedDecrement(&WritesRunning);
    logit_level(514, "TCPIPIO::DevWrite done rc= %d, l=%d\n", ok ? 1 : 0, length);
    return ok;
}

void TCPIPIO::DumpData(const char* name, int level, const unsigned char* raw, int length)
{
    // The heading doubles as the test whether this level is logged, so masking and formatting cost
    // nothing when it is off.
    if (!logit_level(512 + level, "TCPIPIO::%s : \n", name))
        return;
    STRING masked = TCP::MaskCookies((const char*)raw, length);
    const unsigned char* bytes = (const unsigned char*)(const char*)masked;
    length = masked.Length();
    // Each byte takes two hex digits and a blank, so 16 bytes need 48 characters and a NUL. A dump
    // of 20 bytes gives one full line and one of 4, ended at line[12].
    char line[16 * 3 + 1];
    for (int i = 0; i < length; i += 16) {
        int n = length - i < 16 ? length - i : 16;
        for (int j = 0; j < n; j++)
            snprintf(line + j * 3, 4, "%02x ", bytes[i + j]);
        line[n * 3] = 0;
        logit_level(512 + level, "    %s\n", line);
    }
}

// ---- line exchange ----

namespace TCP
{

// The device whose next line answers an authentication challenge (per thread: a device is
// used by one thread at a time).
static thread_local BASEIO* tChallengedDevice = NULL;

// A reply that asks for more of an authentication: "+ " (POP3, IMAP4) or "334" (SMTP).
static int IsChallenge(const char* reply)
{
    // The blank or the end after "+" matters: "+OK", the ordinary POP3 success reply, must not
    // count as a challenge, or the next command would be hidden from the log.
    return reply && ((reply[0] == '+' && (reply[1] == ' ' || reply[1] == 0)) ||
                     strncmp(reply, "334", 3) == 0);
}

// Where the arguments of a login command begin (after the command word, which may follow a
// tag, and its blank); -1 when the line is no such command.
static int LoginArguments(const char* text)
{
    static const char* const kWords[] = {"LOGIN", "PASS", "APOP", "AUTH", "AUTHENTICATE"};
    const char* word = text;
    // Only the first two words are looked at, because an IMAP4 command has a tag in front. "PASS
    // x" gives 5 and "a1 LOGIN bob pw" gives 9. A command word without a blank after it has no
    // arguments and gives -1.
    for (int n = 0; n < 2 && *word; n++) {
        const char* end = strchr(word, ' ');
        if (!end)
            return -1;
        for (const char* w : kWords)
            if ((size_t)(end - word) == strlen(w) && _strnicmp(word, w, end - word) == 0)
                return (int)(end + 1 - text);
        word = end + 1;
    }
    return -1;
}

// The log copy of a command: credentials replaced by "******"; 1 when something was hidden.
static int MaskCommand(BASEIO* device, const char* command, STRING& copy)
{
    STRING text(command);
    if (device && device == tChallengedDevice) {
        copy = "******";            // an answer to a challenge: nothing of it is shown
        return 1;
    }
    int cut = LoginArguments(command);
    // The earliest secret decides: whatever follows it is hidden too.
    struct MARK { const char* word; int skip; } marks[] = {
        {"PASS ", 5}, {"Authorization: ", 15}, {"Cookie: ", 8},
    };
    // Text sent through WriteCmd may also be a request with headers, so the marks are searched for
    // anywhere in it. "AUTH PLAIN abc" has none, and the cut at 5 from LoginArguments logs "AUTH
    // ******".
    for (const MARK& m : marks) {
        int pos = text.iPos(m.word, 0);
        if (pos < 0)
            continue;
        if (cut < 0 || pos + m.skip < cut)
            cut = pos + m.skip;
    }
    if (cut < 0) {
        copy = text;
        return 0;
    }
    copy = text.Left(cut < text.Length() ? cut : text.Length());
    copy.Append("******");
    return 1;
}

// Sends one command line and, if wanted, reads the one-line reply. With no reply buffer or a
// timeout of 0 it returns after the write and leaves reply untouched. Otherwise the result is that
// of ReadLine and says nothing about whether the peer accepted the command.
bool WriteCmd(BASEIO* device, const char* command, char* reply, int replySize, int timeout)
{
    const char* cmd = command ? command : "";
    STRING copy;
    int secret = MaskCommand(device, cmd, copy);
    logit("TCP::WriteCmd %s\n", (const char*)copy);
    // Worked out before the mark is cleared, as is the masked copy above. An answer to a challenge
    // counts as login too, so an exchange with several challenges stays hidden to its end.
    int login = LoginArguments(cmd) >= 0 || device == tChallengedDevice;
    tChallengedDevice = NULL;

    STRING line(cmd);
    line.Append("\r\n");
    // Command and line end go out in a single write; with TCP_NODELAY set, two writes could travel
    // as two packets.
    bool written = device->Write(line, line.Length(), secret);
    bool wantReply = reply && replySize > 0 && timeout != 0;
    if (!written) {
        logit("TCP::WriteCmd write failed\n");
        if (wantReply)      // a parting reply the peer sent before it went away
            ReadLine(device, reply, replySize, 1);
        return false;
    }
    if (!wantReply)
        return true;
    bool ok = ReadLine(device, reply, replySize, timeout);
    logit("TCP::WriteCmd returned %s\n", (const char*)MaskCookies(reply, (int)strlen(reply)));
    if (ok && login && IsChallenge(reply))
        tChallengedDevice = device;
    return ok;
}

// Drops the line end (LF or CR LF) of the len bytes read; a CR inside the line is the mail's own.
static int WithoutLineEnd(const char* bytes, int len)
{
    // At most one line end is removed: "abc\r\n" goes from 5 to 3, while "a\rb\n" goes from 4 to 3
    // and keeps its CR. Without a final LF nothing is dropped.
    if (len > 0 && bytes[len - 1] == '\n') {
        len--;
        if (len > 0 && bytes[len - 1] == '\r')
            len--;
    }
    return len;
}

// Holds the limit that the thread's last ReadLine ran into, or 0. This lets a caller tell a line
// that was too long from a time-out or a lost connection, since all of them return false.
static thread_local int tLineLimitHit = 0;

int LineLimitHit()
{
    return tLineLimitHit;
}

// Reads one line into a fixed buffer, without its line end. On false the text is empty. Bytes that
// stop short of a line end without filling the buffer are returned as a line.
bool ReadLine(BASEIO* device, char* buffer, int size, int timeout)
{
    tLineLimitHit = 0;
    if (!buffer || size <= 0)
        return false;
    buffer[0] = 0;
    int len = size - 1;
    if (len <= 0 || !device->Read(buffer, &len, timeout, "\n")) {
        buffer[0] = 0;
        return false;
    }
    if (len == size - 1 && buffer[len - 1] != '\n') {
        // Longer than the buffer: the rest is no line of its own.
        STRING rest;
        // The remainder is read and thrown away so that the next call starts at a new line. That
        // call resets tLineLimitHit, so the limit is stored only after it.
        ReadLine(device, rest, timeout, LINE_MAX);
        logit("TCP::ReadLine line longer than %d bytes\n", size - 1);
        buffer[0] = 0;
        tLineLimitHit = size - 1;
        return false;
    }
    buffer[WithoutLineEnd(buffer, len)] = 0;
    return true;
}

// Reads a line of up to maxLength bytes, line end included, however many reads it takes. Unlike
// the fixed-buffer form it returns false for a line cut off by the time-out. The time-out applies
// to each read, not to the whole line.
bool ReadLine(BASEIO* device, STRING& line, int timeout, int maxLength)
{
    tLineLimitHit = 0;
    char chunk[16384];
    int got = (int)sizeof(chunk);
    if (!device->Read(chunk, &got, timeout, "\n")) {
        line = "";
        return false;
    }
    // Most lines come whole in one read: they go straight into line, reusing its buffer.
    if (chunk[got - 1] == '\n' && got <= maxLength) {
        line.Truncate(0);
        line.AppendBytes(chunk, WithoutLineEnd(chunk, got));
        return true;
    }
    STRING text(STRINGBLOCKSIZE(1024));
    text.SetFlags(STRINGFLAG_DYNABLOCK);
    text = "";
    line = "";
    for (int first = 1;; first = 0) {
        if (!first) {
            got = (int)sizeof(chunk);
            if (!device->Read(chunk, &got, timeout, "\n"))
                return false;
        }
        text.AppendBytes(chunk, got);
        // Tested before the line end is looked for, so a complete line that is too long is refused
        // as well. The text never grows more than one chunk beyond the limit.
        if (text.Length() > maxLength) {
            logit("TCP::ReadLine line longer than %d bytes\n", maxLength);
            device->DropCall();     // the rest of the stream is no reply
            tLineLimitHit = maxLength;
            return false;
        }
        if (chunk[got - 1] == '\n')
            break;
        // A read ends at a line end, with a full chunk or when time runs out. A short chunk
        // without LF is therefore the last case, and what was collected is given up, leaving line
        // empty.
        if (got < (int)sizeof(chunk)) {
            logit("TCP::ReadLine timed out within a line\n");
            return false;
        }
    }
    line = text.Left(WithoutLineEnd(text, text.Length()));
    return true;
}

volatile int ExchangeTimeLimit = EXCHANGE_MS_MAX;

REPLYBOUND::REPLYBOUND(const char* what, int maxLines, long long maxBytes)
    : What(what), Lines(0), MaxLines(maxLines), Bytes(0), MaxBytes(maxBytes),
      Start(GetTickCount())
{
}

// Counts one more line of a reply and tells whether the exchange is still within its limits. The
// line is counted before the test, so with MaxLines 3 the third still passes and the fourth
// returns false.
bool REPLYBOUND::Take(long long length)
{
    Lines++;
    Bytes += length;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps round to 0, as
    // it does after about 49.7 days.
    unsigned took = GetTickCount() - Start;
    if (Lines <= MaxLines && Bytes <= MaxBytes && took <= (unsigned)ExchangeTimeLimit)
        return true;
    logit("TCP::REPLYBOUND %s beyond %d lines, %lld bytes or %d ms (%d lines, %lld bytes, %u ms)\n",
          What, MaxLines, MaxBytes, (int)ExchangeTimeLimit, Lines, Bytes, took);
    return false;
}

// Returns a copy for the log in which cookie values are replaced and all other lines are
// unchanged. "Set-Cookie: id=5\r\n" becomes "Set-Cookie: ******\r\n". The names count only at the
// start of a line or of the given bytes, in any case.
STRING MaskCookies(const char* bytes, int length)
{
    STRING out(STRINGBLOCKSIZE(length + 64));
    out = "";
    static const char* const names[] = {"Set-Cookie:", "Cookie:"};
    int pos = 0;
    while (pos < length) {
        const char* lf = (const char*)memchr(bytes + pos, '\n', length - pos);
        int end = lf ? (int)(lf - bytes) + 1 : length;
        int cut = -1;
        for (const char* name : names) {
            int n = (int)strlen(name);
            if (end - pos >= n && _strnicmp(bytes + pos, name, n) == 0)
                cut = n;
        }
        if (cut < 0) {
            out.AppendBytes(bytes + pos, end - pos);
        } else {
            out.AppendBytes(bytes + pos, cut);
            out += " ******";
            int tail = end;     // the line end stays
            // Steps back over the line end but not past the header name, so a cookie line with an
            // empty value keeps its CR LF without repeating part of the name.
            while (tail > pos + cut && (bytes[tail - 1] == '\n' || bytes[tail - 1] == '\r'))
                tail--;
            out.AppendBytes(bytes + tail, end - tail);
        }
        pos = end;
    }
    return out;
}

}
