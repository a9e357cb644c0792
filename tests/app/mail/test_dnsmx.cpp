// MX lookups and the SMTP server choice against a real DNS server (dnsmasq on loopback,
// tests/servers/start-dnsmasq.sh) through the stand-in dnsapi.dll of tests/standins/dnsapi,
// which the "DnsStandin." tests check on its own. "DnsMxOff." tests run without the library.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <windns.h>
#include <stdio.h>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include "app/mail/dnsmx.h"
#include "lib/core/harvo.h"
#include "tests/support/services.h"
#include "tests/support/testutil.h"

namespace {

using namespace testutil;

// A UDP socket on loopback that takes queries and never answers.
class SILENTSERVER
{
public:
    SOCKET Socket = INVALID_SOCKET;
    int Port = 0;
    // The port is left at zero for bind, so the system picks a free one, and getsockname reads it
    // back for the test. Nothing ever reads from the socket, so a query sent there waits until the
    // asker gives up.
    SILENTSERVER()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        Socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(Socket, (sockaddr*)&a, sizeof a);
        int len = sizeof a;
        getsockname(Socket, (sockaddr*)&a, &len);
        Port = ntohs(a.sin_port);
    }
    // The socket is closed before WSACleanup, which ends the use of Winsock that the constructor
    // began.
    ~SILENTSERVER()
    {
        closesocket(Socket);
        WSACleanup();
    }
};

// The entry points as the toolchain declares them (DnsRecordListFree takes DnsFree's arguments).
typedef decltype(DnsQuery_A)* DNSQUERY;
typedef decltype(DnsFree)* DNSFREE;

std::string LastQuery()
{
    auto f = (const char*(WINAPI*)())GetProcAddress(GetModuleHandleA("dnsapi"), "VlDnsLastQuery");
    return f ? f() : "<not the stand-in>";
}

// One text per record: "<section> <type> <name> <data>".
std::string Describe(DNS_RECORDA* r)
{
    std::string out;
    // Follows the list in its own order, so the expected texts check the order of the records too.
    for (; r; r = r->pNext)
    {
        char line[512];
        if (r->wType == 15)
            snprintf(line, sizeof line, "%lu MX %s %u %s\n", r->Flags.DW & 3, r->pName,
                     r->Data.MX.wPreference, r->Data.MX.pNameExchange);
        else if (r->wType == 1)
        {
            in_addr a;
            a.s_addr = r->Data.A.IpAddress;
            snprintf(line, sizeof line, "%lu A %s %s\n", r->Flags.DW & 3, r->pName, inet_ntoa(a));
        }
        else
            snprintf(line, sizeof line, "%lu %u %s\n", r->Flags.DW & 3, r->wType, r->pName);
        out += line;
    }
    return out;
}

class DnsStandin : public ::testing::Test
{
protected:
    HMODULE Lib = NULL;
    DNSQUERY Query = NULL;
    DNSFREE Free = NULL;
    void SetUp() override
    {
        Lib = LoadLibraryA("dnsapi");
        ASSERT_TRUE(Lib != NULL);
        // Without this check the system's own dnsapi could be loaded and the tests would ask
        // whatever server the machine uses.
        ASSERT_TRUE(GetProcAddress(Lib, "VlDnsLastQuery") != NULL) << "not the stand-in";
        Query = (DNSQUERY)GetProcAddress(Lib, "DnsQuery_A");
        Free = (DNSFREE)GetProcAddress(Lib, "DnsRecordListFree");
        ASSERT_TRUE(Query && Free);
    }
    void TearDown() override { FreeLibrary(Lib); }
};

