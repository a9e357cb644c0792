// The local POP3 proxy (RFC 1939 POP3, RFC 5034 AUTH, RFC 2046 multipart) and APP::MakeProxy,
// which keeps one listener per port of the proxy accounts.
#include "app/core/proxypop3.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include "app/core/approot.h"
#include "lib/comm/charset.h"
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "lib/ui/winmisc.h"

namespace
{
    enum
    {
        ACCOUNT_PROXY = 5,
        PROXY_SLOTS = 8,
        CAPTURE_WAIT = 60000,   // ms each side waits for the other with a captured mail
        CAPTURE_LINES = 200,    // a capture ends after the line ending that follows this many
        CAPTURE_MAX = 4 << 20,  // bytes of one capture: beyond, the connection ends
        HOLD_MAX = 1 << 20,     // server bytes held behind a mail being scored, at most
        CAPA_MAX = 1 << 16,     // a longer CAPA answer is passed as it came
        CLIENT_READ = 4095,
        CLIENT_LINE_MAX = 1 << 15,  // one client line: beyond, the connection ends
        STOP_GRACE = 3000,      // ms the destructor lets a client end before it drops the calls
        BUSY_GRACE = 10000,     // ms a client may wait behind the one served before it is told
    };

    // The texts the client gets, CR LF included.
    const char kGreeting[] = "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n";
    const char kNeedUser[] =
        "-ERR VorlithaneDesktop Proxy not connected (user command required)\r\n";
    const char kUnknownUser[] = "-ERR VorlithaneDesktop Proxy unknown user\r\n";
    const char kBusy[] = "-ERR VorlithaneDesktop Proxy busy with another mail program, try again later\r\n";
    const char kLoginTimeout[] = "-ERR VorlithaneDesktop Proxy timeout (user command required)\r\n";
    const char kLineTooLong[] = "-ERR VorlithaneDesktop Proxy command line too long\r\n";
    const char kMailTooLarge[] = "-ERR VorlithaneDesktop Proxy answer too large to check\r\n";

    int IsProxyAccount(HASH& account)
    {
        return atoi(account.Value("Type")) == ACCOUNT_PROXY &&
               atoi(account.Value("UpdateSuspended")) == 0;
    }

    // The first word is command (ASCII case folded), followed by a blank or the end.
    int IsCommand(const STRING& line, const char* command)
    {
        int n = (int)strlen(command);
        return line.Length() >= n && _strnicmp(line, command, n) == 0 &&
               (line.Length() == n || *line[n] == ' ');
    }

    int StartsWithI(const char* line, const char* prefix)
    {
        return _strnicmp(line, prefix, strlen(prefix)) == 0;
    }

    // A "." at the start of an inserted line is doubled, so that no line of ours ends the
    // POP3 answer or loses its dot at the client.
    STRING DotStuffed(const STRING& text)
    {
        STRING out("");
        const char* p = text;
        int start = 0, n = text.Length();
        while (start < n) {
            const char* lf = FindByte(p + start, '\n', n - start);
            int stop = lf ? (int)(lf - p) + 1 : n;
            if (p[start] == '.')
                out += ".";
            out.AppendBytes(p + start, stop - start);
            start = stop;
        }
        return out;
    }

    // The index of the first LF in p[i, n), with cr telling whether a CR stands before it (cr
    // comes in as whether the byte before p[i] was one); -1 without an LF, cr then telling
    // whether p ends in a CR.
    int NextLineEnd(const char* p, int i, int n, int& cr)
    {
        const char* lf = FindByte(p + i, '\n', n - i);
        if (!lf) {
            cr = p[n - 1] == '\r';
            return -1;
        }
        int at = (int)(lf - p);
        if (at > i)
            cr = p[at - 1] == '\r';
        return at;
    }

    // The states of GuardDots: where the last byte passed stands in the server's lines.
    enum { GUARD_LINESTART, GUARD_MID, GUARD_CR, GUARD_BARELF, GUARD_DOT, GUARD_DOTCR };

    // Appends the mail text bytes to out so that no line a client may split off at a bare LF
    // is taken for the terminator or loses a dot: a "." after a bare LF is doubled, and so is
    // a "." that starts a server line and is followed by a bare LF. The real terminator (a
    // line of ".") passes as it is; state carries over from one piece to the next.
    void GuardDots(int& state, const char* p, int n, STRING& out)
    {
        int from = 0;       // the bytes from here on are not yet in out
        for (int i = 0; i < n;) {
            char c = p[i];
            switch (state) {
            case GUARD_MID:
            case GUARD_CR: {
                int cr = state == GUARD_CR;
                int at = NextLineEnd(p, i, n, cr);
                if (at < 0) {
                    state = cr ? GUARD_CR : GUARD_MID;
                    i = n;
                    break;
                }
                state = cr ? GUARD_LINESTART : GUARD_BARELF;
                i = at + 1;
                break;
            }
            case GUARD_LINESTART:
            case GUARD_BARELF:
                if (c != '.') {
                    state = GUARD_MID;      // c is taken there
                    break;
                }
                out.AppendBytes(p + from, i - from);
                from = ++i;
                if (state == GUARD_BARELF) {
                    out += "..";
                    state = GUARD_MID;
                } else {
                    state = GUARD_DOT;      // held: what follows decides
                }
                break;
            case GUARD_DOT:
                if (c == '\r') {
                    state = GUARD_DOTCR;
                    from = ++i;
                    break;
                }
                out += c == '\n' ? ".." : ".";
                state = GUARD_MID;
                break;
            case GUARD_DOTCR:
                out += ".\r";
                state = GUARD_MID;
                if (c == '\n') {           // the terminator
                    out += "\n";
                    from = ++i;
                    state = GUARD_LINESTART;
                }
                break;
            }
        }
        out.AppendBytes(p + from, n - from);
    }

