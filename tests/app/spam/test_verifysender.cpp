// Sender verification: the SMTP question against a real server (aiosmtpd on port 25 of a
// loopback address, tests/servers/start-verifysmtp.sh, answering 250 or 550 at RCPT), the
// MX lookups of TREVISK::SpamFrom against dnsmasq (tests/servers/start-dnsmasq.sh) through the
// stand-in dnsapi.dll, and scripted servers on port 25 for what a real server does not do: a
// multi-line and an endless greeting, a drop after the greeting and silence.
#include <gtest/gtest.h>
#include "tests/support/peersock.h"
#include <stdio.h>
#include <string>
#include <vector>
#include "app/spam/spamcheck.h"
#include "app/spam/trevisk.h"
#include "lib/core/harvo.h"
#include "lib/core/hash.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    // The stand-in application with some domains' MX answers of our own: each maps a domain
    // to a mail server host (an address); every other name goes to the DNS server. The name
    // "timeout.vltest" is asked of a DNS server that never answers.
    class VERIFYAPP : public SPAMAPP
    {
    public:
        using SPAMAPP::SPAMAPP;
        // Searched from the front, and the first pair with the name wins. An answer from here sets
        // only the best host and leaves mxList as it was.
        std::vector<std::pair<std::string, std::string>> Mx;
        // With 1 and an empty Machine the test plays a Windows that gives no name.
        int OwnMachine = 0;             // 1: MachineName gives Machine
        std::string Machine;
        STRING MachineName() override
        {
            return OwnMachine ? STRING(Machine.c_str()) : SPAMAPP::MachineName();
        }
        MXRESULT GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList) override
        {
            for (auto& m : Mx)
                if (name && m.first == name) {
                    best = m.second.c_str();
                    return MX_FOUND;
                }
            // A UDP socket that is bound but not read takes the question and stays quiet, so the
            // lookup runs into its time limit.
            if (name && std::string(name) == "timeout.vltest") {
                StartSockets();
                SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
                sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = inet_addr("127.0.0.1");
                // The port is still 0 here, so the system picks a free one; getsockname then tells
                // which.
                bind(s, (sockaddr*)&a, sizeof a);
                int len = sizeof a;
                getsockname(s, (sockaddr*)&a, &len);
                // The variable belongs to the whole process. It is put back after the lookup, or
                // later lookups would also go to the silent port.
                std::string saved = Env("VL_DNS_PORT");
                SetEnvironmentVariableA("VL_DNS_PORT", std::to_string(ntohs(a.sin_port)).c_str());
                MXRESULT r = SPAMAPP::GetAddrViaDnsDLL(name, best, mxList);
                SetEnvironmentVariableA("VL_DNS_PORT", saved.c_str());
                // Closed only after the lookup. Without a socket on the port the system could
                // report it unreachable, which is a quick failure instead of silence.
                closesocket(s);
                return r;
            }
            return SPAMAPP::GetAddrViaDnsDLL(name, best, mxList);
        }
    };

    // A scripted server on port 25 of the first free loopback address from 127.0.0.100, for
    // one session: each step sends a line, reads a line ("<" alone), drops the connection
    // ("drop"), stays silent ("silent") or sends "220-" lines until the client goes ("endless").
    class SCRIPTED
    {
    public:
        // Stays empty when no address was free; the tests check it before they use the server.
        std::string Host;
        // Filled by the server thread while the session runs, so read it through Transcript, which
        // waits first.
        std::string Heard;

        explicit SCRIPTED(std::vector<std::string> steps) : Steps(std::move(steps))
        {
            StartSockets();
            // Other tests may hold port 25 on some of these addresses at the same time, so the
            // loop goes on until bind and listen both succeed, and ends with the first that does.
            for (int n = 100; n < 200 && Host.empty(); n++) {
                SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
                sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_port = htons(25);
                std::string host = "127.0.0." + std::to_string(n);
                a.sin_addr.s_addr = inet_addr(host.c_str());
                if (bind(s, (sockaddr*)&a, sizeof a) == 0 && listen(s, 1) == 0) {
                    Listener = s;
                    Host = host;
                } else {
                    closesocket(s);
                }
            }
            // Started last, because Run uses Steps and Listener through this pointer from its
            // first moment.
            if (!Host.empty())
                Thread = CreateThread(NULL, 0, Run, this, 0, NULL);
        }
        ~SCRIPTED()
        {
            // Closing the listener ends an accept that is still waiting, so the thread also
            // finishes when no client ever called. The wait follows because Run still uses this
            // object's members.
            if (Listener != INVALID_SOCKET)
                closesocket(Listener);
            if (Thread) {
                WaitForSingleObject(Thread, 10000);
                CloseHandle(Thread);
            }
        }
        // Waits for the session's end.
        std::string Transcript()
        {
            if (Thread)
                WaitForSingleObject(Thread, 10000);
            return Heard;
        }

    private:
        std::vector<std::string> Steps;
        SOCKET Listener = INVALID_SOCKET;
        HANDLE Thread = NULL;

        static DWORD WINAPI Run(void* p)
        {
            SCRIPTED* self = (SCRIPTED*)p;
            SOCKET c = accept(self->Listener, NULL, NULL);
            if (c == INVALID_SOCKET)
                return 0;
            // Five seconds for each receive and send. A step that waits for a client that says
            // nothing gives up, and the sends of "endless" cannot block for good once the client
            // stops reading.
            DWORD wait = 5000;
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, (const char*)&wait, sizeof wait);
            setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, (const char*)&wait, sizeof wait);
            for (const std::string& step : self->Steps) {
                if (step == "<") {
                    char ch;
                    // Reads byte by byte, so nothing of the next line is taken. The CR stays in
                    // Heard. The line feed is added even if the client has gone, so a "<" that got
                    // nothing shows as a lone "\n".
                    while (recv(c, &ch, 1, 0) == 1 && ch != '\n')
                        self->Heard += ch;
                    self->Heard += '\n';
                } else if (step == "drop") {
                    // Leaves the loop over the steps; the socket is closed below.
                    break;
                } else if (step == "silent") {
                    char ch;
                    recv(c, &ch, 1, 0);     // until the client gives up
                } else if (step == "endless") {
                    // Bounded to about a megabyte, and ended earlier by the first send that does
                    // not take all 10 bytes, as when the client has closed.
                    for (int i = 0; i < 100000; i++)
                        if (send(c, "220-more\r\n", 10, 0) != 10)
                            break;
                } else {
                    std::string line = step + "\r\n";
                    send(c, line.data(), (int)line.size(), 0);
                }
            }
            closesocket(c);
            return 0;
        }
    };

    struct VERIFY : ::testing::Test
    {
        TempDir Data{"vlverify"};
        VERIFYAPP App{Data.Dir};
        HASH Vars;
        std::string Helo;

        void SetUp() override
        {
            // The scores expected below, such as 200 and 30, rest on these defaults.
            ApplySpamVarDefaults(Vars);
            // A HELO name of this test's own finds its lines in the shared transcript.
            Helo = "probe" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".test";
            App.Set("SpamVerifyHelo", Helo);
            // SpamFrom needs this domain to be found before it blames a sender's domain; when even
            // this lookup fails, nothing is scored.
            App.Set("SpamVerifyProbeDomain", "mail.vltest");
            App.Set("SpamDoDomain", "1");
            App.Set("SpamDomainExceptions", "gmail.com; yahoo.com");
            App.Set("SpamDoVerify", "1");
        }

        // The lines the verification server heard in the (last) session that greeted with Helo.
        std::string Session()
        {
            // The log is shared, so the last session with this HELO name is cut out. The line feed
            // in the search text keeps a longer name that starts the same from matching.
            std::string all = ReadBytes(WinePath(Env("VL_VERIFY_LOG")), "");
            size_t at = all.rfind("HELO " + Helo + "\n");
            // No such greeting in the log gives an empty text, which a test can use to prove that
            // nothing was sent.
            if (at == std::string::npos)
                return "";
            // The 5 takes in "QUIT" and its line feed. Without a QUIT the rest of the log is
            // returned.
            size_t end = all.find("QUIT\n", at);
            return all.substr(at, end == std::string::npos ? std::string::npos : end + 5 - at);
        }

        // Asks SpamFrom about a From line. points is the score the mail already has, the result is
        // what the sender adds, and why receives the reason.
        int From(const char* from, int points, int& significance, std::string& why)
        {
            STRING w;
            int p = TREVISK::SpamFrom(App, Vars, STRING(from), points, significance, w, 4100,
                                      "Checking");
            why = S(w);
            return p;
        }
    };
}