TEST_F(DnsStandin, AnswersOfARealServer)
{
    NEED_PEER("VL_DNS_PORT");
    struct CASE
    {
        const char* name;
        WORD type;
        LONG status;
        const char* records;
    } cases[] = {
        {"mx4.vltest", 15, 0,
         "1 MX mx4.vltest 10 mx10.mx4.vltest\n1 MX mx4.vltest 5 mx5a.mx4.vltest\n"
         "1 MX mx4.vltest 5 mx5b.mx4.vltest\n1 MX mx4.vltest 20 mx20.mx4.vltest\n"},
        {"mail.vltest", 15, 0, "1 MX mail.vltest 10 smtp.mail.vltest\n3 A smtp.mail.vltest 127.0.0.1\n"},
        {"nomx.vltest", 1, 0, "1 A nomx.vltest 127.0.0.2\n"},
        {"nomx.vltest", 15, 9501, ""},
        {"nx.vltest", 15, 9003, ""},
        {"other.vltest", 15, 9005, ""},
        {"bad..name", 15, 87, ""},
    };
    for (auto& c : cases)
    {
        // Starts as an invalid non-null pointer, so the NULL expected after a failure must have
        // been written by the query itself. For the same reason the list is walked and freed only
        // when the status is 0.
        DNS_RECORDA* list = (DNS_RECORDA*)1;
        LONG status = Query(c.name, c.type, 0, NULL, &list, NULL);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(Describe(status ? NULL : list), c.records) << c.name;
        if (status)
        {
            EXPECT_TRUE(list == NULL) << c.name;
        }
        Free(status ? NULL : list, DnsFreeRecordList);
    }

    // A server list given by the caller is asked instead of the default one.
    IP4_ARRAY servers = {1, {inet_addr("127.0.0.1")}};
    DNS_RECORDA* list = NULL;
    EXPECT_EQ(Query("mx1000.vltest", 15, 0, &servers, &list, NULL), 0);
    EXPECT_EQ(Describe(list), "1 MX mx1000.vltest 1000 big.mx1000.vltest\n");
    Free(list, DnsFreeRecordList);
}

TEST_F(DnsStandin, SilentServerTimesOut)
{
    SILENTSERVER silent;
    SetEnvironmentVariableA("VL_DNS_PORT", std::to_string(silent.Port).c_str());
    DNS_RECORDA* list = (DNS_RECORDA*)1;
    DWORD start = GetTickCount();
    EXPECT_EQ(Query("mx4.vltest", 15, 0, NULL, &list, NULL), 1460);
    EXPECT_TRUE(list == NULL);
    // A generous upper limit that catches a hang and not a slow machine. The unsigned difference
    // stays right even if the tick count wraps in between.
    EXPECT_LT(GetTickCount() - start, 10000u);
}

// Loads the library through the code under test: a call with a NULL name only loads it and stores
// the handle in Dns for the tests.
class DnsMx : public ::testing::Test
{
protected:
    HMODULE Dns = NULL;
    void SetUp() override
    {
        // Preset with junk, so the empty texts expected below prove that the call clears its
        // outputs.
        STRING best("junk"), list("junk");
        ASSERT_EQ(MAILDNS::GetAddrViaDnsDLL(Dns, NULL, best, &list), 1);
        ASSERT_TRUE(Dns != NULL);
        EXPECT_EQ(S(best), "");
        EXPECT_EQ(S(list), "");
    }
};

// Loading and looking up are separate steps. The call without a name loads, or keeps a handle it
// is given; the call with a name only uses the handle and reports a failed lookup when there is
// none.
TEST_F(DnsMx, LibraryLoadsOnceAndOnlyWithoutAName)
{
    HMODULE first = Dns;
    STRING best;
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(Dns, NULL, best, NULL), 1);
    EXPECT_EQ(Dns, first) << "a second call keeps the handle";

    HMODULE none = NULL;
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(none, "mx4.vltest", best, NULL), MX_LOOKUPFAILED);
    EXPECT_TRUE(none == NULL) << "a call with a name never loads the library";

    // A library without DnsQuery_A counts as loaded, but answers nothing.
    HMODULE other = GetModuleHandleA("kernel32");
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(other, NULL, best, NULL), 1);
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(other, "mx4.vltest", best, NULL), MX_LOOKUPFAILED);
}

