// CRC32 register: the stored, non-standard value (start 0, no inversion) and binary safety.
#include <gtest/gtest.h>
#include <string>
#include "lib/core/crc32.h"

// Checks that the register starts at 0, gives the stored values, and carries on from one Update to
// the next, so that a text fed whole, in two pieces or byte by byte ends on the same value.
TEST(Crc32, StoredValues)
{
    struct { std::string in; unsigned crc; } cases[] = {
        { "", 0u },
        { std::string("\0\0\0\0", 4), 0u },         // zero bytes leave the register at 0
        { "abc", 0xCA6598D0u },                     // 3395655888; the usual CRC-32 is 0x352441C2
        { "a", 0x3AB551CEu },
        { "123456789", 0x2DFD2D88u },
    };
    for (auto& c : cases) {
        CRC32 crc;
        EXPECT_EQ(crc.Update(STRING(c.in.data(), (int)c.in.size())), c.crc) << c.in;
    }
    CRC32 none;
    EXPECT_EQ(none.Update(STRING()), 0u);
    EXPECT_EQ(none.Register, 0u);
}

TEST(Crc32, RunsOnAcrossCalls)
{
    std::string text("From: someone\0with a NUL byte and more", 38);
    CRC32 whole;
    whole.Update(STRING(text.data(), (int)text.size()));
    // The cuts are 0, 7, 14 and so on to 35 of 38 bytes; cut 0 makes the first piece empty, and
    // cut 14 falls just after the NUL.
    for (size_t cut = 0; cut <= text.size(); cut += 7) {
        CRC32 parts;
        parts.Update(STRING(text.data(), (int)cut));
        parts.Update(STRING(text.data() + cut, (int)(text.size() - cut)));
        EXPECT_EQ(parts.Register, whole.Register) << cut;
    }
    CRC32 bytes;
    for (char c : text)
        bytes.Update((unsigned char)c);
    EXPECT_EQ(bytes.Register, whole.Register);
}
