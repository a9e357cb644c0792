// MD5 against RFC 1321 A.5 and HMAC-MD5 against RFC 2202.
#include <gtest/gtest.h>
#include <string>
#include "lib/core/md5.h"

namespace {

// Turns a STRING into lowercase hex, two digits per byte. The loop runs to Length() and not to a
// terminator, because a digest may hold zero bytes. The byte 0xd4, for example, gives digits[13]
// and digits[4], which is "d4".
std::string Hex(const STRING& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned: where char is signed, 0xd4 would shift to a negative number
    // and index before the start of digits.
    const unsigned char* p = (const unsigned char*)(const char*)s;
    for (int i = 0; i < s.Length(); i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

struct DigestCase { std::string data; const char* hex; };

}  // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const DigestCase cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // A length of -1 has the text measured up to its terminator. A row must give the same
        // digest this way, with an explicit size, and through an MD5 object that is asked for its
        // result later.
        STRING d = MD5::Digest(c.data.c_str(), -1);
        EXPECT_EQ(d.Length(), 16);
        EXPECT_EQ(Hex(d), c.hex);
        EXPECT_EQ(Hex(MD5::Digest(c.data.data(), (int)c.data.size())), c.hex);
        MD5 held(c.data.c_str(), -1);
        EXPECT_EQ(Hex(held.GetDigest()), c.hex);
    }
}

// MD5 pads with one 0x80 byte and an 8-byte bit count. 55 + 1 + 8 = 64 fills one block exactly,
// while 56 spills into a second one; 119 and 120 repeat this one block later. 1000 bytes make 15
// full blocks with 40 bytes left over.
TEST(Md5, PaddingAroundBlockBoundaries)
{
    // Lengths where the 0x80 byte and the bit count fall on or across a 64-byte block edge.
    const struct { int n; const char* hex; } cases[] = {
        { 55, "ef1772b6dff9a122358552954ad0df65" },
        { 56, "3b0c8ac703f828b04c6c197006d17218" },
        { 63, "b06521f39153d618550606be297466d5" },
        { 64, "014842d480b571495a4a0363793f7367" },
        { 65, "c743a45e0d2e6a95cb859adae0248435" },
        { 119, "8a7bd0732ed6a28ce75f6dabc90e1613" },
        { 120, "5f61c0ccad4cac44c75ff505e1f1e537" },
        { 1000, "cabe45dcc9ae5b66ba86600cca6b8ba8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::string data(c.n, 'a');
        EXPECT_EQ(Hex(MD5::Digest(data.data(), c.n)), c.hex);
    }
}

TEST(Md5, NulBytesCountOnlyWithAGivenLength)
{
    // The array holds six bytes: a, b, 0, c, d and the literal's own terminator. A length of 5
    // takes in the zero byte and what follows it, while -1 stops in front of it.
    const char data[] = "ab\0cd";
    EXPECT_EQ(Hex(MD5::Digest(data, 5)), "5d622b3d4d8cc07754fd386e7f29326e");
    EXPECT_EQ(Hex(MD5::Digest(data, -1)), "187ef4436122d1cc2f40dc2b92f0eba0");   // "ab"
}

TEST(Md5, WithoutDataHoldsTheEmptyText)
{
    MD5 none(NULL);
    // With no data to digest, the result is not null but has length 0, so its length tells it from
    // a real digest of 16 bytes.
    EXPECT_TRUE(none.GetDigest().NotNull());
    EXPECT_EQ(none.GetDigest().Length(), 0);
}

TEST(HmacMd5, Rfc2202TestCases)
{
    const struct { std::string key, data; const char* hex; } cases[] = {
        { std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d" },
        { "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738" },
        { std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6" },
        { "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
          "\x17\x18\x19", std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79" },
        { std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd" },
        { std::string(80, '\xaa'),
          "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
          "6f630fad67cda0ee1fb1f562db3aa53e" },
        // A 64-byte key is used as it is; a 65-byte key is hashed first.
        { std::string(64, 'k'), "data", "e0525f930df7e5415f8beed9da4e1f3c" },
        { std::string(65, 'k'), "data", "b7d1158ae12147f7faa37bc828cc7321" },
    };
    for (const auto& c : cases) {
        // The expected digest labels the row, since several keys and data texts hold unprintable
        // bytes.
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(Hex(MD5::Hmac(c.key.data(), (int)c.key.size(), c.data.data(), (int)c.data.size())),
                  c.hex);
        STRING out;
        STRING key(c.key.data(), (int)c.key.size(), 96);
        STRING data(c.data.data(), (int)c.data.size(), 96);
        // The STRING form must both return the digest and leave it in out, so the two are checked
        // separately.
        EXPECT_EQ(Hex(MD5::Hmac(out, key, data)), c.hex);
        EXPECT_EQ(Hex(out), c.hex);
    }
}

TEST(HmacMd5, StringFormIsBinarySafeAndNullIsEmpty)
{
    STRING out;
    // Key and data carry a zero byte in the middle. An implementation that stopped there would
    // hash "k" and "d" and give a different result.
    STRING key("k\0y", 3, 96);
    STRING data("d\0t", 3, 96);
    EXPECT_EQ(Hex(MD5::Hmac(out, key, data)), "221ac1451ca654712203db2f9b9ea948");

    STRING none;
    // A STRING that was never assigned has to act as a key or data of no bytes. out still holds
    // the previous digest here, so the call must also replace it.
    EXPECT_EQ(Hex(MD5::Hmac(out, none, none)), "74e6f7298a9c2d168935f58c001bad88");
    EXPECT_EQ(Hex(MD5::Hmac("", -1, "", -1)), "74e6f7298a9c2d168935f58c001bad88");
}

TEST(CramMd5, AnswerToAChallenge)
{
    // The RFC 2195 example, then an empty or absent challenge and user.
    const struct {
        const char* user; const char* pass; const char* challenge; const char* answer;
    } cases[] = {
        { "tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
          "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw" },
        { "u", "", "", "dSA3NGU2ZjcyOThhOWMyZDE2ODkzNWY1OGMwMDFiYWQ4OA==" },
        { "u", "", NULL, "dSA3NGU2ZjcyOThhOWMyZDE2ODkzNWY1OGMwMDFiYWQ4OA==" },
        { "", "", "", "IDc0ZTZmNzI5OGE5YzJkMTY4OTM1ZjU4YzAwMWJhZDg4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The challenge goes in as a plain pointer so that NULL can reach the function; the two
        // rows for user "u" expect the same answer with and without one.
        STRING got = MD5::CramAnswer(STRING(c.user), STRING(c.pass), c.challenge);
        EXPECT_STREQ((const char*)got, c.answer);
    }
}
