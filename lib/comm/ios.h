// BASEIO: the abstract byte-stream device. Its reader thread (the daemon) pulls what the
// device has (DevGetNumAvail, DevRead) and feeds it to the receive buffer or to the receive
// callback; consumers take it with Read (time-out, read-until bytes) and send with Write.
// A derived device passes waitForStart 1, sets StartEvent as the last step of its own
// constructor, and calls KillDaemon in its destructor (after making a blocked DevRead return).
// A device whose DevRead fails while off-line sets CallEvent once a call is up, so the reader
// thread does not wait out its idle pause. A reader thread whose device went serves the next
// device made (it ends after 30 s without one).
#pragma once
#include <windows.h>
#include "lib/core/strings.h"
#include "lib/core/sync.h"
#include "lib/comm/ringbuffers.h"

typedef void (*BASEIONOTIFYFUNC)(void* data, int event);
// Runs on the daemon thread with the received bytes.
typedef void (*BASEIORECEIVEFUNC)(void* data, const char* bytes, int length);

class BASEIO
{
public:
    BASEIO(const char* ownId, const char* callType, const char* keepOnRecvError, int waitForStart);

    // Device side, in slot order.
    virtual bool DevRead(char* buffer, int* length);      // base: 250 ms, no bytes, success
    virtual bool DevWrite(const char* bytes, int length) = 0;   // writes all bytes
    virtual int DevGetNumAvail();                          // base: 0
    virtual ~BASEIO();
    virtual int IsReady() = 0;
    virtual bool MakeCall(const char* address) = 0;
    virtual bool AcceptCall() = 0;
    virtual bool DropCall() = 0;                           // true when off-line afterwards
    virtual void SetNotify(BASEIONOTIFYFUNC func, void* data);
    // A NULL func returns to buffering. Once it returns, the old callback is not running.
    virtual void SetReceiveCallback(BASEIORECEIVEFUNC func, void* data);
    virtual void SetCallType(const char* type);
    virtual void SetOurId(const char* id);
    // Keys "ONLINE", "LASTERROR", "LASTERRORSTRING", "OWNID", "CALLERID", "DEVICENAME"
    // (any case); any other key gives "BASEIO::BAD-REQUEST".
    virtual STRING GetInfo(const char* key);

    // Reads up to *length bytes within timeout ms; stops after a byte in readUntil (NULL:
    // none). Stores the count; true when above 0. Never blocks longer than timeout + timeout/4.
    bool Read(char* buffer, int* length, int timeout, const char* readUntil);
    // length -1: the text length. secret 1 keeps the bytes out of the device's data dumps.
    bool Write(const char* bytes, int length, int secret = 0);
    bool Feed(const char* bytes, int length);
    int NumBuffered();
    void KillDaemon();

protected:
    RINGBUFFER ReceiveBuffer;
    EVENTSEM KillEvent;
    volatile LONG Killed;          // set with KillEvent: the reader thread checks it per read
    EVENTSEM CallEvent;            // a device sets it when a call is up: an idle reader goes on
    HANDLE DaemonThread;           // the reader thread serving this device
    STRING OwnId;
    STRING CallType;
    STRING KeepOnRecvError;
    int LastError;
    STRING LastErrorString;
    EVENTSEM StartEvent;
    EVENTSEM Served;               // set by the reader thread once its run for this device ended
    BASEIONOTIFYFUNC NotifyFunc;
    void* NotifyData;
    BASEIORECEIVEFUNC ReceiveFunc;
    void* ReceiveData;
    CRITSECT ReceiveLock;          // guards the receive callback pair
    volatile LONG WriteIsSecret;   // set by Write(…, secret 1) for the duration of DevWrite

    static DWORD WINAPI Daemon(LPVOID param);

public:
    struct READER;                 // a reader thread, kept for the next device when idle

private:
    READER* Reader = NULL;
    static READER* TakeReader(BASEIO* io);  // an idle one, or a new thread; NULL on failure
    static void Serve(BASEIO* io);          // the reader loop for io, until it is killed
    BASEIO(const BASEIO&) = delete;
    BASEIO& operator=(const BASEIO&) = delete;
};
