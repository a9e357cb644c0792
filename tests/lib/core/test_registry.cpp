// REGISTRY: the product-key branch rule, typed values, key modes, value names.
// Every test works below a key of its own under HKEY_CURRENT_USER and removes it again.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include "lib/core/registry.h"
#include "lib/core/harvo.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace {

// Runs REGISTRY against the real registry of the current user and checks each result through its
// own reads or plain Windows calls. The branch tests show which key names are moved to another
// parent path; the fixture tests work below Path, which SetUp builds from process id and test name
// and TearDown deletes as a whole tree. Within a test the order matters: a key is created first,
// then written, read, enumerated and deleted. A REGISTRY that could not open its key has hkApp 0,
// and its reads and writes then report failure instead of creating anything.
int KeyThere(const std::string& path)
{
    HKEY hk;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(hk);
    return 1;
}

// A key name of the running test: unique across the test processes CTest runs side by side.
std::string TestName(const char* prefix)
{
    // GoogleTest returns a null pointer here outside a running test, so TestName may be called
    // from SetUp or a test body but not from a static initializer.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(prefix) + "_" + std::to_string(GetCurrentProcessId()) + "_" + t->name();
}

class RegistryTest : public ::testing::Test
{
protected:
    std::string Path;   // "Software\VlTestReg_<pid>_<test>"
    void SetUp() override { Path = "Software\\" + TestName("VlTestReg"); }
    void TearDown() override { testutil::DeleteRegTree(HKEY_CURRENT_USER, Path); }
};

} // namespace

TEST(RegistryBranch, ProductKeysMoveFromMakerToPublisher)
{
    // The path changes only if the name starts with the ten letters "Vorlithane" in any case and
    // the path is exactly Software\Harvo, with or without a closing backslash. Otherwise it comes
    // back as given: "MainWindow" keeps its closing backslash, and the sub-path and "HarvoX" rows
    // stay as they are.
    static const struct { const char* name; const char* path; const char* expected; } cases[] = {
        {"VorlithaneDesktop", "Software\\Harvo", "Software\\Pellam"},
        {"VorlithaneDesktop", "Software\\Harvo\\", "Software\\Pellam"},
        {"vorlithanedesktop", "SOFTWARE\\harvo", "Software\\Pellam"},
        {"VORLITHANE", "Software\\Harvo\\", "Software\\Pellam"},
        {"VorlithaneDesktop", "Software\\Other", "Software\\Other"},
        {"VorlithaneDesktop", "Software\\Harvo\\Sub", "Software\\Harvo\\Sub"},
        {"VorlithaneDesktop", "Software\\HarvoX", "Software\\HarvoX"},
        {"Harvo", "Software", "Software"},                  // the unique-id key
        {"Vorlithan", "Software\\Harvo", "Software\\Harvo"}, // fewer than ten letters
        {"MainWindow", "Software\\Harvo\\", "Software\\Harvo\\"},
    };
    for (const auto& c : cases) {
        STRING got = REGISTRY::BranchPath(c.name, c.path);
        EXPECT_STREQ(got, c.expected) << c.name << " under " << c.path;
    }
}

TEST(RegistryBranch, ProductKeyIsCreatedUnderPublisher)
{
    // The prefix starts with the ten letters, so the process id and test name added behind it do
    // not take the key out of the branch rule.
    std::string name = TestName("VorlithaneTest");
    std::string maker = "Software\\Harvo\\" + name;
    std::string publisher = "Software\\Pellam\\" + name;
    {
        REGISTRY key(name.c_str(), "Software\\Harvo", 1);
        ASSERT_NE(key.hkApp, (HKEY)0);
        EXPECT_TRUE(key.Write("Probe", "1"));
    }
    {
        // This constructor takes the root first and the key name after the path. It is given the
        // maker's path and still finds the value, so both constructors must apply the same rule.
        REGISTRY key(HKEY_CURRENT_USER, "Software\\Harvo\\", name.c_str(), REGISTRY::MODE_READ);
        EXPECT_STREQ(key.Read("Probe"), "1");
    }
    EXPECT_TRUE(KeyThere(publisher));
    EXPECT_FALSE(KeyThere(maker));
    testutil::DeleteRegTree(HKEY_CURRENT_USER, publisher);
    // The maker's key is deleted too, so a run in which the key landed on the wrong side leaves
    // nothing behind.
    testutil::DeleteRegTree(HKEY_CURRENT_USER, maker);
}

