// TCPIPIO and the TCP line exchange against loopback peers scripted inside the test.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/comm/tcpio.h"
#include "lib/core/harvo.h"
#include "tests/support/expectassert.h"
#include "tests/support/peersock.h"
#include "tests/support/testutil.h"

namespace {

using testutil::ConnectLocal;
using testutil::EndsWithin;
using testutil::ListenLocal;
using testutil::RefusedPort;
using testutil::SendAll;
using testutil::S;
using testutil::TakeFile;

// Runs fn on a thread the caller joins with Join.
template <class FN>
struct BACKGROUND
{
    FN Fn;
    HANDLE Thread;
    explicit BACKGROUND(FN fn) : Fn(fn) { Thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
    static DWORD WINAPI Run(LPVOID p) { ((BACKGROUND*)p)->Fn(); return 0; }
    bool Join(int ms)
    {
        if (!Thread)
            return true;
        bool ended = WaitForSingleObject(Thread, ms) == WAIT_OBJECT_0;
        if (ended) {
            CloseHandle(Thread);
            Thread = NULL;
        }
        return ended;
    }
    ~BACKGROUND() { Join(10000); }
};

// Reads one line (up to LF, without CR LF) from a plain socket; empty on close.
std::string RecvLine(SOCKET s)
{
    std::string line;
    char c;
    while (recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

// A peer that accepts one call and runs a script on it: "send:", "sleep:", "expect:" (reads a
// line into Heard), "close".
struct PEER
{
    SOCKET ListenSock;
    int Port;
    std::vector<std::string> Script;
    std::vector<std::string> Heard;
    HANDLE Thread;

    explicit PEER(std::vector<std::string> script) : Script(script)
    {
        ListenSock = ListenLocal(&Port);
        Thread = CreateThread(NULL, 0, Run, this, 0, NULL);
    }
    ~PEER()
    {
        closesocket(ListenSock);
        Wait(10000);
        CloseHandle(Thread);
    }
    bool Wait(int ms) { return WaitForSingleObject(Thread, ms) == WAIT_OBJECT_0; }
    static DWORD WINAPI Run(LPVOID p)
    {
        PEER* peer = (PEER*)p;
        SOCKET c = accept(peer->ListenSock, NULL, NULL);
        if (c == INVALID_SOCKET)
            return 0;
        bool closed = false;
        for (const std::string& step : peer->Script) {
            if (step.rfind("send:", 0) == 0)
                SendAll(c, step.substr(5));
            else if (step.rfind("sleep:", 0) == 0)
                Sleep(atoi(step.c_str() + 6));
            else if (step == "expect:")
                peer->Heard.push_back(RecvLine(c));
            else if (step == "close") {
                closesocket(c);
                closed = true;
                break;
            }
        }
        if (!closed) {            // hold the call until the device goes
            char buf[256];
            while (recv(c, buf, sizeof buf, 0) > 0) {
            }
            closesocket(c);
        }
        return 0;
    }
    std::string Address(const char* form = "127.0.0.1 %d") const
    {
        char text[64];
        snprintf(text, sizeof text, form, Port);
        return text;
    }
};

// Exposes what the tests need to set or see.
class TESTTCP : public TCPIPIO
{
public:
    TESTTCP(const char* ownId = "") : TCPIPIO(ownId, "", "") {}
    void SetError(int code) { LastError = code; }
    SOCKET ListenSocketNow() const { return ListenSocket; }
};

std::string Info(TCPIPIO& io, const char* key)
{
    return std::string((const char*)io.GetInfo(key));
}

bool WaitOffline(TCPIPIO& io, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (Info(io, "ONLINE") == "0")
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

TEST(TcpCall, AddressFormsReachTheListener)
{
    const char* forms[] = {"127.0.0.1 %d", "127.0.0.1:%d", "  :*127.0.0.1:%d", "localhost %d", "localhost:%d"};
    for (const char* form : forms) {
        PEER peer({"send:+OK hi\r\n"});
        TESTTCP io;
        std::string address = peer.Address(form);
        ASSERT_TRUE(io.MakeCall(address.c_str())) << address;
        EXPECT_EQ(Info(io, "ONLINE"), "1");
        EXPECT_NE(Info(io, "CALLERID").find("(127.0.0.1)"), std::string::npos) << Info(io, "CALLERID");
        EXPECT_EQ(Info(io, "LASTERROR"), "0");
        EXPECT_LE(atoi(Info(io, "IDLE_TIME").c_str()), 2);
        char line[64];
        EXPECT_TRUE(TCP::ReadLine(&io, line, sizeof line, 5000)) << address;
        EXPECT_STREQ(line, "+OK hi");
        EXPECT_TRUE(io.DropCall());
        EXPECT_EQ(Info(io, "CALLERID"), "<unknown>");
    }
}

TEST(TcpCall, ResolvSplitsHostAndPort)
{
    struct CASE { const char* text; const char* host; const char* port; unsigned long addr; const char* name; } cases[] = {
        {"127.0.0.1 110", "127.0.0.1", "110", htonl(0x7F000001), "<unnamed>"},
        {"127.0.0.1:110", "127.0.0.1", "110", htonl(0x7F000001), "<unnamed>"},
        {" *:127.0.0.2 pop3", "127.0.0.2", "pop3", htonl(0x7F000002), "<unnamed>"},
        {"127.0.0.1", "127.0.0.1", "23", htonl(0x7F000001), "<unnamed>"},
        {"localhost pop3", "localhost", "pop3", htonl(0x7F000001), NULL},
    };
    for (const CASE& c : cases) {
        char port[32] = "?", host[256] = "?";
        unsigned long addr = 0;
        struct hostent* h = TCPIPIO::Resolv(c.text, port, host, &addr, 1);
        ASSERT_NE(h, nullptr) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_STREQ(port, c.port) << c.text;
        EXPECT_EQ(addr, c.addr) << c.text;
        EXPECT_EQ(h->h_length, 4);
        ASSERT_NE(h->h_addr_list[0], nullptr);
        EXPECT_EQ(memcmp(h->h_addr_list[0], &c.addr, 4), 0) << c.text;
        if (c.name) {
            EXPECT_STREQ(h->h_name, c.name) << c.text;
        }
    }
}

TEST(TcpCall, FailuresSetTheErrorCode)
{
    // A label longer than 63 characters fails in the resolver without asking any server.
    std::string noHost = std::string(70, 'x') + ".test 110";
    char refused[64], noService[64];
    snprintf(refused, sizeof refused, "127.0.0.1 %d", RefusedPort());
    snprintf(noService, sizeof noService, "127.0.0.1 nosuchservice");
    struct CASE { const char* address; const char* code; const char* text; const char* cls; } cases[] = {
        {refused, "4096", "No response", "400"},
        {noService, "4097", "No TCP/IP socket or service", "500"},
        {noHost.c_str(), "4098", "Host not found", "500"},
    };
    for (const CASE& c : cases) {
        TESTTCP io;
        io.ConnectTimeout = 5000;
        DWORD start = GetTickCount();
        EXPECT_FALSE(io.MakeCall(c.address)) << c.address;
        EXPECT_LT(GetTickCount() - start, 8000u) << c.address;
        EXPECT_EQ(Info(io, "LASTERROR"), c.code) << c.address;
        EXPECT_EQ(Info(io, "LASTERRORSTRING"), c.text) << c.address;
        EXPECT_EQ(Info(io, "LASTERRORCLASS"), c.cls) << c.address;
        EXPECT_EQ(Info(io, "ONLINE"), "0");
    }
}

TEST(TcpCall, ErrorTableAndInfoKeys)
{
    TESTTCP io;
    struct CASE { int code; const char* text; const char* cls; } cases[] = {
        {0, "No Error", "200"},          {4096, "No response", "400"},
        {4099, "Remote disconnected", "500"}, {4100, "Recv failed", "500"},
        {4101, "Error Ioctl failed", "500"},  {4102, "Listen failed", "500"},
        {4103, "Accept failed", "500"},   {4104, "Bind failed", "500"},
        {1234, "1234", "599"},
    };
    for (const CASE& c : cases) {
        io.SetError(c.code);
        EXPECT_EQ(Info(io, "LASTERRORSTRING"), c.text) << c.code;
        EXPECT_EQ(Info(io, "lasterrorclass"), c.cls) << c.code;
    }
    EXPECT_EQ(Info(io, "DeviceName"), "TCPIP");
    EXPECT_EQ(Info(io, "BANDWIDTH"), "128000");
    EXPECT_EQ(Info(io, "online"), "0");
    EXPECT_EQ(Info(io, "CALLERID"), "<unknown>");
    EXPECT_FALSE(Info(io, "OWNID").empty());
    EXPECT_EQ(io.IsReady(), 1);
    {
        EXPECTASSERT unknownKey(1);
        EXPECT_EQ(Info(io, "NoSuchKey"), "");
    }
}

// A listener whose accept queue is full: the connection is never answered.
TEST(TcpCall, ConnectTimeOutAgainstAStalledPeer)
{
    int port;
    SOCKET full = ListenLocal(&port, 0);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; i++) {             // fill the queue; later attempts stall
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        u_long nb = 1;
        ioctlsocket(s, FIONBIO, &nb);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((u_short)port);
        connect(s, (sockaddr*)&sa, sizeof sa);
        fillers.push_back(s);
        Sleep(50);
    }
    TESTTCP io;
    io.ConnectTimeout = 2000;
    char address[64];
    snprintf(address, sizeof address, "127.0.0.1:%d", port);
    DWORD start = GetTickCount();
    EXPECT_FALSE(io.MakeCall(address));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(Info(io, "LASTERROR"), "4096");
    EXPECT_GE(took, 1500u);
    EXPECT_LT(took, 10000u);
    for (SOCKET s : fillers)
        closesocket(s);
    closesocket(full);
}

TEST(TcpLines, ReadLineJoinsPartialReadsAndDropsTheLineEnd)
{
    PEER peer({"send:+OK hel", "sleep:200", "send:lo\r", "sleep:200", "send:\n",
               "send:a\rb\r\n", "send:0123456789\n", "send:last", "close"});
    TESTTCP io;
    ASSERT_TRUE(io.MakeCall(peer.Address().c_str()));
    char line[64];
    ASSERT_TRUE(TCP::ReadLine(&io, line, sizeof line, 5000));
    EXPECT_STREQ(line, "+OK hello");
    ASSERT_TRUE(TCP::ReadLine(&io, line, sizeof line, 5000));
    EXPECT_STREQ(line, "a\rb");               // a CR within the line is kept
    char small[8];                          // longer than size - 1: fails, never in pieces
    EXPECT_FALSE(TCP::ReadLine(&io, small, sizeof small, 5000));
    EXPECT_STREQ(small, "");
    // The peer closed after a last line without LF: it is still there, then the call is off.
    ASSERT_TRUE(TCP::ReadLine(&io, line, sizeof line, 2000));
    EXPECT_STREQ(line, "last");
    EXPECT_TRUE(WaitOffline(io));
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), "No Error");
    EXPECT_FALSE(TCP::ReadLine(&io, line, sizeof line, 200));
}

TEST(TcpLines, ALongLineIsOneLineWithinItsLimit)
{
    std::string big(40000, 'x');
    std::string over(5000, 'y');
    PEER peer({"send:" + big + ".\r\n", "send:next\r\n", "send:" + over + "\r\n", "send:after\r\n"});
    TESTTCP io;
    ASSERT_TRUE(io.MakeCall(peer.Address().c_str()));
    STRING line;
    ASSERT_TRUE(TCP::ReadLine(&io, line, 5000));
    EXPECT_EQ(line.Length(), 40001);
    EXPECT_EQ(std::string((const char*)line + 39999), "x.");
    char reply[64];
    ASSERT_TRUE(TCP::ReadLine(&io, reply, sizeof reply, 5000));
    EXPECT_STREQ(reply, "next");
    // Beyond the limit: the command fails and the call is dropped, the rest is no reply.
    EXPECT_FALSE(TCP::ReadLine(&io, line, 5000, 4096));
    EXPECT_TRUE(WaitOffline(io));
}

TEST(TcpLines, ReadTimeOutAgainstASilentPeer)
{
    PEER peer({});
    TESTTCP io;
    ASSERT_TRUE(io.MakeCall(peer.Address().c_str()));
    char line[64];
    DWORD start = GetTickCount();
    EXPECT_FALSE(TCP::ReadLine(&io, line, sizeof line, 1000));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 5000u);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(Info(io, "ONLINE"), "1");
}

TEST(TcpLines, WriteCmdSendsTheLineAndReadsTheReply)
{
    PEER peer({"expect:", "send:+OK user\r\n", "expect:", "expect:", "send:-ERR no\r\n"});
    TESTTCP io;
    ASSERT_TRUE(io.MakeCall(peer.Address().c_str()));
    char reply[64];
    EXPECT_TRUE(TCP::WriteCmd(&io, "USER bob", reply, sizeof reply, 5000));
    EXPECT_STREQ(reply, "+OK user");
    EXPECT_TRUE(TCP::WriteCmd(&io, "NOOP", NULL, 0, 0));     // no reply asked
    EXPECT_TRUE(TCP::WriteCmd(&io, "STAT", reply, sizeof reply, 5000));
    EXPECT_STREQ(reply, "-ERR no");
    io.DropCall();
    EXPECT_FALSE(TCP::WriteCmd(&io, "QUIT", NULL, 0, 0));    // off-line: nothing was sent
    ASSERT_TRUE(peer.Wait(5000));
    EXPECT_EQ(peer.Heard, (std::vector<std::string>{"USER bob", "NOOP", "STAT"}));
}

// Credentials are sent as they are but never reach the log, not even in the data dumps.
TEST(TcpLines, WriteCmdKeepsCredentialsOutOfTheLog)
{
    struct CASE { const char* command; const char* logged; const char* secret;
                  const char* reply = "+OK"; } cases[] = {
        {"PASS s3cretPw", "TCP::WriteCmd PASS ******", "s3cretPw"},
        {"pass s3cretPw", "TCP::WriteCmd pass ******", "s3cretPw"},
        {"IMAPCMD_2 LOGIN bob s3cretPw", "TCP::WriteCmd IMAPCMD_2 LOGIN ******", "s3cretPw"},
        {"a1 login bob s3cretPw", "TCP::WriteCmd a1 login ******", "s3cretPw"},
        {"APOP bob c4c9334bac560ecc979e58001b3e22fb", "TCP::WriteCmd APOP ******", "c4c9334bac5"},
        {"AUTH PLAIN AGJvYgBzM2NyZXRQdw==", "TCP::WriteCmd AUTH ******", "AGJvYgBzM2"},
        // the lines that answer a challenge are logged without anything of them
        {"AUTH CRAM-MD5", "TCP::WriteCmd AUTH ******", NULL, "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2U+"},
        {"Ym9iIGQ1YjRmM2E3NjcwZGRiYjhlZDhmZmE0MmY5MjJkYzM1", "TCP::WriteCmd ******", "Ym9iIGQ1YjRm"},
        {"T3 AUTHENTICATE CRAM-MD5", "TCP::WriteCmd T3 AUTHENTICATE ******", NULL, "+ PDE0OTY+"},
        {"Ym9iIGZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZm", "TCP::WriteCmd ******", "Ym9iIGZmZmZm", "T3 OK done"},
        {"AUTH LOGIN", "TCP::WriteCmd AUTH ******", NULL, "334 VXNlcm5hbWU6"},
        {"Ym9i", "TCP::WriteCmd ******", NULL, "334 UGFzc3dvcmQ6"},
        {"czNjcmV0UHc=", "TCP::WriteCmd ******", "czNjcmV0UHc", "235 ok"},
        {"NOOP after", "TCP::WriteCmd NOOP after", NULL},
        {"Authorization: Basic czNjcmV0UHc=", "TCP::WriteCmd Authorization: ******", "czNjcmV0UHc"},
        {"Proxy-Authorization: Basic czNjcmV0UHc=", "TCP::WriteCmd Proxy-Authorization: ******", "czNjcmV0UHc"},
        {"Cookie: MSPAuth=c00kieVal; t=ticketVal", "TCP::WriteCmd Cookie: ******", "c00kieVal"},
        {"Cookie: t=ticketVal", "TCP::WriteCmd Cookie: ******", "ticketVal"},
        // the earliest secret decides, so nothing before a later marker shows
        {"Cookie: a=cookiePASS x", "TCP::WriteCmd Cookie: ******", "cookiePASS"},
        {"USER bob", "TCP::WriteCmd USER bob", NULL},
        // a cookie the peer sets is masked in the reply's log line and in the dump
        {"NOOP jar", "TCP::WriteCmd returned Set-Cookie: ******", "Zq9xCk77", "Set-Cookie: sid=Zq9xCk77"},
    };
    char logName[MAX_PATH];
    snprintf(logName, sizeof logName, "tcpmask_%lu.log", GetCurrentProcessId());
    std::string open = std::string("/LOGIT:") + logName;
    ASSERT_EQ(ParseLogOption(open.c_str()), 1);
    ParseLogOption("/LOG:775");             // every byte-stream and TCP level, dumps included

    std::vector<std::string> script;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        script.push_back("expect:");
        script.push_back(std::string("send:") + cases[i].reply + "\r\n");
    }
    PEER* peer = new PEER(script);
    {
        TESTTCP io;
        ASSERT_TRUE(io.MakeCall(peer->Address().c_str()));
        char reply[64];
        for (const CASE& c : cases)
            EXPECT_TRUE(TCP::WriteCmd(&io, c.command, reply, sizeof reply, 5000)) << c.command;
    }
    ParseLogOption("/LOGITCLOSE");
    EXPECT_TRUE(peer->Wait(5000));
    ASSERT_EQ(peer->Heard.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < peer->Heard.size(); i++)
        EXPECT_EQ(peer->Heard[i], cases[i].command);     // the peer gets them unmasked
    delete peer;