TEST_F(VERIFY, RealServerAnswersAcceptedOrUnavailable)
{
    NEED_PEER("VL_VERIFY_HOST");
    std::string host = Env("VL_VERIFY_HOST");
    // Starts at a value no reply has, so a code that was not set would be noticed.
    int code = -1;
    // The result 1 says that the server answered at RCPT, not that it accepted: 250 here and 550
    // below both give 1, and code tells them apart.
    EXPECT_EQ(VerifySender(App, host.c_str(), "someone@verify.vltest", code), 1);
    EXPECT_EQ(code, 250);
    EXPECT_EQ(Session(), "HELO " + Helo + "\nMAIL FROM:<>\nRCPT TO:<someone@verify.vltest>\nQUIT\n");

    // The setting is sent as it stands and so carries its own angle brackets; without it the
    // sender is the empty path <>.
    App.Set("SpamVerifyMailFrom", "<check@probe.test>");
    // Helo changes together with the setting, since Session searches for it; otherwise it would
    // find the first session again.
    App.Set("SpamVerifyHelo", Helo = "second" + Helo);
    EXPECT_EQ(VerifySender(App, host.c_str(), "nobody@verify.vltest", code), 1);
    EXPECT_EQ(code, 550);
    EXPECT_EQ(Session(),
              "HELO " + Helo + "\nMAIL FROM:<check@probe.test>\nRCPT TO:<nobody@verify.vltest>\nQUIT\n");
}