TEST_F(RegistryTest, StringValuesReadBackExactly)
{
    std::string long300(300, 'x');
    // The empty text must come back as an empty string, not as NULL, which is why NotNull is
    // checked before the length. The last text has bytes above 0x7F.
    static const char* texts[] = {"", "a", "abc", "with blank and \\ backslash", "\xe4\xf6\xfc"};
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    int i = 0;
    for (const char* t : texts) {
        std::string value = "v" + std::to_string(i++);
        ASSERT_TRUE(key.Write(value.c_str(), t));
        STRING got = key.Read(value.c_str());
        ASSERT_TRUE(got.NotNull()) << value;
        EXPECT_EQ(got.Length(), (int)strlen(t)) << value;
        EXPECT_STREQ(got, t) << value;
    }
    ASSERT_TRUE(key.Write("long", long300.c_str()));
    EXPECT_STREQ(key.Read("long"), long300.c_str());
}

// A string value another program stored without its NUL keeps its last character.
TEST_F(RegistryTest, StringWithoutTerminatorKeepsLastCharacter)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    // The last argument is the stored size in bytes: 3 leaves the NUL out, 4 includes it. Both
    // must read as length 3, so a reader may drop a final byte only if it is a NUL.
    ASSERT_EQ(RegSetValueExA(key.hkApp, "bare", 0, REG_SZ, (const BYTE*)"abc", 3), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.hkApp, "ended", 0, REG_SZ, (const BYTE*)"abc", 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.hkApp, "one", 0, REG_SZ, (const BYTE*)"x", 1), ERROR_SUCCESS);
    EXPECT_STREQ(key.Read("bare"), "abc");
    EXPECT_EQ(key.Read("bare").Length(), 3);
    EXPECT_STREQ(key.Read("ended"), "abc");
    EXPECT_EQ(key.Read("ended").Length(), 3);
    EXPECT_STREQ(key.Read("one"), "x");
}

TEST_F(RegistryTest, BinaryValuesKeepEveryByte)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    const unsigned char bytes[] = {1, 0, 0xFF, 0};
    ASSERT_TRUE(key.Write("bin", bytes, (int)sizeof bytes));

    STRING got = key.Read("bin");
    // The last byte of the value is 0 and still counts: the NUL that is dropped from a REG_SZ
    // value must stay in a binary one.
    ASSERT_EQ(got.Length(), 4);
    EXPECT_EQ(memcmp(got.Buffer, bytes, 4), 0);

    unsigned char buf[16] = {0};
    // The size goes in as the capacity of the buffer and comes back as the number of bytes read,
    // here 16 in and 4 out. It must be set again before each call, since a failed read leaves 0 in
    // it.
    int size = (int)sizeof buf;
    ASSERT_TRUE(key.Read("bin", buf, &size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(memcmp(buf, bytes, 4), 0);

    size = 2;   // too small a buffer
    EXPECT_FALSE(key.Read("bin", buf, &size));
    EXPECT_EQ(size, 0);
}

TEST_F(RegistryTest, LongValueReadsItsFirst8192Bytes)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    // The 9000 characters are more than one read returns; the value is cut to 8192 bytes and the
    // read still counts as a success, so a caller sees the loss only by the length.
    std::string big(9000, 'b');
    ASSERT_TRUE(key.Write("big", big.c_str()));
    STRING got = key.Read("big");
    ASSERT_TRUE(got.NotNull());
    EXPECT_EQ(got.Length(), 8192);
}

