// The settings record: defaults, per-start changes, protected secrets in the settings file,
// the pop-up font and the rebase after a move of the data folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <fstream>
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/mail/handlehotmail.h"
#include "app/mail/handlepop.h"
#include "lib/comm/email.h"
#include "lib/core/hash.h"
#include "tests/support/testutil.h"

using namespace testutil;

// Runs the settings functions on small HASH records built in the tests and compares what they
// leave behind. ApplySettingDefaults, AdjustPopupFont and RebaseFileSettings change the given
// record in place. SaveSettingsFile and LoadSettingsFile carry a record through a file in a
// temporary folder, and the raw bytes are read between the two to see what reached the disk. The
// tests share no records, so they can run in any order.
TEST(Settings, DefaultsFillOnlyWhatHasNoValue)
{
    LANGUAGELIB lang;
    HASH state;
    state["SpamTrashPoints"] = "";              // present but empty: kept
    state["ResetCounter"] = "1";                // reset at every start
    state["SpamMovePoints"] = "77";
    state["spammyfriends"] = "C:\\mine\\friends.ini";   // names ignore case
    ApplySettingDefaults(state, "C:\\data");
    // The four names set above are all keys of the table, so the total stays at the table's size.
    // Had "spammyfriends" become a key beside "SpamMyFriends", it would be 163. A new default
    // changes both numbers.
    EXPECT_EQ(state.Names.NumItems(), 162);
    EXPECT_EQ(gNumSettingDefaults, 162);
    // ResetCounter is the one preset value that must not survive. File defaults are built from the
    // folder argument: "C:\data" gives "C:\data\badwords.ini". SpamDoDnxMX depends on the machine,
    // so its expected value is worked out at run time.
    struct { const char* key; const char* value; } cases[] = {
        {"SpamTrashPoints", ""}, {"ResetCounter", "0"}, {"SpamMovePoints", "77"},
        {"SpamMyFriends", "C:\\mine\\friends.ini"}, {"SpamBadWords", "C:\\data\\badwords.ini"},
        {"SpamDeletionLog", "C:\\data\\deletion_log.txt"}, {"Version", "0.00"}, {"ConnectionType", "-1"},
        {"LastSidebarID", "2125"}, {"PopupBackgroundColor", "49407"}, {"SpamSmptpAuthPass", ""},
        {"SpamBadWordsBody", "viagra; penis enlargement\r\ntemple kiff"},
        {"SpamDoDnxMX", IsDnsApiAvailable() ? "1" : "0"},
        {"PopNoCramDomains", POP_NOCRAM_DEFAULT},
        {"WebMailServiceName", WEBMAIL_SERVICENAME_DEFAULT},
        {"WebMailAltServiceName", WEBMAIL_ALTSERVICENAME_DEFAULT},
        {"WebMailAltAddressSuffix", WEBMAIL_ALTADDRESSSUFFIX_DEFAULT},
        {"WebMailEntryHost", WEBMAIL_ENTRYHOST_DEFAULT},
        {"WebMailAltEntryHost", WEBMAIL_ALTENTRYHOST_DEFAULT},
        {"WebMailNamespaceUrl", WEBMAIL_NAMESPACEURL_DEFAULT},
        {"EmailWebMailPage", "http://webmail.vorlithane.example/"},
        {"EmailPortalMailPage", "http://portal.vorlithane.example/mail/"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(state[c.key], c.value) << c.key;
    EXPECT_STRNE(state["PopupMailDetails"], "<STR-ERR>");
    // The flag must be there even while the password is empty, so it cannot be judged from the
    // value.
    EXPECT_TRUE(state["SpamSmptpAuthPass"].Flags & STRINGFLAG_RAW);
    EXPECT_EQ(state.AllowNewNames(1), 0) << "locked against new names";

    // Every key of the table is one key, and each has a default of the right kind.
    for (int i = 0; i < gNumSettingDefaults; i++)
        for (int j = i + 1; j < gNumSettingDefaults; j++)
            EXPECT_NE(StrICmp(gSettingDefaults[i].Key, gSettingDefaults[j].Key, 0), 0) << gSettingDefaults[i].Key;
}

TEST(Settings, SecretsAreStoredProtectedAndReadBack)
{
    TempDir dir("vlsecrets");
    std::string path = dir.Path("vorlithane.ini");
    HASH state;
    state["SpamSmptpAuthPass"] = "secret";
    state["SpamSmptpAuthPass"].SetFlags(STRINGFLAG_RAW);
    // Gets no raw flag, unlike the password, yet must be protected in the file as well: the part
    // before the @ holds credentials.
    state["HttpProxy"] = "user:pw@proxy.test:3128";
    state["Other"] = "x";
    ASSERT_EQ(SaveSettingsFile(state, path.c_str()), 1);
    std::string text = ReadBytes(path);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("pw@"), std::string::npos);
    // The first equals sign separates name and value; the second belongs to the "={{" that opens
    // an encoded value.
    EXPECT_NE(text.find("SpamSmptpAuthPass=={{"), std::string::npos);
    EXPECT_NE(text.find("HttpProxy=={{"), std::string::npos);
    EXPECT_STREQ(state["SpamSmptpAuthPass"], "secret") << "the record itself stays plain";

    HASH back;
    ASSERT_EQ(LoadSettingsFile(back, path.c_str()), 1);
    EXPECT_STREQ(back["SpamSmptpAuthPass"], "secret");
    EXPECT_STREQ(back["HttpProxy"], "user:pw@proxy.test:3128");
    EXPECT_FALSE(back["HttpProxy"].Flags & STRINGFLAG_RAW);

    // Edited as text, the password is still saved protected and reads back as edited.
    back["SpamSmptpAuthPass"] = "changed";
    ASSERT_EQ(SaveSettingsFile(back, path.c_str()), 1);
    text = ReadBytes(path);
    EXPECT_EQ(text.find("changed"), std::string::npos);
    EXPECT_NE(text.find("SpamSmptpAuthPass=={{"), std::string::npos);
    HASH edited;
    ASSERT_EQ(LoadSettingsFile(edited, path.c_str()), 1);
    EXPECT_STREQ(edited["SpamSmptpAuthPass"], "changed");

    // Older forms are read as they stand; a proxy without credentials stays plain; protected
    // bytes that do not unprotect read as empty.
    STRING damaged = ProtectSecret(STRING("abc"));
    ASSERT_TRUE(IsProtectedSecret(damaged));
    // XOR with a nonzero value always changes the byte, while the length and all other bytes stay
    // as they were.
    damaged[damaged.Length() - 1][0] ^= 0x55;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadSettingsFile opens it.
    std::ofstream(path, std::ios::binary)
        << "SpamSmptpAuthPass=={{" << (const char*)STRING("older").ToBase64() << "}}\r\n"
        << "HttpProxy=proxy.test:3128\r\n";
    HASH older;
    ASSERT_EQ(LoadSettingsFile(older, path.c_str()), 1);
    EXPECT_STREQ(older["SpamSmptpAuthPass"], "older");
    EXPECT_STREQ(older["HttpProxy"], "proxy.test:3128");
    ASSERT_EQ(SaveSettingsFile(older, path.c_str()), 1);
    EXPECT_NE(ReadBytes(path).find("HttpProxy=proxy.test:3128\r\n"), std::string::npos);
    EXPECT_EQ(ReadBytes(path).find("older"), std::string::npos);

    // Starts with text so that the check below can tell a cleared output from one left untouched.
    STRING plain("unchanged");
    EXPECT_EQ(RevealSecret(damaged, plain), 0);
    EXPECT_STREQ(plain, "");
}

TEST(Settings, PopupFontAndRebase)
{
    LOGFONTA lf = {};
    lf.lfHeight = -11;
    lf.lfWeight = 700;
    strcpy(lf.lfFaceName, "System");
    // The face name is compared with its case: "System" is replaced, "system" is kept.
    struct { const char* face; const char* result; } cases[] = {{"System", "Arial"}, {"Courier New", "Courier New"}, {"system", "system"}};
    for (const auto& c : cases) {
        HASH state;
        // Clears the whole field, so the shorter "system" leaves no tail of "Courier New" in the
        // stored bytes.
        memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        strcpy(lf.lfFaceName, c.face);
        state["PopupFont"] = STRING(&lf, (int)sizeof lf);
        AdjustPopupFont(state);
        // A LOGFONTA is 60 bytes: five LONGs (20), eight single bytes and a 32-character face
        // name. Asserted first because the memcpy below reads that many.
        ASSERT_EQ(state["PopupFont"].Length(), 60);
        LOGFONTA out;
        memcpy(&out, state["PopupFont"].Buffer, sizeof out);
        EXPECT_STREQ(out.lfFaceName, c.result);
        EXPECT_EQ(out.lfWeight, 400);
        EXPECT_EQ(out.lfHeight, -11);
    }
    HASH empty;
    // An empty value has no font to adjust, so a complete structure must be put in its place.
    empty["PopupFont"] = "";
    AdjustPopupFont(empty);
    ASSERT_EQ(empty["PopupFont"].Length(), 60);
    EXPECT_TRUE(empty["PopupFont"].Flags & STRINGFLAG_RAW);
    LOGFONTA sys;
    memcpy(&sys, empty["PopupFont"].Buffer, sizeof sys);
    EXPECT_EQ(sys.lfWidth, 0);
    EXPECT_EQ(sys.lfWeight, 400);

    HASH files;
    files["SpamFilename"] = "E:\\Old\\spamdef.dat";
    files["SpamMyFriends"] = "C:\\Mine\\friends.ini";
    files["SoundEmail"] = "E:\\Old\\ding.wav";
    // The old folder matches whatever its case, and only that part is exchanged:
    // "E:\Old\spamdef.dat" keeps "\spamdef.dat" behind "D:\New". A path outside the old folder
    // stays.
    RebaseFileSettings(files, "e:\\old", "D:\\New");
    EXPECT_STREQ(files["SpamFilename"], "D:\\New\\spamdef.dat");
    EXPECT_STREQ(files["SpamMyFriends"], "C:\\Mine\\friends.ini");
    EXPECT_STREQ(files["SoundEmail"], "E:\\Old\\ding.wav") << "not a file setting of the table";
}
