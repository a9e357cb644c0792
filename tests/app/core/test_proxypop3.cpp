// The local POP3 proxy: the rewriting of a tagged mail on its own, then the whole relay between
// real mail programs (python's poplib and curl's pop3://, run by tests/app/core/popclients.py,
// whose email package parses what they got) and the real Dovecot, through the listeners that
// APP::MakeProxy keeps.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/core/proxypop3.h"
#include "lib/core/harvo.h"
#include "lib/core/strings.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    // text holds line as a whole line of the log.
    bool HasLine(const std::string& text, const std::string& line)
    {
        return Has(text, line + "\r\n") || Has(text, line + "\n");
    }

    struct RECOMPOSED
    {
        std::string Head, Body;
    };

    RECOMPOSED Recompose(const std::string& head, const std::string& body,
                         const std::string& report = "Points: 120\n  found: lottery\n")
    {
        STRING h(head.c_str()), b(body.data(), (int)body.size());
        EXPECT_EQ(PROXYPOP3::RecomposeMessage(h, b, "[KXQ:SPAM=0120] ", STRING(report.c_str())), 1);
        return RECOMPOSED{S(h), S(b)};
    }

    // The boundary the rewritten head names.
    std::string Boundary(const std::string& head)
    {
        size_t at = head.find("\tboundary=\"");
        if (at == std::string::npos)
            return "";
        at += 11;
        return head.substr(at, head.find('"', at) - at);
    }
}

// ---- the rewriting of a tagged mail ----

TEST(ProxyRecompose, PlainMailBecomesReportAndMailParts)
{
    RECOMPOSED r = Recompose("+OK 99 octets\nFrom: a@b.test\nSubject: Win now\n"
                             "Content-Type: text/plain; charset=us-ascii\n\n",
                             "You won the lottery.\n.\n");
    std::string b = Boundary(r.Head);
    ASSERT_EQ(b.compare(0, 22, "=_VorlithaneProxyPart_"), 0) << r.Head;
    ASSERT_EQ(b.substr(b.size() - 9), ".Boundary");
    EXPECT_EQ(r.Head, "+OK 99 octets\nFrom: a@b.test\nSubject: [KXQ:SPAM=0120] Win now\n"
                      "X-Content-Type: text/plain; charset=us-ascii\nMIME-Version: 1.0\n"
                      "Content-Type: multipart/mixed;\n\tboundary=\"" + b + "\"\n");
    EXPECT_EQ(r.Body, "\n--" + b + "\nContent-Type: text/plain; name=\"report.txt\"\n"
                      "Content-Transfer-Encoding: 7bit\n"
                      "Content-Disposition: attachment; filename=\"report.txt\"\n\n"
                      "Points: 120\n  found: lottery\n\n"
                      "\n--" + b + "\nContent-Type: text/plain; charset=us-ascii\n\n"
                      "You won the lottery.\n--" + b + "--\n\n.\n");
}

