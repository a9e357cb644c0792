// RINGBUFFER and BASEIO against an in-memory device whose bytes the test feeds.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/comm/ringbuffers.h"
#include "lib/comm/ios.h"
#include "tests/support/testutil.h"

namespace {

using testutil::EndsWithin;

// Neighbouring bytes differ by 7, and as 7 is odd the pattern repeats only after 256 bytes, so a
// shifted or swapped piece shows up. Another seed gives other bytes at the same places.
std::string Pattern(int n, int seed)
{
    std::string s(n, 0);
    for (int i = 0; i < n; i++)
        s[i] = (char)((i * 7 + seed) & 0xFF);
    return s;
}

// A device whose DevRead hands out what the test put into Pending.
class FAKEIO : public BASEIO
{
public:
    // The event is set in the constructor's body, when Lock and Pending are already built; DevRead
    // uses both from the reader's thread.
    FAKEIO() : BASEIO("own", "type", "0", 1) { StartEvent.Set(); }
    // The thread must be stopped here and not in the base class. By then Lock and Pending would be
    // destroyed and DevRead would no longer be this class's function.
    ~FAKEIO() { KillDaemon(); }

    // Called from the test's threads while the reader's thread takes bytes out, hence the lock
    // around Pending.
    void Put(const std::string& bytes)
    {
        Lock.Enter();
        Pending += bytes;
        Lock.Leave();
    }
    int DevGetNumAvail() override
    {
        Lock.Enter();
        int n = (int)Pending.size();
        Lock.Leave();
        return n;
    }
    bool DevRead(char* buffer, int* length) override
    {
        Lock.Enter();
        // On entry length is the room in the buffer, on return the number of bytes delivered. What
        // does not fit stays in Pending for the next call.
        int n = (int)Pending.size() < *length ? (int)Pending.size() : *length;
        memcpy(buffer, Pending.data(), n);
        Pending.erase(0, n);
        Lock.Leave();
        *length = n;
        // No data is not an error: the call returns true with length 0. The short sleep keeps the
        // polling thread from spinning and comes after Leave, so that Put is not held up.
        if (n == 0)
            Sleep(5);
        return true;
    }
    bool DevWrite(const char* bytes, int length) override
    {
        Written.append(bytes, length);
        return true;
    }
    int IsReady() override { return 1; }
    bool MakeCall(const char*) override { return false; }
    bool AcceptCall() override { return false; }
    bool DropCall() override { return true; }

    std::string Written;

private:
    CRITSECT Lock;
    std::string Pending;
};

// The bytes reach the buffer on another thread, so a test has to wait for them before it can count
// on them. The last look after the loop catches bytes that came during the final sleep.
bool WaitBuffered(BASEIO& io, int n, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (io.NumBuffered() >= n)
            return true;
        Sleep(10);
    }
    return io.NumBuffered() >= n;
}

} // namespace

TEST(RingBuffer, WriteAcrossTheEndReadsBackInOrder)
{
    RINGBUFFER ring(65536);
    std::string a = Pattern(40000, 1), b = Pattern(30000, 2);
    ASSERT_TRUE(ring.Write(a.data(), (int)a.size()));
    std::vector<char> out(70000);
    int n = 30000;
    ASSERT_TRUE(ring.Read(out.data(), &n, 0, NULL));
    ASSERT_EQ(n, 30000);
    EXPECT_EQ(std::string(out.data(), n), a.substr(0, 30000));
    // Writing starts at 40000, so 25536 bytes go up to the end of the block and the other 4464 to
    // its start. There is room because 30000 bytes were read before.
    ASSERT_TRUE(ring.Write(b.data(), (int)b.size()));   // 40000 + 30000 passes 65536
    EXPECT_EQ(ring.NumAvail(), 40000);
    // Asking for more than is there is no failure: the read gives the 40000 bytes and sets n to
    // that number.
    n = 70000;
    ASSERT_TRUE(ring.Read(out.data(), &n, 0, NULL));
    ASSERT_EQ(n, 40000);
    EXPECT_EQ(std::string(out.data(), n), a.substr(30000) + b);
}

