// The action queues of an account record: the text form of appends, and appends and takes
// from several threads at once that lose no id.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/mail/accountqueue.h"
#include "tests/support/testutil.h"

using testutil::S;

TEST(AccountQueue, AppendsEndEveryIdWithALineFeed)
{
    // An append first closes existing text that lacks a final LF, then adds the new ids with one
    // LF at their end: "1" and "2" become "1\n2\n". An LF already there is not doubled, and an
    // empty id text changes nothing.
    struct { const char* before; const char* ids; const char* after; } cases[] = {
        {NULL, "1", "1\n"},
        {"", "1\n", "1\n"},
        {"1\n", "2", "1\n2\n"},
        {"\n1", "2", "\n1\n2\n"},              // an older writer's LF before the id
        {"1", "2\t{TRASH}\t{FULLBODY}", "1\n2\t{TRASH}\t{FULLBODY}\n"},
        {"1\n", "2\n3\n", "1\n2\n3\n"},
        {"1\n", "", "1\n"},
    };
    for (const auto& c : cases) {
        HASH account;
        // With NULL the field is never set, a different start from the empty text of the second
        // case.
        if (c.before)
            account["@DeleteMessageId"] = c.before;
        CRITSECT lock;
        ACCOUNTQUEUE::Append(lock, account, "@DeleteMessageId", c.ids);
        EXPECT_EQ(S(account["@DeleteMessageId"]), c.after) << c.ids;
        // A take hands over the whole text and leaves the field empty, which the next line checks.
        EXPECT_EQ(S(ACCOUNTQUEUE::Take(lock, account, "@DeleteMessageId")), c.after);
        EXPECT_EQ(testutil::Bytes(account["@DeleteMessageId"]), "");
    }
}

// Threads queue ids while another takes the queue: every id arrives exactly once.
TEST(AccountQueue, AppendsAndTakesFromThreadsLoseNothing)
{
    HASH account;
    account["@DeleteMessageId"] = "";
    CRITSECT lock;
    struct WORKER { CRITSECT* Lock; HASH* Account; int N; };
    // A lambda without captures converts to a plain thread function, so lock, account and number
    // travel in WORKER.
    auto run = [](LPVOID p) WINAPI -> DWORD {
        WORKER* w = (WORKER*)p;
        for (int i = 0; i < 300; i++) {
            // Worker number and index make each id unique, so a repeated line can only come from a
            // repeated delivery.
            std::string id = "W" + std::to_string(w->N) + "-" + std::to_string(i);
            if (i % 3 == 0)
                id += "\t{TRASH}";
            ACCOUNTQUEUE::Append(*w->Lock, *w->Account, "@DeleteMessageId", id.c_str());
        }
        return 0;
    };
    WORKER workers[3];
    HANDLE threads[3];
    for (int n = 0; n < 3; n++) {
        workers[n] = {&lock, &account, n};
        threads[n] = CreateThread(NULL, 0, run, &workers[n], 0, NULL);
    }
    std::string taken;
    // Takes run against the appends; the short sleeps vary how the threads interleave.
    for (int k = 0; k < 200; k++) {
        taken += S(ACCOUNTQUEUE::Take(lock, account, "@DeleteMessageId"));
        Sleep(k % 10 == 0 ? 1 : 0);
    }
    ASSERT_EQ(WaitForMultipleObjects(3, threads, TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);
    // Collects what was queued after the last take of the loop. All writers have ended by now, so
    // nothing can follow.
    taken += S(ACCOUNTQUEUE::Take(lock, account, "@DeleteMessageId"));

    std::vector<std::string> lines = testutil::SplitLines(taken);
    // Three workers with 300 ids each.
    ASSERT_EQ(lines.size(), 900u) << "each id followed by LF, no empty lines";
    std::sort(lines.begin(), lines.end());
    // Sorting puts equal lines side by side. 900 lines without a repeat mean that none was lost or
    // delivered twice.
    EXPECT_TRUE(std::adjacent_find(lines.begin(), lines.end()) == lines.end());
    // Index 3 is a multiple of 3, so this id carries the suffix, which must arrive attached to it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W2-3\t{TRASH}"), lines.end());
}
