/*
 * Takes the program's failure count at construction as a baseline, so later failures alone are
 * excused and held against the minimum at destruction.
 */
#include "tests/support/expectassert.h"
#include "lib/core/harvo.h"
#include <gtest/gtest.h>

EXPECTASSERT::EXPECTASSERT(long atLeast) : Start(AssertFailureCount(0)), AtLeast(atLeast)
{
}

EXPECTASSERT::~EXPECTASSERT()
{
    long raised = Raised();
    ExcuseAsserts(raised);
    EXPECT_GE(raised, AtLeast) << "expected failed assertions did not occur";
}

long EXPECTASSERT::Raised() const
{
    return AssertFailureCount(0) - Start;
}
