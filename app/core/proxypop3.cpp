// The local POP3 proxy (RFC 1939 POP3, RFC 5034 AUTH, RFC 2046 multipart) and APP::MakeProxy,
// which keeps one listener per port of the proxy accounts.
#include "app/core/proxypop3.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "app/core/approot.h"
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
        HOLD_MAX = 1 << 20,     // server bytes held behind a mail being scored, at most
        CLIENT_READ = 4095,
        STOP_GRACE = 3000,      // ms the destructor lets a client end before it drops the calls
    };

    // The texts the client gets, CR LF included.
    const char kGreeting[] = "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n";
    const char kNeedUser[] =
        "-ERR VorlithaneDesktop Proxy not connected (user command required)\r\n";
    const char kUnknownUser[] = "-ERR VorlithaneDesktop Proxy unknown user\r\n";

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
        int start = 0, n = text.Length();
        while (start < n) {
            int end = text.Pos("\n", start);
            int stop = end < 0 ? n : end + 1;
            if (*text[start] == '.')
                out += ".";
            out += text.Mid(start, stop - start);
            start = stop;
        }
        return out;
    }

    // Waits at most ms for handle, dispatching the window messages of this thread meanwhile
    // (the destructor runs on the UI thread, and the threads may send it messages).
    int WaitDispatching(HANDLE handle, DWORD ms)
    {
        DWORD start = GetTickCount();
        for (;;) {
            DWORD spent = GetTickCount() - start;
            DWORD left = spent >= ms ? 0 : ms - spent;
            DWORD rc = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
            if (rc == WAIT_OBJECT_0)
                return 1;
            if (rc != WAIT_OBJECT_0 + 1)
                return 0;
            WINDOWS::WinDispatchMessages(10);
        }
    }

    volatile LONG gBoundarySerial = 0;
    volatile LONG gRuleSessions = 0;
}

// ---- APP ----

void APP::MakeProxy()
{
    logit("APP::MakeProxy\n");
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
            delete proxy;
        } else {
            logit("APP::MakeProxy keep active proxy#%d %08x with port %d\n", slot,
                  (unsigned)(UINT_PTR)proxy, proxy->Port);
            kept[keptCount++] = proxy->Port;
        }
    }

    for (int k = 0; k < wantedCount; k++) {
        int done = 0;
        for (int j = 0; j < keptCount; j++)
            done |= kept[j] == wanted[k];
        if (done)
            continue;
        int slot = 0;
        while (slot < PROXY_SLOTS && pProxy[slot])
            slot++;
        if (slot == PROXY_SLOTS) {
            // A built-in English text, not a language text.
            MessageError(Hwnd(), NULL, "Could not find a free slot for new proxy!");
            continue;
        }
        pProxy[slot] = new PROXYPOP3(wanted[k], &AccountList, this);
        logit("APP::MakeProxy build missing proxy#%d with port %d (%08x)\n", slot, wanted[k],
              (unsigned)(UINT_PTR)pProxy[slot]);
    }
    for (int slot = 0; slot < PROXY_SLOTS; slot++)
        logit("APP::MakeProxy slotlist proxy#%d = %08x\n", slot, (unsigned)(UINT_PTR)pProxy[slot]);
    logit("APP::MakeProxy done\n");
}

// ---- construction and destruction ----

