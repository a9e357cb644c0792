// BASEIO: the reader thread and the receive side shared by every byte-stream device.
#include "lib/comm/ios.h"
#include <string.h>
#include <stdio.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

static const char* NonNull(const char* s)
{
    return s ? s : "";
}

// Reader threads outlive their device: one whose device went waits a while for the next
// device, which then needs no thread start of its own (a thread start and end cost a few
// milliseconds under Wine).
struct BASEIO::READER
{
    HANDLE Thread;
    HANDLE Wake;            // auto-reset: a device was handed over
    BASEIO* volatile Io;
    READER* NextIdle;
};

namespace
{
    enum { READER_IDLE_MS = 30000 };    // an idle reader thread ends after this

    CRITSECT& IdleLock()
    {
        static CRITSECT* lock = new CRITSECT;   // never destroyed: idle threads outlive statics
        return *lock;
    }
    BASEIO::READER* volatile gIdle = NULL;      // the idle reader threads, newest first
}

BASEIO::READER* BASEIO::TakeReader(BASEIO* io)
{
    CRITSECT& lock = IdleLock();
    lock.Enter();
    READER* r = gIdle;
    if (r)
        gIdle = r->NextIdle;
    lock.Leave();
    if (r) {
        r->Io = io;
        SetEvent(r->Wake);
        return r;
    }
    r = new READER;
    r->Wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    r->Io = io;
    r->NextIdle = NULL;
    r->Thread = r->Wake ? OSYS::CreateThread(Daemon, r) : NULL;
    if (!r->Thread) {
        if (r->Wake)
            CloseHandle(r->Wake);
        delete r;
        return NULL;
    }
    return r;
}

BASEIO::BASEIO(const char* ownId, const char* callType, const char* keepOnRecvError, int waitForStart)
    : ReceiveBuffer(65536), KillEvent(0), Killed(0), CallEvent(0), DaemonThread(NULL), OwnId(NonNull(ownId)),
      CallType(NonNull(callType)), KeepOnRecvError(NonNull(keepOnRecvError)), LastError(0),
      LastErrorString("<unknown>"), StartEvent(waitForStart ? 0 : 1), NotifyFunc(NULL),
      NotifyData(NULL), ReceiveFunc(NULL), ReceiveData(NULL), WriteIsSecret(0)
{
    logit("BASEIO::BASEIO\n");
    Reader = TakeReader(this);
    DaemonThread = Reader ? Reader->Thread : NULL;
    logit("BASEIO::BASEIO done\n");
}

BASEIO::~BASEIO()
{
    logit("BASEIO::~BASEIO\n");
    KillDaemon();
    logit("BASEIO::~BASEIO done\n");
}

DWORD WINAPI BASEIO::Daemon(LPVOID param)
{
    READER* r = (READER*)param;
    for (;;) {
        BASEIO* io = r->Io;
        Serve(io);
        // The device's own event: a signal of the thread's reader, shared by the devices it
        // serves in turn, could end the wait of another device's destructor.
        SetEvent(io->Served.hev);   // from here on the device may be gone
        CRITSECT& lock = IdleLock();
        lock.Enter();
        r->NextIdle = gIdle;
        gIdle = r;
        lock.Leave();
        if (WaitForSingleObject(r->Wake, READER_IDLE_MS) == WAIT_OBJECT_0)
            continue;
        // Idle too long: leave the list, unless a device took this thread meanwhile.
        lock.Enter();
        READER** at = (READER**)&gIdle;
        while (*at && *at != r)
            at = &(*at)->NextIdle;
        bool listed = *at == r;
        if (listed)
            *at = r->NextIdle;
        lock.Leave();
        if (!listed) {
            WaitForSingleObject(r->Wake, INFINITE);
            continue;
        }
        CloseHandle(r->Wake);
        CloseHandle(r->Thread);
        delete r;
        return 0;
    }
}

void BASEIO::Serve(BASEIO* io)
{
    io->StartEvent.Wait(INFINITE);
    if (io->KillEvent.Wait(0))        // torn down before it was started
        return;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    logit_level(256, "BASEIO::Daemon\n");
    // A receive callback takes what one read brought, however much: bytes that are already
    // there come in one read. The receive buffer gets at most 8192 bytes a write, so that it
    // takes them while a consumer still reads.
    enum { RING_READ = 8192, CALLBACK_READ = 65536 };
    char* buffer = new char[CALLBACK_READ];
    do {
        // The device blocks until bytes come and hands over what it has, up to the size.
        io->ReceiveLock.Enter();
        int len = io->ReceiveFunc ? (int)CALLBACK_READ : (int)RING_READ;
        io->ReceiveLock.Leave();
        if (io->DevRead(buffer, &len)) {
            logit_level(258, "BASEIO::Daemon read %d\n", len);
            if (len > 0)
                io->Feed(buffer, len);
        } else {
            logit_level(258, "BASEIO::Daemon about to Sleep(100)\n");
            // The pause ends early when the device is torn down or a call comes up.
            HANDLE wake[2] = {io->KillEvent.hev, io->CallEvent.hev};
            WaitForMultipleObjects(2, wake, FALSE, 100);
            io->CallEvent.Reset();
        }
    } while (!io->Killed);
    delete[] buffer;
    logit_level(256, "BASEIO::~Daemon\n");
}

