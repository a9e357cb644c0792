// WINRAS against the stand-in rasapi32.dll of tests/standins/rasapi32 (Wine has no dial-up
// service): phonebook listing, finding a connected entry, dialling and hanging up, and the
// answers without dial-up (the "WinRasOff." tests run with RASAPI32 switched off).
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/comm/winras.h"
#include "tests/support/rasstandin.h"

namespace {

using STANDIN = testutil::RASSTANDIN;

// Connection states handed to AddConnection. The tests below expect a connection in state 0x2000
// to be found and one in state 0x1000 to be passed over.
const DWORD CONNECTED = 0x2000, DIALLING = 0x1000;

// The length is tested first, so an empty STRING gives "" without its pointer being read.
std::string S(const STRING& s)
{
    return s.Length() ? std::string((const char*)s, s.Length()) : std::string();
}

// Matches any substring, so a test can name just a call or part of its logged arguments.
// "RasDialA" does not occur inside "RasGetEntryDialParamsA", so the two calls stay
// distinguishable.
bool Has(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

class WinRas : public ::testing::Test
{
protected:
    STANDIN Ras;
    void SetUp() override
    {
        ASSERT_TRUE(WINRAS::IsAvailable()) << "RASAPI32 stand-in not loaded";
        ASSERT_TRUE(Ras.Bind()) << "the loaded rasapi32 is not the stand-in";
        Ras.Reset();
    }
    std::string Log() { return Ras.Log(); }
};

TEST_F(WinRas, EntryNamesJoinedUpToSixtyFour)
{
    struct CASE { int count; const char* first; } cases[] = {{0, ""}, {1, "Office"}, {2, "Office|Home"}};
    for (auto& c : cases)
    {
        Ras.Reset();
        const char* names[] = {"Office", "Home"};
        for (int i = 0; i < c.count; i++)
            Ras.AddEntry(names[i]);
        EXPECT_EQ(S(WINRAS::GetEntryNames()), c.first) << c.count << " entries";
    }
    // The buffer has room for 64 entries: 64 * 264 = 16896 bytes. Reset empties the log, so this
    // line comes from the last case, the one with two entries.
    EXPECT_TRUE(Has(Log(), "RasEnumEntriesA size=264 bytes=16896 reserved=NULL book=NULL"));

    Ras.Reset();
    std::string all;
    for (int i = 1; i <= 64; i++)
    {
        std::string name = "Net" + std::to_string(i);
        Ras.AddEntry(name.c_str());
        all += (i > 1 ? "|" : "") + name;
    }
    EXPECT_EQ(S(WINRAS::GetEntryNames()), all);
    Ras.AddEntry("Net65");
    // One entry too many yields an empty list, not the first 64 names.
    EXPECT_EQ(S(WINRAS::GetEntryNames()), "") << "65 entries do not fit";
}

TEST_F(WinRas, FindConnectionByNameOrFirst)
{
    // An empty name asks for the first connection only: in the second row "Home" is connected but
    // not returned, because "Office" comes first and is still dialling. A given name matches
    // regardless of case and is overwritten with the connection's own spelling.
    struct CASE
    {
        std::vector<std::pair<const char*, DWORD>> conns;
        const char* name;
        // Buffer size passed to FindConnection. With 3, "Home" is cut to "Ho" plus the terminator
        // and still counts as found.
        int size;
        bool found;
        const char* out;        // name buffer afterwards
        int handleIndex;        // connection whose handle comes back, -1 none
    } cases[] = {
        {{{"Home", CONNECTED}, {"Office", CONNECTED}}, "", 128, true, "Home", 0},
        {{{"Office", DIALLING}, {"Home", CONNECTED}}, "", 128, false, "", -1},
        {{{"Office", CONNECTED}, {"Home", CONNECTED}}, "HOME", 128, true, "Home", 1},
        {{{"Home", DIALLING}}, "Home", 128, false, "", -1},
        {{{"Home", CONNECTED}}, "Office", 128, false, "", -1},
        {{}, "Home", 128, false, "", -1},
        {{{"Home", CONNECTED}}, "", 3, true, "Ho", 0},
    };
    std::string log;
    for (auto& c : cases)
    {
        // Saves the previous case's lines before Reset discards them; the checks after the loop
        // need the calls of all cases.
        log += Log();
        Ras.Reset();
        std::vector<HANDLE> handles;
        for (auto& conn : c.conns)
            handles.push_back(Ras.AddConnection(conn.first, conn.second));
        char buffer[128];
        // Filler that shows up any byte FindConnection fails to zero after the name.
        memset(buffer, 'x', sizeof buffer);
        strcpy(buffer, c.name);
        // Starts non-NULL so that a failed search must visibly set it to NULL.
        HANDLE h = (HANDLE)1;
        bool found = WINRAS::FindConnection(buffer, c.size, &h);
        std::string what = std::string("name '") + c.name + "', " + std::to_string(c.conns.size()) + " connections";
        EXPECT_EQ(found, c.found) << what;
        EXPECT_STREQ(buffer, c.out) << what;
        for (int i = (int)strlen(c.out); i < c.size; i++)
            ASSERT_EQ(buffer[i], 0) << what << ": byte " << i << " not zeroed";
        EXPECT_EQ(h, c.handleIndex < 0 ? (HANDLE)NULL : handles[c.handleIndex]) << what;
    }
    log += Log();
    EXPECT_TRUE(Has(log, "RasGetConnectStatusA")) << log;
    EXPECT_TRUE(Has(log, "size=160")) << log;
    // Room for 64 connections: 64 * 412 = 26368 and 64 * 416 = 26624. The structure holds a
    // handle, which is four bytes wider in a 64-bit build.
    EXPECT_TRUE(Has(log, sizeof(void*) == 4 ? "RasEnumConnectionsA size=412 bytes=26368"
                                               : "RasEnumConnectionsA size=416 bytes=26624"));
}

TEST_F(WinRas, DialThenHangUp)
{
    Ras.AddEntry("Office");
    WINRAS ras("office");
    EXPECT_FALSE(ras.IsConnected());
    STRING error;
    int code = -1;
    // With a NULL password the stored one is expected in the RasDialA line, so the entry's dial
    // parameters have to be fetched before dialling.
    ASSERT_TRUE(ras.Dial(&error, NULL, &code));
    EXPECT_EQ(code, 0);
    std::string log = Log();
    EXPECT_TRUE(Has(log, "RasGetEntryDialParamsA size=1052 entry=office book=NULL")) << log;
    EXPECT_TRUE(Has(log, std::string("RasDialA ext=") + (sizeof(void*) == 4 ? "16" : "24") +
                             " options=1 size=1052 entry=office password=storedpw book=NULL"
                             " notifier=1/NULL")) << log;
    EXPECT_NE(ras.hRasConn, (HANDLE)NULL);
    EXPECT_TRUE(ras.IsConnected());

    EXPECT_TRUE(ras.HangUp());
    EXPECT_EQ(ras.hRasConn, (HANDLE)NULL);
    EXPECT_EQ(Ras.ConnectionCount(), 0u);
    // Clears the log, which still holds the RasHangUpA of the successful hang-up and would make
    // the last check fail.
    Ras.Reset();
    EXPECT_FALSE(ras.HangUp()) << "nothing left to hang up";
    EXPECT_FALSE(Has(Log(), "RasHangUpA")) << Log();
}

TEST_F(WinRas, PasswordAndNotifierApplyToOneDial)
{
    Ras.AddEntry("Office");
    WINRAS ras("Office");
    // Any non-NULL address will do, since the log line checked shows only "set" or "NULL".
    ras.SetNotifier((void*)&Has);
    ASSERT_TRUE(ras.Dial(NULL, "given pw", NULL));
    EXPECT_TRUE(Has(Log(), "password=given pw book=NULL notifier=1/set")) << Log();
    // Dial drops the notifier, so a caller must set it again before each dial.
    EXPECT_EQ(ras.Notifier, (void*)NULL);
    EXPECT_TRUE(ras.HangUp());
}

TEST_F(WinRas, FailedDialLeavesNothingOpen)
{
    struct CASE
    {
        DWORD paramsResult, dialResult;
        // Whether the failing dial still hands back a connection handle. If it does, Dial itself
        // must hang it up, as in the third row; otherwise the connection would stay open.
        BOOL handle;
        int code;
        bool dialled, hungUp;
    } cases[] = {
        {623, 0, FALSE, 623, false, false},
        {0, 678, FALSE, 678, true, false},
        {0, 678, TRUE, 678, true, true},
    };
    for (auto& c : cases)
    {
        Ras.Reset();
        Ras.AddEntry("Office");
        Ras.SetDial(c.paramsResult, c.dialResult, c.handle);
        WINRAS ras("Office");
        STRING error;
        int code = -1;
        EXPECT_FALSE(ras.Dial(&error, NULL, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(S(error), "Stand-in RAS error " + std::to_string(c.code));
        std::string log = Log();
        EXPECT_EQ(Has(log, "RasDialA"), c.dialled) << log;
        EXPECT_EQ(Has(log, "RasHangUpA"), c.hungUp) << log;
        EXPECT_EQ(Ras.ConnectionCount(), 0u) << log;
        EXPECT_EQ(ras.hRasConn, (HANDLE)NULL);
    }
}

TEST_F(WinRas, HangUpWithoutDialFindsTheEntry)
{
    HANDLE mine = Ras.AddConnection("Office", CONNECTED);
    Ras.AddConnection("Home", CONNECTED);
    WINRAS office("OFFICE");
    EXPECT_TRUE(office.HangUp());
    char line[64];
    // The handle is part of the expected line, so hanging up "Home" instead of "Office" would not
    // pass.
    snprintf(line, sizeof line, "RasHangUpA %p", mine);
    EXPECT_TRUE(Has(Log(), line)) << Log();
    EXPECT_EQ(Ras.ConnectionCount(), 1u);

    // Removes the connected "Home" left from above, which HangUp would otherwise find and close.
    Ras.Reset();
    Ras.AddConnection("Home", DIALLING);
    WINRAS home("Home");
    EXPECT_FALSE(home.HangUp()) << "a connection still dialling is not connected";
    EXPECT_FALSE(Has(Log(), "RasHangUpA"));
}

// A plain TEST, because the fixture's SetUp requires RASAPI32 to be available. It therefore needs
// a run of its own, apart from the WinRas tests.
TEST(WinRasOff, EveryOperationAnswersNotAvailable)
{
    ASSERT_FALSE(WINRAS::IsAvailable()) << "run with RASAPI32 switched off";
    EXPECT_EQ(S(WINRAS::GetEntryNames()), "");
    WINRAS ras("Office");
    EXPECT_FALSE(ras.IsConnected());
    HANDLE h = (HANDLE)1;
    char name[16] = "";
    EXPECT_FALSE(WINRAS::FindConnection(name, sizeof name, &h));
    EXPECT_EQ(h, (HANDLE)NULL);
    STRING error;
    int code = 0;
    EXPECT_FALSE(ras.Dial(&error, "pw", &code));
    // Without RASAPI32 the caller still gets a nonzero code and a fixed message; code starts at 0
    // so that the change shows.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(S(error), "Dial-Up Not Installed.");
    EXPECT_FALSE(ras.HangUp());
}

} // namespace
