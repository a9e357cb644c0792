// CRITSECT, SLIMLOCK, MUTEXSEM, EVENTSEM and WAKEUP: ownership, time-outs, abandoned and named mutexes,
// events, waits under a lock.
#include <gtest/gtest.h>
#include <windows.h>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "lib/core/sync.h"
#include "lib/core/harvo.h"
#include "tests/support/expectassert.h"
#include "tests/support/selfprobe.h"

namespace
{
    // Runs fn on another thread and returns its result.
    template <class FN> int OnOtherThread(FN fn)
    {
        // The join orders the thread's write of result before the read and keeps fn and result
        // alive while the thread uses them. The thread has ended when this returns, so a mutex
        // that fn left held is abandoned by then.
        int result = -1;
        std::thread t([&] { result = fn(); });
        t.join();
        return result;
    }

    std::string UniqueName(const char* what)
    {
        // Kernel object names are shared between processes, so the process id keeps two test runs
        // at the same time from meeting on one mutex.
        return std::string("vl_test_sync_") + what + "_" + std::to_string(GetCurrentProcessId());
    }
}

TEST(CRITSECT, RecursiveForOwnerExclusiveForOthers)
{
    CRITSECT cs;
    ASSERT_NE(cs.pCritSect, nullptr);
    cs.Enter();
    cs.Enter();
    // The try has to come from another thread, because a critical section lets its owner in again.
    // A successful try leaves at once, so the probe does not change what the next one sees.
    auto tryOther = [&] {
        return OnOtherThread([&] {
            if (!TryEnterCriticalSection(cs.pCritSect))
                return 0;
            LeaveCriticalSection(cs.pCritSect);
            return 1;
        });
    };
    // The entry count goes 2, 1, 0 through the three probes, and only the last finds the section
    // free.
    EXPECT_EQ(tryOther(), 0);
    cs.Leave();
    EXPECT_EQ(tryOther(), 0) << "entered twice, left once";
    cs.Leave();
    EXPECT_EQ(tryOther(), 1);
}