    // Appends p with the CR of every CR LF taken out, a run between line ends at a time.
    void AppendWithoutCR(std::string& to, const char* p, size_t n)
    {
        const char* end = p + n;
        while (p < end) {
            const char* cr = FindByte(p, '\r', (size_t)(end - p));
            if (!cr) {
                to.append(p, (size_t)(end - p));
                return;
            }
            int pair = cr + 1 < end && cr[1] == '\n';
            to.append(p, (size_t)(cr - p) + (pair ? 0 : 1));
            p = cr + 1;
        }
    }

    // Appends p with a CR put before every LF.
    void AppendWithCR(std::string& to, const char* p, size_t n)
    {
        const char* end = p + n;
        while (p < end) {
            const char* lf = FindByte(p, '\n', (size_t)(end - p));
            if (!lf) {
                to.append(p, (size_t)(end - p));
                return;
            }
            to.append(p, (size_t)(lf - p));
            to.append("\r\n", 2);
            p = lf + 1;
        }
    }

    // The text as the scorer reads it: a NUL does not end it early, it is read as a blank.
    STRING Readable(const STRING& text)
    {
        if (text.Length() == 0 || !FindByte((const char*)text, 0, (size_t)text.Length()))
            return text;
        std::string copy((const char*)text, (size_t)text.Length());
        for (char& c : copy)
            c = c ? c : ' ';
        return STRING(copy.data(), (int)copy.size());
    }

    volatile LONG gBoundarySerial = 0;
    volatile LONG gRuleSessions = 0;
}

// ---- APP ----

void APP::MakeProxy()
{
    logit("APP::MakeProxy\n");
    // A call made while one runs (a message another thread sent during a listener's stop)
    // only asks that one for another pass: the slots are never matched by two at once.
    ProxyLock.Enter();
    if (ProxyMatching || ProxiesEnded) {
        ProxyMatchAgain |= ProxyMatching;
        ProxyLock.Leave();
        logit("APP::MakeProxy left to the one running\n");
        return;
    }
    ProxyMatching = 1;
    ProxyLock.Leave();
    for (int again = 1; again;) {
        MatchProxies();
        ProxyLock.Enter();
        again = ProxyMatchAgain && !ProxiesEnded;
        ProxyMatchAgain = 0;
        ProxyMatching = again;
        ProxyLock.Leave();
    }
    logit("APP::MakeProxy done\n");
}

void APP::MatchProxies()
{
    int wanted[PROXY_SLOTS * 64];
    int wantedCount = 0;
    AccountList.Lock();
    for (int i = 0; i < AccountList.NumItems(); i++) {
        HASH* account = AccountList.Get(i);
        if (!account || !IsProxyAccount(*account))
            continue;
        int port = atoi(account->Value("ProxyPort"));
        logit("APP::MakeProxy proxy account with port %d\n", port);
        if (port <= 0 || port > 65535)
            continue;   // no port to listen on
        int seen = 0;
        for (int k = 0; k < wantedCount; k++)
            seen |= wanted[k] == port;
        if (!seen && wantedCount < (int)ARRAYSIZE(wanted))
            wanted[wantedCount++] = port;
    }
    AccountList.Unlock();

    int kept[PROXY_SLOTS];
    int keptCount = 0;
    PROXYPOP3* strays[PROXY_SLOTS];
    int strayCount = 0;
    ProxyLock.Enter();
    for (int slot = 0; slot < PROXY_SLOTS; slot++) {
        PROXYPOP3* proxy = pProxy[slot];
        if (!proxy)
            continue;
        int found = 0;
        for (int k = 0; k < wantedCount; k++)
            found |= wanted[k] == proxy->Port;
        if (!found) {
            logit("APP::MakeProxy delete stray proxy#%d %08x with port %d\n", slot,
                  (unsigned)(UINT_PTR)proxy, proxy->Port);
            pProxy[slot] = NULL;
            strays[strayCount++] = proxy;
        } else {
            logit("APP::MakeProxy keep active proxy#%d %08x with port %d\n", slot,
                  (unsigned)(UINT_PTR)proxy, proxy->Port);
            kept[keptCount++] = proxy->Port;
        }
    }
    ProxyLock.Leave();
    // Out of their slots and out of the lock: a stop waits for the listener's thread.
    for (int i = 0; i < strayCount; i++)
        delete strays[i];

    for (int k = 0; k < wantedCount; k++) {
        int done = 0;
        for (int j = 0; j < keptCount; j++)
            done |= kept[j] == wanted[k];
        if (done)
            continue;
        ProxyLock.Enter();
        if (ProxiesEnded) {
            ProxyLock.Leave();
            break;
        }
        int slot = 0;
        while (slot < PROXY_SLOTS && pProxy[slot])
            slot++;
        if (slot < PROXY_SLOTS) {
            pProxy[slot] = new PROXYPOP3(wanted[k], &AccountList, this);
            logit("APP::MakeProxy build missing proxy#%d with port %d (%08x)\n", slot, wanted[k],
                  (unsigned)(UINT_PTR)pProxy[slot]);
        }
        ProxyLock.Leave();
        if (slot == PROXY_SLOTS) {
            // A built-in English text, not a language text.
            MessageError(Hwnd(), NULL, "Could not find a free slot for new proxy!");
        }
    }
    ProxyLock.Enter();
    for (int slot = 0; slot < PROXY_SLOTS; slot++)
        logit("APP::MakeProxy slotlist proxy#%d = %08x\n", slot, (unsigned)(UINT_PTR)pProxy[slot]);
    ProxyLock.Leave();
}

// ---- construction and destruction ----

volatile LONG PROXYPOP3::LoginTimeLimit = 30000;
volatile LONG PROXYPOP3::ScoreWaitLimit = 10000;