TEST(RingBuffer, DrainingClearsTheDataEventAndTheNextWriteSetsIt)
{
    RINGBUFFER ring(16);
    ASSERT_TRUE(ring.Write("abc", 3));
    char out[16];
    int n = 16;
    ASSERT_TRUE(ring.Read(out, &n, 0, NULL));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ring.NumAvail(), 0);

    // An empty buffer waits out the time-out: the event was reset.
    DWORD start = GetTickCount();
    n = 16;
    EXPECT_FALSE(ring.Read(out, &n, 300, NULL));
    EXPECT_EQ(n, 0);
    // The bound is below the 300 asked for because GetTickCount moves in steps of some
    // milliseconds. The unsigned difference stays right even if the counter wraps.
    EXPECT_GE(GetTickCount() - start, 250u);

    // After draining, the whole block fits again in one piece.
    std::string full = Pattern(16, 3);
    ASSERT_TRUE(ring.Write(full.data(), 16));
    n = 16;
    ASSERT_TRUE(ring.Read(out, &n, 1000, NULL));
    EXPECT_EQ(std::string(out, n), full);
}

TEST(RingBuffer, ReadStopsAfterAReadUntilByte)
{
    // until is a set of stop bytes, one of which is enough: "x\n" stops at the LF though there is
    // no x. The stop byte is handed out with the text, and left counts what stays in the buffer.
    // If none is found, the read gives all there is.
    struct CASE { const char* data; const char* until; const char* first; int left; } cases[] = {
        {"ab\ncd", "\n", "ab\n", 2},
        {"ab\ncd", "x\n", "ab\n", 2},
        {"abcd", "\n", "abcd", 0},
        {"\nab", "\n", "\n", 2},
        {"abcd", NULL, "abcd", 0},
    };
    for (const CASE& c : cases) {
        RINGBUFFER ring(64);
        ASSERT_TRUE(ring.Write(c.data, (int)strlen(c.data)));
        char out[64];
        int n = 64;
        ASSERT_TRUE(ring.Read(out, &n, 0, c.until)) << c.data;
        EXPECT_EQ(std::string(out, n), c.first) << c.data;
        EXPECT_EQ(ring.NumAvail(), c.left) << c.data;
    }
}

TEST(RingBuffer, ReadUntilFindsTheStopByteBeyondTheWrap)
{
    RINGBUFFER ring(16);
    ASSERT_TRUE(ring.Write("0123456789ab", 12));
    char out[16];
    int n = 10;
    // This leaves "ab" at positions 10 and 11. The next write puts "cdef" at 12 to 15, the LF at 0
    // and "gh" at 1 and 2, so the search has to go on from the end of the block to its start.
    ASSERT_TRUE(ring.Read(out, &n, 0, NULL));
    ASSERT_TRUE(ring.Write("cdef\ngh", 7));       // the LF lands at the start of the block
    n = sizeof out;
    ASSERT_TRUE(ring.Read(out, &n, 0, "\n"));
    EXPECT_EQ(std::string(out, n), "abcdef\n");
    EXPECT_EQ(ring.NumAvail(), 2);
}

static DWORD WINAPI WriteLater(LPVOID p)
{
    // Gives the reader time to find the buffer empty and start waiting.
    Sleep(200);
    ((RINGBUFFER*)p)->Write("late\n", 5);
    return 0;
}

// A reader waiting on an empty buffer is woken by the next write, not by its time-out.
TEST(RingBuffer, WaitingReaderWakesOnTheNextWrite)
{
    RINGBUFFER ring(64);
    HANDLE writer = CreateThread(NULL, 0, WriteLater, &ring, 0, NULL);
    char out[16];
    int n = sizeof out;
    DWORD start = GetTickCount();
    EXPECT_TRUE(ring.Read(out, &n, 10000, "\n"));
    // The limit lies between the writer's 200 ms and the time-out of 10000 ms, so a read that just
    // waited out its time fails here.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ(std::string(out, n), "late\n");
    // The thread uses the ring on this function's stack, so it must have ended before the function
    // returns.
    WaitForSingleObject(writer, 5000);
    CloseHandle(writer);
}