TEST(CRITSECT, SerialisesCounting)
{
    CRITSECT cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                cs.Enter();
                // Read and write are kept apart, with the time slice given up between them in each
                // 1000th round. Two threads inside together would read the same value and lose a
                // count, so the sum would fall short of 4 * 20000 = 80000.
                long v = counter;
                if (i % 1000 == 0)
                    Sleep(0);
                counter = v + 1;
                cs.Leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

// The slim lock: entered again by its holder, waited for by any other thread until the holder
// left it as often as it entered; nested entries from many threads count exactly.
TEST(SLIMLOCK, RecursiveForOwnerExclusiveForOthers)
{
    SLIMLOCK lock;
    lock.Enter();
    lock.Enter();
    std::atomic<int> got(0);
    std::thread other([&] {
        lock.Enter();
        got = 1;
        lock.Leave();
    });
    // Gives the other thread time to reach its Enter. If it starts late the check still passes, so
    // a slow machine causes no false failure.
    Sleep(100);
    EXPECT_EQ(got.load(), 0);
    lock.Leave();
    Sleep(100);
    EXPECT_EQ(got.load(), 0) << "entered twice, left once";
    lock.Leave();
    other.join();
    EXPECT_EQ(got.load(), 1);
    lock.Enter();       // free again for its first holder
    lock.Leave();
}

TEST(SLIMLOCK, SerialisesNestedCounting)
{
    SLIMLOCK lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                lock.Enter();
                long v = counter;
                // The inner Leave must only lower the nesting count. If it freed the lock, another
                // thread could change counter between the read above and the write of v + 1, and
                // the total would come out below 80000.
                lock.Enter();
                if (i % 1000 == 0)
                    Sleep(0);
                lock.Leave();
                counter = v + 1;
                lock.Leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

namespace
{
    // One instance is shared by address with the threads. Count is changed by a plain read and
    // write and relies on Lock alone, whereas Taken is set with an interlocked call because the
    // test reads it without holding the lock.
    struct COUNTING
    {
        QUICKLOCK* Lock;
        volatile int Count;
        volatile LONG Taken;
    };

    DWORD WINAPI CountUnderTheLock(void* p)
    {
        COUNTING* c = (COUNTING*)p;
        for (int i = 0; i < 20000; i++) {
            c->Lock->Request();
            int n = c->Count;       // a lost update shows when two hold it at once
            if (i % 1000 == 0)
                Sleep(0);
            c->Count = n + 1;
            c->Lock->Release();
        }
        return 0;
    }

    // Taken turns 1 only after Request has returned, so a 0 seen by the test means that this
    // thread has not got past the lock yet.
    DWORD WINAPI TakeOnce(void* p)
    {
        COUNTING* c = (COUNTING*)p;
        c->Lock->Request();
        InterlockedExchange(&c->Taken, 1);
        c->Lock->Release();
        return 0;
    }
}

TEST(QUICKLOCK, OneHolderAtATimeWhoMayTakeItAgain)
{
    QUICKLOCK lock;
    COUNTING c{&lock, 0, 0};
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(NULL, 0, CountUnderTheLock, &c, 0, NULL);
    // The limit of 60 s turns a lock that is never handed on into a failed test instead of a hang.
    ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    EXPECT_EQ(c.Count, 80000);

    // Taken twice, it is free only after the second release.
    ASSERT_EQ(lock.Request(), 1);
    ASSERT_EQ(lock.Request(), 1);
    // This thread holds the lock twice here, so TakeOnce must still be waiting after the first
    // release and may pass only after the second.
    HANDLE t = CreateThread(NULL, 0, TakeOnce, &c, 0, NULL);
    Sleep(100);
    EXPECT_EQ(c.Taken, 0);
    EXPECT_EQ(lock.Release(), 1);
    Sleep(100);
    EXPECT_EQ(c.Taken, 0);
    EXPECT_EQ(lock.Release(), 1);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(c.Taken, 1);
}

TEST(QUICKLOCK, BoundedRequestGivesUpAndLeavesTheLockSound)
{
    QUICKLOCK lock;
    COUNTING c{&lock, 0, 0};
    ASSERT_EQ(lock.Request(), 1);
    // CreateThread wants a plain function with one pointer, hence the static Run and the struct
    // that carries lock and result. Got is 0 before the attempt, 1 when the lock was obtained and
    // 2 when the 200 ms ran out.
    struct TRY
    {
        QUICKLOCK* Lock;
        volatile LONG Got;
        static DWORD WINAPI Run(void* p)
        {
            TRY* t = (TRY*)p;
            InterlockedExchange(&t->Got, t->Lock->Request(200) ? 1 : 2);
            if (t->Got == 1)
                t->Lock->Release();
            return 0;
        }
    } attempt{&lock, 0};
    DWORD start = GetTickCount();
    HANDLE t = CreateThread(NULL, 0, TRY::Run, &attempt, 0, NULL);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(attempt.Got, 2) << "held elsewhere";
    // GetTickCount moves in steps of some 10 to 16 ms, so a wait of 200 ms is only required to
    // show 150. The unsigned subtraction stays right when the tick count wraps.
    EXPECT_GE(GetTickCount() - start, 150u);
    // A time-out of 0 does not matter to the holder, who need not wait. The nesting is now 2,
    // which is why two releases follow.
    EXPECT_EQ(lock.Request(0), 1) << "the holder takes it again";
    EXPECT_EQ(lock.Release(), 1);
    EXPECT_EQ(lock.Release(), 1);
    // Free now: a bounded request gets it, and the queue of waiters still works after.
    EXPECT_EQ(lock.Request(50), 1);
    EXPECT_EQ(lock.Release(), 1);
    t = CreateThread(NULL, 0, TakeOnce, &c, 0, NULL);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(c.Taken, 1);
}

TEST(MUTEXSEM, RequestZeroByHolder)
{
    // The columns after the text are: created owned, requested first by this thread, held by a
    // helper thread, and the result wanted from Request(0).
    struct { const char* what; int owned; int heldHere; int heldElsewhere; int expect; } cases[] = {
        { "free", 0, 0, 0, 1 },
        { "held by this thread", 0, 1, 0, 1 },
        { "created owned by this thread", 1, 0, 0, 1 },
        { "held by another thread", 0, 0, 1, 0 },
    };
    for (auto& c : cases) {
        MUTEXSEM m(c.owned, NULL);
        ASSERT_NE(m.hmux, nullptr) << c.what;
        // Counts how often this thread owns the mutex, since a Win32 mutex is free only after as
        // many releases as acquisitions. Created owned starts at 1 and ends at 2 after Request(0),
        // held by this thread also reaches 2, free reaches 1, and held by another thread stays 0.
        int releases = c.owned;
        if (c.heldHere) {
            ASSERT_EQ(m.Request(INFINITE), 1);
            releases++;
        }
        HANDLE holding = CreateEventA(NULL, TRUE, FALSE, NULL), done = CreateEventA(NULL, TRUE, FALSE, NULL);
        std::thread holder;
        if (c.heldElsewhere) {
            // Only the owning thread can release a mutex, so the helper does both and stays alive
            // in between. It signals holding once it owns the mutex, so the timed part below
            // cannot start too early, and then keeps it until done is set.
            holder = std::thread([&] {
                m.Request(INFINITE);
                SetEvent(holding);
                WaitForSingleObject(done, INFINITE);
                m.Release();
            });
            WaitForSingleObject(holding, INFINITE);
        }
        DWORD start = GetTickCount();
        int rc = m.Request(0);
        EXPECT_EQ(rc, c.expect) << c.what;
        EXPECT_LT(GetTickCount() - start, 1000u) << c.what;
        if (rc)
            releases++;
        for (int i = 0; i < releases; i++)
            EXPECT_EQ(m.Release(), 1) << c.what;
        // Only the case with a helper has a thread to join. It has to finish before the last
        // probe, which expects a free mutex, and before the events and m go away.
        if (holder.joinable()) {
            SetEvent(done);
            holder.join();
        }
        // Fully released: another thread obtains it at once.
        EXPECT_EQ(OnOtherThread([&] { int r = m.Request(0); if (r) m.Release(); return r; }), 1) << c.what;
        CloseHandle(holding);
        CloseHandle(done);
    }
}

TEST(MUTEXSEM, TimedRequestWaitsThenGivesUp)
{
    // Created owned by this thread, so the request from the other thread can only end by its
    // time-out.
    MUTEXSEM m(1, NULL);
    DWORD start = GetTickCount();
    EXPECT_EQ(OnOtherThread([&] { return m.Request(200); }), 0);
    EXPECT_GE(GetTickCount() - start, 150u);
    m.Release();
}

// An owner that ends without releasing leaves an abandoned mutex: the next requester owns
// it, says so, and can release it, so nobody stays locked out.
TEST(MUTEXSEM, AbandonedCountsAsObtained)
{
    MUTEXSEM m(0, NULL);
    ASSERT_EQ(OnOtherThread([&] { return m.Request(INFINITE); }), 1);     // ends holding it
    EXPECT_EQ(m.Request(0), 1);
    {
        // Read after the request for the abandoned mutex, so whatever that request reports is left
        // out and only a failure inside Release would raise the count.
        long before = AssertFailureCount(1);
        EXPECT_EQ(m.Release(), 1);
        EXPECT_EQ(AssertFailureCount(1), before);
    }
    EXPECT_EQ(OnOtherThread([&] { int r = m.Request(0); if (r) m.Release(); return r; }), 1);
}

TEST(MUTEXSEM, ReleaseByNonOwnerFailsAssertion)
{
    MUTEXSEM m(0, NULL);
    // In scope before the call, because the assertion fails inside Release: Windows refuses the
    // release by a thread that does not own the mutex, and the result is 0.
    EXPECTASSERT expected;
    EXPECT_EQ(m.Release(), 0);
    char details[512];
    ASSERT_TRUE(LastAssertDetails(details, sizeof(details)));
    EXPECT_NE(std::string(details).find("Condition: ok\r\n"), std::string::npos) << details;
}

TEST(MUTEXSEM, MissingHandleFailsRequest)
{
    MUTEXSEM m(0, NULL);
    // The real handle is set aside and put back at the end, so that m goes out of scope with the
    // handle it was created with. Waiting on NULL gives WAIT_FAILED, which Request must report and
    // turn into 0.
    HANDLE h = m.hmux;
    m.hmux = NULL;
    {
        EXPECTASSERT expected;
        EXPECT_EQ(m.Request(0), 0);
        char details[512];
        LastAssertDetails(details, sizeof(details));
        EXPECT_NE(std::string(details).find("Condition: rc!=WAIT_FAILED\r\n"), std::string::npos) << details;
    }
    m.hmux = h;
}

TEST(MUTEXSEM, SameNameSharesOneMutexInProcess)
{
    std::string name = UniqueName("inproc");
    MUTEXSEM a(0, name.c_str()), b(0, name.c_str());
    // Opening one name twice gives two handles to the same mutex, so the handles differ although
    // the ownership is shared. The request through b runs on another thread, because the owner
    // would simply get in again.
    ASSERT_NE(a.hmux, b.hmux);
    ASSERT_EQ(a.Request(0), 1);
    EXPECT_EQ(OnOtherThread([&] { return b.Request(0); }), 0);
    a.Release();
    EXPECT_EQ(OnOtherThread([&] { int r = b.Request(0); if (r) b.Release(); return r; }), 1);
    // With a held, a mutex of another name must still be obtainable, which shows that the name
    // decides what is shared.
    MUTEXSEM other(0, (name + "_x").c_str());
    ASSERT_EQ(a.Request(0), 1);
    EXPECT_EQ(OnOtherThread([&] { int r = other.Request(0); if (r) other.Release(); return r; }), 1);
    a.Release();
}

// The probe holds the named mutex until the event "<name>_go" is set.
TEST(SyncProbe, DISABLED_HoldNamedMutex)
{
    // The name comes in as the argument, since this process has another id and UniqueName would
    // build a different one here.
    std::string name = SelfProbeArg();
    MUTEXSEM m(0, name.c_str());
    ASSERT_EQ(m.Request(5000), 1);
    // The events are opened and not created, so the parent must have made them before starting
    // this process. Each is opened with just the right it needs, one to be set and one to be
    // waited for.
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "_held").c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (name + "_go").c_str());
    ASSERT_TRUE(held && go);
    SetEvent(held);
    WaitForSingleObject(go, 30000);
    m.Release();
    CloseHandle(held);
    CloseHandle(go);
}

