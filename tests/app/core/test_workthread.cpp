// The work thread and its workers, run in this process: the worker limit, the dial limit and
// time window, the online test on the stand-in rasapi32.dll (tests/standins/rasapi32),
// sessions on the real Dovecot never above "UpdateThreads" at once, dialling and hanging up
// around a poll, three failed dials, suspended polling and the stop that posts WM_QUIT.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/support/apptest.h"
#include "tests/support/rasstandin.h"
#include "tests/support/testutil.h"

using testutil::S;

namespace
{
    using testutil::RASSTANDIN;
    const DWORD CONNECTED = RASSTANDIN::CONNECTED, DIALLING = RASSTANDIN::DIALLING;

    // The search goes on one character past each hit, so overlapping hits count too: "aa" is found
    // twice in "aaa".
    size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    // What the workers of a test did, written from their threads.
    struct POLLS
    {
        // Guards Names and Connections. Both grow in one locked step, so the same index in each
        // describes the same poll.
        CRITSECT Lock;
        std::vector<std::string> Names;
        std::vector<DWORD> Connections;     // stand-in connections while each poll ran
        DWORD (WINAPI* ConnectionCount)() = NULL;
        // Has an effect only together with DovecotUser, as the time a session is kept open.
        int HoldMs = 0;
        int DovecotUser = 0;                // u<DovecotUser + n> for the account named "n"
        size_t Done()
        {
            // The test thread asks for the count while workers are still adding names, so even
            // this read needs the lock.
            Lock.Enter();
            size_t n = Names.size();
            Lock.Leave();
            return n;
        }
    };
    // RecordPoll receives only the application and the account, so it reaches the running test's
    // record through this pointer.
    POLLS* gPolls = NULL;

    // In place of the poll: a real Dovecot session when the test has one, then the stamp a
    // poll leaves.
    void RecordPoll(APP& app, HASH& account)
    {
        POLLS& p = *gPolls;
        app.SetAccountState(account, 2, 1);
        // The box lives only in this block: its destructor logs out before the name is recorded
        // below, so a poll counted by Done() has already ended its session.
        if (p.DovecotUser) {
            mailpeers::IMAPBOX box(p.DovecotUser + atoi(account.Value("Name")));
            Sleep(p.HoldMs);
        }
        p.Lock.Enter();
        p.Names.push_back(S(account.Value("Name")));
        p.Connections.push_back(p.ConnectionCount ? p.ConnectionCount() : 0);
        p.Lock.Leave();
        app.Refreshed(account);
        app.SetAccountState(account, 2, 0);
    }

    class WorkThread : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlwork"};
        APP* App = NULL;
        RASSTANDIN Ras;
        POLLS Polls;
        HANDLE Thread = NULL;
        int SawQuit = 0;

        void SetUp() override
        {
            // The poll is replaced before any test starts the thread, so no worker runs the real
            // one. Connection type "0" counts as online without a dial-up line; tests that need
            // one change it.
            App = Folders.Start();
            App->WorkerPoll = RecordPoll;
            gPolls = &Polls;
            App->SetSetting("ConnectionType", "0");
            if (Ras.Bind()) {
                Ras.Reset();
                Polls.ConnectionCount = Ras.ConnectionCount;
            }
        }
        void TearDown() override
        {
            // Also ends the thread when a failed ASSERT left the test early. It must come before
            // the pointer is cleared, because RecordPoll dereferences gPolls without a check.
            Stop();
            gPolls = NULL;
        }
        // Accounts named "1".."n", due at once.
        void Accounts(int n)
        {
            for (int i = 1; i <= n; i++) {
                HASH a;
                a["Name"] = std::to_string(i).c_str();
                a["Type"] = "2";
                App->InitAccount(a);
                a["@ForceRefresh"] = "1";
                App->AccountList.Add(a);
            }
        }
        void Start()
        {
            // The fixture keeps its own copy of the handle to wait on and close, since
            // App->hWorkThread is expected to be NULL after a stop.
            Thread = OSYS::CreateThread(APP::WorkThreadEntry, App);
            App->hWorkThread = Thread;
        }
        // Serves this thread's messages until done() or ms passed; true when done.
        template <class DONE>
        bool Pump(int ms, DONE done)
        {
            // done() is asked before the time, so it is tried at least once. The unsigned
            // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
            // ms.
            for (DWORD start = GetTickCount(); !done();) {
                if ((int)(GetTickCount() - start) > ms)
                    return false;
                MSG msg;
                // Empties the queue on each round. WM_QUIT is only noted, not obeyed, so the wait
                // goes on until done() or the time limit.
                while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                    if (msg.message == WM_QUIT)
                        SawQuit = 1;
                    else
                        DispatchMessageA(&msg);
                Sleep(20);
            }
            return true;
        }
        // Sets the stop flag and waits for the thread; its exit code, -1 when it did not end.
        int Stop()
        {
            // Lets TearDown call this again after a test has already stopped the thread.
            if (!Thread)
                return -1;
            App->bStop = 1;
            // Asks with a zero timeout inside Pump instead of waiting in one call, so a window
            // message sent to this thread is still answered while the other one ends.
            int ended = Pump(30000, [&] { return WaitForSingleObject(Thread, 0) == WAIT_OBJECT_0; });
            DWORD code = (DWORD)-1;
            if (ended)
                GetExitCodeThread(Thread, &code);
            CloseHandle(Thread);
            Thread = NULL;
            // The condition is never true, so this serves messages for the full 200 ms and picks
            // up a WM_QUIT that is still queued. Without it SawQuit could miss the message, or the
            // next test would receive it.
            Pump(200, [] { return false; });
            return ended ? (int)code : -1;
        }
        std::string RasLog() { return Ras.Log ? Ras.Log() : ""; }
    };
}

