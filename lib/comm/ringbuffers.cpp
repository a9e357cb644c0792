// RINGBUFFER: positions are logical counts (byte p lives at p % Size); both return to 0
// whenever the buffer drains, so most copies stay in one block. The lock is a critical
// section (no kernel call while uncontended); the wake-ups are touched only when a reader
// waits for data or the writer waits for room.
#include "lib/comm/ringbuffers.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

RINGBUFFER::RINGBUFFER(int initSize)
    : ReadersWaiting(0), WriterWaiting(0), WritePos(0), ReadPos(0),
      Size(initSize), Data(NULL), Cancelled(0)
{
    // At least one byte is allocated, but Size keeps the value given. With Size 0 Write refuses
    // every non-empty block, so the positions stay 0 and no "% Size" is reached.
    Data = new char[initSize > 0 ? initSize : 1];
    Assert(this->Data != NULL, "this->Data", __FILE__, __LINE__, "", 0);
    logit("RINGBUFFER::RINGBUFFER initsize=%d\n", initSize);
}

RINGBUFFER::~RINGBUFFER()
{
    Lock.Enter();
    delete[] Data;
    Data = NULL;
    Size = 0;
    Lock.Leave();
}

void RINGBUFFER::Cancel()
{
    // The flag is set under the lock that Write holds while it tests it, so the writer cannot miss
    // it between its test and its wait. Blocks that fit are still taken after a Cancel.
    Lock.Enter();
    InterlockedExchange(&Cancelled, 1);
    SpaceFreed.Wake();
    Lock.Leave();
}

int RINGBUFFER::NumAvail()
{
    Lock.Enter();
    int n = WritePos - ReadPos;
    Lock.Leave();
    return n;
}

// Length of the first n bytes from start up to and including the first stop byte.
static int StopAt(const char* from, int n, const char* stops, size_t stopCount)
{
    // The result is a count, not an index: a stop byte at from[0] gives 1, and -1 means none. An
    // empty stop set matches nothing.
    if (stopCount == 1) {
        const char* hit = (const char*)memchr(from, stops[0], n);
        return hit ? (int)(hit - from) + 1 : -1;
    }
    for (int i = 0; i < n; i++)
        if (memchr(stops, from[i], stopCount))
            return i + 1;
    return -1;
}

bool RINGBUFFER::Read(char* target, int* length, int timeout, const char* readUntil)
{
    logit_level(259, "RINGBUFFER::Read %d\n", *length);
    Lock.Enter();
    if (WritePos == ReadPos && timeout > 0 && Data != NULL) {
        unsigned start = OSYS::GetMilliseconds(0);
        unsigned waited = 0;
        // A wake-up does not promise data, for another reader may have taken it, so the condition
        // is tested again. Each wait gets only what is left of the time-out, measured from the
        // start.
        while (WritePos == ReadPos && waited < (unsigned)timeout && Data != NULL) {
            ReadersWaiting++;
            DataCame.Wait(Lock, timeout - waited);
            ReadersWaiting--;
            waited = OSYS::GetMilliseconds(0) - start;
        }
    }
    int n = WritePos - ReadPos;
    if (n > *length)
        n = *length;
    if (n < 0 || Data == NULL)
        n = 0;
    if (n > 0) {
        // The readable bytes may wrap round the end of the block. With Size 10, ReadPos 8 and 5
        // bytes, start is 8 and first is 2; the other 3 come from the front.
        int start = ReadPos % Size;
        int first = start + n <= Size ? n : Size - start;
        if (readUntil) {
            size_t stops = strlen(readUntil);
            int cut = StopAt(Data + start, first, readUntil, stops);
            // The wrapped part is searched only when the first holds no stop byte, so the earliest
            // one counts. With first 2 and a hit on the second wrapped byte, cut becomes 4.
            if (cut < 0 && n > first) {
                cut = StopAt(Data, n - first, readUntil, stops);
                if (cut >= 0)
                    cut += first;
            }
            if (cut >= 0) {
                n = cut;
                if (first > n)
                    first = n;
            }
        }
        if (first > 0)
            memcpy(target, Data + start, (size_t)first);
        if (n > first)
            memcpy(target + first, Data, (unsigned)(n - first));
        ReadPos += n;
        if (WriterWaiting)
            SpaceFreed.Wake();
    }
    // Both positions must go back together, under the lock, since their difference is the fill
    // level. This also keeps the counts from growing without end.
    if (ReadPos == WritePos)
        ReadPos = WritePos = 0;
    Lock.Leave();

    *length = n;
    logit_level(259, "RINGBUFFER::~Read %d\n", n);
    return n > 0;
}

bool RINGBUFFER::Write(const char* bytes, int length)
{
    logit_level(259, "RINGBUFFER::Write %d\n", length);
    if (Data == NULL)
        return false;
    if (length <= 0)
        return true;

    Lock.Enter();
    if (length > Size) {       // could never fit
        Lock.Leave();
        return false;
    }
    int pass = 0;
    while (Size - (WritePos - ReadPos) < length) {
        // Cancellation is looked at only when there is no room, and nothing has been copied by
        // then, so a block goes in whole or not at all.
        if (Cancelled || Data == NULL) {
            Lock.Leave();
            logit("RINGBUFFER::Write given up, %d bytes dropped\n", length);
            return false;
        }
        logit("RINGBUFFER::Write Buffer full -- waiting ...\n");
        WriterWaiting = 1;
        // The wait is cut into 100 ms slices. Only slices that time out are counted, so from about
        // 2.2 seconds of them on, each further one reaches the Assert, and the loop goes on
        // waiting.
        int woken = SpaceFreed.Wait(Lock, 100);
        WriterWaiting = 0;
        if (!woken && ++pass >= 22)
            Assert(GetFileAttributesA("main.cpp") == INVALID_FILE_ATTRIBUTES,
                   "!OSYS::FileExists(\"main.cpp\")", __FILE__, __LINE__,
                   "Ringbuffer Write waits more than 2 Sec", 0);
    }
    if (Data == NULL) {
        Lock.Leave();
        return false;
    }

    int start = WritePos % Size;
    int first = start + length <= Size ? length : Size - start;
    memcpy(Data + start, bytes, (unsigned)first);
    if (length > first)
        memcpy(Data, bytes + first, (unsigned)(length - first));
    WritePos += length;
    if (ReadersWaiting)
        DataCame.Wake();
    // The positions are copied while the lock is held, because the log line below is written after
    // it is released.
    int rp = ReadPos, wp = WritePos;
    Lock.Leave();
    logit_level(259, "RINGBUFFER::~Write %d (%d, %d)\n", 1, rp, wp);
    return true;
}
