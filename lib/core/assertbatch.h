// Outside data (a file being read, a reply being parsed) can fail the same assertion once per
// item. While an ASSERTBATCH lives on a thread, every failed assertion there is quiet (no box)
// and each place in the code files its first failure only; the repeats are counted and logged
// in one line when the outermost batch ends. Batches nest: the outermost one is the cause.
#pragma once

class ASSERTBATCH
{
public:
    explicit ASSERTBATCH(const char* cause);
    ~ASSERTBATCH();

    ASSERTBATCH(const ASSERTBATCH&) = delete;
    ASSERTBATCH& operator=(const ASSERTBATCH&) = delete;
};

// For Assert: 1 when the failure at file/line is to be filed (outside any batch, or its first
// time in this batch), 0 when it only counts; *quiet set when a batch is open.
int AssertBatchFiles(const char* file, int line, int* quiet);
