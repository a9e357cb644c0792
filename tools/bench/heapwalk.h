// A walk of every heap of the process for the benchmarks: used and free bytes and blocks, the
// committed and reserved regions, and the used blocks by size, printed to a stream; or, in
// address order, each free block of 16 KB or more with the used blocks before it.
#pragma once
#include <windows.h>
#include <stdio.h>

// Both walks take up to 64 process heaps, lock each one, step through it with HeapWalk and sort
// its entries by their flags. PrintHeapWalk adds up totals and size classes for each heap and
// prints them once the walk is over. PrintFreeRuns prints as it goes, so its lines follow the
// order of the entries. Both number a heap by its place in the GetProcessHeaps array, and a heap
// that cannot be locked is left out.
inline void PrintHeapWalk(FILE* out)
{
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    // The call returns how many heaps there are, which can be more than the array holds.
    if (n > 64)
        n = 64;
    // used blocks by size: up to 32, 64, 128, ... bytes
    enum { CLASSES = 24 };
    for (DWORD h = 0; h < n; h++) {
        unsigned long long used = 0, freeb = 0, region = 0, uncommitted = 0, overhead = 0;
        unsigned long long usedCount = 0, freeCount = 0;
        unsigned long long bySize[CLASSES] = {0}, bySizeBytes[CLASSES] = {0};
        unsigned long long freeBySize[CLASSES] = {0};
        // The lock keeps other threads from changing the heap between two HeapWalk calls.
        if (!HeapLock(heaps[h]))
            continue;
        PROCESS_HEAP_ENTRY e;
        // A null lpData makes HeapWalk begin with the first entry.
        e.lpData = NULL;
        while (HeapWalk(heaps[h], &e)) {
            overhead += e.cbOverhead;
            if (e.wFlags & PROCESS_HEAP_REGION) {
                region += e.Region.dwCommittedSize;
                uncommitted += e.Region.dwUnCommittedSize;
            } else if (e.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE) {
                // counted in the region
            } else if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                used += e.cbData;
                usedCount++;
                int c = 0;
                // Finds the first bound that holds the block: 100 bytes passes 32 and 64 and stops
                // at c = 2, bound 128. The last class also takes whatever is larger.
                while (c < CLASSES - 1 && (32ull << c) < e.cbData)
                    c++;
                bySize[c]++;
                bySizeBytes[c] += e.cbData;
            } else {
                freeb += e.cbData;
                freeCount++;
                int c = 0;
                while (c < CLASSES - 1 && (32ull << c) < e.cbData)
                    c++;
                freeBySize[c] += e.cbData;
            }
        }
        HeapUnlock(heaps[h]);
        // Heaps with less than 64 KB of blocks, used and free together, are not printed.
        if (used + freeb < 65536)
            continue;
        fprintf(out, "heap %lu: used %llu bytes in %llu blocks, free %llu bytes in %llu blocks, "
                     "overhead %llu, regions committed %llu uncommitted %llu\n",
                (unsigned long)h, used, usedCount, freeb, freeCount, overhead, region, uncommitted);
        for (int c = 0; c < CLASSES; c++)
            if (bySize[c] || freeBySize[c])
                fprintf(out, "  <= %8llu: used %8llu blocks %10llu bytes, free %10llu bytes\n",
                        32ull << c, bySize[c], bySizeBytes[c], freeBySize[c]);
    }
}

inline void PrintFreeRuns(FILE* out)
{
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    if (n > 64)
        n = 64;
    for (DWORD h = 0; h < n; h++) {
        if (!HeapLock(heaps[h]))
            continue;
        PROCESS_HEAP_ENTRY e;
        e.lpData = NULL;
        // Smaller free blocks neither end a run nor count in it: used 100, free 500, used 200,
        // free 20000 prints 2 used blocks of 300 bytes, then 20000 free.
        unsigned long long runBlocks = 0, runBytes = 0;
        while (HeapWalk(heaps[h], &e)) {
            if (e.wFlags & PROCESS_HEAP_REGION) {
                fprintf(out, "heap %lu region %p committed %lu uncommitted %lu\n", (unsigned long)h,
                        e.lpData, (unsigned long)e.Region.dwCommittedSize,
                        (unsigned long)e.Region.dwUnCommittedSize);
            } else if (e.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE) {
                // counted in the region
            } else if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                runBlocks++;
                runBytes += e.cbData;
            } else if (e.cbData >= 16384) {
                fprintf(out, "  %llu used blocks of %llu bytes, then %lu bytes free\n", runBlocks,
                        runBytes, (unsigned long)e.cbData);
                runBlocks = runBytes = 0;
            }
        }
        // The used blocks after the last large free block have no line yet.
        if (runBlocks)
            fprintf(out, "  %llu used blocks of %llu bytes\n", runBlocks, runBytes);
        HeapUnlock(heaps[h]);
    }
}