TEST(WorkerLimit, UpdateThreadsClampedToOneToTen)
{
    // Values without a number end at the lower bound. 4294967297 is 2^32 + 1: cut to 32 bits it
    // would become 1, so the expected 10 shows that large values are not wrapped.
    struct { const char* value; int limit; } cases[] = {
        {"2", 2}, {"1", 1}, {"10", 10}, {"0", 1}, {"-3", 1}, {"25", 10}, {"", 1}, {"x", 1},
        {"4294967297", 10},
    };
    for (auto& c : cases)
        EXPECT_EQ(APP::WorkerLimit(STRING(c.value)), c.limit) << c.value;
    EXPECT_EQ(APP::WorkerLimit(STRING()), 1);
}

TEST(DialLimit, MinutesLeftCountWholeMinutesAndNeverWrap)
{
    const long long day = 20437LL * 86400;      // a midnight
    const long long dial = day + 10 * 3600 + 30; // 10:00:30
    // The expected values count clock minutes, not elapsed seconds: minutes - (now / 60 - dialTime
    // / 60). The dial at 10:00:30 falls in minute 600 of the day; 10:59:59 is in minute 659, which
    // leaves 60 - 59 = 1, and 11:00:00 leaves 0 after only 59.5 minutes. With the clock an hour
    // back the difference is -60, hence 120.
    struct { const char* what; const char* minutes; long long dialTime, now, left; } cases[] = {
        {"just after the dial", "60", dial, dial + 10, 60},
        {"10:59:59", "60", dial, day + 11 * 3600 - 1, 1},
        {"11:00:00 allows the next dial", "60", dial, day + 11 * 3600, 0},
        {"never dialled", "60", 0, dial, 60 - dial / 60},
        {"no minutes", "0", dial, dial, 0},
        {"negative minutes", "-5", dial, dial, -5},
        {"the clock went back", "60", dial, dial - 3600, 120},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(APP::DialMinutesLeft(STRING(c.minutes), c.dialTime, c.now), c.left);
    }
}

