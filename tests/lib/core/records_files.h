// Files for the record tests: the golden folder beside this source, a private temporary
// folder per test, byte-exact reading and writing, and a counter of failed assertions.
#pragma once
#include <windows.h>
#include <string>
#include "lib/core/harvo.h"
#include "tests/support/testutil.h"

namespace records_test
{
    inline std::string GoldenPath(const char* name)
    {
        return testutil::SourceFolder(__FILE__) + "golden\\" + name;
    }

    using testutil::ReadBytes;

    using testutil::WriteBytes;

    // A folder of its own under the temporary folder, removed with its files at the end.
    class TempDir : public testutil::TempDir
    {
    public:
        TempDir() : testutil::TempDir("vlrec") {}
    };

    // Failed assertions since construction, excused from the after-test check.
    using AssertCount = testutil::ASSERTWATCH;
}
