// Account records of the application object: the fields' defaults and run-time keys, handles,
// the due test, the stamp after a poll, the two state flags, the user's deletion mark and
// lookup by "@Handle".
#include <gtest/gtest.h>
#include <windows.h>
#include <time.h>
#include <string>
#include "app/core/approot.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using testutil::S;

namespace
{
    std::string Value(HASH& record, const char* key)
    {
        record.Names.Lock();
        std::string v = record.Exists(key) ? testutil::Bytes(record.Get(key)) : "<none>";
        record.Names.Unlock();
        return v;
    }

    // InitAccount hangs a HASHLIST on the record as a bare pointer, and the tests free it here.
    // The pointer is cleared so that the record does not keep the address of freed memory.
    void FreeMailList(HASH& account)
    {
        delete (HASHLIST*)account.GetUserData();
        account.SetUserData(NULL);
    }

    class Accounts : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlacct"};
        APP* App = NULL;
        void SetUp() override { App = Folders.Start(); }
    };
}

TEST_F(Accounts, InitGivesDefaultsOnlyWhereNoValueAndClearsRunTimeKeys)
{
    // The account below has no colour of its own, so InitAccount must fetch this one from the
    // settings: the table expects "255" for it.
    App->SetSetting("PopupBackgroundColor", "255");
    HASH a;
    a["Name"] = "";                 // present but empty: kept
    a["DoPopup"] = "0";
    a["Source2"] = "pw";
    a["@InUpdate"] = "1";           // reset whatever it holds
    a["@ForceRefresh"] = "3";
    a["@DeleteMessageId"] = "7\n";  // a queue keeps its ids
    App->InitAccount(a);
    struct { const char* key; const char* value; } cases[] = {
        {"Name", ""}, {"Type", ""}, {"DoPopup", "0"}, {"SpamFolder", "spam"},
        {"ProxyPort", "110"}, {"ProxyPoints1", "100"}, {"ProxyPoints2", "250"},
        {"ProxyTag1", "[SPAM?]"}, {"ProxyTag2", "[SPAM]"}, {"ProxyPointsOnSubject", "1"},
        {"DownloadMailTexts", "1"}, {"DownloadMailSize", "8"}, {"DownloadForTrashing", "1"},
        {"TimingCyclic", ""}, {"LastRefresh", ""}, {"PopupBackgroundColor", "255"},
        {"PopupTextColor", "0"}, {"DoAltFolder", "0"}, {"DoSpamFilter", "1"}, {"DoSpamMove", "0"},
        {"DoSpamSpecial", "0"}, {"SpamSpecialHaveDistrLists", "1"}, {"Smtp", ""},
        {"@Showing", "0"}, {"@ForceRefresh", "0"}, {"@ForcePopup", "0"}, {"@SuppressPopup", "0"},
        {"@InUpdate", "0"}, {"@Locked", "0"}, {"@MoveDelError", "0"},
        {"@DeleteMessageId", "7\n"}, {"@MoveMessageId", ""}, {"@BounceMessageId", ""},
        {"@ForwardMessageId", ""}, {"@X-DeleteMessageId", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(a, c.key), c.value) << c.key;
    // The 12 names with "@" in the table and "@Handle" add up to the 13. A field added to
    // InitAccount changes the sum.
    EXPECT_EQ(a.Names.NumItems(), 38 + 13);
    EXPECT_TRUE(a["Source2"].Flags & STRINGFLAG_RAW);
    EXPECT_EQ(S(a["Source2"]), "pw");
    ASSERT_TRUE(a.GetUserData() != NULL) << "a mail list";
    EXPECT_EQ(((HASHLIST*)a.GetUserData())->NumItems(), 0);
    {
        // The block limits the expected assertion to this one read.
        EXPECTASSERT unknown;
        a["NoSuchField"];
    }
    EXPECT_EQ(a.AllowNewNames(0), 0) << "new names refused";

    // Handles are new at every InitAccount; a second one on a record with its mail list is a
    // program error that keeps the list.
    int first = atoi(Value(a, "@Handle").c_str());
    EXPECT_GE(first, 4096);
    void* list = a.GetUserData();
    {
        EXPECTASSERT again;
        App->InitAccount(a);
    }
    EXPECT_EQ(a.GetUserData(), list);
    // Even the refused call draws a new number, so a handle noted before it no longer names this
    // record.
    EXPECT_EQ(atoi(Value(a, "@Handle").c_str()), first + 1);
    FreeMailList(a);
}

// IsDue takes the time as an argument and is called without an application object, so the table
// can work to the second.
TEST(AccountDue, Table)
{
    const unsigned long now = 1700000000UL;     // 2023-11-14 22:13:20 UTC
    struct CASE
    {
        const char* what;
        const char* type, *timing, *last, *suspended, *force, *queue;
        int ignoreQueues, due;
    } cases[] = {
        {"600 s after the last poll", "1", "600", "1699999400", "0", "0", "", 0, 1},
        {"one second early", "1", "600", "1699999401", "0", "0", "", 0, 0},
        {"forced", "1", "600", "1699999999", "0", "1", "", 0, 1},
        {"suspended, though forced", "1", "600", "0", "1", "1", "", 0, 0},
        {"suspended, with a queue", "1", "600", "0", "1", "0", "5\n", 0, 0},
        {"pending delete", "1", "0", "1699999999", "0", "0", "5\n", 0, 1},
        {"pending delete, queues ignored", "1", "0", "1699999999", "0", "0", "5\n", 1, 0},
        {"pending, queues ignored, time due", "1", "60", "1699999000", "0", "0", "5\n", 1, 1},
        {"no timing", "1", "", "0", "0", "0", "", 0, 0},
        {"negative timing", "2", "-5", "0", "0", "0", "", 0, 0},
        {"proxy account", "5", "1", "0", "0", "1", "5\n", 0, 0},
        {"never polled", "3", "60", "", "", "", "", 0, 1},
    };
    for (const CASE& c : cases) {
        HASH a;
        a["Name"] = c.what;
        a["Type"] = c.type;
        a["TimingCyclic"] = c.timing;
        a["LastRefresh"] = c.last;
        a["UpdateSuspended"] = c.suspended;
        a["@ForceRefresh"] = c.force;
        a["@DeleteMessageId"] = c.queue;
        // In the first row 1699999400 + 600 is exactly now, so the account is due; a stamp one
        // second later is not. Suspension and the proxy type beat the force flag and the queue.
        // With the queues ignored the clock still counts: 1699999000 + 60 is past. An empty last
        // poll counts as long ago.
        EXPECT_EQ(APP::IsDue(a, c.ignoreQueues, now), c.due) << c.what;
    }

    // A last poll in the future is pulled back to now, so the account does not wait for the
    // clock to catch up.
    HASH a;
    a["Type"] = "1";
    a["TimingCyclic"] = "600";
    a["LastRefresh"] = "1800000000";
    EXPECT_EQ(APP::IsDue(a, 0, now), 0);
    // IsDue has written to the record: the stamp 1800000000 became now. The next check depends on
    // that, since 1700000000 + 600 is reached 600 seconds on, whereas the old stamp would hold the
    // account back for years.
    EXPECT_EQ(S(a["LastRefresh"]), "1700000000");
    EXPECT_EQ(APP::IsDue(a, 0, now + 600), 1);
}

TEST_F(Accounts, RefreshStampsAndClearsTheForceFlags)
{
    HASH a;
    a["Name"] = "Home";
    App->InitAccount(a);
    App->ForceRefresh(a, 1);
    EXPECT_EQ(Value(a, "@ForceRefresh"), "1");
    EXPECT_EQ(Value(a, "@ForcePopup"), "1");
    // Due by the force flag alone: the account has no timing and its queues are empty.
    EXPECT_EQ(App->NeedsRefresh(a, 1), 1);
    // Taken before the call so that the stamp can be bounded on both sides; the 5 seconds allow
    // for a slow run.
    unsigned long before = (unsigned long)time(NULL);
    App->Refreshed(a);
    unsigned long stamp = strtoul(Value(a, "LastRefresh").c_str(), NULL, 10);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 5);
    EXPECT_NE(Value(a, "LastRefreshString").find(" / "), std::string::npos);
    EXPECT_EQ(Value(a, "@ForceRefresh"), "0");
    EXPECT_EQ(Value(a, "@ForcePopup"), "0");
    EXPECT_EQ(App->NeedsRefresh(a, 0), 0) << "no timing, nothing pending";
    FreeMailList(a);
}