TEST_F(DnsMx, BestHostAndMxList)
{
    NEED_PEER("VL_DNS_PORT");
    // The lowest preference wins, and of two equal ones the first in the answer: mx5a before mx5b,
    // both 5. The list keeps the answer's order and holds MX records only. A preference of 1000 is
    // listed and counts as found, yet gives no best host.
    struct CASE
    {
        const char* name;
        int result;
        const char* best;
        const char* list;
    } cases[] = {
        {"mx4.vltest", MX_FOUND, "mx5a.mx4.vltest",
         "MX:10|mx10.mx4.vltest\nMX:5|mx5a.mx4.vltest\nMX:5|mx5b.mx4.vltest\nMX:20|mx20.mx4.vltest\n"},
        {"mx1000.vltest", MX_FOUND, "", "MX:1000|big.mx1000.vltest\n"},
        {"mail.vltest", MX_FOUND, "smtp.mail.vltest", "MX:10|smtp.mail.vltest\n"},
        {"nomx.vltest", MX_NONE, "", ""},
        {"nx.vltest", MX_NONE, "", ""},
        {"other.vltest", MX_LOOKUPFAILED, "", ""},
    };
    for (auto& c : cases)
    {
        STRING best("junk"), list("junk");
        EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(Dns, c.name, best, &list), c.result) << c.name;
        EXPECT_EQ(S(best), c.best) << c.name;
        EXPECT_EQ(S(list), c.list) << c.name;
        // Confirms that the result came from a query for exactly this name.
        EXPECT_EQ(LastQuery(), c.name);
    }
}

// A domain without a mail server and a server that does not answer must stay distinguishable, so
// the time-out gives MX_LOOKUPFAILED and not MX_NONE.
TEST_F(DnsMx, TimeOutIsNotNoMailServer)
{
    SILENTSERVER silent;
    SetEnvironmentVariableA("VL_DNS_PORT", std::to_string(silent.Port).c_str());
    STRING best("junk");
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(Dns, "mx4.vltest", best, NULL), MX_LOOKUPFAILED);
    EXPECT_EQ(S(best), "");
}

// One row for GetMailServer: the first four fields are settings and recipient, the rest the
// expected result, outputs and query.
struct SERVERCASE
{
    const char* dnxmx;
    const char* auth;
    const char* smtp;
    const char* to;
    int result;
    const char* server;
    const char* user;
    const char* password;
    const char* queried;        // NULL: no query
};

void CheckServerChoice(HMODULE dns, const SERVERCASE* cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        const SERVERCASE& c = cases[i];
        SERVICES app;
        // The password contains the bytes 0x01 and 0xFF to show that it passes through unchanged.
        // It has no zero byte, so the comparison with a plain C string further down covers all six
        // bytes.
        app.Values = {{"SpamDoDnxMX", c.dnxmx}, {"SpamSmtp", c.smtp}, {"SpamSmptpDoAuth", c.auth},
                      {"SpamSmptpAuthUser", "smtpuser"}, {"SpamSmptpAuthPass", std::string("se\x01\xffpw", 6)}};
        // Junk again, so that a refusal is seen to empty all three outputs and no old login is
        // left behind.
        STRING server("junk"), user("junk"), password("junk");
        // Remembered because LastQuery keeps its value: the absence of a query can only be seen by
        // the name staying the same.
        std::string before = LastQuery();
        std::string what = std::string("to ") + c.to + ", DnxMX " + c.dnxmx + ", auth " + c.auth;
        EXPECT_EQ(MAILDNS::GetMailServer(app, dns, c.to, server, user, password), c.result) << what;
        EXPECT_EQ(S(server), c.server) << what;
        EXPECT_EQ(S(user), c.user) << what;
        EXPECT_EQ(S(password), c.password) << what;
        if (c.queried)
            EXPECT_EQ(LastQuery(), c.queried) << what;
        else
            EXPECT_EQ(LastQuery(), before) << what << ": no query expected";
    }
}

// The lookup's result is three-way: it is compared with its names and never read as true
// or false (a failed lookup is non-zero), which the compiler holds every caller to.
TEST(DnsMxResult, ComparesButNeverReadsAsTrueOrFalse)
{
    // Names the function's return type without calling it, so the test follows the declaration if
    // that changes.
    typedef decltype(MAILDNS::GetAddrViaDnsDLL(std::declval<HMODULE&>(), "x",
                                               std::declval<STRING&>(), NULL)) RESULT;
    // Checked at compile time. A caller writing "if (lookup)" would take MX_LOOKUPFAILED, which is
    // -1, for success. Conversion to a number is still allowed, as the last lines show.
    static_assert(!std::is_constructible_v<bool, RESULT>, "a lookup result reads as true or false");
    RESULT failed = MX_LOOKUPFAILED, none = MX_NONE, found = MX_FOUND;
    EXPECT_TRUE(failed == MX_LOOKUPFAILED && failed != MX_FOUND);
    EXPECT_TRUE(none == MX_NONE && none != MX_LOOKUPFAILED);
    EXPECT_TRUE(found == MX_FOUND && found == 1);
    int asNumber = failed;
    EXPECT_EQ(asNumber, -1);
}