TEST(RingBuffer, WriteThatCanNeverFitFails)
{
    RINGBUFFER ring(16);
    std::string big = Pattern(17, 4);
    // 17 bytes never fit into 16, so waiting for room would not end. EndsWithin turns such a hang
    // into a failed test, and the count of 0 afterwards shows that no part of the block was
    // stored.
    EXPECT_TRUE(EndsWithin(2000, [&] { EXPECT_FALSE(ring.Write(big.data(), 17)); }));
    EXPECT_EQ(ring.NumAvail(), 0);
}

static DWORD WINAPI CancelLater(LPVOID p)
{
    Sleep(300);
    ((RINGBUFFER*)p)->Cancel();
    return 0;
}

TEST(RingBuffer, WriteWaitingForRoomGivesUpWhenCancelled)
{
    RINGBUFFER ring(16);
    std::string full = Pattern(16, 5);
    ASSERT_TRUE(ring.Write(full.data(), 16));
    // Starts as true so that the false checked below can only come from Write.
    bool result = true;
    HANDLE cancel = CreateThread(NULL, 0, CancelLater, &ring, 0, NULL);
    EXPECT_TRUE(EndsWithin(5000, [&] { result = ring.Write("x", 1); }));
    EXPECT_FALSE(result);
    // The byte whose write was cancelled has not been stored.
    EXPECT_EQ(ring.NumAvail(), 16);
    WaitForSingleObject(cancel, 5000);
    CloseHandle(cancel);
}

static DWORD WINAPI WriteOne(LPVOID p)
{
    // The result of Write goes out as the thread's exit code, which the test reads after the wait.
    return ((RINGBUFFER*)p)->Write("x", 1) ? 1 : 0;
}

TEST(RingBuffer, WriterWaitingForRoomGoesOnOnceTheReaderTakesBytes)
{
    RINGBUFFER ring(16);
    std::string full = Pattern(16, 7);
    ASSERT_TRUE(ring.Write(full.data(), 16));
    HANDLE writer = CreateThread(NULL, 0, WriteOne, &ring, 0, NULL);
    // Lets the writer run into the full buffer first; otherwise it might find room already and
    // never wait.
    Sleep(200);
    char out[16];
    int n = 4;
    ASSERT_TRUE(ring.Read(out, &n, 0, NULL));
    EXPECT_EQ(WaitForSingleObject(writer, 5000), (DWORD)WAIT_OBJECT_0);
    DWORD wrote = 0;
    GetExitCodeThread(writer, &wrote);
    CloseHandle(writer);
    EXPECT_EQ(wrote, 1u);
    // 16 bytes, less the 4 read, plus the 1 the writer could then store.
    EXPECT_EQ(ring.NumAvail(), 13);
}

TEST(BaseIo, ReadUntilLineFeedLeavesTheRestBuffered)
{
    FAKEIO io;
    io.Put("ab\ncd");
    // With all five bytes in the buffer, the read below can stop early only because of the LF.
    ASSERT_TRUE(WaitBuffered(io, 5));
    char out[16] = {};
    int n = sizeof out;
    ASSERT_TRUE(io.Read(out, &n, 1000, "\n"));
    EXPECT_EQ(std::string(out, n), "ab\n");
    EXPECT_EQ(io.NumBuffered(), 2);

    // Time-out 0 returns at once with what is there, then with nothing.
    n = sizeof out;
    DWORD start = GetTickCount();
    EXPECT_TRUE(io.Read(out, &n, 0, "\n"));
    EXPECT_EQ(std::string(out, n), "cd");
    n = sizeof out;
    EXPECT_FALSE(io.Read(out, &n, 0, NULL));
    EXPECT_EQ(n, 0);
    EXPECT_LT(GetTickCount() - start, 1000u);
}