PROXYPOP3::PROXYPOP3(int port, HASHLIST* accounts, APP* app)
    : pDeviceIn(NULL), pDeviceOut(NULL), ListenHold(INVALID_SOCKET), hThread(NULL),
      StopThread(0), Accounts(accounts), HandlerActive(0), Port(port), App(app),
      ProgramEnding(0), AnswerCount(0), AnswerLines(0), AnswerMulti(0), LineLength(0),
      LineCR(0), GuardState(GUARD_LINESTART), CapaText(""), Capture(""), CaptureHeadDone(0),
      CaptureEndedByClient(0), CaptureDone(0), CaptureWhole(0), CaptureTooLarge(0),
      MailPending(0), Held(""), ClientWaiting(0), ServerWaiting(0), AuthRunning(0),
      Connected(0), RuleSession(0), TurnAwayAt(0), WaitingSince(0)
{
    STRING ownId(port);
    // The proxy relays logins to the user's servers: other hosts reach it only when asked.
    if (App->GetSettingInt("ProxyListenAll") == 0)
        ownId += "[127.0.0.1";
    else
        ownId += "[*]";
    pDeviceIn = new TCPIPIO(ownId, "", "");
    pDeviceIn->QuietReceive = 1;    // the client's lines carry its secrets: logged masked, here
    pDeviceOut = new TCPIPIO("", "", "");
    // The listening socket is held for the proxy's life: between two clients the port stays
    // open, and a client that comes meanwhile waits in the backlog instead of being refused.
    ListenHold = pDeviceIn->MakeAcceptSocket();
    if (ListenHold == INVALID_SOCKET)
        logit("PROXYPOP3::PROXYPOP3 port %d cannot be listened on\n", port);
    logit("PROXYPOP3::PROXYPOP3 this= %08x on port %d\n", (unsigned)(UINT_PTR)this, port);
    hThread = OSYS::CreateThread(ListenerThread, this);
    logit("PROXYPOP3::PROXYPOP3 done\n");
}

PROXYPOP3::~PROXYPOP3()
{
    logit("PROXYPOP3::~PROXYPOP3\n");
    InterlockedExchange(&StopThread, 1);
    CaptureLock.Enter();
    Release.Wake();     // a server side waiting for a captured mail goes on
    CaptureLock.Leave();
    if (ListenHold != INVALID_SOCKET)
        TCPIPIO::ReleaseAcceptSocket(ListenHold, 0);
    ListenHold = INVALID_SOCKET;
    pDeviceIn->DropCall();
    if (HandlerActive)
        logit("PROXYPOP3::~PROXYPOP3 waiting for active handler\n");
    // Dropping the client call ends the client loop within one read; an accept entered just
    // after a drop is ended by the next one. A client stuck in a write to the server ends
    // when its server call is dropped too, after the grace time.
    DWORD start = GetTickCount();
    int droppedOut = 0;
    // Only messages sent by other threads are served meanwhile (the listener shows its
    // account in the list): a posted or input message run here could reach this proxy, its
    // account or the slots again while they are half gone.
    while (hThread && WINDOWS::WaitServingSent(hThread, 100) != WAIT_OBJECT_0) {
        pDeviceIn->DropCall();
        if (!droppedOut && GetTickCount() - start >= STOP_GRACE) {
            logit("PROXYPOP3::~PROXYPOP3 dropping the server call of a stuck handler\n");
            pDeviceOut->DropCall();
            droppedOut = 1;
        }
    }
    logit("PROXYPOP3::~PROXYPOP3 waiting for active handler completed\n");
    if (hThread)
        OSYS::WaitThread(hThread, 0);   // ended: closes the handle
    hThread = NULL;
    // The server side writes to the client device: it is detached first (a capture waiting
    // for its release goes on at once).
    CaptureLock.Enter();
    Release.Wake();
    CaptureLock.Leave();
    pDeviceOut->SetReceiveCallback(NULL, NULL);
    logit("PROXYPOP3::~PROXYPOP3 deleting pDeviceIn\n");
    delete pDeviceIn;
    pDeviceIn = NULL;
    logit("PROXYPOP3::~PROXYPOP3 deleting pDeviceIn done\n");
    logit("PROXYPOP3::~PROXYPOP3 deleting pDeviceOut\n");
    pDeviceOut->DropCall();
    delete pDeviceOut;
    pDeviceOut = NULL;
    logit("PROXYPOP3::~PROXYPOP3 deleting pDeviceOut done\n");
    logit("PROXYPOP3::~PROXYPOP3 done\n");
}

// ---- the client side ----

DWORD WINAPI PROXYPOP3::ListenerThread(LPVOID param)
{
    PROXYPOP3* self = (PROXYPOP3*)param;
    logit("PROXYPOP3::ListenerThread\n");
    while (!self->StopThread) {
        self->pDeviceOut->SetReceiveCallback(HandleServerData, self);
        self->CaptureLock.Enter();
        self->AnswerCount = 0;
        self->AnswerLines = self->AnswerMulti = self->LineLength = self->LineCR = 0;
        self->MailPending = 0;
        self->CaptureDone = 0;
        self->CaptureTooLarge = 0;
        self->GuardState = GUARD_LINESTART;
        self->CapaText = "";
        self->Held = "";
        self->AuthRunning = 0;
        self->CaptureLock.Leave();
        int accepted = self->pDeviceIn->AcceptCall() ? 1 : 0;
        logit("PROXYPOP3::ListenerThread Accept returns %d\n", accepted);
        if (accepted) {
            if (!self->StopThread)
                self->HandleConnection();
            self->pDeviceIn->DropCall();
            self->pDeviceOut->DropCall();
        } else {
            logit("PROXYPOP3::ListenerThread Accept error pdevice= %08x\n",
                  (unsigned)(UINT_PTR)self->pDeviceIn);
            // A port that cannot be bound is tried again once a second, not in a spin.
            for (int i = 0; i < 10 && !self->StopThread; i++)
                OSYS::Sleep(100);
        }
        logit("PROXYPOP3::Listener end loop, this->StopThread= %d\n", (int)self->StopThread);
    }
    logit("PROXYPOP3::ListenerThread done\n");
    return 0;
}

void PROXYPOP3::SendClient(const char* text)
{
    pDeviceIn->Write(text, -1);
}