TEST_F(VERIFY, HeloNamesThisMachineUnlessSet)
{
    NEED_PEER("VL_VERIFY_HOST");
    std::string host = Env("VL_VERIFY_HOST");
    std::string own = Helo;
    struct
    {
        std::string setting, machine, helo;
    } cases[] = {
        {"", "box-" + own, "box-" + own},
        {own, "box-" + own, own},
        {"", "", "localhost"},          // Windows gave no name
    };
    // The setting goes before the machine name, and "localhost" is used when both are empty.
    for (auto& c : cases) {
        App.Set("SpamVerifyHelo", c.setting);
        App.OwnMachine = 1;
        App.Machine = c.machine;
        int code = -1;
        EXPECT_EQ(VerifySender(App, host.c_str(), "someone@verify.vltest", code), 1);
        // Session looks for the name that was really sent, which differs from row to row.
        Helo = c.helo;
        EXPECT_EQ(Session(), "HELO " + c.helo + "\nMAIL FROM:<>\nRCPT TO:<someone@verify.vltest>\nQUIT\n")
            << "setting '" << c.setting << "', machine '" << c.machine << "'";
    }
}

TEST_F(VERIFY, AnAddressThatWouldChangeTheCommandIsNotSent)
{
    NEED_PEER("VL_VERIFY_HOST");
    std::string host = Env("VL_VERIFY_HOST");
    // Blanks, tabs and angle brackets would break up the path, and a line end would start a second
    // command, here DATA. The empty address is refused as well.
    const char* bad[] = {"a b@verify.vltest", "a>b@verify.vltest", "<a@verify.vltest",
                         "a@verify.vltest\r\nDATA", "a\t@verify.vltest", ""};
    for (const char* address : bad) {
        int code = -1;
        EXPECT_EQ(VerifySender(App, host.c_str(), address, code), 0) << address;
        EXPECT_EQ(code, 0);
    }
    // Not even a HELO arrived, so the address is checked before the conversation starts.
    EXPECT_EQ(Session(), "");
}

TEST_F(VERIFY, SpamFromScoresWhatTheServerSays)
{
    NEED_PEER("VL_VERIFY_HOST");
    NEED_PEER("VL_DNS_PORT");
    // Only this domain is answered from the list; the probe domain still goes to the DNS server.
    App.Mx = {{"verify.vltest", Env("VL_VERIFY_HOST")}};
    int sig = -1;
    std::string why;
    // The address is taken from between the angle brackets. A mailbox the server calls unavailable
    // scores 200 with significance 2, while a domain without a mail server scores 200 with
    // significance 0.
    EXPECT_EQ(From("Nobody <nobody@verify.vltest>", 100, sig, why), 200);
    EXPECT_EQ(sig, 2);
    EXPECT_EQ(why, "verify.vltest (mx ok) said mailbox unavailable");
    EXPECT_EQ(From("someone@verify.vltest", 50, sig, why), 0);
    EXPECT_EQ(why, "verify.vltest (mx ok): accepted sender");
    ASSERT_FALSE(App.Status.empty());
    EXPECT_EQ(App.Status.back(), "Checking ");
    // Outside the window of points no question is asked.
    for (int points : {49, 500}) {
        App.Status.clear();
        EXPECT_EQ(From("nobody@verify.vltest", points, sig, why), 0) << points;
        EXPECT_EQ(why, "verify.vltest (mx ok): sender not verified");
        EXPECT_TRUE(App.Status.empty());
    }
}

