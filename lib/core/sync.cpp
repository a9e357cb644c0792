// CRITSECT, MUTEXSEM and EVENTSEM over the Win32 kernel objects.
#include "lib/core/sync.h"
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"

// Provides recursive locks that stay out of the kernel while nobody contends, and wrappers that
// report failed mutex and event calls as assertions. Functions that older systems lack are looked
// up once, on first use, and SLIMLOCK and WAKEUP choose their path from that result, falling back
// to a CRITSECT or an event. SLIMLOCK's slim path and QUICKLOCK keep an owner thread id and a
// depth, which only the holding thread changes. Every successful entry needs its own leave on the
// same thread.
#define HEX(h) ((unsigned)(UINT_PTR)(h))

// With its debug information: Wine waits for a contended section without a server call only
// then.
CRITSECT::CRITSECT() : pCritSect(&Section)
{
    InitializeCriticalSection(pCritSect);
}

CRITSECT::~CRITSECT()
{
    if (pCritSect) {
        DeleteCriticalSection(pCritSect);
        pCritSect = NULL;
    }
}

void CRITSECT::Enter()
{
    if (pCritSect)
        EnterCriticalSection(pCritSect);
}

void CRITSECT::Leave()
{
    if (pCritSect)
        LeaveCriticalSection(pCritSect);
}

// Slim locks came with Windows Vista; their functions are bound by name, as the condition
// variables' below.
namespace
{
    typedef void(WINAPI* SLIMCALL)(void** lock);

    struct SLIMAPI
    {
        SLIMCALL Acquire;
        SLIMCALL Release;
        SLIMAPI() : Acquire(NULL), Release(NULL)
        {
            HMODULE kernel = GetModuleHandleA("kernel32.dll");
            // Both functions or neither: a half-found pair is cleared, so callers need to test
            // Acquire alone.
            if (!DLLINTERFACE::Bind(kernel, Acquire, "AcquireSRWLockExclusive") ||
                !DLLINTERFACE::Bind(kernel, Release, "ReleaseSRWLockExclusive"))
                Acquire = NULL, Release = NULL;
        }
    };

    const SLIMAPI& SlimApi()
    {
        // Built on the first call, so a lock used by a global constructor in another file finds it
        // ready.
        static const SLIMAPI api;
        return api;
    }
}

SLIMLOCK::~SLIMLOCK()
{
    // Slim points to a CRITSECT only in the fallback, and is still NULL if the lock was never
    // entered. A real slim lock needs no clean-up.
    if (!SlimApi().Acquire)
        delete (CRITSECT*)Slim;
    Slim = NULL;
}

void SLIMLOCK::Enter()
{
    const SLIMAPI& api = SlimApi();
    if (!api.Acquire) {
        CRITSECT* section = (CRITSECT*)Slim;
        if (!section) {
            CRITSECT* made = new CRITSECT;
            // Threads racing on the first use each make a CRITSECT, but only one is stored. The
            // exchange returns NULL to the thread that stored its own and the stored pointer to
            // the others, so all of them enter the same section.
            section = (CRITSECT*)InterlockedCompareExchangePointer((void**)&Slim, made, NULL);
            if (section)
                delete made;        // another thread made it first
            else
                section = made;
        }
        section->Enter();
        return;
    }
    // Only this thread writes its own id there, so reading it needs no lock.
    DWORD me = GetCurrentThreadId();
    if (Owner == me) {
        // The system's slim lock is not recursive. Acquiring it again on the same thread would
        // block forever, so a nested entry is only counted.
        Depth++;
        return;
    }
    api.Acquire((void**)&Slim);
    Owner = me;
    Depth = 1;
}

void SLIMLOCK::Leave()
{
    const SLIMAPI& api = SlimApi();
    if (!api.Acquire) {
        if (Slim)
            ((CRITSECT*)Slim)->Leave();
        return;
    }
    if (Owner != GetCurrentThreadId()) {
        Assert(0, "this->Owner==GetCurrentThreadId()", __FILE__, __LINE__, "", 0);
        return;
    }
    if (--Depth == 0) {
        // Cleared while the lock is still held. After the release another thread may already have
        // written its id here, and a late 0 would wipe it out.
        Owner = 0;
        api.Release((void**)&Slim);
    }
}

// The semaphore starts at 0, so a queued thread sleeps until Release posts a count for it.
QUICKLOCK::QUICKLOCK() : Turn(CreateSemaphoreA(NULL, 0, 0x7FFFFFFF, NULL))
{
    Assert(Turn != NULL, "Turn", __FILE__, __LINE__, "", 0);
}

QUICKLOCK::~QUICKLOCK()
{
    if (Turn)
        CloseHandle(Turn);
}