void PROXYPOP3::TurnAwayWaiting()
{
    // A look ten times a second is soon enough for a waiting client.
    DWORD now = GetTickCount();
    if (ListenHold == INVALID_SOCKET || now - TurnAwayAt < 100)
        return;
    TurnAwayAt = now;
    for (int n = 0; n < 64; n++) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(ListenHold, &ready);
        struct timeval none = {0, 0};
        if (select(0, &ready, NULL, NULL, &none) != 1) {
            WaitingSince = 0;
            return;
        }
        // One that comes as the client served leaves is served next: only a wait beyond
        // the grace time is answered.
        if (n == 0 && WaitingSince == 0)
            WaitingSince = now;
        if (now - WaitingSince < BUSY_GRACE)
            return;
        SOCKET s = accept(ListenHold, NULL, NULL);
        if (s == INVALID_SOCKET)
            return;
        send(s, kBusy, (int)sizeof kBusy - 1, 0);
        shutdown(s, SD_SEND);
        closesocket(s);
        logit("PROXYPOP3::TurnAwayWaiting a client waiting behind the one served was told so\n");
    }
}

void PROXYPOP3::AccountBusy(int handle, int on)
{
    HASH* account = App->FindAccount(handle);
    if (!account)
        return;
    App->SetAccountState(*account, 2, on);
    App->UpdateAccountIcon(*account);
}

void PROXYPOP3::StampAccount(int handle)
{
    HASH* account = App->FindAccount(handle);
    if (!account)
        return;
    STRING now = OSYS::GetLocalTime();
    account->Names.Lock();
    (*account)["LastValue"] = now;
    account->Names.Unlock();
    App->ShowAccountStatus(handle, now);
}

// Connects the server device to the account's server; 1 when linked. first is the answer the
// server's greeting takes (ANSWER_LINE: passed, ANSWER_DROP: dropped).
int PROXYPOP3::LinkAccount(int handle, int markInUpdate, int first)
{
    HASH* account = App->FindAccount(handle);
    if (!account)
        return 0;
    STRING address = ServerAddress(account->Value("Source"));
    logit("PROXYPOP3::HandleConnection connect to %s\n", (const char*)address);
    CaptureLock.Enter();
    AnswerCount = 0;
    Answers[AnswerCount++] = first;
    CaptureLock.Leave();
    if (!pDeviceOut->MakeCall(address)) {
        CaptureLock.Enter();
        AnswerCount = 0;
        CaptureLock.Leave();
        return 0;
    }
    if (markInUpdate)
        AccountBusy(handle, 1);
    InterlockedExchange(&Connected, handle);
    return 1;
}

int PROXYPOP3::HandleConnection()
{
    InterlockedExchange(&HandlerActive, 1);
    // Rule files changed during a connection are taken at the next one.
    do
        RuleSession = InterlockedIncrement(&gRuleSessions);
    while (RuleSession == 0);
    int count = 0, first = 0;
    Accounts->Lock();
    for (int i = 0; i < Accounts->NumItems(); i++) {
        HASH* account = Accounts->Get(i);
        if (account && IsProxyAccount(*account) && atoi(account->Value("ProxyPort")) == Port) {
            if (count++ == 0)
                first = atoi(account->Value("@Handle"));
        }
    }
    Accounts->Unlock();

    // The server's own greeting goes to the client.
    if (count == 1 && !LinkAccount(first, 1, ANSWER_LINE)) {
        STRING text("-ERR VorlithaneDesktop not connected ");
        text += pDeviceOut->GetInfo("LASTERRORSTRING");
        text += "\r\n";
        SendClient(text);
    }
    logit("PROXYPOP3::HandleConnection, pindev= %08x, online= %d\n",
          (unsigned)(UINT_PTR)pDeviceIn, pDeviceOut->GetInfo("ONLINE").AsInt());
    if (!Connected)
        SendClient(kGreeting);

    STRING pending("");
    char buffer[CLIENT_READ + 1];
    DWORD start = GetTickCount();
    WaitingSince = 0;
    int loginStarted = 0;
    for (;;) {
        int length = CLIENT_READ;
        if (pDeviceIn->Read(buffer, &length, 100, "\n"))
            pending.AppendBytes(buffer, length);
        int end;
        while ((end = pending.Pos("\n")) >= 0) {
            STRING line = pending.Left(end + 1);
            pending.CutLeft(end + 1);
            line.Strip('R', "\r\n");
            int auth = InAuth();
            logit("PROXYPOP3::HandleConnection Client->Srv: %s\n",
                  (const char*)LogText(line, auth));
            if (!auth)
                loginStarted |= IsCommand(line, "USER") || IsCommand(line, "APOP") ||
                                IsCommand(line, "AUTH");
            if (Connected)
                HandleRequest(line);
            else if (_strnicmp(line, "USER ", 5) != 0)
                SendClient(kNeedUser);
            else {
                logit("PROXYPOP3::HandleConnection USER command\n");
                HandleUSER(line);
            }
            if (CaptureTooLarge)
                break;
        }
        if (CaptureTooLarge) {
            logit("PROXYPOP3::HandleConnection an answer beyond %d bytes: connection ended\n",
                  (int)CAPTURE_MAX);
            break;
        }
        if (pending.Length() > CLIENT_LINE_MAX) {
            logit("PROXYPOP3::HandleConnection a client line beyond %d bytes: connection ended\n",
                  (int)CLIENT_LINE_MAX);
            SendClient(kLineTooLong);
            break;
        }
        if (!loginStarted && GetTickCount() - start >= (DWORD)LoginTimeLimit) {
            logit("PROXYPOP3::HandleConnection no login within %d ms: connection ended\n",
                  (int)LoginTimeLimit);
            SendClient(kLoginTimeout);
            break;
        }
        TurnAwayWaiting();
        if (StopThread || pDeviceIn->GetInfo("ONLINE").AsInt() == 0)
            break;
        if (Connected && pDeviceOut->GetInfo("ONLINE").AsInt() == 0)
            break;
    }
    logit("PROXYPOP3::HandleConnection done, ok= %d\n", 1);
    int handle = InterlockedExchange(&Connected, 0);
    // A proxy deleted while the program goes on gives its account back too.
    if (handle && (!StopThread || !ProgramEnding)) {
        AccountBusy(handle, 0);
        StampAccount(handle);
    }
    InterlockedExchange(&HandlerActive, 0);
    return 1;
}