TEST(MUTEXSEM, NamedMutexIsSharedWithAnotherProcess)
{
    std::string name = UniqueName("xproc");
    // Both events exist before the child starts, as the child fails if it cannot open them. Once
    // held is set the child owns the mutex, so the request with time-out 0 below must fail.
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, (name + "_held").c_str());
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, (name + "_go").c_str());
    HANDLE child = StartSelfProbe("SyncProbe.DISABLED_HoldNamedMutex", NULL, name);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);
    {
        MUTEXSEM m(0, name.c_str());
        EXPECT_EQ(m.Request(0), 0);
        SetEvent(go);
        EXPECT_EQ(m.Request(30000), 1);
        m.Release();
    }
    ASSERT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
    // Starts as a failure, so the check also fails if the exit code cannot be read. An exit code
    // of 0 means that the child's own assertions passed.
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child);
    CloseHandle(held);
    CloseHandle(go);
}

TEST(EVENTSEM, ManualResetReleasesEveryWaiter)
{
    EVENTSEM e(0);
    EXPECT_EQ(e.Wait(0), 0);
    std::atomic<int> released{ 0 };
    std::vector<std::thread> waiters;
    // A wait that sees the event yields 1 and a time-out yields 0, so the sum is the number of
    // waiters let go: 0 before Set and 4 after the joins.
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&] { released += e.Wait(30000); });
    Sleep(100);
    EXPECT_EQ(released.load(), 0);
    e.Set();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(released.load(), 4);
    // Two waits in a row both succeed because a manual-reset event is not used up by a wait; only
    // Reset ends the signal.
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 1) << "stays set";
    e.Reset();
    EXPECT_EQ(e.Wait(0), 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(e.Wait(200), 0);
    EXPECT_GE(GetTickCount() - start, 150u);
}

