// RINGBUFFER: positions are logical counts (byte p lives at p % Size); both return to 0
// whenever the buffer drains, so most copies stay in one block.
#include "lib/comm/ringbuffers.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

RINGBUFFER::RINGBUFFER(int initSize)
    : Lock(0, NULL), DataEvent(0), WritePos(0), ReadPos(0), Size(initSize), Data(NULL), Cancelled(0)
{
    Data = new char[initSize > 0 ? initSize : 1];
    Assert(this->Data != NULL, "this->Data", __FILE__, __LINE__, "", 0);
    logit("RINGBUFFER::RINGBUFFER initsize=%d\n", initSize);
}

RINGBUFFER::~RINGBUFFER()
{
    Lock.Request(INFINITE);
    delete[] Data;
    Data = NULL;
    Size = 0;
    Lock.Release();
}

void RINGBUFFER::Cancel()
{
    InterlockedExchange(&Cancelled, 1);
}

int RINGBUFFER::NumAvail()
{
    Lock.Request(INFINITE);
    int n = WritePos - ReadPos;
    Lock.Release();
    return n;
}

bool RINGBUFFER::Read(char* target, int* length, int timeout, const char* readUntil)
{
    int avail = NumAvail();
    logit_level(259, "RINGBUFFER::Read %d (avail=%d)\n", *length, avail);
    if (avail == 0 && (timeout <= 0 || !DataEvent.Wait(timeout))) {
        *length = 0;
        return false;
    }

    Lock.Request(INFINITE);
    int n = WritePos - ReadPos;
    if (n > *length)
        n = *length;
    if (n < 0 || Data == NULL)
        n = 0;
    if (readUntil && n > 0) {
        size_t stops = strlen(readUntil);
        for (int i = 0; i < n; i++) {
            if (memchr(readUntil, Data[(ReadPos + i) % Size], stops)) {
                n = i + 1;
                break;
            }
        }
    }
    if (n > 0) {
        int start = ReadPos % Size;
        if (start + n <= Size)
            memcpy(target, Data + start, n);
        else
            for (int i = 0; i < n; i++)
                target[i] = Data[(ReadPos + i) % Size];
        ReadPos += n;
    }
    if (ReadPos == WritePos) {
        ReadPos = WritePos = 0;
        DataEvent.Reset();
    }
    Lock.Release();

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

    Lock.Request(INFINITE);
    if (length > Size) {       // could never fit
        Lock.Release();
        return false;
    }
    int pass = 0;
    while (Size - (WritePos - ReadPos) < length) {
        if (Cancelled || Data == NULL) {
            Lock.Release();
            logit("RINGBUFFER::Write given up, %d bytes dropped\n", length);
            return false;
        }
        logit("RINGBUFFER::Write Buffer full -- waiting ...\n");
        Lock.Release();
        OSYS::Sleep(100);
        Lock.Request(INFINITE);
        if (++pass >= 22)
            Assert(GetFileAttributesA("main.cpp") == INVALID_FILE_ATTRIBUTES,
                   "!OSYS::FileExists(\"main.cpp\")", __FILE__, __LINE__,
                   "Ringbuffer Write waits more than 2 Sec", 0);
    }
    if (Data == NULL) {
        Lock.Release();
        return false;
    }

    int start = WritePos % Size;
    if (start + length <= Size)
        memcpy(Data + start, bytes, length);
    else
        for (int i = 0; i < length; i++)
            Data[(WritePos + i) % Size] = bytes[i];
    WritePos += length;
    DataEvent.Set();
    int rp = ReadPos, wp = WritePos;
    Lock.Release();
    logit_level(259, "RINGBUFFER::~Write %d (%d, %d)\n", 1, rp, wp);
    return true;
}