int PROXYPOP3::HandleUSER(const STRING& line)
{
    STRING user = line.Word(1);
    int handle = 0;
    Accounts->Lock();
    for (int pass = 0; pass < 2 && !handle; pass++) {
        for (int i = 0; i < Accounts->NumItems() && !handle; i++) {
            HASH* account = Accounts->Get(i);
            if (!account || !IsProxyAccount(*account))
                continue;
            STRING name = pass == 0 ? account->Value("Source").Token(1, "|", STRFIELD_EMPTY)
                                    : account->Value("Name");
            if (name.Length() > 0 && StrICmp(name, user) == 0)
                handle = atoi(account->Value("@Handle"));
        }
    }
    Accounts->Unlock();
    if (!handle) {
        logit("PROXYPOP3::HandleUSER no proxy account for this user\n");
        SendClient(kUnknownUser);
        return 0;
    }
    AccountBusy(handle, 1);
    StampAccount(handle);
    // The server's greeting is dropped: the client's USER answer is the first line it gets.
    if (LinkAccount(handle, 0, ANSWER_DROP)) {
        QueueAnswer(line);
        STRING command = line;
        command += "\r\n";
        pDeviceOut->Write(command, -1);
        return 1;
    }
    STRING text("-ERR VorlithaneDesktop connected ");
    text += pDeviceOut->GetInfo("LASTERRORSTRING");
    text += "\r\n";
    SendClient(text);
    AccountBusy(handle, 0);
    return 0;
}

int PROXYPOP3::InAuth()
{
    CaptureLock.Enter();
    int auth = AuthRunning;
    CaptureLock.Leave();
    return auth;
}

int PROXYPOP3::QueueAnswer(const STRING& line)
{
    int kind = ANSWER_LINE;
    int noArgument = line.Word(1).Length() == 0;
    if (IsCommand(line, "RETR"))
        kind = ANSWER_RETR;
    else if (IsCommand(line, "TOP"))
        kind = ANSWER_TOP;
    else if (IsCommand(line, "CAPA"))
        kind = ANSWER_CAPA;
    else if (IsCommand(line, "AUTH"))
        kind = noArgument ? ANSWER_MULTI : ANSWER_AUTH;
    else if ((IsCommand(line, "LIST") || IsCommand(line, "UIDL")) && noArgument)
        kind = ANSWER_MULTI;
    DWORD start = GetTickCount();
    CaptureLock.Enter();
    // A client that sends far ahead waits until the answers before have come.
    while (AnswerCount == ANSWERS_MAX && !StopThread && GetTickCount() - start < CAPTURE_WAIT) {
        ClientWaiting = 1;
        CaptureComplete.Wait(CaptureLock, 100);
        ClientWaiting = 0;
    }
    int queued = AnswerCount < ANSWERS_MAX;
    if (queued) {
        if (kind == ANSWER_RETR) {
            Capture = "";
            Capture.SetFlags(STRINGFLAG_DYNABLOCK);     // grows with what it holds
            CaptureHeadDone = 0;
            CaptureEndedByClient = 0;
            CaptureDone = 0;
            CaptureWhole = 0;
        }
        if (kind == ANSWER_AUTH)
            AuthRunning = 1;
        Answers[AnswerCount++] = kind;
    }
    CaptureLock.Leave();
    return queued;
}

int PROXYPOP3::HandleRequest(const STRING& line)
{
    int auth = InAuth();
    STRING shown = LogText(line, auth);
    logit("PROXYPOP3::HandleRequest %s\n", (const char*)shown);
    // The lines of a running AUTH exchange answer its challenges: no answer of their own.
    int secret = auth || IsCommand(line, "PASS") || IsCommand(line, "APOP") ||
                 IsCommand(line, "AUTH");
    int retr = 0;
    if (!auth) {
        if (!QueueAnswer(line)) {
            logit("PROXYPOP3::HandleRequest no answer came to %d commands\n", (int)ANSWERS_MAX);
            pDeviceOut->DropCall();
            return 1;
        }
        retr = IsCommand(line, "RETR");
    }
    STRING command = line;
    command += "\r\n";
    pDeviceOut->Write(command, -1, secret);
    if (retr) {
        DWORD start = GetTickCount();
        CaptureLock.Enter();
        while (!CaptureDone && !StopThread && GetTickCount() - start < CAPTURE_WAIT) {
            ClientWaiting = 1;
            int woken = CaptureComplete.Wait(CaptureLock, 100);
            ClientWaiting = 0;
            if (!woken) {
                CaptureLock.Leave();
                TurnAwayWaiting();
                int online = pDeviceOut->GetInfo("ONLINE").AsInt();
                CaptureLock.Enter();
                if (!online)
                    break;
            }
        }
        CaptureLock.Leave();
        HandleRETR();
        ReleaseHeld();
    }
    logit("PROXYPOP3::HandleRequest %s done\n", (const char*)shown);
    return 1;
}

int PROXYPOP3::ScoreMail(HASH& account, HASHLIST& mails)
{
    // A poll that holds the spam engine long does not make the client wait beyond its
    // patience.
    QUICKLOCK& lock = App->SpamEngine.Lock;
    DWORD start = GetTickCount();
    while (!lock.Request(100)) {
        TurnAwayWaiting();
        if (StopThread || GetTickCount() - start >= (DWORD)ScoreWaitLimit) {
            logit("PROXYPOP3::HandleRETR spam engine busy for %d ms: mail passed unscored\n",
                  (int)(GetTickCount() - start));
            return 0;
        }
    }
    App->SpamFilter(account, mails, RuleSession);
    lock.Release();
    return 1;
}