TEST(ProxyRecompose, SecondPartKeepsWhatTheMailWas)
{
    struct CASE
    {
        const char* Name;
        const char* Head;
        const char* Body;
        std::vector<std::string> Present;   // in head + "\n" + body; "$B" the new boundary
        std::vector<std::string> Absent;
    } cases[] = {
        {"no content type", "+OK\nSubject: x\n\n", "text\n.\n",
         {"\n--$B\nContent-Type: text/plain\n\ntext\n--$B--\n\n.\n"}, {"X-Content-Type"}},
        {"base64 keeps its encoding",
         "+OK\nSubject: x\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n",
         "WW91IHdvbg==\n.\n",
         {"\nX-Content-Transfer-Encoding: base64\n",
          "\n--$B\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nWW91IHdvbg==\n"},
         {}},
        {"alternative keeps its inner boundary, then an empty line",
         "+OK\nSubject: x\nContent-Type: multipart/alternative; boundary=\"alt1\"; charset=x\n\n",
         "preamble\n--alt1\nContent-Type: text/plain\n\nhi\n--alt1--\n.\n",
         {"\n--$B\nContent-Type: multipart/alternative;\n\tboundary=\"alt1\"\n\npreamble\n--alt1\n",
          "--alt1--\n--$B--\n\n.\n"},
         {}},
        {"mixed keeps its boundary though it is not the last parameter",
         "+OK\nSubject: x\nContent-Type: multipart/mixed;\n\tboundary=\"mix1\"; charset=\"x\"\n\n",
         "--mix1\nContent-Type: text/plain\n\nhi\n--mix1--\n.\n",
         {"Content-Type: multipart/mixed;\n\tboundary=\"mix1\"\n\n\n--mix1\nContent-Type: text/plain; name=\"report.txt\"",
          "\n\n--mix1\nContent-Type: text/plain\n\nhi\n--mix1--\n\n.\n",
          "X-Content-Type: multipart/mixed;\n\tboundary=\"mix1\"; charset=\"x\"\n"},
         {"=_VorlithaneProxyPart_"}},
        {"a cut capture gets no closing line and nothing after its last line",
         "+OK\nSubject: x\n\n", "line 1\nline 2\n", {"\n\nline 1\nline 2\n"}, {"--$B--"}},
        {"only the field with a blank is tagged, folded lines stay",
         "+OK\nSubject:no blank\nsubject: second\nContent-Type: text/plain;\n charset=x\nMIME-Version: 1.0\n\n",
         "t\n.\n",
         {"\nSubject:no blank\n", "\nsubject: [KXQ:SPAM=0120] second\n",
          "\nX-Content-Type: text/plain;\n charset=x\n", "\n--$B\nContent-Type: text/plain; charset=x\n\n"},
         {"MIME-Version: 1.0\nMIME-Version"}},
    };
    for (const CASE& c : cases) {
        RECOMPOSED r = Recompose(c.Head, c.Body);
        std::string all = r.Head + "\n" + r.Body, b = Boundary(r.Head);
        for (std::string want : c.Present) {
            for (size_t at; (at = want.find("$B")) != std::string::npos;)
                want.replace(at, 2, b);
            EXPECT_TRUE(Has(all, want)) << c.Name << ": wants\n" << want << "\nin\n" << all;
        }
        for (std::string bad : c.Absent) {
            for (size_t at; (at = bad.find("$B")) != std::string::npos;)
                bad.replace(at, 2, b);
            EXPECT_FALSE(Has(all, bad)) << c.Name << ": has " << bad << "\nin\n" << all;
        }
    }
}

TEST(ProxyRecompose, InsertedLinesAreDotStuffedAndBoundariesDiffer)
{
    RECOMPOSED r = Recompose("+OK\nSubject: x\n\n", "a\n.\n", ".hidden\n.\nend\n");
    EXPECT_TRUE(Has(r.Body, "\n\n..hidden\n..\nend\n")) << r.Body;
    EXPECT_EQ(r.Body.substr(r.Body.size() - 3), "\n.\n");
    RECOMPOSED again = Recompose("+OK\nSubject: x\n\n", "a\n.\n");
    EXPECT_NE(Boundary(r.Head), Boundary(again.Head)) << "two mails in the same second";
}

TEST(ProxyTexts, LogHidesSecretsAndServerAddressDefaultsTo110)
{
    struct { const char* Line; int Auth; const char* Shown; } logs[] = {
        {"PASS pw51", 0, "PASS"},
        {"pass pw51", 0, "pass"},
        {"APOP u51 3f2a", 0, "APOP"},
        {"AUTH PLAIN AHU1MQBwdzUx", 0, "AUTH"},
        {"AHU1MQBwdzUx", 1, "<authentication data>"},
        {"USER u51", 0, "USER u51"},
        {"PASSWORD x", 0, "PASSWORD x"},
    };
    for (auto& c : logs)
        EXPECT_EQ(S(PROXYPOP3::LogText(STRING(c.Line), c.Auth)), c.Shown) << c.Line;
    struct { const char* Source; const char* Address; } servers[] = {
        {"pop.example.test|joe", "pop.example.test:110"},
        {"127.0.0.1:11110|u51", "127.0.0.1:11110"},
        {" mail.test |", "mail.test:110"},
    };
    for (auto& c : servers)
        EXPECT_EQ(S(PROXYPOP3::ServerAddress(STRING(c.Source))), c.Address) << c.Source;
}

// ---- the relay with real clients and Dovecot ----

namespace
{
    // Runs work on a thread of its own while this thread serves its window messages, as the
    // program's UI thread does: the proxy shows its progress in the account list, which this
    // thread owns.
    template <class FN>
    void Serving(FN work)
    {
        struct BOX
        {
            FN* Work;
            static DWORD WINAPI Run(LPVOID p)
            {
                (*((BOX*)p)->Work)();
                return 0;
            }
        } box{&work};
        HANDLE t = CreateThread(NULL, 0, BOX::Run, &box, 0, NULL);
        while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        CloseHandle(t);
    }

