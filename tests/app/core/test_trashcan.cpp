// The trash store: one "<id>.ini"/"<id>.txt" pair per trashed mail in the trash folder, the
// record without its body plus "X-TrashId", the body in text mode, and a pair removed again.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdlib.h>
#include <string>
#include "app/core/appstate.h"
#include "app/core/trashcan.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/support/testutil.h"

using testutil::ReadBytes;
using testutil::S;

namespace
{
    // Points the global gTrashDir at a temporary folder for each test and puts the former value
    // back afterwards, so what TRASHSTORE writes can be judged from that folder alone. A test
    // builds a record with Mail, stores it and then reads the bytes of a file, loads the record
    // back or counts the files. The id handed out by the store is the link between the two, since
    // it names both files of a pair.
    class TrashStore : public ::testing::Test
    {
    protected:
        testutil::TempDir Trash{"vltrash"};
        STRING Before = gTrashDir;
        void SetUp() override { gTrashDir = Trash.Dir.c_str(); }
        void TearDown() override { gTrashDir = Before; }
        std::string File(const STRING& id, const char* ending)
        {
            return ReadBytes(Trash.Path((S(id) + ending).c_str()));
        }
        static HASH Mail(const char* id, const char* body)
        {
            HASH mail;
            mail["X-Message-Id"] = id;
            // The value holds a "=" itself, so it comes back changed if loading splits a line
            // anywhere but at the first one.
            mail["Subject"] = "Cheap = {offer}";
            mail["X-SpamPoints"] = "612";
            mail["X-TrashId"] = "17";       // a mail recovered earlier and trashed again
            // With NULL the key is absent, which is not the same as an empty body.
            if (body)
                mail["Body"] = body;
            return mail;
        }
    };
}

TEST_F(TrashStore, PairHoldsTheRecordWithoutBodyAndTheBodyAsText)
{
    struct CASE
    {
        const char* what;
        const char* body;           // NULL: the record has none
        const char* file;           // the ".txt" bytes
    } cases[] = {
        {"LF lines", "line one\nline two\n", "line one\r\nline two\r\n"},
        {"CR LF lines stay single", "line one\r\nline two\r\n", "line one\r\nline two\r\n"},
        {"no body", NULL, ""},
    };
    // Lower bound for the ids: the second shifted up by 16 bits, so second 1000 gives 65536000. It
    // is taken before the first mail is stored. The cast to unsigned keeps a sign bit from
    // spreading into the upper half.
    unsigned long long floor = (unsigned long long)(unsigned)OSYS::Time() << 16;
    for (const CASE& c : cases) {
        HASH mail = Mail("uid7", c.body);
        STRING id;
        ASSERT_EQ(TRASHSTORE::TrashMessage(mail, NULL, &id), 1) << c.what;
        EXPECT_GE(strtoull(id, NULL, 10), floor) << c.what << ": " << S(id);
        // strtoull stops quietly at the first character that is no digit, so the comparison above
        // would accept "123x".
        EXPECT_EQ(S(id).find_first_not_of("0123456789"), std::string::npos) << S(id);
        EXPECT_EQ(File(id, ".txt"), c.file) << c.what;

        HASH stored;
        ASSERT_TRUE(stored.Load(Trash.Path((S(id) + ".ini").c_str()).c_str())) << c.what;
        EXPECT_EQ(stored.Exists("Body"), 0) << c.what;
        EXPECT_EQ(S(stored.Value("X-TrashId")), S(id)) << "the new id replaces the old one";
        EXPECT_EQ(S(stored.Value("Subject")), "Cheap = {offer}");
        EXPECT_EQ(S(stored.Value("X-SpamPoints")), "612");
        EXPECT_EQ(S(mail.Value("X-TrashId")), "17") << "the given record is left alone";
        EXPECT_EQ(File(id, ".ini").find("\nBody="), std::string::npos);
    }
    // Three mails with two files each: the mail without a body has its ".txt" too.
    EXPECT_EQ(Trash.Count(), 6);
}

TEST_F(TrashStore, MailsOfOneSecondGetPairsOfTheirOwn)
{
    HASHLIST mails;
    for (int i = 0; i < 5; i++)
        mails.Add(Mail(("m" + std::to_string(i)).c_str(), "same second\n"));
    // The result counts mails, not files. An id given twice would overwrite a pair and leave fewer
    // than ten files.
    EXPECT_EQ(TRASHSTORE::TrashMessages(mails, NULL), 5);
    EXPECT_EQ(Trash.Count(), 10);
}

TEST_F(TrashStore, NoFolderStoresNothingAndRemovalTakesBothFiles)
{
    HASH mail = Mail("uid9", "text\n");
    STRING id;
    gTrashDir = Trash.Path("missing").c_str();
    EXPECT_EQ(TRASHSTORE::TrashMessage(mail, NULL, &id), 0);
    // A failed store leaves the id empty.
    EXPECT_EQ(S(id), "");
    HASHLIST none;
    EXPECT_EQ(TRASHSTORE::TrashMessages(none, NULL), 0);

    gTrashDir = Trash.Dir.c_str();
    ASSERT_EQ(TRASHSTORE::TrashMessage(mail, NULL, &id), 1);
    ASSERT_EQ(Trash.Count(), 2);
    EXPECT_EQ(TRASHSTORE::RemoveTrashed(id), 1);
    EXPECT_EQ(Trash.Count(), 0);
    EXPECT_EQ(TRASHSTORE::RemoveTrashed(id), 1) << "nothing left is success";
}