int PROXYPOP3::HandleRETR()
{
    logit("PROXYPOP3::HandleRETR\n");
    // The capture is ended here when the server side has not ended it: from then on nothing
    // is appended, and the rest of the answer is held until the mail is written.
    CaptureLock.Enter();
    if (!CaptureDone) {
        logit("PROXYPOP3::HandleRETR capture incomplete, %d bytes\n", Capture.Length());
        CaptureEndedByClient = 1;
        CaptureDone = 1;
        MailPending = 1;
        for (int i = 0; i < AnswerCount; i++)
            if (Answers[i] == ANSWER_RETR)
                Answers[i] = ANSWER_TOP;    // what still comes of it passes behind the mail
    }
    int whole = CaptureWhole;
    int tooLarge = CaptureTooLarge;
    STRING captured("");
    captured.Swap(Capture);     // taken whole, not copied
    CaptureLock.Leave();
    if (tooLarge) {
        SendClient(kMailTooLarge);
        return 1;
    }
    const char* bytes = captured;
    int length = captured.Length();
    STRING text("");
    // Only a mail is scored; an error answer goes to the client as it came.
    if (length < 3 || strncmp(bytes, "+OK", 3) != 0) {
        text = captured;
    } else {
        // The terminator is taken off here and put back last: nothing follows it.
        if (whole && length >= 5)
            length -= 3;
        std::string lf;
        lf.reserve((size_t)length);
        AppendWithoutCR(lf, bytes, (size_t)length);
        size_t split = lf.find("\n\n");
        STRING head, body("");
        if (split != std::string::npos) {
            head = STRING(lf.data(), (int)split + 1);
            body = STRING(lf.data() + split + 2, (int)(lf.size() - split - 2));
        } else {
            head = STRING(lf.data(), (int)lf.size());
        }

        HASH* found = App->FindAccount(Connected);
        HASH account = found ? *found : HASH();
        if (found) {
            STRING record("X-Transport: ");
            record += Readable(head).Escape();
            record += "\n";
            HASHLIST mails;
            HASH item;
            APP::MakeMailItem(account, record, Readable(body), item);
            mails.Add(item);
            HASH* scored = NULL;
            if (ScoreMail(account, mails))
                scored = mails.Get(0);
            int points = scored ? atoi(scored->Value("X-SpamPoints")) : 0;
            STRING tag("");
            if (points != 0) {
                const char* which = NULL;
                if (points >= atoi(account.Value("ProxyPoints2")))
                    which = "ProxyTag2";
                else if (points >= atoi(account.Value("ProxyPoints1")))
                    which = "ProxyTag1";
                if (which) {
                    tag = "[KXQ:";
                    tag += account.Value(which);
                    if (atoi(account.Value("ProxyPointsOnSubject")))
                        tag.AppendFormat("=%04d", points);
                    tag += "] ";
                }
            }
            if (tag.Length() > 0) {
                HASHLIST reasons(scored->Value("X-SpamReason").Unescape());
                STRING report;
                App->SpamReport(report, scored->Value("From"), scored->Value("Subject"),
                                reasons, 1);
                App->AddStatistic("Delete");
                if (whole)
                    body += ".\n";
                RecomposeMessage(head, body, tag, report);
                if (whole)
                    body.CutRight(2);
            }
        }
        // Without an empty line the head is the whole answer: nothing is put between.
        std::string crlf;
        size_t size = (size_t)head.Length() + (size_t)body.Length() + 8;
        crlf.reserve(size + size / 16);
        AppendWithCR(crlf, head, (size_t)head.Length());
        if (split != std::string::npos || body.Length() > 0) {
            crlf += "\r\n";
            AppendWithCR(crlf, body, (size_t)body.Length());
        }
        if (whole)
            crlf += ".\r\n";
        text = STRING(crlf.data(), (int)crlf.size());
    }
    logit("PROXYPOP3::HandleRETR before write to tcpIn\n");
    SendMail(text);
    logit("PROXYPOP3::HandleRETR done\n");
    return 1;
}

// ---- the server side ----

void PROXYPOP3::SendMail(STRING& mail)
{
    // The server bytes held behind the mail so far go out with it, in one write.
    CaptureLock.Enter();
    if (Held.Length() > 0) {
        mail.AppendBytes(Held, Held.Length());
        Held = "";
    }
    CaptureLock.Leave();
    pDeviceIn->Write(mail, mail.Length());
}

void PROXYPOP3::ReleaseHeld()
{
    // What the server side held is written in the order it came; only once nothing is left
    // may the server side write to the client itself again.
    for (;;) {
        CaptureLock.Enter();
        if (Held.Length() == 0) {
            MailPending = 0;
            if (ServerWaiting)
                Release.Wake();
            CaptureLock.Leave();
            return;
        }
        STRING bytes = Held;
        Held = "";
        CaptureLock.Leave();
        pDeviceIn->Write(bytes, bytes.Length());
    }
}

void PROXYPOP3::HandleServerData(void* proxy, const char* bytes, int length)
{
    ((PROXYPOP3*)proxy)->ServerData(bytes, length);
}

void PROXYPOP3::Emit(const char* bytes, int length)
{
    if (length <= 0)
        return;
    // Behind a mail that is still being scored: held, so nothing overtakes it. Past the bound
    // the server side waits for the mail, at most CAPTURE_WAIT; then the connection ends.
    if (MailPending && Held.Length() + length > HOLD_MAX) {
        DWORD start = GetTickCount();
        while (MailPending && !StopThread && GetTickCount() - start < CAPTURE_WAIT) {
            ServerWaiting = 1;
            Release.Wait(CaptureLock, 100);
            ServerWaiting = 0;
        }
        if (MailPending) {
            logit("PROXYPOP3::HandleServerData the mail was not taken: connection ended\n");
            CaptureLock.Leave();
            pDeviceOut->DropCall();
            CaptureLock.Enter();
            return;
        }
    }
    if (MailPending) {
        Held.AppendBytes(bytes, length);
        return;
    }
    CaptureLock.Leave();
    pDeviceIn->Write(bytes, length);
    CaptureLock.Enter();
}