    std::string log;
    ASSERT_TRUE(TakeFile(logName, log));

    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const CASE& c = cases[i];
        EXPECT_NE(log.find(std::string(c.logged) + "\r\n"), std::string::npos) << c.logged;
        if (c.secret) {
            EXPECT_EQ(log.find(c.secret), std::string::npos) << c.command;
            char hex[8];                    // the secret's first bytes as a data dump writes them
            std::string dumped;
            for (int j = 0; j < 4; j++) {
                snprintf(hex, sizeof hex, "%02x ", (unsigned char)c.secret[j]);
                dumped += hex;
            }
            EXPECT_EQ(log.find(dumped), std::string::npos) << c.command;
        }
    }
    EXPECT_NE(log.find("TCPIPIO::SEND"), std::string::npos);   // dumps were on
}

TEST(TcpLines, MaskCookiesHidesEveryCookieValue)
{
    struct CASE { const char* in; const char* out; } cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nX: y\r\n", "HTTP/1.1 200 OK\r\nSet-Cookie: ******\r\nX: y\r\n"},
        {"cookie: t=2\nset-cookie: u=3", "cookie: ******\nset-cookie: ******"},
        {"X-Cookie: kept\n", "X-Cookie: kept\n"},
        {"", ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(S(TCP::MaskCookies(c.in, (int)strlen(c.in))), c.out) << c.in;
}

TEST(TcpLines, DevWriteSendsEveryByte)
{
    int port;
    SOCKET ls = ListenLocal(&port);
    const int total = 4 * 1024 * 1024;
    std::string data(total, 0);
    for (int i = 0; i < total; i++)
        data[i] = (char)(i * 31 + (i >> 11));
    std::string got;
    BACKGROUND reader([&] {
        SOCKET c = accept(ls, NULL, NULL);
        char buf[1000];
        int n;
        while ((n = recv(c, buf, sizeof buf, 0)) > 0) {
            got.append(buf, n);
            if (got.size() < 100000)
                Sleep(1);                   // a slow reader at first
        }
        closesocket(c);
    });
    {
        TESTTCP io;
        char address[64];
        snprintf(address, sizeof address, "127.0.0.1 %d", port);
        ASSERT_TRUE(io.MakeCall(address));
        EXPECT_TRUE(io.Write(data.data(), total));
    }
    EXPECT_TRUE(reader.Join(20000));
    EXPECT_EQ(got.size(), (size_t)total);
    EXPECT_TRUE(got == data);
    closesocket(ls);
}

TEST(TcpAccept, AcceptTakesACallAndThePortReopensAtOnce)
{
    char own[16];
    snprintf(own, sizeof own, "%d", RefusedPort());
    TESTTCP io(own);
    for (int round = 0; round < 3; round++) {
        bool accepted = false;
        BACKGROUND waiter([&] { accepted = io.AcceptCall(); });
        SOCKET c = INVALID_SOCKET;
        for (int i = 0; i < 100 && c == INVALID_SOCKET; i++) {
            Sleep(50);
            c = ConnectLocal(atoi(own));
        }
        ASSERT_NE(c, INVALID_SOCKET) << "round " << round << " error " << Info(io, "LASTERROR");
        ASSERT_TRUE(waiter.Join(5000));
        ASSERT_TRUE(accepted) << round;
        EXPECT_EQ(Info(io, "CALLERID"), "127.0.0.1");
        EXPECT_EQ(Info(io, "ONLINE"), "1");
        SendAll(c, "hello\r\n");
        char line[32];
        EXPECT_TRUE(TCP::ReadLine(&io, line, sizeof line, 5000));
        EXPECT_STREQ(line, "hello");
        EXPECT_TRUE(TCP::WriteCmd(&io, "+OK", NULL, 0, 0));
        EXPECT_EQ(RecvLine(c), "+OK");
        EXPECT_TRUE(io.DropCall());          // we close first: the port is left in TIME_WAIT
        closesocket(c);
    }
}

TEST(TcpAccept, TwoDevicesShareOneListeningSocket)
{
    char own[16];
    snprintf(own, sizeof own, "%d", RefusedPort());
    TESTTCP first(own), second(own);
    bool firstOk = false, secondOk = false;
    BACKGROUND a([&] { firstOk = first.AcceptCall(); });
    for (int i = 0; i < 100 && first.ListenSocketNow() == INVALID_SOCKET; i++)
        Sleep(20);
    BACKGROUND b([&] { secondOk = second.AcceptCall(); });
    for (int i = 0; i < 100 && second.ListenSocketNow() == INVALID_SOCKET; i++)
        Sleep(20);
    EXPECT_EQ(first.ListenSocketNow(), second.ListenSocketNow());

    SOCKET c1 = ConnectLocal(atoi(own));
    ASSERT_NE(c1, INVALID_SOCKET);
    for (int i = 0; i < 250 && !firstOk && !secondOk; i++)
        Sleep(20);
    TESTTCP& taken = firstOk ? first : second;
    ASSERT_TRUE(firstOk || secondOk);
    EXPECT_TRUE(taken.DropCall());           // the other still waits on the shared socket
    closesocket(c1);

    SOCKET c2 = ConnectLocal(atoi(own));
    ASSERT_NE(c2, INVALID_SOCKET);
    EXPECT_TRUE(a.Join(5000));
    EXPECT_TRUE(b.Join(5000));
    EXPECT_TRUE(firstOk && secondOk);
    closesocket(c2);
}

TEST(TcpAccept, ListensOnLoopbackUnlessOwnIdNamesAnAddress)
{
    struct CASE { const char* suffix; unsigned long addr; } cases[] = {
        {"", htonl(INADDR_LOOPBACK)},
        {"[127.0.0.1]", htonl(INADDR_LOOPBACK)},
        {"[*]", htonl(INADDR_ANY)},
    };
    for (const CASE& c : cases) {
        int port = RefusedPort();
        char own[64];
        snprintf(own, sizeof own, "%d%s", port, c.suffix);
        TESTTCP io(own);
        bool accepted = false;
        BACKGROUND waiter([&] { accepted = io.AcceptCall(); });
        for (int i = 0; i < 100 && io.ListenSocketNow() == INVALID_SOCKET; i++)
            Sleep(20);
        sockaddr_in sa = {};
        int len = sizeof sa;
        ASSERT_EQ(getsockname(io.ListenSocketNow(), (sockaddr*)&sa, &len), 0) << own;
        EXPECT_EQ(sa.sin_addr.s_addr, c.addr) << own;
        EXPECT_EQ(ntohs(sa.sin_port), port) << own;
        SOCKET client = ConnectLocal(port);
        EXPECT_NE(client, INVALID_SOCKET) << own;
        ASSERT_TRUE(waiter.Join(5000));
        EXPECT_TRUE(accepted) << own;
        io.DropCall();
        closesocket(client);
    }
}

// An accept on a port that is taken ends at once with "Bind failed".
void ExpectBindFailed(const char* own)
{
    TESTTCP io(own);
    bool accepted = true;
    EXPECT_TRUE(EndsWithin(5000, [&] { accepted = io.AcceptCall(); }));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(Info(io, "LASTERROR"), "4104");
    EXPECT_EQ(Info(io, "LASTERRORSTRING"), "Bind failed");
    EXPECT_EQ(io.ListenSocketNow(), INVALID_SOCKET);
}

TEST(TcpAccept, PortTakenByAnotherListenerFails)
{
    int port;
    SOCKET other = ListenLocal(&port);
    char own[16];
    snprintf(own, sizeof own, "%d", port);
    ExpectBindFailed(own);
    closesocket(other);
}

// A port another program listens on is not taken over: the listen fails with "Bind failed".
TEST(TcpAccept, PortHeldByAnotherProgramGivesBindFailed)
{
    std::string held = testutil::Env("VL_HELD_PORT");
    if (held.empty())
        GTEST_SKIP() << "VL_HELD_PORT is not set: no listener of another program";
    SOCKET probe = ConnectLocal(atoi(held.c_str()));
    ASSERT_NE(probe, INVALID_SOCKET) << "nothing listens on " << held;
    closesocket(probe);
    ExpectBindFailed(held.c_str());
}

// The POP3 proxy stops its listener by destroying the device from another thread.
TEST(TcpAccept, DestroyEndsAnAcceptOfAnotherThread)
{
    char own[16];
    snprintf(own, sizeof own, "%d", RefusedPort());
    TESTTCP* io = new TESTTCP(own);
    bool accepted = true;
    BACKGROUND waiter([&] { accepted = io->AcceptCall(); });
    for (int i = 0; i < 100 && io->ListenSocketNow() == INVALID_SOCKET; i++)
        Sleep(20);
    Sleep(200);                              // now blocked in accept
    EXPECT_TRUE(EndsWithin(5000, [&] { delete io; }));
    EXPECT_TRUE(waiter.Join(5000));
    EXPECT_FALSE(accepted);
    SOCKET c = ConnectLocal(atoi(own));           // the port is closed again
    EXPECT_EQ(c, INVALID_SOCKET);
    if (c != INVALID_SOCKET)
        closesocket(c);
}

// The POP3 proxy's shutdown drops the listener's call: that ends an accept another thread
// waits in, and the device can accept again afterwards.
TEST(TcpAccept, DropEndsAnAcceptOfAnotherThread)
{
    char own[16];
    snprintf(own, sizeof own, "%d", RefusedPort());
    TESTTCP io(own);
    bool accepted = true;
    {
        BACKGROUND waiter([&] { accepted = io.AcceptCall(); });
        for (int i = 0; i < 100 && io.ListenSocketNow() == INVALID_SOCKET; i++)
            Sleep(20);
        Sleep(200);                          // now blocked in accept
        EXPECT_TRUE(io.DropCall());
        EXPECT_TRUE(waiter.Join(5000)) << "the accept still waits";
        EXPECT_FALSE(accepted);
        EXPECT_EQ(io.ListenSocketNow(), INVALID_SOCKET);
    }
    accepted = false;
    BACKGROUND again([&] { accepted = io.AcceptCall(); });
    SOCKET c = INVALID_SOCKET;
    for (int i = 0; i < 100 && c == INVALID_SOCKET; i++) {
        Sleep(50);
        c = ConnectLocal(atoi(own));
    }
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_TRUE(again.Join(5000));
    EXPECT_TRUE(accepted);
    io.DropCall();
    closesocket(c);
}

TEST(TcpTeardown, DestroyEndsABlockedReceive)
{
    PEER peer({});
    TESTTCP* io = new TESTTCP;
    ASSERT_TRUE(io->MakeCall(peer.Address().c_str()));
    Sleep(300);                              // the reader thread now waits in recv
    EXPECT_TRUE(EndsWithin(5000, [&] { delete io; }));
}

TEST(TcpTeardown, DestroyWithUnreadDataEndsAtOnce)
{
    PEER peer({"send:" + std::string(300000, 'x')});
    TESTTCP* io = new TESTTCP;
    ASSERT_TRUE(io->MakeCall(peer.Address().c_str()));
    for (int i = 0; i < 250 && io->NumBuffered() <= 65536 - 8192; i++)
        Sleep(20);
    Sleep(300);
    EXPECT_GT(io->NumBuffered(), 65536 - 8192);   // no room for another read: the reader waits
    EXPECT_TRUE(EndsWithin(5000, [&] { delete io; }));
}

// The reader thread ends its receive on the dropped socket while the owner already made the
// next call: that end must drop only the old socket, never the call now standing.
TEST(TcpTeardown, EndOfAnOldReceiveKeepsTheNewCall)
{
    TESTTCP io;
    int lost = 0;
    for (int i = 0; i < 40; i++) {
        PEER first({});
        PEER second({"sleep:200", "send:+OK second\r\n"});
        ASSERT_TRUE(io.MakeCall(first.Address().c_str()));
        Sleep(20);                           // the reader thread now waits in recv
        io.DropCall();
        ASSERT_TRUE(io.MakeCall(second.Address().c_str())) << i;
        char line[64];
        if (!TCP::ReadLine(&io, line, sizeof line, 5000) || strcmp(line, "+OK second") != 0 ||
            Info(io, "ONLINE") != "1")
            lost++;
        io.DropCall();
    }
    EXPECT_EQ(lost, 0);
}