TEST_F(RegistryTest, MissingValuesAndKeysFail)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    EXPECT_TRUE(key.Read("absent").IsNull());
    char buf[8];
    int size = (int)sizeof buf;
    EXPECT_FALSE(key.Read("absent", buf, &size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(key.DeleteValue("absent"));
    EXPECT_FALSE(key.DeleteKey("absent"));

    REGISTRY none(HKEY_CURRENT_USER, Path.c_str(), "nosuchkey", REGISTRY::MODE_READ);
    EXPECT_EQ(none.hkApp, (HKEY)0);
    EXPECT_TRUE(none.Read("x").IsNull());
    EXPECT_FALSE(none.Write("x", "y"));
    // With a length as third argument Write stores binary data; this form must fail on a missing
    // key just as the text form does.
    EXPECT_FALSE(none.Write("x", "y", 1));
    STRING names;
    EXPECT_EQ(none.EnumValueNames(names), 0);
    EXPECT_FALSE(KeyThere(Path + "\\nosuchkey"));   // reading never creates
}

TEST_F(RegistryTest, ModesOpenOrCreate)
{
    std::string sub = Path + "\\made";
    EXPECT_FALSE(REGISTRY::KeyExists(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_READ));
    {
        REGISTRY write(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_WRITE);
        EXPECT_EQ(write.hkApp, (HKEY)0);            // writing does not create
    }
    {
        REGISTRY create(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_CREATE);
        ASSERT_NE(create.hkApp, (HKEY)0);
        EXPECT_TRUE(create.Write("v", "1"));
    }
    EXPECT_TRUE(REGISTRY::KeyExists(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_READ));
    EXPECT_TRUE(REGISTRY::KeyExists(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_WRITE));
    {
        REGISTRY write(HKEY_CURRENT_USER, Path.c_str(), "made", REGISTRY::MODE_WRITE);
        ASSERT_NE(write.hkApp, (HKEY)0);
        EXPECT_TRUE(write.Write("v", "2"));
        EXPECT_STREQ(write.Read("v"), "2");
    }
    {
        // Declared before the REGISTRY object because the check fails inside that constructor.
        EXPECTASSERT fails;     // "FALSE": no such mode
        REGISTRY bad(HKEY_CURRENT_USER, Path.c_str(), "made", 300);
        EXPECT_EQ(bad.hkApp, (HKEY)0);
    }
    {
        // Earlier tests in the same process may have raised the count, so only the difference is
        // compared.
        long before = AssertFailureCount(1);
        REGISTRY bad("x", Path.c_str(), (INT_PTR)0x5A5A0);    // no such root: quiet
        EXPECT_EQ(bad.hkApp, (HKEY)0);
        EXPECT_EQ(AssertFailureCount(1), before + 1);
        char details[512] = "";
        LastAssertDetails(details, sizeof details);
        EXPECT_NE(strstr(details, "this->hkApp!=NULL"), (char*)NULL) << details;
        // The details name the key first and then its path, each followed by a slash, so the filed
        // failure tells which key was asked for.
        EXPECT_NE(strstr(details, ("x/" + Path + "/").c_str()), (char*)NULL) << details;
    }
    // substr(9) drops the nine characters "Software\" from Path, leaving the test's own key name.
    // DeleteKey removes a sub-key by name, so the parent of "made" has to be the open key.
    REGISTRY parent(HKEY_CURRENT_USER, "Software", Path.substr(9).c_str(), REGISTRY::MODE_WRITE);
    ASSERT_NE(parent.hkApp, (HKEY)0);
    EXPECT_TRUE(parent.DeleteKey("made"));
    EXPECT_FALSE(KeyThere(sub));
}

TEST_F(RegistryTest, CloseForgetsTheKey)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    // Close must set hkApp to 0, as the later calls tell a closed key by it: Write fails, and a
    // second Close has no handle left to close.
    key.Close();
    EXPECT_EQ(key.hkApp, (HKEY)0);
    EXPECT_FALSE(key.Write("v", "1"));
    key.Close();    // twice is harmless
}

TEST_F(RegistryTest, EnumValueNamesJoinsWithBar)
{
    REGISTRY key("data", Path.c_str(), 1);
    ASSERT_NE(key.hkApp, (HKEY)0);
    // The old text shows that the list is replaced and not added to, even when the key has no
    // values.
    STRING names("stale");
    EXPECT_EQ(key.EnumValueNames(names), 0);
    EXPECT_STREQ(names, "");

    ASSERT_TRUE(key.Write("a", "1"));
    // A binary value next to the text value: names are listed whatever the type of the value.
    ASSERT_TRUE(key.Write("b", "\x01", 1));
    EXPECT_EQ(key.EnumValueNames(names), 2);
    EXPECT_STREQ(names, "a|b");

    ASSERT_TRUE(key.DeleteValue("a"));
    EXPECT_EQ(key.EnumValueNames(names), 1);
    EXPECT_STREQ(names, "b");
}

// A key with sub-keys two levels deep goes whole; its sibling stays; a missing key counts as
// gone; an empty name deletes nothing.
TEST_F(RegistryTest, DeleteTreeTakesTheSubKeys)
{
    for (const char* k : { "\\Prod\\Sub\\Deeper", "\\Prod\\Other", "\\Sibling" }) {
        // One call creates the whole chain, so "\Prod\Sub\Deeper" also makes Prod and Sub. The
        // caller owns the returned handle and closes it below.
        HKEY hk = REGISTRY::CreateKey(HKEY_CURRENT_USER, (Path + k).c_str(), NULL);
        ASSERT_TRUE(hk != NULL) << k;
        RegSetValueExA(hk, "v", 0, REG_SZ, (const BYTE*)"x", 2);
        RegCloseKey(hk);
    }
    EXPECT_EQ(REGISTRY::DeleteTree(HKEY_CURRENT_USER, Path.c_str(), "Prod"), 1);
    EXPECT_EQ(KeyThere(Path + "\\Prod"), 0);
    EXPECT_EQ(KeyThere(Path + "\\Sibling"), 1);
    EXPECT_EQ(REGISTRY::DeleteTree(HKEY_CURRENT_USER, Path.c_str(), "Prod"), 1);
    // In the Windows registry calls an empty sub-key name stands for the parent itself. It has to
    // be refused, or all of Path would go; the last check shows that Path is still there.
    EXPECT_EQ(REGISTRY::DeleteTree(HKEY_CURRENT_USER, Path.c_str(), ""), 0);
    EXPECT_EQ(KeyThere(Path), 1);
}