void BASEIO::KillDaemon()
{
    logit_level(256, "BASEIO::KillDaemon\n");
    if (DaemonThread) {
        logit_level(256, "BASEIO::KillDaemon about to post\n");
        InterlockedExchange(&Killed, 1);
        KillEvent.Set();
        ReceiveBuffer.Cancel();       // a daemon waiting for room in the buffer gives up
        StartEvent.Set();             // and one never started ends at once
        logit_level(256, "BASEIO::KillDaemon about posted\n");
        Served.Wait(INFINITE);
        logit_level(256, "BASEIO::KillDaemon thread completed\n");
        DaemonThread = NULL;
        Reader = NULL;
    }
    logit_level(256, "BASEIO::KillDaemon done\n");
}

bool BASEIO::DevRead(char* buffer, int* length)
{
    OSYS::Sleep(250);
    *length = 0;
    return true;
}

int BASEIO::DevGetNumAvail()
{
    return 0;
}

void BASEIO::SetNotify(BASEIONOTIFYFUNC func, void* data)
{
    NotifyFunc = func;
    NotifyData = data;
}

void BASEIO::SetReceiveCallback(BASEIORECEIVEFUNC func, void* data)
{
    ReceiveLock.Enter();
    ReceiveFunc = func;
    ReceiveData = data;
    ReceiveLock.Leave();
}

void BASEIO::SetCallType(const char* type)
{
    logit("ISDNIO::SetCallType old=%s, new=%s\n", (const char*)CallType, NonNull(type));
    CallType = NonNull(type);
}

void BASEIO::SetOurId(const char* id)
{
    logit("ISDNIO::SetOurId old=%s, new=%s\n", (const char*)OwnId, NonNull(id));
    OwnId = NonNull(id);
}

STRING BASEIO::GetInfo(const char* key)
{
    const char* k = NonNull(key);
    if (_stricmp(k, "ONLINE") == 0)
        return STRING("0");
    if (_stricmp(k, "LASTERROR") == 0) {
        char num[16];
        snprintf(num, sizeof num, "%d", LastError);
        return STRING(num);
    }
    if (_stricmp(k, "LASTERRORSTRING") == 0)
        return LastErrorString;
    if (_stricmp(k, "OWNID") == 0)
        return OwnId;
    if (_stricmp(k, "CALLERID") == 0)
        return STRING("<unknown>");
    if (_stricmp(k, "DEVICENAME") == 0)
        return STRING("BASEIO");
    return STRING("BASEIO::BAD-REQUEST");
}

bool BASEIO::Feed(const char* bytes, int length)
{
    logit_level(257, "BASEIO::Feed len %d\n", length);
    bool ok = true;
    ReceiveLock.Enter();
    if (ReceiveFunc) {
        ReceiveFunc(ReceiveData, bytes, length);
        ReceiveLock.Leave();
    } else {
        ReceiveLock.Leave();
        ok = ReceiveBuffer.Write(bytes, length);
    }
    logit_level(258, "BASEIO::~Feed ok %d\n", ok ? 1 : 0);
    return ok;
}

int BASEIO::NumBuffered()
{
    return ReceiveBuffer.NumAvail();
}

bool BASEIO::Read(char* buffer, int* length, int timeout, const char* readUntil)
{
    logit_level(256, "BASEIO::Read %d %d\n", *length, timeout);
    unsigned start = OSYS::GetMilliseconds(0);
    int wait = timeout / 4;
    int want = *length, fill = 0;
    unsigned dura = 0;
    while (fill < want) {
        int n = want - fill;
        if (ReceiveBuffer.Read(buffer + fill, &n, wait, readUntil)) {
            logit_level(257, "BASEIO::Read got %d byte packet\n", n);
            fill += n;
        }
        unsigned now = OSYS::GetMilliseconds(0);
        if (now < start) {
            logit("BASEIO::Read *** WARNING!!! *** negative time diff %d ms\n", (int)(now - start));
            start = now;
        }
        dura = now - start;
        logit_level(257, "BASEIO::Read loop fill= %d, dura= %d\n", fill, (int)dura);
        if (fill > 0 && readUntil && memchr(readUntil, buffer[fill - 1], strlen(readUntil))) {
            logit_level(257, "BASEIO::Read got readuntil byte ... break;\n");
            break;
        }
        if ((long long)dura >= (long long)timeout)
            break;
    }
    *length = fill;
    logit_level(256, "BASEIO::~Read done l2=%d, *plen= %d, dura= %d\n", want, fill, (int)dura);
    return fill > 0;
}

bool BASEIO::Write(const char* bytes, int length, int secret)
{
    if (length == -1)
        length = bytes ? (int)strlen(bytes) : 0;
    logit_level(256, "BASEIO::Write len %d\n", length);
    if (secret)
        InterlockedExchange(&WriteIsSecret, 1);
    bool ok = DevWrite(bytes, length);
    if (secret)
        InterlockedExchange(&WriteIsSecret, 0);
    logit_level(256, "BASEIO::~Write ok %d\n", ok ? 1 : 0);
    return ok;
}