TEST_F(VERIFY, SpamFromLooksTheDomainUpThroughDns)
{
    NEED_PEER("VL_DNS_PORT");
    int sig = -1;
    std::string why;
    EXPECT_EQ(From("x@nomx.vltest", 100, sig, why), 200);
    EXPECT_EQ(sig, 0);
    EXPECT_EQ(why, "nomx.vltest (mx fail)");
    EXPECT_EQ(From("x@nx.vltest", 100, sig, why), 200);
    EXPECT_EQ(why, "nx.vltest (mx fail)");
    // A lookup that got no answer says nothing about the domain.
    EXPECT_EQ(From("x@timeout.vltest", 100, sig, why), 0);
    EXPECT_EQ(why, "timeout.vltest (mx error)");
    // With verification off the domain is still looked up, but its server is not asked.
    App.Set("SpamDoVerify", "0");
    EXPECT_EQ(From("x@mail.vltest", 100, sig, why), 0);
    EXPECT_EQ(why, "mail.vltest (mx ok): sender not verified");

    // Excepted domains (also as part of a longer one) and the check switched off.
    App.Set("SpamDomainExceptions", "big.nomx.vltest.example");
    EXPECT_EQ(From("x@nomx.vltest", 100, sig, why), 0);
    EXPECT_EQ(why, "Sender domain not checked");
    App.Set("SpamDomainExceptions", "");
    App.Set("SpamDoDomain", "0");
    EXPECT_EQ(From("x@nomx.vltest", 100, sig, why), 0);
    EXPECT_EQ(why, "Sender domain not checked");

    // DNS that cannot even find the probe domain scores nothing.
    App.Set("SpamDoDomain", "1");
    // The same sender scored 200 above. Now the probe fails too, so the missing answer is put down
    // to DNS and not to the domain.
    App.Set("SpamVerifyProbeDomain", "nx.vltest");
    EXPECT_EQ(From("x@nomx.vltest", 100, sig, why), 0);
    EXPECT_EQ(why, "DNS not available, sender domain not checked");
}

TEST_F(VERIFY, ScriptedGreetingsAndFailures)
{
    // A null heard means that the transcript is not compared in the loop. Result 0 with code 0
    // covers a conversation that ended before RCPT, even by a clear refusal such as 553; any reply
    // at RCPT, even 451, gives 1 and its code.
    struct
    {
        const char* name;
        std::vector<std::string> steps;
        int result, code;
        const char* heard;
    } cases[] = {
        {"multi-line greeting", {"220-a", "220-b", "220 c", "<", "250 hi", "<", "250 ok", "<",
                                 "250 ok", "<", "221 bye"}, 1, 250, nullptr},
        {"refusing greeting", {"554 go away", "<"}, 0, 0, "\n"},
        {"drop after the greeting", {"220 hi", "drop"}, 0, 0, ""},
        {"silent server", {"silent"}, 0, 0, ""},
        {"endless greeting", {"endless"}, 0, 0, ""},
        {"refused sender", {"220 hi", "<", "250 hi", "<", "553 no", "<"}, 0, 0, nullptr},
        {"temporary failure at RCPT", {"220 hi", "<", "250 hi", "<", "250 ok", "<", "451 later",
                                       "<"}, 1, 451, nullptr},
    };
    for (auto& c : cases) {
        SCRIPTED peer(c.steps);
        ASSERT_FALSE(peer.Host.empty()) << "no free loopback address for port 25";
        int code = -1;
        // The later subtraction is unsigned, so it stays right when the tick count wraps round to
        // 0.
        DWORD started = GetTickCount();
        EXPECT_EQ(VerifySender(App, peer.Host.c_str(), "someone@script.vltest", code), c.result)
            << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        // Whatever the server does, the question ends within the reply limits.
        EXPECT_LT(GetTickCount() - started, 9000u) << c.name;
        std::string heard = peer.Transcript();
        if (c.heard) {
            EXPECT_EQ(heard, c.heard) << c.name;
        }
        if (std::string(c.name) == "multi-line greeting") {
            // HELO comes once although the greeting had three lines: the client waited for "220
            // c", where a blank instead of a hyphen marks the last line. Line ends are CRLF here
            // because the scripted server keeps the CR.
            EXPECT_EQ(heard, "HELO " + Helo + "\r\nMAIL FROM:<>\r\nRCPT TO:<someone@script.vltest>"
                             "\r\nQUIT\r\n");
        }
    }
}