    std::map<std::string, std::string> ClientsNow(const std::string& request);

    // One request to the mail programs: name=value words; the answer as name -> value.
    std::map<std::string, std::string> Clients(const std::string& request)
    {
        std::map<std::string, std::string> answer;
        Serving([&] { answer = ClientsNow(request); });
        return answer;
    }

    std::map<std::string, std::string> ClientsNow(const std::string& request)
    {
        std::map<std::string, std::string> answer;
        SOCKET s = testutil::ConnectLocal(mailpeers::EnvPort("VL_POPCLIENTS_PORT"));
        if (s == INVALID_SOCKET)
            return answer;
        DWORD ms = 120000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
        mailpeers::SendAll(s, request + "\n");
        std::string line;
        while (mailpeers::RecvLine(s, line) && line != "end") {
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                answer[line.substr(0, eq)] = S(STRING(line.substr(eq + 1).c_str()).FromBase64());
        }
        closesocket(s);
        return answer;
    }

    // A port of loopback that is free now.
    int FreePort()
    {
        return testutil::RefusedPort();
    }

    std::string Crlf(const std::string& lf)
    {
        std::string out;
        for (char c : lf) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    }

    std::string Lf(std::string text)
    {
        for (size_t at; (at = text.find('\r')) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }

    const char kHam[] =
        "From: Bob Miller <bob@friends.test>\nTo: you@vl.test\nSubject: Lunch on Friday\n"
        "Date: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <lunch1@friends.test>\n\n"
        "Hi, lunch on Friday at noon? Let me know.\n.leading dot line\n\nKind regards, Bob\n";

    // A spam in the given shape around the same selling text.
    std::string Spam(const std::string& shape)
    {
        std::string text =
            "Congratulations!!! You have WON the international lottery jackpot of $5,000,000 USD.\n"
            "Claim your prize now: send your bank account details and a processing fee today.\n"
            "Make money fast, get rich quick, 100% free, act now, limited time offer!!!\n"
            "Click here: http://win-cash-prize.example/claim?id=777 to claim your cash prize.\n";
        std::string head = "From: Lottery Board <winner@prize-claims.example>\nTo: you@vl.test\n"
                           "Subject: YOU HAVE WON $5,000,000 CLAIM NOW\n"
                           "Date: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <w" + shape + "@prize-claims.example>\n";
        if (shape == "plain")
            return head + "Content-Type: text/plain; charset=us-ascii\n\n" + text;
        if (shape == "base64")
            return head + "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                   Lf(S(STRING(text.c_str()).ToBase64(1)));
        if (shape == "qp") {
            std::string qp;
            for (char c : text)
                qp += c == '=' ? std::string("=3D") : c == '$' ? std::string("=24") : std::string(1, c);
            return head + "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n" + qp;
        }
        // multipart/mixed with the boundary before another parameter
        return head + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix-7\"; x-note=\"a\"\n\n"
               "This is a multi-part message.\n--mix-7\nContent-Type: text/plain; charset=us-ascii\n\n" +
               text + "--mix-7\nContent-Type: text/plain; name=\"terms.txt\"\n\nterms\n--mix-7--\n";
    }

    class ProxyRelay : public ::testing::Test
    {
    protected:
        APPFOLDERS Folders{"vlproxy"};
        APP* App = NULL;
        std::string LogPath;

        void SetUp() override
        {
            NEED_PEER("VL_POP3_PORT");
            NEED_PEER("VL_IMAP_PORT");
            NEED_PEER("VL_POPCLIENTS_PORT");
            // The shipped rule files, as at a first start.
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((Folders.Current.Before + "\\def_*").c_str(), &fd);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            do
                CopyFileA((Folders.Current.Before + "\\" + fd.cFileName).c_str(),
                          Folders.ProgFile(fd.cFileName).c_str(), FALSE);
            while (FindNextFileA(h, &fd));
            FindClose(h);
            LogPath = Folders.DataFile("logit.log");
            ASSERT_EQ(ParseLogOption(("/LOGIT:" + LogPath).c_str()), 1);
            App = Folders.Start();
            ASSERT_NE(App, (APP*)NULL);
            App->SetSetting("SpamDoDomain", STRING("0"));
            App->SetSetting("SpamMyEmail", STRING("you@vl.test"));
        }

        void TearDown() override
        {
            if (App) {
                for (PROXYPOP3*& p : App->pProxy) {
                    delete p;
                    p = NULL;
                }
            }
            ParseLogOption("/LOGITCLOSE");
            Folders.Stop();
        }

        // A proxy account for Dovecot's user u<user>; its "@Handle".
        int AddProxy(const std::string& name, int user, int port, const char* points1 = "100",
                     const char* points2 = "250")
        {
            HASH a;
            a["Name"] = name.c_str();
            a["Type"] = "5";
            a["Source"] = ("127.0.0.1:" + std::to_string(mailpeers::EnvPort("VL_POP3_PORT")) +
                           "|u" + std::to_string(user)).c_str();
            a["ProxyPort"] = STRING(port);
            a["ProxyPoints1"] = points1;
            a["ProxyPoints2"] = points2;
            App->InitAccount(a);
            int handle = atoi(a.Value("@Handle"));
            App->AccountList.Add(a);
            return handle;
        }

        static void Fill(int user, const std::vector<std::string>& mails)
        {
            mailpeers::IMAPBOX box(user);
            ASSERT_TRUE(box.Ok);
            ASSERT_TRUE(box.Empty());
            for (const std::string& m : mails)
                ASSERT_TRUE(box.Append(m));
        }

        int Deleted()
        {
            int sum = 0;
            for (int i = 0; i < App->StatList.NumItems(); i++)
                sum += atoi(App->StatList.Get(i)->Value("Delete"));
            return sum;
        }

        std::string Log()
        {
            ParseLogOption("/LOGITCLOSE");
            std::string text = ReadBytes(LogPath);
            ParseLogOption(("/LOGIT:" + LogPath).c_str());
            return text;
        }

        static std::string Poplib(int port, int user, const std::string& more)
        {
            return "op=poplib port=" + std::to_string(port) + " user=u" + std::to_string(user) +
                   " pass=pw" + std::to_string(user) + " " + more;
        }
    };

    // The lines a raw client gets, one per line read; "" when the proxy went silent.
    struct RAWCLIENT
    {
        SOCKET S;
        explicit RAWCLIENT(int port) : S(testutil::ConnectLocal(port))
        {
            DWORD ms = 5000;
            setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
        }
        ~RAWCLIENT() { closesocket(S); }
        std::string Line()
        {
            std::string line;
            Serving([&] {
                char c;
                while (recv(S, &c, 1, 0) == 1) {
                    line += c;
                    if (c == '\n')
                        break;
                }
            });
            return line;
        }
        std::string Say(const std::string& command)
        {
            mailpeers::SendAll(S, command + "\r\n");
            return Line();
        }
        // What comes up to and including end; less when the proxy went silent.
        std::string Until(const std::string& end)
        {
            std::string text;
            Serving([&] {
                char c;
                while ((text.size() < end.size() ||
                        text.compare(text.size() - end.size(), end.size(), end) != 0) &&
                       recv(S, &c, 1, 0) == 1)
                    text += c;
            });
            return text;
        }
    };
}

TEST_F(ProxyRelay, OneAccountRelaysTheServerAndPassesGenuineMailUnchanged)
{
    int port = FreePort();
    AddProxy("Home", 51, port);
    App->MakeProxy();
    Fill(51, {kHam});

    auto got = Clients(Poplib(port, 51, "retr=1,9"));
    ASSERT_EQ(got["error"], "");
    EXPECT_EQ(got["greeting"].substr(0, 27), "+OK Dovecot (Debian) ready.");
    EXPECT_EQ(got["reply.1"].substr(0, 3), "+OK") << "the server's own login";
    EXPECT_EQ(got["mail.0.raw"], Crlf(kHam));
    EXPECT_EQ(got["mail.0.subject"], "Lunch on Friday");
    // A RETR of a mail that does not exist gets the server's error at once, and the
    // dialogue goes on.
    EXPECT_TRUE(Has(got["mail.1.error"], "-ERR")) << got["mail.1.error"];
    EXPECT_EQ(got["reply.2"].substr(0, 3), "+OK") << "QUIT";
    EXPECT_EQ(Deleted(), 0);

    std::string log = Log();
    EXPECT_TRUE(HasLine(log, "Client->Srv: PASS")) << "the line is logged without its argument";
    EXPECT_FALSE(Has(log, "pw51"));
}

TEST_F(ProxyRelay, SpamArrivesTaggedWithTheReportForEveryShape)
{
    int port = FreePort();
    AddProxy("Home", 52, port, "30", "5000");
    App->MakeProxy();
    const char* shapes[] = {"plain", "base64", "qp", "mixed"};
    std::vector<std::string> mails;
    for (const char* s : shapes)
        mails.push_back(Spam(s));
    Fill(52, mails);

    auto got = Clients(Poplib(port, 52, "retr=1,2,3,4"));
    ASSERT_EQ(got["error"], "");
    for (int i = 0; i < 4; i++) {
        std::string m = "mail." + std::to_string(i) + ".";
        SCOPED_TRACE(shapes[i]);
        EXPECT_EQ(got[m + "subject"].substr(0, 13), "[KXQ:[SPAM?]=") << got[m + "raw"];
        EXPECT_TRUE(Has(got[m + "subject"], "] YOU HAVE WON"));
        EXPECT_EQ(got[m + "type"], "multipart/mixed");
        EXPECT_EQ(got[m + "defects"], "0") << got[m + "raw"];
        EXPECT_EQ(got[m + "part.0.filename"], "report.txt");
        EXPECT_EQ(got[m + "part.0.type"], "text/plain");
        EXPECT_FALSE(got[m + "part.0.text"].empty());
        // The mail itself, decoded by the reader as the sender wrote it.
        EXPECT_TRUE(Has(got[m + "part.1.text"], "You have WON the international lottery jackpot of $5,000,000"))
            << got[m + "raw"];
    }
    EXPECT_EQ(got["mail.3.part.2.filename"], "terms.txt") << "the mixed mail keeps its parts";
    EXPECT_EQ(got["mail.3.part.3.type"], "") << "and gets no second closing line";
    EXPECT_EQ(Deleted(), 4);
}

TEST_F(ProxyRelay, TagFollowsTheThresholdsAndCurlGetsTheSameMail)
{
    int tagged = FreePort(), high = FreePort();
    AddProxy("Low", 53, tagged, "30", "5000");
    AddProxy("High", 53, high, "1", "2");
    App->MakeProxy();
    Fill(53, {Spam("plain")});

    auto low = Clients("op=curl port=" + std::to_string(tagged) + " user=u53 pass=pw53 path=1");
    ASSERT_EQ(low["rc"], "0");
    EXPECT_EQ(low["mail.0.subject"].substr(0, 13), "[KXQ:[SPAM?]=");
    EXPECT_EQ(low["mail.0.part.0.filename"], "report.txt");
    auto top = Clients("op=curl port=" + std::to_string(high) + " user=u53 pass=pw53 path=1");
    EXPECT_EQ(top["mail.0.subject"].substr(0, 12), "[KXQ:[SPAM]=");
    // Without points on the subject the tag has none.
    App->AccountList.Get(0)->Get("ProxyPointsOnSubject") = "0";
    auto plain = Clients("op=curl port=" + std::to_string(tagged) + " user=u53 pass=pw53 path=1");
    EXPECT_EQ(plain["mail.0.subject"], "[KXQ:[SPAM?]] YOU HAVE WON $5,000,000 CLAIM NOW");
}

TEST_F(ProxyRelay, SharedPortAsksForUserAndPicksTheAccount)
{
    int port = FreePort();
    AddProxy("First", 54, port);
    AddProxy("Second", 55, port);
    App->MakeProxy();
    Fill(55, {kHam});

    RAWCLIENT c(port);
    EXPECT_EQ(c.Line(), "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n");
    EXPECT_EQ(c.Say("QUIT"), "-ERR VorlithaneDesktop Proxy not connected (user command required)\r\n");
    EXPECT_EQ(c.Say("USER nobody"), "-ERR VorlithaneDesktop Proxy unknown user\r\n");
    EXPECT_EQ(c.Say("user u55").substr(0, 3), "+OK") << "the server's answer to USER";
    EXPECT_EQ(c.Say("PASS pw55").substr(0, 3), "+OK");
    EXPECT_EQ(c.Say("STAT").substr(0, 5), "+OK 1");
    EXPECT_EQ(atoi(App->AccountList.Get(1)->Value("@InUpdate")), 1);
    EXPECT_EQ(c.Say("QUIT").substr(0, 3), "+OK");
    EXPECT_EQ(c.Line(), "") << "closed after the server closed";
    for (int i = 0; i < 50 && atoi(App->AccountList.Get(1)->Value("@InUpdate")); i++)
        Sleep(100);
    EXPECT_EQ(atoi(App->AccountList.Get(1)->Value("@InUpdate")), 0);
    EXPECT_FALSE(S(App->AccountList.Get(1)->Value("LastValue")).empty());

    // The account's name, in any case, selects it too (the server then judges the name).
    auto got = Clients("op=poplib port=" + std::to_string(port) + " user=second pass=x");
    EXPECT_EQ(got["greeting"], "+OK Welcome to VorlithaneDesktop POP3 Proxy");
    EXPECT_TRUE(Has(got["error"], "-ERR")) << "Dovecot refuses the name as a login";
}

TEST_F(ProxyRelay, AuthExchangesAreNotLogged)
{
    int port = FreePort();
    AddProxy("Home", 56, port);
    App->MakeProxy();
    Fill(56, {kHam});
    for (const char* auth : {"plain", "plain2", "apop"}) {
        auto got = Clients("op=poplib port=" + std::to_string(port) +
                           " user=u56 pass=pw56 retr=1 auth=" + auth);
        if (std::string(auth) != "apop") {
            EXPECT_EQ(got["error"], "") << auth;
            EXPECT_EQ(got["mail.0.raw"], Crlf(kHam)) << auth;
        }
    }
    std::string log = Log();
    EXPECT_TRUE(HasLine(log, "Client->Srv: AUTH"));
    EXPECT_TRUE(HasLine(log, "Client->Srv: APOP"));
    EXPECT_TRUE(Has(log, "<authentication data>"));
    // AHU1NgBwdzU2 is "\0u56\0pw56" in base64.
    EXPECT_FALSE(Has(log, "AHU1NgBwdzU2"));
    EXPECT_FALSE(Has(log, "pw56"));
}

TEST_F(ProxyRelay, LongMailsAreCutAfterTheirWholeHeader)
{
    int port = FreePort();
    AddProxy("Home", 59, port, "30", "5000");
    App->MakeProxy();
    std::string longBody = Spam("plain");
    std::string fillers;        // as the client gets them, whole and in order
    for (int i = 0; i < 5000; i++) {
        longBody += "filler line " + std::to_string(i) + "\n";
        fillers += "filler line " + std::to_string(i) + "\r\n";
    }
    std::string longHead = Spam("plain");
    std::string extra;
    for (int i = 0; i < 300; i++)
        extra += "X-Filler-" + std::to_string(i) + ": header line\n";
    longHead.insert(longHead.find("\n\n") + 1, extra);
    Fill(59, {longBody, longHead});

    auto got = Clients(Poplib(port, 59, "retr=1,2"));
    ASSERT_EQ(got["error"], "");
    std::string raw = got["mail.0.raw"];
    EXPECT_EQ(got["mail.0.subject"].substr(0, 13), "[KXQ:[SPAM?]=");
    EXPECT_TRUE(Has(raw, fillers)) << "the rest passes behind the rewritten head";
    EXPECT_FALSE(Has(raw, "Boundary--")) << "a cut mail gets no closing line";
    EXPECT_EQ(got["mail.0.part.0.filename"], "report.txt");
    EXPECT_TRUE(Has(got["mail.0.part.1.text"], "filler line 4999"));

    std::string head = got["mail.1.raw"].substr(0, got["mail.1.raw"].find("\r\n\r\n"));
    EXPECT_TRUE(Has(head, "X-Filler-299: header line")) << "the whole header stays the head";
    EXPECT_EQ(got["mail.1.part.0.filename"], "report.txt");
    EXPECT_TRUE(Has(got["mail.1.part.1.text"], "You have WON the international lottery"));
}

// The server's answers may come in pieces split anywhere: a capture still ends at its
// answer's own end, the client gets the answer whole, and the next answer is the next
// command's.
TEST_F(ProxyRelay, AnswersInPiecesEndTheirCaptureAtTheirEnd)
{
    std::string longMail = kHam;
    for (int i = 0; i < 260; i++)
        longMail += "line " + std::to_string(i) + "\n";
    const std::string mails[] = {kHam, longMail};
    // Ended while this thread serves messages: the proxy reports to the account list, which
    // this thread owns, as its client goes.
    std::unique_ptr<mailpeers::POPPEER> peer(new mailpeers::POPPEER);
    size_t piece = 1;
    peer->Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 5, "RETR ") != 0)
            return {};
        int n = atoi(cmd.c_str() + 5);
        std::vector<std::string> out;
        if (n < 1 || n > 2) {
            out.push_back("-ERR no such message");
        } else {
            out.push_back("+OK");
            std::istringstream lines(mails[n - 1]);
            for (std::string l; std::getline(lines, l);)
                out.push_back(!l.empty() && l[0] == '.' ? "." + l : l);
            out.push_back(".");
        }
        out.push_back("<PIECES:" + std::to_string(piece) + ">");
        return out;
    };
    peer->Start();
    int port = FreePort();
    AddProxy("Home", 60, port);
    App->AccountList.Get(0)->Get("Source") = (peer->Address() + "|u60").c_str();
    App->MakeProxy();

    {
        RAWCLIENT c(port);
        EXPECT_EQ(c.Line(), "+OK scripted peer ready\r\n");
        EXPECT_EQ(c.Say("USER u60"), "+OK\r\n");
        EXPECT_EQ(c.Say("PASS pw60"), "+OK\r\n");
        struct { const char* What; int Mail; size_t Piece; } cases[] = {
            {"every byte on its own", 1, 1},
            {"two bytes a piece", 1, 2},
            {"seven bytes a piece", 1, 7},
            {"a long mail, cut within a piece", 2, 61},
            {"a one-line error", 3, 3},
        };
        for (auto& k : cases) {
            piece = k.Piece;
            std::string got = c.Say("RETR " + std::to_string(k.Mail));
            if (k.Mail <= 2) {
                got += c.Until("\r\n.\r\n");
                std::string stuffed;
                std::istringstream lines(mails[k.Mail - 1]);
                for (std::string l; std::getline(lines, l);)
                    stuffed += (!l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
                EXPECT_EQ(got, "+OK\r\n" + stuffed + ".\r\n") << k.What;
            } else {
                EXPECT_EQ(got, "-ERR no such message\r\n") << k.What;
            }
            EXPECT_EQ(c.Say("NOOP"), "+OK\r\n") << k.What << ": the dialogue stays in step";
        }
    }
    Serving([&] { peer.reset(); });
}

