// One change of a list file under the spam-engine lock: the file is read again at the
// change (a record another writer added meanwhile stays), written only when something
// changed, created when missing, left alone when it cannot be read, and the change waits for
// a scoring run that holds the lock.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/spam/listfile.h"
#include "app/spam/spamcheck.h"
#include "app/spam/spamwords.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using testutil::S;

namespace
{
    class ListFile : public ::testing::Test
    {
    public:
        testutil::TempDir Dir{"vllistfile"};
        SPAMAPP App{Dir.Dir};
        SPAMRULES Rules;
        SPAMENGINE Engine{App, Rules};
        std::string Path = Dir.Path("spamsenders.ini");

        static HASH Sender(const char* email)
        {
            HASH h;
            h["Email"] = email;
            h["Date"] = "2026-01-02";
            return h;
        }
        void Write(std::initializer_list<const char*> emails)
        {
            HASHLIST list;
            for (const char* e : emails)
                list.Add(Sender(e));
            ASSERT_GT(list.Save(Path.c_str()), 0);
        }
        std::string Emails() { return testutil::ListValues(Path, "Email"); }
    };
}

TEST_F(ListFile, ReadsTheFileAgainAndWritesOnlyAChange)
{
    Write({"a@x.test", "b@x.test"});
    // What another writer saved after this one last looked is what the change sees.
    Write({"a@x.test", "b@x.test", "added@x.test"});
    int rc = ChangeListFile(Engine, Path.c_str(), [](HASHLIST& list) {
        int at = list.Find("Email", "a@x.test", 1);
        return at >= 0 ? list.Delete(at) : 0;
    });
    EXPECT_EQ(rc, LISTFILE_WRITTEN);
    EXPECT_EQ(Emails(), "b@x.test;added@x.test;");

    // No change: the file is not written.
    std::string before = testutil::ReadBytes(Path);
    SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ChangeListFile(Engine, Path.c_str(), [](HASHLIST&) { return 0; }), LISTFILE_UNCHANGED);
    SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(testutil::ReadBytes(Path), before);

    // Every record gone is an empty file, not a failure.
    EXPECT_EQ(ChangeListFile(Engine, Path.c_str(), [](HASHLIST& list) {
                  int n = list.NumItems();
                  while (list.NumItems() > 0)
                      list.Delete(0);
                  return n;
              }),
              LISTFILE_WRITTEN);
    EXPECT_EQ(testutil::ReadBytes(Path), "");
}

TEST_F(ListFile, MissingFileIsCreatedAndUnreadableOneLeftAlone)
{
    EXPECT_EQ(ChangeListFile(Engine, Path.c_str(), [](HASHLIST& list) {
                  EXPECT_EQ(list.NumItems(), 0);
                  return list.Add(Sender("new@x.test")) >= 0;
              }),
              LISTFILE_WRITTEN);
    EXPECT_EQ(Emails(), "new@x.test;");

    // Held open by another program without sharing: neither read nor written.
    HANDLE held = CreateFileA(Path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bool called = false;
    EXPECT_EQ(ChangeListFile(Engine, Path.c_str(), [&](HASHLIST&) { return called = true, 1; }), LISTFILE_FAILED);
    EXPECT_FALSE(called);
    CloseHandle(held);
    EXPECT_EQ(Emails(), "new@x.test;");
    EXPECT_EQ(ChangeListFile(Engine, "", [](HASHLIST&) { return 1; }), LISTFILE_FAILED);
}

TEST_F(ListFile, WaitsForTheSpamEngineLock)
{
    Write({"a@x.test"});
    Engine.TakeLock();     // a scoring run holds it
    volatile LONG done = 0;
    struct ARGS { ListFile* Self; volatile LONG* Done; } args{this, &done};
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ARGS* a = (ARGS*)p;
        ChangeListFile(a->Self->Engine, a->Self->Path.c_str(), [](HASHLIST& list) {
            return list.Add(ListFile::Sender("late@x.test")) >= 0;
        });
        InterlockedExchange(a->Done, 1);
        return 0;
    }, &args, 0, NULL);
    ASSERT_NE(t, (HANDLE)NULL);
    EXPECT_EQ(WaitForSingleObject(t, 300), (DWORD)WAIT_TIMEOUT) << "the change waits for the run";
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Emails(), "a@x.test;");
    Engine.ReleaseLock();
    EXPECT_EQ(WaitForSingleObject(t, 10000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(Emails(), "a@x.test;late@x.test;");
}