TEST_F(VERIFY, AddressesUpToThePathLimitAreSentWholeLongerOnesNot)
{
    const std::vector<std::string> steps = {"220 hi", "<", "250 hi", "<", "250 ok", "<",
                                            "250 ok", "<", "221 bye"};
    // "<" address ">" of 256 octets is the most a path may hold.
    std::string longest = std::string(254 - 13, 'a') + "@script.vltest";
    // The line above makes 241 letters and 14 characters of domain, 255 in all. This drops one
    // letter in front and leaves 254, which the two brackets bring to 256.
    longest = longest.substr(longest.size() - 254);
    {
        SCRIPTED peer(steps);
        ASSERT_FALSE(peer.Host.empty());
        int code = -1;
        EXPECT_EQ(VerifySender(App, peer.Host.c_str(), longest.c_str(), code), 1);
        EXPECT_EQ(code, 250);
        EXPECT_NE(peer.Transcript().find("RCPT TO:<" + longest + ">\r\n"), std::string::npos);
    }
    long asserts = AssertFailureCount(1);
    // One character over the limit and far over it. Both are refused without a failed assertion,
    // so a long address counts as ordinary input.
    for (size_t extra : {1u, 3000u}) {
        // No client is expected here; the destructor ends the waiting accept.
        SCRIPTED peer(steps);
        ASSERT_FALSE(peer.Host.empty());
        std::string address = std::string(extra, 'b') + longest;
        int code = -1;
        EXPECT_EQ(VerifySender(App, peer.Host.c_str(), address.c_str(), code), 0) << extra;
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(AssertFailureCount(1), asserts);
}

TEST_F(VERIFY, AMailServerOnALocalAddressIsNeverCalled)
{
    SCRIPTED peer({"220 hi", "<", "250 hi", "<", "250 ok", "<", "250 ok", "<", "221 bye"});
    ASSERT_FALSE(peer.Host.empty());
    // The other tests reach their servers on loopback addresses because the test application
    // allows it; 0 brings back the refusal.
    App.LocalMailServers = 0;
    int code = -1;
    EXPECT_EQ(VerifySender(App, peer.Host.c_str(), "someone@script.vltest", code), 0);
    EXPECT_EQ(code, 0);
    // The probe domain is answered from the list too, so this test needs no DNS server. Its host
    // is not contacted, so any text will do.
    App.Mx = {{"local.vltest", peer.Host}, {"mail.vltest", "probe"}};
    int sig = -1;
    std::string why;
    // The score is not looked at; what counts is that the refused call ends as an error and not as
    // a verdict on the sender.
    From("x@local.vltest", 100, sig, why);
    EXPECT_EQ(why, "local.vltest (mx ok): error while trying to verify");

    struct { const char* address; int local; } cases[] = {
        {"127.0.0.1", 1}, {"127.255.0.9", 1}, {"0.0.0.0", 1}, {"0.1.2.3", 1}, {"10.0.0.1", 1},
        {"172.16.0.1", 1}, {"172.31.255.254", 1}, {"172.15.0.1", 0}, {"172.32.0.1", 0},
        {"192.168.1.1", 1}, {"192.169.1.1", 0}, {"169.254.10.1", 1}, {"169.253.1.1", 0},
        {"8.8.8.8", 0}, {"100.64.0.1", 0}, {"11.0.0.1", 0}, {"126.255.255.255", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsLocalAddress(inet_addr(c.address)), c.local) << c.address;
}

TEST_F(VERIFY, ADropAfterTheGreetingScoresAnError)
{
    SCRIPTED peer({"220 hi", "drop"});
    ASSERT_FALSE(peer.Host.empty());
    App.Mx = {{"drop.vltest", peer.Host}, {"mail.vltest", "probe"}};
    int sig = -1;
    std::string why;
    // An error costs far less than a refused mailbox, 30 points against 200, and has significance
    // 0, since the server said nothing about the sender.
    EXPECT_EQ(From("x@drop.vltest", 100, sig, why), 30);
    EXPECT_EQ(sig, 0);
    EXPECT_EQ(why, "drop.vltest (mx ok): error while trying to verify");
}