PROXYPOP3::PROXYPOP3(int port, HASHLIST* accounts, APP* app)
    : pDeviceIn(NULL), pDeviceOut(NULL), ListenHold(INVALID_SOCKET), hThread(NULL),
      StopThread(0), Accounts(accounts), HandlerActive(0), Port(port), App(app),
      Mode(MODE_DROPLINE), NextMode(MODE_PASS), Capture(""), CaptureState(0), CaptureLines(0),
      CaptureHeadDone(0), CaptureEndedByClient(0), CaptureDone(0), MailPending(0), Held(""),
      ClientWaiting(0), ServerWaiting(0), AuthRunning(0), Connected(0), RuleSession(0)
{
    STRING ownId(port);
    // The proxy relays logins to the user's servers: other hosts reach it only when asked.
    if (App->GetSettingInt("ProxyListenAll") == 0)
        ownId += "[127.0.0.1";
    else
        ownId += "[*]";
    pDeviceIn = new TCPIPIO(ownId, "", "");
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
    while (hThread && !WaitDispatching(hThread, 100)) {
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
        self->Mode = MODE_DROPLINE;
        self->NextMode = MODE_PASS;
        self->MailPending = 0;
        self->Held = "";
        self->CaptureLock.Leave();
        InterlockedExchange(&self->AuthRunning, 0);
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

// Connects the server device to the account's server; 1 when linked.
int PROXYPOP3::LinkAccount(int handle, int markInUpdate)
{
    HASH* account = App->FindAccount(handle);
    if (!account)
        return 0;
    STRING address = ServerAddress(account->Value("Source"));
    logit("PROXYPOP3::HandleConnection connect to %s\n", (const char*)address);
    if (!pDeviceOut->MakeCall(address))
        return 0;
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

    if (count == 1) {
        // The server's own greeting goes to the client.
        CaptureLock.Enter();
        Mode = MODE_PASS;
        CaptureLock.Leave();
        if (!LinkAccount(first, 1)) {
            STRING text("-ERR VorlithaneDesktop not connected ");
            text += pDeviceOut->GetInfo("LASTERRORSTRING");
            text += "\r\n";
            SendClient(text);
        }
    }
    logit("PROXYPOP3::HandleConnection, pindev= %08x, online= %d\n",
          (unsigned)(UINT_PTR)pDeviceIn, pDeviceOut->GetInfo("ONLINE").AsInt());
    if (!Connected)
        SendClient(kGreeting);

    STRING pending("");
    char buffer[CLIENT_READ + 1];
    for (;;) {
        int length = CLIENT_READ;
        if (pDeviceIn->Read(buffer, &length, 100, "\n"))
            pending.AppendBytes(buffer, length);
        int end;
        while ((end = pending.Pos("\n")) >= 0) {
            STRING line = pending.Left(end + 1);
            pending.CutLeft(end + 1);
            line.Strip('R', "\r\n");
            logit("PROXYPOP3::HandleConnection Client->Srv: %s\n",
                  (const char*)LogText(line, AuthRunning));
            if (Connected)
                HandleRequest(line);
            else if (_strnicmp(line, "USER ", 5) != 0)
                SendClient(kNeedUser);
            else {
                logit("PROXYPOP3::HandleConnection USER command\n");
                HandleUSER(line);
            }
        }
        if (StopThread || pDeviceIn->GetInfo("ONLINE").AsInt() == 0)
            break;
        if (Connected && pDeviceOut->GetInfo("ONLINE").AsInt() == 0)
            break;
    }
    logit("PROXYPOP3::HandleConnection done, ok= %d\n", 1);
    int handle = InterlockedExchange(&Connected, 0);
    if (!StopThread && handle) {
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
    CaptureLock.Enter();
    Mode = MODE_DROPLINE;
    CaptureLock.Leave();
    if (LinkAccount(handle, 0)) {
        STRING command = line;
        command += "\r\n";
        pDeviceOut->Write(command, -1);
        return 1;
    }
    CaptureLock.Enter();
    Mode = MODE_PASS;
    CaptureLock.Leave();
    STRING text("-ERR VorlithaneDesktop connected ");
    text += pDeviceOut->GetInfo("LASTERRORSTRING");
    text += "\r\n";
    SendClient(text);
    AccountBusy(handle, 0);
    return 0;
}

int PROXYPOP3::HandleRequest(const STRING& line)
{
    STRING shown = LogText(line, AuthRunning);
    logit("PROXYPOP3::HandleRequest %s\n", (const char*)shown);
    int retr = IsCommand(line, "RETR");
    if (IsCommand(line, "AUTH") && line.Word(1).Length() > 0)
        InterlockedExchange(&AuthRunning, 1);
    if (retr) {
        CaptureLock.Enter();
        Capture = "";
        CaptureState = 0;
        CaptureLines = 0;
        CaptureHeadDone = 0;
        CaptureEndedByClient = 0;
        CaptureDone = 0;
        Mode = MODE_CAPTURE;
        NextMode = MODE_PASS;
        CaptureLock.Leave();
    }
    STRING command = line;
    command += "\r\n";
    int secret = AuthRunning || IsCommand(line, "PASS") || IsCommand(line, "APOP");
    pDeviceOut->Write(command, -1, secret);
    if (retr) {
        DWORD start = GetTickCount();
        CaptureLock.Enter();
        while (!CaptureDone && !StopThread && GetTickCount() - start < CAPTURE_WAIT) {
            ClientWaiting = 1;
            int woken = CaptureComplete.Wait(CaptureLock, 100);
            ClientWaiting = 0;
            if (!woken && pDeviceOut->GetInfo("ONLINE").AsInt() == 0)
                break;
        }
        CaptureLock.Leave();
        HandleRETR();
        ReleaseHeld();
    }
    logit("PROXYPOP3::HandleRequest %s done\n", (const char*)shown);
    return 1;
}

int PROXYPOP3::HandleRETR()
{
    logit("PROXYPOP3::HandleRETR\n");
    // The capture is ended here when the server side has not ended it: from then on nothing
    // is appended, and later server bytes are held until the mail is written.
    CaptureLock.Enter();
    if (Mode == MODE_CAPTURE) {
        logit("PROXYPOP3::HandleRETR capture incomplete, %d bytes\n", Capture.Length());
        Mode = NextMode;
        CaptureState = 0;
        CaptureEndedByClient = 1;
        MailPending = 1;
    }
    STRING text = Capture;
    Capture = "";
    CaptureLock.Leave();

    // Only a mail is scored; an error answer goes to the client as it came.
    if (text.Length() >= 3 && strncmp(text, "+OK", 3) == 0) {
        text.Replace("\r\n", "\n");
        int split = text.Pos("\n\n");
        STRING head, body("");
        if (split >= 0) {
            head = text.Left(split + 1);
            body = text.Mid(split + 2);
        } else {
            head = text;
        }

        HASH* found = App->FindAccount(Connected);
        HASH account = found ? *found : HASH();
        if (found) {
            STRING record("X-Transport: ");
            record += head.Escape();
            record += "\n";
            HASHLIST mails;
            HASH mail;
            APP::MakeMailItem(account, record, body, mail);
            mails.Add(mail);
            App->SpamFilter(account, mails, RuleSession);
            HASH* scored = mails.Get(0);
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
                RecomposeMessage(head, body, tag, report);
            }
        }
        // Without an empty line the head is the whole answer: nothing is put between.
        text = head;
        if (split >= 0 || body.Length() > 0) {
            text += "\n";
            text += body;
        }
        text.Replace("\n", "\r\n");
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

int PROXYPOP3::ScanCapture(const char* bytes, int length, int& ended)
{
    ended = 0;
    int i = 0;
    while (i < length && !ended) {
        if (CaptureState == 0) {
            // Within a line only a CR matters: the scanner goes straight to the next one.
            const char* cr = (const char*)memchr(bytes + i, '\r', length - i);
            if (!cr)
                return length;
            i = (int)(cr - bytes);
        }
        char c = bytes[i++];
        switch (CaptureState) {
        case 0:
            if (c == '\r')
                CaptureState = 1;
            break;
        case 1:
            if (c == '\n') {
                int before = CaptureLines++;
                // A one-line error answer ends at its line end.
                char first = Capture.Length() > 0 ? *Capture[0] : bytes[0];
                if (before == 0 && first == '-')
                    ended = 1;
                // A long answer is cut after its 202nd line ending, once its header is in.
                else if (before > CAPTURE_LINES && CaptureHeadDone)
                    ended = 1;
                else
                    CaptureState = 2;
            } else {
                CaptureState = 0;
            }
            break;
        case 2:
            if (c == '.')
                CaptureState = 3;
            else if (c == '\r') {
                CaptureState = 1;
                CaptureHeadDone = 1;
            } else
                CaptureState = 0;
            break;
        case 3:
            CaptureState = c == '\r' ? 4 : 0;
            break;
        case 4:
            if (c == '\n')
                ended = 1;
            break;
        }
    }
    return i;
}

void PROXYPOP3::ServerData(const char* bytes, int length)
{
    logit_level(6, "PROXYPOP3::HandleConnection Srv->Client: %.*s\n", length, bytes);
    if (StopThread)
        return;
    // An answer that ends an AUTH exchange ends the masking of its client lines.
    if (AuthRunning) {
        for (int i = 0; i + 1 < length; i++) {
            if ((i == 0 || bytes[i - 1] == '\n') &&
                (StartsWithI(bytes + i, "+OK") || StartsWithI(bytes + i, "-ERR")))
                InterlockedExchange(&AuthRunning, 0);
        }
    }
    while (length > 0) {
        CaptureLock.Enter();
        int mode = Mode;
        if (mode == MODE_PASS && MailPending) {
            // Behind a mail that is still being scored: held, so nothing overtakes it. Past
            // the bound the server side waits for the mail, at most CAPTURE_WAIT.
            if (Held.Length() + length <= HOLD_MAX) {
                Held.AppendBytes(bytes, length);
                CaptureLock.Leave();
                return;
            }
            DWORD start = GetTickCount();
            while (MailPending && !StopThread && GetTickCount() - start < CAPTURE_WAIT) {
                ServerWaiting = 1;
                Release.Wait(CaptureLock, 100);
                ServerWaiting = 0;
            }
            if (StopThread) {
                CaptureLock.Leave();
                return;
            }
            if (MailPending) {      // nobody takes the mail: what was held goes on
                STRING held = Held;
                Held = "";
                MailPending = 0;
                CaptureLock.Leave();
                pDeviceIn->Write(held, held.Length());
                continue;
            }
            CaptureLock.Leave();
            continue;
        }
        if (mode == MODE_PASS) {
            CaptureLock.Leave();
            pDeviceIn->Write(bytes, length);
            return;
        }
        if (mode == MODE_DROPLINE) {
            const char* lf = (const char*)memchr(bytes, '\n', length);
            if (!lf) {
                CaptureLock.Leave();
                return;
            }
            Mode = MODE_PASS;
            CaptureLock.Leave();
            length -= (int)(lf + 1 - bytes);
            bytes = lf + 1;
            continue;
        }
        if (mode != MODE_CAPTURE) {
            CaptureLock.Leave();
            Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
            return;
        }
        int ended = 0;
        int taken = ScanCapture(bytes, length, ended);
        Capture.AppendBytes(bytes, taken);
        bytes += taken;
        length -= taken;
        if (!ended) {
            CaptureLock.Leave();
            return;
        }
        CaptureState = 0;
        Mode = NextMode;
        CaptureDone = 1;
        MailPending = 1;        // the rest waits until the rewritten mail went to the client
        if (ClientWaiting)
            CaptureComplete.Wake();
        CaptureLock.Leave();
    }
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
    STRING rest = head;
    while (rest.Length() > 0 && *rest[rest.Length() - 1] == '\n')
        rest.CutRight(1);   // empty lines at the end of the head go
    int start = 0;
    while (start < rest.Length()) {
        int end = rest.Pos("\n", start);
        if (end < 0)
            end = rest.Length();
        STRING line = rest.Mid(start, end - start);
        start = end + 1;
        if (StartsWithI(line, "Subject: "))
            line.Insert(tag, 9);
        else if (StartsWithI(line, "Content-Type: ") ||
                 StartsWithI(line, "Content-Transfer-Encoding: "))
            line.Insert("X-", 0);
        hasMimeVersion |= StartsWithI(line, "MIME-Version:");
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
    STRING reportPart = STRING("\n--") + boundary + "\n";
    reportPart += "Content-Type: text/plain; name=\"report.txt\"\n";
    reportPart += "Content-Transfer-Encoding: 7bit\n";
    reportPart += "Content-Disposition: attachment; filename=\"report.txt\"\n";
    reportPart += "\n";
    reportPart += text;

    STRING trailer("");
    const char* end = body.Length() >= 3 ? (const char*)body + body.Length() - 3 : "";
    int complete = (body.Length() == 2 && strcmp(body, ".\n") == 0) || strcmp(end, "\n.\n") == 0;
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
    for (int slot = 0; slot < PROXY_SLOTS; slot++) {
        delete pProxy[slot];
        pProxy[slot] = NULL;
    }
}