TEST_F(Accounts, StateFlagsExcludeEachOther)
{
    HASH a;
    App->InitAccount(a);
    // For which, 1 is "@Locked" and 2 is "@InUpdate"; value 1 sets, 0 clears and -1 reads. The
    // steps share one record, so their order matters: the poll can start in the sixth because the
    // fifth gave the lock back.
    struct { int which, value, result; const char* locked, *inUpdate; } steps[] = {
        {1, 1, 1, "1", "0"},    // a dialog holds the account
        {2, 1, 0, "1", "0"},    // no poll starts on it
        {2, 0, 1, "1", "0"},    // clearing always succeeds
        {2, -1, 0, "1", "0"},   // reads "@InUpdate"
        {1, 0, 1, "0", "0"},
        {2, 1, 1, "0", "1"},    // a poll runs
        {1, 1, 0, "0", "1"},    // no dialog opens on it
        {2, -1, 1, "0", "1"},
        {2, 0, 1, "0", "0"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(App->SetAccountState(a, s.which, s.value), s.result) << s.which << " " << s.value;
        // Both flags are compared after a refused request too, which must leave them as they were.
        EXPECT_EQ(Value(a, "@Locked"), s.locked);
        EXPECT_EQ(Value(a, "@InUpdate"), s.inUpdate);
    }
    {
        EXPECTASSERT wrong;
        EXPECT_EQ(App->SetAccountState(a, 3, 1), 0);
    }
    FreeMailList(a);
}

TEST_F(Accounts, UserDeletedMarkAndLookupByHandle)
{
    HASH a;
    a["Name"] = "Box";
    App->InitAccount(a);
    HASHLIST* mails = (HASHLIST*)a.GetUserData();
    // Two ids differ in case alone, so "B2" fits index 1 as well as index 2 and shows which match
    // is taken.
    for (const char* id : {"A1", "b2", "B2"}) {
        HASH m;
        m["X-Message-Id"] = id;
        mails->Add(m);
    }
    App->MarkUserDeleted(a, "B2", 1);
    EXPECT_EQ(Value(*mails->Get(1), "X-UserDeleted"), "1") << "the first match, case ignored";
    EXPECT_EQ(Value(*mails->Get(2), "X-UserDeleted"), "<none>");
    App->MarkUserDeleted(a, "b2", 0);
    EXPECT_EQ(Value(*mails->Get(1), "X-UserDeleted"), "0");
    App->MarkUserDeleted(a, "gone", 1);
    EXPECT_EQ(Value(*mails->Get(0), "X-UserDeleted"), "<none>");
    // Many ids in one walk: the same first match of each.
    STRINGARRAY ids;
    for (const char* id : {"a1", "B2", "gone"})
        ids.Add(STRING(id));
    // Index 1 goes from the "0" set above back to "1", while "gone" fits no mail and changes
    // nothing.
    App->MarkUserDeleted(a, ids, 1);
    EXPECT_EQ(Value(*mails->Get(0), "X-UserDeleted"), "1");
    EXPECT_EQ(Value(*mails->Get(1), "X-UserDeleted"), "1");
    EXPECT_EQ(Value(*mails->Get(2), "X-UserDeleted"), "<none>");

    // The list holds its records by pointer: a record found by its handle stays where it is
    // while others are added, sorted and deleted.
    App->AccountList.Add(a);
    // The record in AccountList is used from here on; the local one lets go of the mail list made
    // by InitAccount.
    a.SetUserData(NULL);
    HASH other;
    other["Name"] = "Another";
    App->InitAccount(other);
    App->AccountList.Insert(0, other);
    // The insert at 0 has moved Box to index 1.
    int handle = atoi(Value(*App->AccountList.Get(1), "@Handle").c_str());
    HASH* found = App->FindAccount(handle);
    ASSERT_TRUE(found != NULL);
    EXPECT_EQ(Value(*found, "Name"), "Box");
    for (int i = 0; i < 100; i++) {
        // These records do not go through InitAccount, so they carry no "@Handle" and the lookup
        // must pass over them.
        HASH more;
        more["Name"] = STRING(i);
        App->AccountList.Add(more);
    }
    App->AccountList.SortBy("Name");
    App->AccountList.Delete(App->AccountList.Find("Name", "Another", 1));
    // Compares the pointers themselves: were the record moved by growth, sorting or a deletion, a
    // pointer kept by a caller would go stale.
    EXPECT_EQ(App->FindAccount(handle), found);
    EXPECT_EQ(Value(*found, "Name"), "Box");
    // The first handle is at least 4096 and later ones count up, so 1 belongs to no account.
    EXPECT_TRUE(App->FindAccount(1) == NULL);

    // The queues through the application object's lock.
    App->AppendQueue(*found, "@MoveMessageId", "m1");
    App->AppendQueue(*found, "@MoveMessageId", "m2\n");
    // "m1" came without a newline and "m2" with one; in the queue both end in exactly one, so ids
    // do not run together. Taking the queue also empties it.
    EXPECT_EQ(S(App->TakeQueue(*found, "@MoveMessageId")), "m1\nm2\n");
    EXPECT_EQ(Value(*found, "@MoveMessageId"), "");
}