int PROXYPOP3::ScanLine(const char* bytes, int length, int& lineDone)
{
    lineDone = 0;
    int i = 0;
    while (i < length) {
        if (LineLength >= (int)sizeof LinePrefix) {
            // Past its first bytes only the line end matters: straight to the next LF.
            int cr = LineCR;
            int at = NextLineEnd(bytes, i, length, cr);
            if (at < 0) {
                LineLength += length - i;
                LineCR = cr;
                return length;
            }
            LineLength += at + 1 - i;
            i = at + 1;
            LineCR = 0;
            if (cr) {
                lineDone = 1;
                return i;
            }
            continue;
        }
        char c = bytes[i++];
        LinePrefix[LineLength++] = c;
        if (c == '\n' && LineCR) {
            lineDone = 1;
            return i;
        }
        LineCR = c == '\r';
    }
    return i;
}

int PROXYPOP3::LineEnded()
{
    int kind = Answers[0];
    int n = LineLength;
    const char* p = LinePrefix;
    int first = AnswerLines++ == 0;
    LineLength = 0;
    LineCR = 0;
    if (first) {
        int ok = n >= 3 && strncmp(p, "+OK", 3) == 0;
        if (kind == ANSWER_AUTH && p[0] == '+' && !ok) {
            AnswerLines = 0;        // a challenge: the exchange goes on
            return 0;
        }
        AnswerMulti = ok && kind != ANSWER_LINE && kind != ANSWER_DROP && kind != ANSWER_AUTH;
        return !AnswerMulti;
    }
    if (kind == ANSWER_RETR && n == 2 && p[0] == '\r')
        CaptureHeadDone = 1;
    return n == 3 && p[0] == '.' && p[1] == '\r';
}

void PROXYPOP3::PopAnswer()
{
    AnswerCount--;
    memmove(Answers, Answers + 1, sizeof Answers[0] * AnswerCount);
    AnswerLines = 0;
    AnswerMulti = 0;
    GuardState = GUARD_LINESTART;
    if (ClientWaiting)
        CaptureComplete.Wake();     // a client side waiting for room goes on
}

void PROXYPOP3::ServerData(const char* bytes, int length)
{
    logit_level(6, "PROXYPOP3::HandleConnection Srv->Client: %.*s\n", length, bytes);
    if (StopThread)
        return;
    CaptureLock.Enter();
    while (length > 0 && !StopThread) {
        if (AnswerCount == 0) {
            // Nothing asked: passed as it came.
            Emit(bytes, length);
            break;
        }
        int kind = Answers[0];
        int lineNo = AnswerLines;
        // As many lines as the chunk holds of this answer, taken in one piece; a CAPA answer
        // line by line.
        int lineDone = 0, ended = 0, cut = 0, taken = 0;
        while (taken < length && !ended && !cut) {
            taken += ScanLine(bytes + taken, length - taken, lineDone);
            if (!lineDone)
                break;
            ended = LineEnded();
            if (kind == ANSWER_CAPA)
                break;
            cut = kind == ANSWER_RETR && !ended && AnswerLines > CAPTURE_LINES + 1 &&
                  CaptureHeadDone;
        }
        if (kind == ANSWER_RETR) {
            GuardDots(GuardState, bytes, taken, Capture);
            if (Capture.Length() > CAPTURE_MAX) {
                logit("PROXYPOP3::HandleServerData capture beyond %d bytes\n", (int)CAPTURE_MAX);
                CaptureTooLarge = 1;
                ended = 1;
            }
            if (cut)
                Answers[0] = ANSWER_TOP;    // the rest of the mail passes behind it
            if (ended || cut) {
                CaptureWhole = ended && !CaptureTooLarge && AnswerMulti;
                CaptureDone = 1;
                MailPending = 1;    // the rest waits until the rewritten mail went to the client
                if (ClientWaiting)
                    CaptureComplete.Wake();
            }
            if (CaptureTooLarge) {
                AnswerCount = 0;
                CaptureLock.Leave();
                pDeviceOut->DropCall();
                return;
            }
        } else if (kind == ANSWER_CAPA && lineNo > 0 && CapaText.Length() < CAPA_MAX) {
            CapaText.AppendBytes(bytes, taken);
            if (lineDone) {
                // A whole line: the offers a line relay cannot keep are left out.
                STRING word = CapaText.Word(0);
                word.Strip('R', "\r\n");
                if (ended || (StrICmp(word, "PIPELINING") != 0 && StrICmp(word, "STLS") != 0))
                    Emit(CapaText, CapaText.Length());
                CapaText = "";
            }
        } else if (kind == ANSWER_CAPA && CapaText.Length() > 0) {
            Emit(CapaText, CapaText.Length());      // a line too long to be an offer
            CapaText = "";
            Emit(bytes, taken);
        } else if (kind == ANSWER_TOP) {
            STRING guarded("");
            GuardDots(GuardState, bytes, taken, guarded);
            Emit(guarded, guarded.Length());
        } else if (kind != ANSWER_DROP) {
            // The exchange is over before its last answer can reach the client, whose next
            // line is then a command again.
            if (ended && kind == ANSWER_AUTH)
                AuthRunning = 0;
            Emit(bytes, taken);
        }
        if (ended)
            PopAnswer();
        bytes += taken;
        length -= taken;
    }
    CaptureLock.Leave();
}

// ---- texts ----

STRING PROXYPOP3::LogText(const STRING& line, int authRunning)
{
    if (authRunning)
        return STRING("<authentication data>");
    static const char* const kSecret[] = {"PASS", "APOP", "AUTH"};
    for (const char* command : kSecret)
        if (IsCommand(line, command))
            return line.Left((int)strlen(command));
    return line;
}