// Eight bytes in three pieces with pauses between them, so that a read of six has to wait more
// than once.
static DWORD WINAPI FeedInPieces(LPVOID p)
{
    FAKEIO* f = (FAKEIO*)p;
    f->Put("12");
    Sleep(100);
    f->Put("34");
    Sleep(100);
    f->Put("5678");
    return 0;
}

TEST(BaseIo, ReadCollectsPiecesUntilTheCountIsReached)
{
    FAKEIO io;
    HANDLE feeder = CreateThread(NULL, 0, FeedInPieces, &io, 0, NULL);
    char out[6] = {};
    int n = 6;
    // The read takes "12", "34" and the first half of "5678". The remaining "78" must stay
    // buffered, which is checked at the end.
    EXPECT_TRUE(io.Read(out, &n, 5000, NULL));
    EXPECT_EQ(std::string(out, n), "123456");
    WaitForSingleObject(feeder, 5000);
    CloseHandle(feeder);
    ASSERT_TRUE(WaitBuffered(io, 2));
    EXPECT_EQ(io.NumBuffered(), 2);
}

TEST(BaseIo, ReadOnAnEmptyBufferEndsWithinItsTimeOut)
{
    FAKEIO io;
    char out[8];
    int n = sizeof out;
    DWORD start = GetTickCount();
    EXPECT_FALSE(io.Read(out, &n, 400, "\n"));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(n, 0);
    // A little less than the 400 asked for, as the tick counter is coarse. The upper limit is
    // wide, to bear with a busy machine.
    EXPECT_GE(took, 350u);
    EXPECT_LT(took, 3000u);
}

namespace {
// Collects what a device delivers through its callback. Receive runs on the device's thread while
// the test polls Size, so both take the lock.
struct COLLECT
{
    CRITSECT Lock;
    std::string Got;
    int Pieces = 0;
    DWORD Thread = 0;       // the thread the last piece came on
    // Static, because the callback is a plain function; the object comes back through the data
    // pointer given to SetReceiveCallback.
    static void Receive(void* data, const char* bytes, int length)
    {
        COLLECT* c = (COLLECT*)data;
        c->Lock.Enter();
        c->Got.append(bytes, length);
        c->Pieces++;
        c->Thread = GetCurrentThreadId();
        c->Lock.Leave();
    }
    size_t Size()
    {
        Lock.Enter();
        size_t n = Got.size();
        Lock.Leave();
        return n;
    }
};
}

TEST(BaseIo, ReceiveCallbackTakesTheBytesInsteadOfTheBuffer)
{
    FAKEIO io;
    COLLECT c;
    // Set before the first Put, so that no byte can go to the buffer instead.
    io.SetReceiveCallback(COLLECT::Receive, &c);
    io.Put("hello");
    // Waits up to about five seconds, 500 turns of 10 ms, and ends as soon as the bytes have come.
    for (int i = 0; i < 500 && c.Size() < 5; i++)
        Sleep(10);
    EXPECT_EQ(c.Got, "hello");
    EXPECT_EQ(io.NumBuffered(), 0);

    io.SetReceiveCallback(NULL, NULL);    // back to buffering
    io.Put("more");
    EXPECT_TRUE(WaitBuffered(io, 4));
    EXPECT_EQ(c.Got, "hello");
}

TEST(BaseIo, ReceiveCallbackTakesWhatIsThereInLargePieces)
{
    FAKEIO io;
    COLLECT c;
    std::string burst;
    // Consecutive numbers make a lost or swapped piece visible in the text.
    for (int i = 0; burst.size() < 100000; i++)
        burst += std::to_string(i) + ",";
    io.SetReceiveCallback(COLLECT::Receive, &c);
    io.Put(burst);
    for (int i = 0; i < 500 && c.Size() < burst.size(); i++)
        Sleep(10);
    EXPECT_TRUE(c.Got == burst) << "whole and in order";
    // Just over 100000 bytes make two pieces of at most 65536, but would need 13 of 8192.
    EXPECT_LE(c.Pieces, 2) << "up to 64 KB a piece, not 8 KB";
    // c was declared after io and is destroyed before it, so the callback must be taken away while
    // c still exists.
    io.SetReceiveCallback(NULL, NULL);
}