TEST(WAKEUP, WaitLeavesTheLockAndEndsAtItsTimeOut)
{
    CRITSECT lock;
    WAKEUP wake;
    lock.Enter();
    std::atomic<int> entered{ 0 };
    std::thread other([&] {
        lock.Enter();       // possible only while the wait has left the lock
        entered = 1;
        lock.Leave();
    });
    DWORD start = GetTickCount();
    int woken = 0;
    // One wait may end before the full time, so waiting goes on until 300 ms have passed. The
    // results are or-ed together, so a single reported wake-up would show, though nobody calls
    // Wake here.
    while (GetTickCount() - start < 300)
        woken |= wake.Wait(lock, 300 - (GetTickCount() - start));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(woken, 0);
    EXPECT_GE(took, 250u);
    lock.Leave();
    other.join();
}

TEST(WAKEUP, WakeEndsTheWaitOfAnotherThread)
{
    CRITSECT lock;
    WAKEUP wake;
    // The waker can set this only while the waiting thread is out of the lock. It therefore cannot
    // slip in between the test of ready and the wait, and if it came first, the loop does not wait
    // at all.
    int ready = 0;      // guarded by lock
    std::thread waker([&] {
        Sleep(100);
        lock.Enter();
        ready = 1;
        wake.Wake();
        lock.Leave();
    });
    DWORD start = GetTickCount();
    lock.Enter();
    while (!ready && GetTickCount() - start < 20000)
        wake.Wait(lock, 20000);
    // Copied while the lock is held, so the check after Leave needs no lock. The bound of 10 s
    // below is half the time-out of the wait, so passing it means that Wake ended the wait.
    int seen = ready;
    lock.Leave();
    waker.join();
    EXPECT_EQ(seen, 1);
    EXPECT_LT(GetTickCount() - start, 10000u);
}