TEST(DialWindow, TimeOfDayComparedAsText)
{
    // Both ends belong to the window. Text order equals time order only with two-digit hours. A
    // start later than the end holds no time at all, and an empty text sorts before every time: as
    // a start it admits 12:00, as an end it shuts it out.
    struct { const char* now, *from, *to; int in; } cases[] = {
        {"08:00", "08:00", "20:00", 1}, {"20:00", "08:00", "20:00", 1},
        {"20:01", "08:00", "20:00", 0}, {"07:59", "08:00", "20:00", 0},
        {"23:00", "22:00", "06:00", 0}, {"03:00", "22:00", "06:00", 0},
        {"12:00", "", "", 0},           {"12:00", "", "23:59", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(APP::InDialWindow(c.now, c.from, c.to), c.in)
            << c.now << " in " << c.from << ".." << c.to;
}

TEST_F(WorkThread, OnlineByConnectionType)
{
    ASSERT_TRUE(Ras.Reset) << "the loaded rasapi32 is not the stand-in";
    // Long, but within the 256 characters RAS allows for an entry name.
    const std::string longName(200, 'n');
    // Type "0" is online with no line, "-1" and "2" are offline even with one. Type "1" needs an
    // entry that is fully connected, not just dialling, and whose name matches regardless of case,
    // unless "any" is set.
    struct CASE
    {
        const char* type, *any, *entry;
        const char* connection;     // connected entry of the stand-in, NULL: none
        DWORD state;
        int online;
    } cases[] = {
        {"0", "0", "", NULL, 0, 1},
        {"-1", "0", "Office", "Office", CONNECTED, 0},
        {"2", "0", "Office", "Office", CONNECTED, 0},
        {"1", "0", "Office", NULL, 0, 0},
        {"1", "0", "Office", "Office", CONNECTED, 1},
        {"1", "0", "office", "Office", CONNECTED, 1},
        {"1", "0", "Home", "Office", CONNECTED, 0},
        {"1", "1", "Home", "Office", CONNECTED, 1},
        {"1", "0", "Office", "Office", DIALLING, 0},
        {"1", "0", longName.c_str(), longName.c_str(), CONNECTED, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.any + " " + c.entry);
        // Drops the connection of the previous case, which would otherwise count for this one.
        Ras.Reset();
        if (c.connection)
            Ras.AddConnection(c.connection, c.state);
        App->SetSetting("ConnectionType", c.type);
        App->SetSetting("ConnectionDunAny", c.any);
        App->SetSetting("EntryToMonitor", c.entry);
        EXPECT_EQ(App->IsOnline(), c.online);
    }
}

TEST_F(WorkThread, FiveAccountsTwoThreadsNeverMoreThanTwoDovecotSessions)
{
    NEED_PEER("VL_IMAP_PORT");
    NEED_PEER("VL_DOVECOT_CONF");
    std::string conf = testutil::Env("VL_DOVECOT_CONF");
    // The log is looked for in the folder of the configuration file, whose Unix path is turned
    // into one this process can open.
    std::string log = testutil::WinePath(conf.substr(0, conf.rfind('/')) + "/dovecot.log");
    // Everything up to this size belongs to earlier sessions and is cut off when the log is read
    // below.
    size_t before = testutil::ReadBytes(log, "").size();
    Polls.DovecotUser = 70;      // users u71..u75
    // Holding each session open makes them overlap; with instant polls the peak could stay at 1
    // even with two workers. Five polls on two threads take three rounds, about 4.5 seconds.
    Polls.HoldMs = 1500;
    App->SetSetting("UpdateThreads", "2");
    Accounts(5);
    Start();
    ASSERT_TRUE(Pump(60000, [&] { return Polls.Done() >= 5; })) << Polls.Done() << " polls";
    EXPECT_EQ(Stop(), 0);

    // Sessions as Dovecot saw them, in the order of its log: logins and their ends (the last
    // ends may reach the log a moment after the thread stopped).
    int open = 0, most = 0, logins = 0;
    // Pump serves as a retry loop here. Its result is ignored because the checks after it report
    // what is missing.
    Pump(10000, [&] {
        std::string lines = testutil::ReadBytes(log, "").substr(before);
        // Each try reads the log again from the same offset, so the counts must start over.
        open = most = logins = 0;
        for (const std::string& line : testutil::SplitLines(lines)) {
            for (int u = Polls.DovecotUser + 1; u <= Polls.DovecotUser + 5; u++) {
                std::string user = "u" + std::to_string(u);
                if (line.find("imap-login: Info: Login: user=<" + user + ">") != std::string::npos) {
                    logins++;
                    // Counts the new session before comparing. Logins of u71 and u72 give a peak
                    // of 2; if u71 leaves before u73 comes, open goes 2, 1, 2 and the peak stays
                    // 2.
                    most = std::max(most, ++open);
                } else if (line.find("imap(" + user + ")") != std::string::npos &&
                           line.find("Disconnected") != std::string::npos) {
                    open--;
                }
            }
        }
        // No open session alone would also be true before the first login.
        return logins >= 5 && open == 0;
    });
    EXPECT_EQ(logins, 5) << "each account polled once in the one pass";
    EXPECT_EQ(most, 2) << "two at once, never more";
    EXPECT_EQ(open, 0);
    EXPECT_EQ(Polls.Names.size(), 5u);
}

TEST_F(WorkThread, DialsForDueAccountsPollsAndHangsUp)
{
    ASSERT_TRUE(Ras.Reset) << "the loaded rasapi32 is not the stand-in";
    Ras.AddEntry("Office");
    App->SetSetting("ConnectionType", "1");
    App->SetSetting("ConnectionDunDial", "1");
    App->SetSetting("EntryToMonitor", "Office");
    Accounts(2);
    Start();
    // Waits for the hang-up as well as the polls, since it comes only after them.
    ASSERT_TRUE(Pump(30000, [&] {
        return Polls.Done() >= 2 && Count(RasLog(), "RasHangUpA") >= 1;
    })) << RasLog();
    EXPECT_EQ(Stop(), 0);
    std::string log = RasLog();
    EXPECT_EQ(Count(log, "RasDialA"), 1u) << log;
    EXPECT_LT(log.find("RasDialA"), log.find("RasHangUpA"));
    EXPECT_NE(log.find("entry=Office"), std::string::npos);
    EXPECT_EQ(Ras.ConnectionCount(), 0u) << "the line it dialled is hung up";
    // Stops the test here if a poll is missing, because the next lines index both entries.
    ASSERT_EQ(Polls.Connections.size(), 2u);
    EXPECT_EQ(Polls.Connections[0], 1u) << "polled while the line was up";
    EXPECT_EQ(Polls.Connections[1], 1u);
    EXPECT_EQ(S(App->GetStatusText()), "Hanging up");
}

TEST_F(WorkThread, ThreeFailedDialsThenOneBoxAndTheAccountsWait)
{
    ASSERT_TRUE(Ras.Reset) << "the loaded rasapi32 is not the stand-in";
    Ras.AddEntry("Office");
    // 678 is the error code that the message box is expected to show below.
    Ras.SetDial(0, 678, FALSE);
    App->SetSetting("ConnectionType", "1");
    App->SetSetting("ConnectionDunDial", "1");
    App->SetSetting("EntryToMonitor", "Office");
    Accounts(1);
    // Created before the thread starts, so the recorder is in place when the box comes up.
    testutil::BOXRECORDER boxes(IDOK);
    Start();
    HASH& account = *App->AccountList.ppItems[0];
    // No poll will ever be recorded here, so the cleared refresh flag is the sign that the
    // dialling was given up.
    ASSERT_TRUE(Pump(40000, [&] { return S(account.Value("@ForceRefresh")) == "0"; })) << RasLog();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Count(RasLog(), "RasDialA"), 3u) << RasLog();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, S(OSYS::GetStringFromResource(10004, gLangModule)));
    EXPECT_EQ(boxes.Boxes[0].Text.substr(0, 17), "Dialling failed (");
    // The code's three digits must be followed by exactly one last character.
    EXPECT_EQ(boxes.Boxes[0].Text.find("678"), boxes.Boxes[0].Text.size() - 4) << boxes.Boxes[0].Text;
    EXPECT_NE(S(account.Value("LastRefresh")), "") << "stamped: no dial again before its interval";
    EXPECT_EQ(Polls.Done(), 0u);
    EXPECT_EQ(Ras.ConnectionCount(), 0u);
}

TEST_F(WorkThread, SuspendedThenPollsAndTheStopPostsQuit)
{
    Accounts(1);
    // Set before the start, so that even the first pass finds polling suspended.
    App->bSuspended = 1;
    Start();
    // A fixed wait of 1.5 seconds, as the condition never becomes true.
    Pump(1500, [] { return false; });
    EXPECT_EQ(Polls.Done(), 0u) << "no poll while suspended";
    App->bSuspended = 0;
    ASSERT_TRUE(Pump(10000, [&] { return Polls.Done() >= 1; }));
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(SawQuit, 1) << "the stop ends the message loop";
    EXPECT_TRUE(App->hWorkThread == NULL);

    // Never online: nothing polled, and the stop still ends the thread.
    App->SetSetting("ConnectionType", "-1");
    HASH& account = *App->AccountList.ppItems[0];
    // Due again, so a missing poll cannot be put down to an account that waits for its interval.
    account["@ForceRefresh"] = "1";
    // The first stop left this at 1, which would make the second check pass by itself.
    SawQuit = 0;
    Start();
    Pump(1500, [] { return false; });
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(SawQuit, 1);
    // The one poll is that of the first run; the record is not emptied in between.
    EXPECT_EQ(Polls.Done(), 1u);
}