TEST_F(ProxyRelay, ListenersFollowTheAccountsOnLoopbackOnly)
{
    int a = FreePort(), b = FreePort();
    AddProxy("A", 58, a);
    AddProxy("A2", 58, a);
    AddProxy("B", 58, b);
    App->MakeProxy();
    int built = 0;
    for (PROXYPOP3* p : App->pProxy)
        built += p != NULL;
    EXPECT_EQ(built, 2) << "one listener per port";
    RAWCLIENT probe(b);
    EXPECT_EQ(probe.Line().substr(0, 3), "+OK");
    std::string ss = Clients("op=ss")["out"];
    EXPECT_TRUE(Has(ss, "127.0.0.1:" + std::to_string(b) + " ")) << ss;
    EXPECT_FALSE(Has(ss, "0.0.0.0:" + std::to_string(b) + " ")) << ss;

    // Suspending the only account of a port takes its listener away; a client connected to
    // it is let go.
    App->AccountList.Get(2)->Get("UpdateSuspended") = "1";
    EXPECT_TRUE(EndsWithin(10000, [&] { App->MakeProxy(); }));
    EXPECT_EQ(probe.Line(), "") << "the connection was ended";
    std::string log = Log();
    EXPECT_TRUE(Has(log, "APP::MakeProxy delete stray proxy#")) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(Has(log, "APP::MakeProxy keep active proxy#"));
    EXPECT_FALSE(Has(Clients("op=ss")["out"], "127.0.0.1:" + std::to_string(b) + " "));

    // Eight ports at most.
    BOXRECORDER boxes;
    for (int i = 0; i < 8; i++)
        AddProxy("P" + std::to_string(i), 58, FreePort());
    App->MakeProxy();
    built = 0;
    for (PROXYPOP3* p : App->pProxy)
        built += p != NULL;
    EXPECT_EQ(built, 8);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Could not find a free slot for new proxy!");
}
