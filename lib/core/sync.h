// Locks and signals over the kernel objects: CRITSECT (critical section, recursive), SLIMLOCK
// (recursive, held without an allocation), QUICKLOCK (recursive, a semaphore only for its
// waiters), MUTEXSEM (mutex, optionally named across
// processes), EVENTSEM (manual-reset event) and WAKEUP (a wait that releases a CRITSECT while
// it waits).
// Failing system calls are reported as assertions; nothing throws. Objects are not copied.
#pragma once
#include <windows.h>

class CRITSECT
{
public:
    CRITICAL_SECTION* pCritSect;    // &Section while it is usable, NULL after destruction
    CRITICAL_SECTION  Section;      // held in the object: one allocation per lock

    CRITSECT();
    ~CRITSECT();
    void Enter();
    void Leave();

    CRITSECT(const CRITSECT&) = delete;
    CRITSECT& operator=(const CRITSECT&) = delete;
};

// A re-entrant lock held inside its owner, made without an allocation: the system's slim lock
// taken exclusively, with the thread that holds it and the depth of its entries (a contended
// wait stays out of the server under Wine). Before Windows Vista, which has no slim locks, a
// CRITSECT made on first use.
class SLIMLOCK
{
public:
    SLIMLOCK() : Slim(NULL), Owner(0), Depth(0) {}
    ~SLIMLOCK();
    void Enter();
    void Leave();

    SLIMLOCK(const SLIMLOCK&) = delete;
    SLIMLOCK& operator=(const SLIMLOCK&) = delete;

private:
    void* volatile Slim;        // the slim lock (one pointer, zero when free), or the CRITSECT
    volatile DWORD Owner;       // the thread holding it, 0 when none
    int Depth;
};

// A recursive lock for one holder at a time. Taking a free lock and leaving
// one nobody waits for make no system call; a waiter sleeps on a semaphore until a leaving
// holder hands the lock over.
class QUICKLOCK
{
public:
    QUICKLOCK();
    ~QUICKLOCK();
    // Waits without limit; 1 when obtained.
    int Request();
    // Tries for at most milliseconds, while the lock is free of holder and waiters; 0 when
    // not obtained.
    int Request(DWORD milliseconds);
    // The same for the UI thread, dispatching its window messages while it waits. Lives with
    // the window code (lib/ui).
    int WinRequest();
    // 1 when released; a release by a thread that does not hold it fails an assertion.
    int Release();

    QUICKLOCK(const QUICKLOCK&) = delete;
    QUICKLOCK& operator=(const QUICKLOCK&) = delete;

private:
    volatile LONG Count = 0;    // the holder and its waiters
    volatile DWORD Owner = 0;   // the holding thread's id, 0 when free
    int Depth = 0;              // the holder's nested requests
    HANDLE Turn;                // a semaphore: one count per waiter handed the lock
    int Take(DWORD (*wait)(HANDLE));
};

class MUTEXSEM
{
public:
    HANDLE hmux;                // NULL after destruction

    // Owned by the creating thread when initiallyOwned is non-zero; a name shares the mutex
    // with every process that uses the same name (an existing one is opened).
    MUTEXSEM(int initiallyOwned = 0, const char* name = NULL);
    ~MUTEXSEM();
    // Waits at most milliseconds (INFINITE: no limit). 1 when obtained, also when the last
    // owner ended without releasing it (abandoned; logged), 0 on time-out or failure.
    int Request(DWORD milliseconds);
    // Waits without limit while dispatching window messages, for the UI thread; 1 when
    // obtained (abandoned counts as obtained). Lives with the window code (lib/ui).
    int WinRequest();
    // 1 when released; a release by a thread that does not own it fails an assertion.
    int Release();

    MUTEXSEM(const MUTEXSEM&) = delete;
    MUTEXSEM& operator=(const MUTEXSEM&) = delete;
};

class EVENTSEM
{
public:
    HANDLE hev;                 // NULL after destruction

    EVENTSEM(int initiallySet = 0);
    ~EVENTSEM();
    void Set();
    void Reset();
    // Waits at most milliseconds; 1 when the event is set, 0 on time-out or failure. A set
    // event releases every waiter and stays set until Reset.
    int Wait(DWORD milliseconds);

    EVENTSEM(const EVENTSEM&) = delete;
    EVENTSEM& operator=(const EVENTSEM&) = delete;
};

// Wakes a thread that waits for a change made under one CRITSECT. A condition variable where
// the system has one (no kernel call for a wake-up that finds nobody waiting, and none for the
// wait itself under Wine), else an auto-reset event. Meant for one waiter at a time; a wait
// may end without a wake-up, so the waiter tests its condition in a loop.
class WAKEUP
{
public:
    WAKEUP();
    ~WAKEUP();
    // Called with lock entered: leaves it while it waits at most milliseconds and enters it
    // again. 1 when woken (or woken early), 0 on time-out.
    int Wait(CRITSECT& lock, DWORD milliseconds);
    // Ends the wait under way, or, without a condition variable, the next one.
    void Wake();

    WAKEUP(const WAKEUP&) = delete;
    WAKEUP& operator=(const WAKEUP&) = delete;

private:
    void* Condition;            // the system's condition variable: one pointer, zero at start
    HANDLE Event;               // without one: an auto-reset event
};
