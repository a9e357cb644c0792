// Test program entry: GoogleTest with assertion boxes switched off ("/NOASSERT"); a test
// fails when it raised a failed assertion it did not expect (see expectassert.h).
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include "lib/core/harvo.h"
#include "lib/ui/winmisc.h"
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

namespace
{
    // A box no test asked for (the start-up's notices of an application object) is
    // answered at once (OK, or No to a question) and named on standard error; it never waits.
    int WINAPI AnswerUnasked(HWND, LPCSTR text, LPCSTR caption, UINT style)
    {
        fprintf(stderr, "[box answered] %s: %s\n", caption ? caption : "", text ? text : "");
        return (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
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
    gMessageBoxProc = AnswerUnasked;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ASSERTCHECK);
    return RUN_ALL_TESTS();
}
