// For a test that expects failed assertions: those raised while an EXPECTASSERT lives are
// excused from the after-test check of testmain.cpp, and at least atLeast of them must occur.
// Counts the assertions that would show a box (quiet ones never fail a test).
#pragma once

class EXPECTASSERT
{
public:
    explicit EXPECTASSERT(long atLeast = 1);
    ~EXPECTASSERT();
    long Raised() const;        // failed assertions since construction

    EXPECTASSERT(const EXPECTASSERT&) = delete;
    EXPECTASSERT& operator=(const EXPECTASSERT&) = delete;

private:
    long Start;
    long AtLeast;
};

// Excuses count failed assertions of the running test (testmain.cpp keeps the tally).
void ExcuseAsserts(long count);