STRING PROXYPOP3::ServerAddress(const STRING& source)
{
    STRING host = source.Token(0, "|", STRFIELD_EMPTY);
    host.Strip('B', " \t");
    if (host.Pos(":") < 0)
        host += ":110";
    return host;
}

int PROXYPOP3::RecomposeMessage(STRING& head, STRING& body, const char* tag, const STRING& report)
{
    logit("PROXYPOP3::RecomposeMessage\n");
    STRING ct = MimeGetHeaderValue(head, "Content-Type");
    STRING cte = MimeGetHeaderValue(head, "Content-Transfer-Encoding");
    STRING boundary("");
    STRING part("");        // the header of the received content as the second part
    STRING closing("");
    if (ct.Find("multipart/mixed"))
        boundary = GetParameter(ct, "boundary");
    logit("PROXYPOP3::RecomposeMessage .10\n");
    if (boundary.Length() == 0) {
        // A mixed mail without a boundary is wrapped like any other mail.
        boundary = "=_VorlithaneProxyPart_$(id0)_$(id1).$(id2).Boundary";
        boundary.Replace("$(id0)", STRING((int)InterlockedIncrement(&gBoundarySerial)));
        STRING number;
        number.Format("%lu", (unsigned long)time(NULL));
        boundary.Replace("$(id1)", number);
        number.Format("%lu", (unsigned long)OSYS::GetMilliseconds(0));
        boundary.Replace("$(id2)", number);
        closing = STRING("--") + boundary + "--\n";
        STRING inner = ct.Find("multipart/alternative") ? GetParameter(ct, "boundary") : STRING("");
        part = STRING("\n--") + boundary + "\n";
        if (inner.Length() > 0) {
            part += "Content-Type: multipart/alternative;\n\tboundary=\"";
            part += inner;
            part += "\"\n";
        } else {
            part += "Content-Type: ";
            part += ct.Length() > 0 ? ct : STRING("text/plain");
            part += "\n";
        }
        if (cte.Length() > 0) {
            part += "Content-Transfer-Encoding: ";
            part += cte;
            part += "\n";
        }
        part += "\n";
    }
    logit("PROXYPOP3::RecomposeMessage .20\n");

    STRING lines("");
    int hasMimeVersion = 0;
    const char* h = head;
    int n = head.Length();
    while (n > 0 && h[n - 1] == '\n')
        n--;    // empty lines at the end of the head go
    for (int start = 0; start < n;) {
        const char* lf = FindByte(h + start, '\n', n - start);
        int end = lf ? (int)(lf - h) : n;
        STRING line(h + start, end - start);
        start = end + 1;
        // The field's name, whatever the case and the blanks before its colon.
        const char* colon = FindByte((const char*)line, ':', line.Length());
        STRING name = colon ? STRING((const char*)line, (int)(colon - (const char*)line)) : STRING("");
        name.Strip('R', " \t");
        if (StartsWithI(line, "Subject: "))
            line.Insert(tag, 9);
        else if (colon && (StrICmp(name, "Content-Type") == 0 ||
                           StrICmp(name, "Content-Transfer-Encoding") == 0))
            line = STRING("X-") + line;
        hasMimeVersion |= colon && StrICmp(name, "MIME-Version") == 0;
        lines += line;
        lines += "\n";
    }
    // A mail without it would not be read as MIME by every client.
    if (!hasMimeVersion)
        lines += "MIME-Version: 1.0\n";
    lines += "Content-Type: multipart/mixed;\n\tboundary=\"";
    lines += boundary;
    lines += "\"\n";
    logit("PROXYPOP3::RecomposeMessage .30\n");

    STRING text = report;
    text.Replace("\r\n", "\n");
    if (text.Length() > 0 && *text[text.Length() - 1] != '\n')
        text += "\n";
    // Text of the program's code page is declared as such, and as 8-bit.
    int eightBit = 0;
    for (int i = 0; i < text.Length() && !eightBit; i++)
        eightBit = (unsigned char)*text[i] >= 0x80;
    STRING reportPart = STRING("\n--") + boundary + "\n";
    if (eightBit) {
        reportPart += "Content-Type: text/plain; charset=\"";
        reportPart += CodePageCharset(GetACP());
        reportPart += "\"; name=\"report.txt\"\n";
        reportPart += "Content-Transfer-Encoding: 8bit\n";
    } else {
        reportPart += "Content-Type: text/plain; name=\"report.txt\"\n";
        reportPart += "Content-Transfer-Encoding: 7bit\n";
    }
    reportPart += "Content-Disposition: attachment; filename=\"report.txt\"\n";
    reportPart += "\n";
    reportPart += text;

    STRING trailer("");
    int bl = body.Length();
    const char* bb = body;
    int complete = (bl == 2 && memcmp(bb, ".\n", 2) == 0) || (bl >= 3 && memcmp(bb + bl - 3, "\n.\n", 3) == 0);
    if (complete) {
        body.CutRight(2);
        trailer = ".\n";
    }
    STRING result = DotStuffed(reportPart);
    result += "\n";
    result += DotStuffed(part);
    result += body;
    // After a cut the rest of the mail follows as it came: no closing line, no empty line.
    if (complete) {
        result += DotStuffed(closing);
        result += "\n";
        result += trailer;
    }
    body = result;
    head = lines;
    logit("PROXYPOP3::RecomposeMessage .40\n");
    logit("PROXYPOP3::RecomposeMessage done\n");
    return 1;
}

void APP::DeleteProxies()
{
    // Every slot is emptied before its listener stops, and none is filled again.
    PROXYPOP3* proxies[PROXY_SLOTS];
    ProxyLock.Enter();
    ProxiesEnded = 1;
    for (int slot = 0; slot < PROXY_SLOTS; slot++) {
        proxies[slot] = pProxy[slot];
        pProxy[slot] = NULL;
        if (proxies[slot])
            InterlockedExchange(&proxies[slot]->ProgramEnding, 1);
    }
    ProxyLock.Leave();
    for (PROXYPOP3* proxy : proxies)
        delete proxy;
}