// Joins the count first and looks at the result: 1 means the lock was free, more means queueing on
// Turn. With A holding (Count 1), B raises it to 2 and sleeps. A's Release lowers it to 1 and
// posts Turn, and B wakes as owner, already counted.
int QUICKLOCK::Take(DWORD (*wait)(HANDLE))
{
    DWORD me = GetCurrentThreadId();
    if (Owner == me) {
        Depth++;
        return 1;
    }
    if (InterlockedIncrement(&Count) > 1) {
        DWORD rc = wait(Turn);
        if (rc != WAIT_OBJECT_0) {
            Assert(0, "rc==WAIT_OBJECT_0", __FILE__, __LINE__, "", 0);
            InterlockedDecrement(&Count);
            return 0;
        }
    }
    Owner = me;
    Depth = 1;
    return 1;
}

namespace
{
DWORD WaitWithoutLimit(HANDLE handle)
{
    return WaitForSingleObject(handle, INFINITE);
}
}

int QUICKLOCK::Request()
{
    return Take(WaitWithoutLimit);
}

int QUICKLOCK::Request(DWORD milliseconds)
{
    DWORD me = GetCurrentThreadId();
    if (Owner == me) {
        Depth++;
        return 1;
    }
    // Never queued: a waiter that gives up would leave the hand-over count wrong.
    DWORD start = GetTickCount();
    for (;;) {
        // Succeeds only from 0, so it cannot overtake queued waiters, and a failed try leaves the
        // count as it was.
        if (InterlockedCompareExchange(&Count, 1, 0) == 0) {
            Owner = me;
            Depth = 1;
            return 1;
        }
        // The unsigned difference survives the wrap of the tick counter: start 0xFFFFFFF0 and now
        // 0x10 give 32. With milliseconds 0 the lock is tried exactly once.
        if (GetTickCount() - start >= milliseconds)
            return 0;
        Sleep(1);
    }
}

int QUICKLOCK::Release()
{
    if (Owner != GetCurrentThreadId()) {
        Assert(0, "Owner==GetCurrentThreadId()", __FILE__, __LINE__, "", 0);
        return 0;
    }
    if (--Depth > 0)
        return 1;
    // Must come before the decrement, because from then on another thread can take the lock and
    // set Owner.
    Owner = 0;
    // What remains is the number of queued threads. Going from 3 to 2 posts one count, which wakes
    // one of the two; the other waits for the next Release.
    if (InterlockedDecrement(&Count) > 0)
        ReleaseSemaphore(Turn, 1, NULL);
    return 1;
}

MUTEXSEM::MUTEXSEM(int initiallyOwned, const char* name)
{
    // If the name already exists, the system opens that mutex and ignores the initial-owner flag,
    // so ownership then has to come from Request.
    hmux = CreateMutexA(NULL, initiallyOwned ? TRUE : FALSE, name);
    logit_level(11, "MUTEXSEM::MUTEXSEM created %08x, name= %s\n", HEX(hmux), name ? name : "<NULL>");
    Assert(hmux != NULL, "this->hmux", __FILE__, __LINE__, name ? name : "", 0);
}

MUTEXSEM::~MUTEXSEM()
{
    logit_level(11, "MUTEXSEM::MUTEXSEM delete %08x\n", HEX(hmux));
    if (hmux) {
        BOOL ok = CloseHandle(hmux);
        Assert(ok, "ok", __FILE__, __LINE__, "", 0);
        hmux = NULL;
    }
}

int MUTEXSEM::Request(DWORD milliseconds)
{
    // A missing handle is treated as a failed wait, so both cases end in the same assertion and
    // return 0.
    DWORD rc = hmux ? WaitForSingleObject(hmux, milliseconds) : WAIT_FAILED;
    if (rc == WAIT_FAILED) {
        Assert(0, "rc!=WAIT_FAILED", __FILE__, __LINE__, "", 0);
        logit_level(11, "MUTEXSEM::MUTEXSEM obtained %08x rc= %d\n", HEX(hmux), -1);
        return 0;
    }
    logit_level(11, "MUTEXSEM::MUTEXSEM obtained %08x rc= %d\n", HEX(hmux), (int)rc);
    if (rc == WAIT_ABANDONED) {
        // The previous owner ended without releasing it; the system hands it over all the
        // same, so the new owner must know it holds it.
        logit("MUTEXSEM::Request %08x was abandoned, now owned\n", HEX(hmux));
        return 1;
    }
    // A time-out ends here as 0, without an assertion.
    return rc == WAIT_OBJECT_0;
}

int MUTEXSEM::Release()
{
    // ReleaseMutex fails for a thread that is not the owner. The owner must release as many times
    // as it obtained the mutex.
    BOOL ok = hmux ? ReleaseMutex(hmux) : FALSE;
    logit_level(11, "MUTEXSEM::MUTEXSEM released %08x rc= %d\n", HEX(hmux), (int)ok);
    Assert(ok, "ok", __FILE__, __LINE__, "", 0);
    return ok ? 1 : 0;
}