// The reader thread of a device that went serves the next device; devices alive at the same
// time have threads of their own. Each gets its own bytes only.
TEST(BaseIo, ReaderThreadOfAGoneDeviceServesTheNextOne)
{
    // Returns the thread that delivered the bytes, which the test uses to tell the readers apart.
    // The callback is removed before c goes out of scope.
    auto serve = [](FAKEIO& io, const std::string& bytes) {
        COLLECT c;
        io.SetReceiveCallback(COLLECT::Receive, &c);
        io.Put(bytes);
        for (int i = 0; i < 500 && c.Size() < bytes.size(); i++)
            Sleep(10);
        io.SetReceiveCallback(NULL, NULL);
        EXPECT_EQ(c.Got, bytes);
        return c.Thread;
    };
    DWORD first = 0;
    {
        // The inner block ends this device before the next one is made; its thread has to be free
        // to be used again.
        FAKEIO io;
        first = serve(io, "first device");
    }
    FAKEIO* next = new FAKEIO;
    EXPECT_EQ(serve(*next, "next device"), first);
    FAKEIO other;
    DWORD second = serve(other, "alongside");
    EXPECT_NE(second, first);
    EXPECT_EQ(serve(*next, " again"), first);
    delete next;
    for (int round = 0; round < 50; round++) {      // made and dropped in quick turns
        FAKEIO io;
        // Nine of ten devices are destroyed right after they are made, without a byte read. Those
        // that are served must not get the thread of other, which is still alive and using it.
        if (round % 10 == 0) {
            EXPECT_NE(serve(io, "round " + std::to_string(round)), second);
        }
    }
    EXPECT_TRUE(WaitBuffered(other, 0));
    EXPECT_EQ(serve(other, "still served"), second);
}

TEST(BaseIo, GetInfoKeysInAnyCase)
{
    FAKEIO io;
    // The values of a device that has done nothing yet. A key that is not known gives a text
    // saying so, not an empty string.
    struct CASE { const char* key; const char* value; } cases[] = {
        {"ONLINE", "0"},
        {"online", "0"},
        {"LastError", "0"},
        {"lasterrorstring", "<unknown>"},
        {"OwnId", "own"},
        {"CALLERID", "<unknown>"},
        {"devicename", "BASEIO"},
        {"NoSuchKey", "BASEIO::BAD-REQUEST"},
    };
    for (const CASE& c : cases)
        EXPECT_STREQ((const char*)io.GetInfo(c.key), c.value) << c.key;
    io.SetOurId("110");
    EXPECT_STREQ((const char*)io.GetInfo("OWNID"), "110");
}

TEST(BaseIo, WriteOfMinusOneSendsTheTextLength)
{
    FAKEIO io;
    EXPECT_TRUE(io.Write("QUIT\r\n", -1));
    EXPECT_TRUE(io.Write("ab\0cd", 5));
    // The length is given, 6 + 5 = 11, because the NUL in the second write would otherwise end the
    // expected string.
    EXPECT_EQ(io.Written, std::string("QUIT\r\nab\0cd", 11));
}

// The daemon is stuck waiting for room in a full buffer; destroying the device must not hang.
TEST(BaseIo, DestroyWithUnreadDataEndsAtOnce)
{
    FAKEIO* io = new FAKEIO;
    // Far more than the 65536 bytes waited for below, so the reader still has bytes to store once
    // the buffer is full.
    io->Put(Pattern(200000, 6));
    ASSERT_TRUE(WaitBuffered(*io, 65536));
    Sleep(200);                           // the daemon now waits in RINGBUFFER::Write
    EXPECT_TRUE(EndsWithin(5000, [&] { delete io; }));
}
