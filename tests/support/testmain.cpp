// Test program entry: GoogleTest with assertion boxes switched off ("/NOASSERT"); a test
// fails when it raised a failed assertion it did not expect (see expectassert.h).
#include <gtest/gtest.h>
#include <windows.h>
#include "lib/core/harvo.h"
#include "tests/support/expectassert.h"

namespace
{
    volatile LONG gExcused = 0;

    class ASSERTCHECK : public ::testing::EmptyTestEventListener
    {
        long Start = 0;

        void OnTestStart(const ::testing::TestInfo&) override
        {
            InterlockedExchange(&gExcused, 0);
            Start = AssertFailureCount(0);
        }

        void OnTestEnd(const ::testing::TestInfo&) override
        {
            long unexpected = AssertFailureCount(0) - Start - gExcused;
            if (unexpected > 0) {
                char details[512];
                if (!LastAssertDetails(details, sizeof(details)))
                    details[0] = 0;
                ADD_FAILURE() << unexpected << " unexpected failed assertion(s); the last one:\n"
                              << details;
            }
        }
    };
}

void ExcuseAsserts(long count)
{
    InterlockedExchangeAdd(&gExcused, count);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!AssertBoxesOff())
        ParseLogOption("/NOASSERT");
    ::testing::UnitTest::GetInstance()->listeners().Append(new ASSERTCHECK);
    return RUN_ALL_TESTS();
}