EVENTSEM::EVENTSEM(int initiallySet)
{
    hev = CreateEventA(NULL, TRUE, initiallySet ? TRUE : FALSE, NULL);
    logit_level(7, "EVENTSEM::EVENTSEM created %08x\n", HEX(hev));
    Assert(hev != NULL, "this->hev", __FILE__, __LINE__, "", 0);
}

EVENTSEM::~EVENTSEM()
{
    logit_level(12, "EVENTSEM::~EVENTSEM deleted %08x\n", HEX(hev));
    if (hev) {
        BOOL ok = CloseHandle(hev);
        hev = NULL;
        Assert(ok, "ok", __FILE__, __LINE__, "", 0);
    }
}

void EVENTSEM::Set()
{
    logit_level(12, "EVENTSEM::Set %08x\n", HEX(hev));
    BOOL ok = hev ? SetEvent(hev) : FALSE;
    Assert(ok, "ok", __FILE__, __LINE__, "", 0);
}

void EVENTSEM::Reset()
{
    logit_level(12, "EVENTSEM::Reset %08x\n", HEX(hev));
    BOOL ok = hev ? ResetEvent(hev) : FALSE;
    Assert(ok, "ok", __FILE__, __LINE__, "", 0);
}

int EVENTSEM::Wait(DWORD milliseconds)
{
    DWORD rc = hev ? WaitForSingleObject(hev, milliseconds) : WAIT_FAILED;
    logit_level(12, "EVENTSEM::Wait %08x rc=%d\n", HEX(hev), (int)rc);
    if (rc == WAIT_FAILED) {
        Assert(0, "rc!=WAIT_FAILED", __FILE__, __LINE__, "", 0);
        return 0;
    }
    return rc == WAIT_OBJECT_0;
}

// Condition variables came with Windows Vista; the toolchain declares them only for Vista
// targets, so their types are written out here. A condition variable is one pointer, zero
// when free.
namespace
{
    typedef BOOL(WINAPI* SLEEPCONDITION)(void** condition, CRITICAL_SECTION* lock, DWORD ms);
    typedef void(WINAPI* WAKECONDITION)(void** condition);

    struct CONDITIONAPI
    {
        SLEEPCONDITION Sleep;
        WAKECONDITION Wake;
        CONDITIONAPI() : Sleep(NULL), Wake(NULL)
        {
            HMODULE kernel = GetModuleHandleA("kernel32.dll");
            if (!DLLINTERFACE::Bind(kernel, Sleep, "SleepConditionVariableCS") ||
                !DLLINTERFACE::Bind(kernel, Wake, "WakeConditionVariable"))
                Sleep = NULL, Wake = NULL;
        }
    };

    const CONDITIONAPI& ConditionApi()
    {
        static const CONDITIONAPI api;
        return api;
    }
}

WAKEUP::WAKEUP() : Condition(NULL), Event(NULL)
{
    // Event is created only without condition variables, so a non-NULL Event tells Wake which path
    // is in use.
    if (!ConditionApi().Sleep) {
        Event = CreateEventA(NULL, FALSE, FALSE, NULL);
        Assert(Event != NULL, "this->Event", __FILE__, __LINE__, "", 0);
    }
}

WAKEUP::~WAKEUP()
{
    if (Event)
        CloseHandle(Event);
    Event = NULL;
}

int WAKEUP::Wait(CRITSECT& lock, DWORD milliseconds)
{
    const CONDITIONAPI& api = ConditionApi();
    // The system leaves the section and starts waiting in one step, so a Wake made under the lock
    // cannot slip in between. The caller must have entered the section exactly once, as only one
    // entry is given up.
    if (api.Sleep && lock.pCritSect)
        return api.Sleep(&Condition, lock.pCritSect, milliseconds) ? 1 : 0;
    // A Wake between this Leave and the wait is not lost: the auto-reset event stays set until one
    // wait consumes it.
    lock.Leave();
    DWORD rc = Event ? WaitForSingleObject(Event, milliseconds) : WAIT_FAILED;
    if (rc == WAIT_FAILED)
        ::Sleep(milliseconds < 10 ? milliseconds : 10);     // no busy loop in the caller
    // Entered again whatever the outcome, so the caller can test its condition and leave the lock
    // in the same way each time.
    lock.Enter();
    return rc == WAIT_OBJECT_0;
}

void WAKEUP::Wake()
{
    const CONDITIONAPI& api = ConditionApi();
    if (api.Wake && !Event)
        api.Wake(&Condition);
    else if (Event)
        SetEvent(Event);
}