TEST(EVENTSEM, InitiallySet)
{
    EVENTSEM e(1);
    EXPECT_EQ(e.Wait(0), 1);
}

TEST(EVENTSEM, MissingHandleFailsAssertions)
{
    EVENTSEM e(0);
    HANDLE h = e.hev;
    e.hev = NULL;
    {
        // One failed assertion for each of the three calls on the missing handle: Wait, Set and
        // Reset.
        EXPECTASSERT expected(3);
        EXPECT_EQ(e.Wait(0), 0);
        e.Set();
        e.Reset();
    }
    e.hev = h;
}

// At level 12 the objects trace their steps with their handles.
TEST(SyncTrace, StepsAreTraced)
{
    char tmp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH, tmp);
    std::string file = std::string(tmp) + "vl_sync_trace_" + std::to_string(GetCurrentProcessId()) + ".log";
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + file).c_str()), 1);
    ParseLogOption("/LOG:12");
    char hm[16], he[16];
    {
        MUTEXSEM m(0, "vl_sync_trace_name");
        // Handles have 32 significant bits on 64-bit Windows too, so the cast loses nothing, and 8
        // digits with the terminator fit in 16 characters.
        snprintf(hm, sizeof(hm), "%08x", (unsigned)(UINT_PTR)m.hmux);
        m.Request(INFINITE);
        m.Release();
        EVENTSEM e(0);
        snprintf(he, sizeof(he), "%08x", (unsigned)(UINT_PTR)e.hev);
        e.Set();
        e.Wait(0);
        e.Reset();
    }
    ParseLogOption("/LOGITCLOSE");
    // Read in binary mode, so that the \r\n endings stay as written and match the expected lines.
    std::ifstream f(file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    f.close();
    DeleteFileA(file.c_str());
    std::string log = s.str();
    std::string M(hm), E(he);
    const std::string expected[] = {
        "MUTEXSEM::MUTEXSEM created " + M + ", name= vl_sync_trace_name\r\n",
        "MUTEXSEM::MUTEXSEM obtained " + M + " rc= 0\r\n",
        "MUTEXSEM::MUTEXSEM released " + M + " rc= 1\r\n",
        "EVENTSEM::EVENTSEM created " + E + "\r\n",
        "EVENTSEM::Set " + E + "\r\n",
        "EVENTSEM::Wait " + E + " rc=0\r\n",
        "EVENTSEM::Reset " + E + "\r\n",
        "EVENTSEM::~EVENTSEM deleted " + E + "\r\n",
        "MUTEXSEM::MUTEXSEM delete " + M + "\r\n",
    };
    // The search goes on from the last hit, so the lines must come in this order, though others
    // may stand between them. A missing line leaves pos alone and the rest are still checked.
    size_t pos = 0;
    for (const std::string& line : expected) {
        size_t at = log.find(line, pos);
        EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        if (at != std::string::npos)
            pos = at;
    }
}
