// The merging save of a list file: what another writer added or removed since the writer read
// the file survives its save, and what the writer itself changed is written.
#include <gtest/gtest.h>
#include <string>
#include "app/spam/listfile.h"
#include "app/spam/spamcheck.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    // Every record gets the same Date, so two records differ only by address and the same address
    // listed twice gives true twins.
    HASHLIST Senders(std::initializer_list<const char*> emails)
    {
        HASHLIST list;
        for (const char* e : emails) {
            HASH h;
            h["Date"] = "2026-12-01";
            h["Email"] = e;
            list.Add(h);
        }
        return list;
    }

    // Joins the addresses in list order with a space after each, so one string comparison checks
    // order, duplicates and count together; an empty list gives "".
    std::string Emails(HASHLIST& list)
    {
        std::string s;
        for (int i = 0; i < list.NumItems(); i++)
            s += S(list.Get(i)->Value("Email")) + " ";
        return s;
    }

    struct LISTFILES : ::testing::Test
    {
        // Members are built in this order and each takes the ones above it, so the order must
        // stay.
        TempDir Data{"vllists"};
        SPAMAPP App{Data.Dir};
        SPAMRULES Rules;
        SPAMENGINE Engine{App, Rules};
    };
}

// Each case is a three-way merge: the difference between base and the writer's list is applied
// along with the difference between base and disk. The writer's records come first, then those
// found only on disk. For the twins, base and list hold two and the disk one, so one was removed
// elsewhere and one remains.
TEST_F(LISTFILES, AWriterKeepsWhatOthersWroteMeanwhile)
{
    std::string path = Data.Path("friends.ini");
    struct
    {
        const char* what;
        std::initializer_list<const char*> read, now, file;   // base, the writer's list, disk
        const char* saved;
    } cases[] = {
        {"nobody else wrote", {"a@x.example"}, {"a@x.example", "b@x.example"}, {"a@x.example"},
         "a@x.example b@x.example "},
        {"another writer added one", {"a@x.example"}, {"a@x.example", "b@x.example"},
         {"a@x.example", "c@x.example"}, "a@x.example b@x.example c@x.example "},
        {"another writer removed one", {"a@x.example", "d@x.example"},
         {"a@x.example", "d@x.example", "b@x.example"}, {"a@x.example"},
         "a@x.example b@x.example "},
        {"the writer removed one the other kept", {"a@x.example", "d@x.example"},
         {"a@x.example"}, {"a@x.example", "d@x.example", "c@x.example"},
         "a@x.example c@x.example "},
        {"an only-adding writer (empty base)", {}, {"n@x.example"}, {"a@x.example"},
         "n@x.example a@x.example "},
        {"no file yet", {}, {"n@x.example"}, {}, "n@x.example "},
        {"twins: one removed elsewhere", {"t@x.example", "t@x.example"},
         {"t@x.example", "t@x.example"}, {"t@x.example"}, "t@x.example "},
    };
    for (auto& c : cases) {
        // Clears the previous case's file; an empty disk list is not saved below, so "no file yet"
        // really starts without one.
        DeleteFileA(path.c_str());
        HASHLIST file = Senders(c.file);
        if (file.NumItems() > 0) {
            ASSERT_TRUE(file.Save(path.c_str()));
        }
        HASHLIST base = Senders(c.read);
        HASHLIST list = Senders(c.now);
        // Handles of the writer's rows do not make records differ.
        for (int i = 0; i < list.NumItems(); i++)
            list.Get(i)->Handle = 4096 + i;
        ASSERT_EQ(SaveListMerged(Engine, path.c_str(), list, base), 1) << c.what;
        // The writer's list takes in the merge result too, not just the file.
        EXPECT_EQ(Emails(list), c.saved) << c.what;
        HASHLIST back;
        back.Load(path.c_str());
        EXPECT_EQ(Emails(back), c.saved) << c.what;
        // After a successful save the base equals what was written, so the next save compares
        // against that.
        EXPECT_EQ(Emails(base), c.saved) << c.what;
    }
}

TEST_F(LISTFILES, AFailedWriteKeepsFileAndBase)
{
    // The folder "missing" is never created, so the file cannot be opened for writing.
    std::string path = Data.Path("missing\\friends.ini");
    HASHLIST base = Senders({"a@x.example"});
    HASHLIST list = Senders({"a@x.example", "b@x.example"});
    EXPECT_EQ(SaveListMerged(Engine, path.c_str(), list, base), 0);
    EXPECT_EQ(Emails(base), "a@x.example ");
    EXPECT_EQ(ReadBytes(path), "<missing>");
}