TEST_F(DnsMx, MailServerChoice)
{
    NEED_PEER("VL_DNS_PORT");
    const std::string pw("se\x01\xffpw", 6);
    const SERVERCASE cases[] = {
        {"1", "1", "127.0.0.1:2525", "someone@mx4.vltest", 1, "mx5a.mx4.vltest", "", "", "mx4.vltest"},
        {"1", "0", "127.0.0.1:2525", "mx4.vltest", 1, "mx5a.mx4.vltest", "", "", "mx4.vltest"},
        {"1", "0", "127.0.0.1:2525", "a@b@mail.vltest", 0, "", "", "", "b@mail.vltest"},
        {"1", "1", "127.0.0.1:2525", "x@mx1000.vltest", 0, "", "", "", "mx1000.vltest"},
        {"1", "0", "127.0.0.1:2525", "x@nx.vltest", 0, "", "", "", "nx.vltest"},
        {"0", "1", "127.0.0.1:2525", "x@mx4.vltest", 1, "127.0.0.1:2525", "smtpuser", pw.c_str(), NULL},
        {"0", "0", "127.0.0.1:2525", "x@mx4.vltest", 1, "127.0.0.1:2525", "", "", NULL},
        {"0", "0", "", "x@mx4.vltest", 0, "", "", "", NULL},
    };
    CheckServerChoice(Dns, cases, sizeof cases / sizeof cases[0]);
}

TEST_F(DnsMx, PasswordNeverReachesTheLog)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // The process id in the name keeps two runs at the same time from writing to one log.
    std::string logName = std::string(dir) + "dnsmx_" + std::to_string(GetCurrentProcessId()) + ".log";
    ASSERT_EQ(1, ParseLogOption(("/LOGIT:" + logName).c_str()));
    SERVICES app;
    app.Values = {{"SpamDoDnxMX", "0"}, {"SpamSmtp", "127.0.0.1:2525"}, {"SpamSmptpDoAuth", "1"},
                  {"SpamSmptpAuthUser", "smtpuser"}, {"SpamSmptpAuthPass", "Zq9secretpw"}};
    STRING server, user, password;
    EXPECT_EQ(MAILDNS::GetMailServer(app, Dns, "x@mx4.vltest", server, user, password), 1);
    // The log is closed before it is read, so that everything written is in the file and the file
    // can be deleted afterwards.
    ParseLogOption("/LOGITCLOSE");
    std::string log = ReadBytes(logName, "");
    DeleteFileA(logName.c_str());
    EXPECT_NE(log.find("APP::GetMailServer to= x@mx4.vltest"), std::string::npos) << log;
    // The length of the password, 11 here, is all that may be logged about it; the check below
    // looks for the text itself anywhere in the log.
    EXPECT_NE(log.find("APP::GetMailServer smtphost= 127.0.0.1:2525, user= smtpuser, pass= *** (len= 11)"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("Zq9secretpw"), std::string::npos) << log;
}

TEST(DnsMxOff, ConfiguredServerWithoutTheLibrary)
{
    HMODULE dns = NULL;
    STRING best;
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(dns, NULL, best, NULL), 0) << "run with dnsapi switched off";
    EXPECT_TRUE(dns == NULL);
    EXPECT_EQ(MAILDNS::GetAddrViaDnsDLL(dns, "mx4.vltest", best, NULL), MX_LOOKUPFAILED);
    // Lookups are switched on but cannot be made, so the configured server is used after all, with
    // the login only if SpamSmptpDoAuth is "1". This differs from a lookup that ran and found no
    // host, which gives no server.
    const SERVERCASE cases[] = {
        {"1", "1", "127.0.0.1:2525", "x@mx4.vltest", 1, "127.0.0.1:2525", "smtpuser", "se\x01\xffpw", NULL},
        {"1", "0", "127.0.0.1:2525", "x@mx4.vltest", 1, "127.0.0.1:2525", "", "", NULL},
    };
    CheckServerChoice(dns, cases, 2);
}

} // namespace
