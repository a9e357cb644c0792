// RINGBUFFER: the fixed-size byte queue between a device's reader thread (the one producer)
// and its consumer. Read waits on the data event up to its time-out; Write waits for space,
// but gives up (returns false, bytes dropped) once Cancel was called or the block is freed.
#pragma once
#include <windows.h>
#include "lib/core/sync.h"

class RINGBUFFER
{
public:
    RINGBUFFER(int initSize);
    ~RINGBUFFER();

    // Reads at most *length bytes, waiting up to timeout ms for data (0 or less: no wait).
    // With readUntil, stops after the first byte that readUntil contains. Stores the count
    // in *length; true when it is above 0.
    bool Read(char* target, int* length, int timeout, const char* readUntil);
    // Appends length bytes; waits while they do not fit. False when cancelled, freed, or
    // when length can never fit (larger than the buffer).
    bool Write(const char* bytes, int length);
    int NumAvail();
    // Ends every present and future wait of Write; used when the device is torn down.
    void Cancel();

private:
    CRITSECT Lock;
    WAKEUP DataCame;            // woken by Write while a reader waits
    WAKEUP SpaceFreed;          // woken by Read (or Cancel) while the writer waits for room
    int ReadersWaiting;
    int WriterWaiting;
    int WritePos;
    int ReadPos;
    int Size;
    char* Data;
    volatile LONG Cancelled;

    RINGBUFFER(const RINGBUFFER&) = delete;
    RINGBUFFER& operator=(const RINGBUFFER&) = delete;
};
