// The local POP3 proxy: the rewriting of a tagged mail on its own, then the whole relay between
// real mail programs (python's poplib and curl's pop3://, run by tests/app/core/popclients.py,
// whose email package parses what they got) and the real Dovecot, through the listeners that
// APP::MakeProxy keeps.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/core/proxypop3.h"
#include "lib/core/harvo.h"
#include "lib/core/md5.h"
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

    // The bytes of a literal, NULs included.
    template <size_t N>
    std::string Raw(const char (&literal)[N])
    {
        // N counts the terminating NUL of the literal, so "a\0b" has N = 4 and gives 3 bytes. The
        // length is passed because the constructor from a plain char pointer would stop at the
        // first NUL.
        return std::string(literal, N - 1);
    }

    // text holds line as a whole line of the log.
    bool HasLine(const std::string& text, const std::string& line)
    {
        // The line end in the search anchors the end of the line: "Client->Srv: PASS" is not found
        // if the password follows it. The start is left open, so the log may put something in
        // front.
        return Has(text, line + "\r\n") || Has(text, line + "\n");
    }

    // Both halves of a mail after the rewriting. The empty line that ends the header is the first
    // byte of Body, not the last of Head.
    struct RECOMPOSED
    {
        std::string Head, Body;
    };

    // RecomposeMessage rewrites both strings in place, so h and b are its input and its result.
    // The head goes in through c_str() and would be cut at a NUL, which is why the test for NUL
    // bytes builds its own strings.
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
        // The tab picks the folded line on which the rewritten field carries its boundary. A
        // renamed original field such as X-Content-Type: multipart/alternative; boundary="alt1"
        // has a blank there and is passed over.
        size_t at = head.find("\tboundary=\"");
        if (at == std::string::npos)
            return "";
        // Steps over the tab, the word boundary, the equals sign and the opening quote, 1 + 8 + 1
        // + 1 = 11 characters. The value then runs up to the next quote.
        at += 11;
        return head.substr(at, head.find('"', at) - at);
    }
}

// ---- the rewriting of a tagged mail ----

TEST(ProxyRecompose, PlainMailBecomesReportAndMailParts)
{
    // The input has the form of a RETR answer: the status line is part of the head, the head ends
    // with its empty line, and the body ends with the lone dot that closes the answer.
    RECOMPOSED r = Recompose("+OK 99 octets\nFrom: a@b.test\nSubject: Win now\n"
                             "Content-Type: text/plain; charset=us-ascii\n\n",
                             "You won the lottery.\n.\n");
    std::string b = Boundary(r.Head);
    // This has to be an ASSERT and come first: it proves that b has at least 22 characters, so
    // that b.size() - 9 in the next check cannot wrap round on an empty boundary.
    ASSERT_EQ(b.compare(0, 22, "=_VorlithaneProxyPart_"), 0) << r.Head;
    ASSERT_EQ(b.substr(b.size() - 9), ".Boundary");
    // The sender's Content-Type stays readable under an X- name while the new multipart field
    // takes its place. Two live Content-Type fields would leave it to the reader which one counts.
    EXPECT_EQ(r.Head, "+OK 99 octets\nFrom: a@b.test\nSubject: [KXQ:SPAM=0120] Win now\n"
                      "X-Content-Type: text/plain; charset=us-ascii\nMIME-Version: 1.0\n"
                      "Content-Type: multipart/mixed;\n\tboundary=\"" + b + "\"\n");
    // The report comes first and the mail second, under the content type it had. The closing
    // boundary must stand before the lone dot, because that dot ends the whole POP3 answer and
    // whatever follows would be read as the next one.
    EXPECT_EQ(r.Body, "\n--" + b + "\nContent-Type: text/plain; name=\"report.txt\"\n"
                      "Content-Transfer-Encoding: 7bit\n"
                      "Content-Disposition: attachment; filename=\"report.txt\"\n\n"
                      "Points: 120\n  found: lottery\n\n"
                      "\n--" + b + "\nContent-Type: text/plain; charset=us-ascii\n\n"
                      "You won the lottery.\n--" + b + "--\n\n.\n");
}

TEST(ProxyRecompose, SecondPartKeepsWhatTheMailWas)
{
    // A case passes if each Present text occurs in the rewritten mail and no Absent text does. The
    // texts are fragments with their line ends, so they also pin which line follows which.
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
        {"content fields are renamed by their name, whatever the case and spacing",
         "+OK\nSubject: x\nContent-Type:text/plain; charset=x\ncontent-transfer-encoding :8bit\n\n",
         "t\n.\n",
         {"\nX-Content-Type:text/plain; charset=x\n", "\nX-content-transfer-encoding :8bit\n"},
         {"\nContent-Type:text", "\ncontent-transfer"}},
        {"only the field with a blank is tagged, folded lines stay",
         "+OK\nSubject:no blank\nsubject: second\nContent-Type: text/plain;\n charset=x\nMIME-Version: 1.0\n\n",
         "t\n.\n",
         {"\nSubject:no blank\n", "\nsubject: [KXQ:SPAM=0120] second\n",
          "\nX-Content-Type: text/plain;\n charset=x\n", "\n--$B\nContent-Type: text/plain; charset=x\n\n"},
         {"MIME-Version: 1.0\nMIME-Version"}},
    };
    for (const CASE& c : cases) {
        RECOMPOSED r = Recompose(c.Head, c.Body);
        // The head ends with a line end, one is added here and the body begins with another, so
        // the seam shows as three in a row. The case with the boundary mix1 expects just that
        // before its first part.
        std::string all = r.Head + "\n" + r.Body, b = Boundary(r.Head);
        // want is a copy, so the table keeps its placeholders.
        for (std::string want : c.Present) {
            // Repeats until no placeholder is left, since a pattern may name the boundary twice,
            // once in the line that opens a part and once in the closing line. This ends because
            // the boundary itself holds no "$B".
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
    // A line of the report that starts with a dot gets a second one: ".hidden" becomes "..hidden"
    // and "." becomes "..". Without this the lone dot in the report would end the answer there,
    // and the mail program would take the rest for the answer to its next command.
    EXPECT_TRUE(Has(r.Body, "\n\n..hidden\n..\nend\n")) << r.Body;
    // The last dot is the end of the answer itself and must stay single.
    EXPECT_EQ(r.Body.substr(r.Body.size() - 3), "\n.\n");
    RECOMPOSED again = Recompose("+OK\nSubject: x\n\n", "a\n.\n");
    EXPECT_NE(Boundary(r.Head), Boundary(again.Head)) << "two mails in the same second";
}

TEST(ProxyRecompose, NulBytesStayInPlaceAndAnEightBitReportIsDeclared)
{
    // This head comes without the empty line at its end, unlike the ones above. The rewriting has
    // to cope with both, and the new fields must still be the last ones.
    std::string head = Raw("+OK\nSubject: x\nX-Note: a\0b\nContent-Type: text/plain\n");
    std::string body = Raw("t\0u\n.\n");
    STRING h(head.data(), (int)head.size()), b(body.data(), (int)body.size());
    // The byte 0xFC is above 127, so the report part can no longer be declared 7bit as in the
    // plain case. It is announced as windows-1252 with 8bit instead.
    PROXYPOP3::RecomposeMessage(h, b, "[KXQ:SPAM] ", STRING("Punkte f\xfcr: 120\n"));
    std::string nh = S(h), nb = S(b), bd = Boundary(nh);
    EXPECT_TRUE(Has(nh, Raw("\nX-Note: a\0b\nX-Content-Type: text/plain\n"))) << nh;
    // The 12 characters besides the boundary are boundary=" with 10, and the closing quote and the
    // line end with 2. Taking them from the end shows that nothing follows the new field.
    EXPECT_EQ(nh.substr(nh.size() - 12 - bd.size()), "boundary=\"" + bd + "\"\n") << "the new fields end the head";
    EXPECT_TRUE(Has(nb, Raw("\n\nt\0u\n--") + bd + "--\n\n.\n")) << nb;
    EXPECT_TRUE(Has(nb, "Content-Type: text/plain; charset=\"windows-1252\"; name=\"report.txt\"\n"
                        "Content-Transfer-Encoding: 8bit\n")) << nb;
}

TEST(ProxyTexts, LogHidesSecretsAndServerAddressDefaultsTo110)
{
    // With Auth set the line is an answer within a login exchange and is hidden whole, since it
    // has no command word that could be kept. Otherwise PASS, APOP and AUTH lose their argument.
    // "PASSWORD x" shows that the whole word is compared and not just its beginning.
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
    // The part before the bar is the server and the part behind it the user. A port that is given
    // stays, a missing one becomes 110, and blanks around the name are dropped.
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
        // CreateThread takes a plain function and one pointer, so the callable travels in a struct
        // on this stack. That holds because Serving does not return before the thread has ended.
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
        // The wait ends with WAIT_OBJECT_0 when the thread is done and with another value when
        // messages are there. A plain wait could hang: work waits for the proxy, the proxy sends a
        // message to the account list, and that message waits for this thread.
        while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            // The queue is emptied completely each time, since MsgWaitForMultipleObjects wakes for
            // new input and not for messages an earlier look already saw and left behind.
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

    // Blocks its caller until the answer is complete, which is why the tests go through Clients. A
    // name that was not answered reads as "" through the map's [], and some tests use this to show
    // that a part does not exist. If the connection fails the map is empty.
    std::map<std::string, std::string> ClientsNow(const std::string& request)
    {
        std::map<std::string, std::string> answer;
        SOCKET s = testutil::ConnectLocal(mailpeers::EnvPort("VL_POPCLIENTS_PORT"));
        if (s == INVALID_SOCKET)
            return answer;
        // The limit of 120 seconds holds for each single recv, not for the whole request, so a
        // long job may take more as long as lines keep coming.
        DWORD ms = 120000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
        mailpeers::SendAll(s, request + "\n");
        std::string line;
        while (mailpeers::RecvLine(s, line) && line != "end") {
            size_t eq = line.find('=');
            // The values come in base64 so that line ends and NULs of a mail fit into a line of
            // text. Splitting at the first equals sign leaves any padding at the end of the value
            // alone.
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

    // The sample mails are written with bare LF, but a mail program gets CR LF over POP3. The
    // input must not hold CRs already, or "\r\n" would become "\r\r\n".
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

    // Removes each CR, so the base64 lines end in bare LF like the rest of the sample mails.
    std::string Lf(std::string text)
    {
        for (size_t at; (at = text.find('\r')) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }

    // The line that starts with a dot is there on purpose: the server doubles the dot, the client
    // removes one, and a proxy that touched it in between would fail the comparison byte for byte.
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
        // The shape goes into the Message-Id, so the four variants are different mails although
        // sender, subject and text are the same.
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
            // An equals sign starts an escape in quoted-printable and has to be written as =3D, so
            // id=777 becomes id=3D777. The dollar sign needs no escape. It is written as =24 so
            // that "$5,000,000" appears only after decoding.
            for (char c : text)
                qp += c == '=' ? std::string("=3D") : c == '$' ? std::string("=24") : std::string(1, c);
            return head + "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n" + qp;
        }
        // multipart/mixed with the boundary before another parameter; the attachment is no
        // text part, so the selling text is the part scored
        return head + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix-7\"; x-note=\"a\"\n\n"
               "This is a multi-part message.\n--mix-7\nContent-Type: text/plain; charset=us-ascii\n\n" +
               text + "--mix-7\nContent-Type: application/octet-stream; name=\"terms.txt\"\n\nterms\n--mix-7--\n";
    }

    // A test adds its accounts with AddProxy, and App->MakeProxy then turns them into listeners.
    // Fill puts the mails on the server, and Clients or a RAWCLIENT fetches them through the
    // proxy. Each test that fills a mailbox has a user number of its own.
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
            // Without rule files the engine would have nothing to score by, so the setup stops
            // here. The loop below copies before it asks for the next file, because FindFirstFileA
            // has already delivered the first match.
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            do
                CopyFileA((Folders.Current.Before + "\\" + fd.cFileName).c_str(),
                          Folders.ProgFile(fd.cFileName).c_str(), FALSE);
            while (FindNextFileA(h, &fd));
            FindClose(h);
            LogPath = Folders.DataFile("logit.log");
            // The log is opened before the program starts, so the lines of the start are in it
            // too.
            ASSERT_EQ(ParseLogOption(("/LOGIT:" + LogPath).c_str()), 1);
            App = Folders.Start();
            ASSERT_NE(App, (APP*)NULL);
            App->SetSetting("SpamDoDomain", STRING("0"));
            // The recipient of both kHam and the mails from Spam.
            App->SetSetting("SpamMyEmail", STRING("you@vl.test"));
        }

        void TearDown() override
        {
            // App is still NULL if SetUp ended early. The listeners go before Folders.Stop,
            // because they report to the account list while they let a client go. Each slot is set
            // to NULL so that no later step finds a deleted listener.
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
            // The two points are thresholds. With 30 and 5000 the sample spam lies between them
            // and gets "[SPAM?]", with 1 and 2 it lies above both and gets "[SPAM]". The account
            // has no listener until MakeProxy runs.
            HASH a;
            a["Name"] = name.c_str();
            a["Type"] = "5";
            a["Source"] = ("127.0.0.1:" + std::to_string(mailpeers::EnvPort("VL_POP3_PORT")) +
                           "|u" + std::to_string(user)).c_str();
            a["ProxyPort"] = STRING(port);
            a["ProxyPoints1"] = points1;
            a["ProxyPoints2"] = points2;
            App->InitAccount(a);
            // The handle is not among the values set here and is there only after InitAccount, so
            // it is read after that call.
            int handle = atoi(a.Value("@Handle"));
            App->AccountList.Add(a);
            return handle;
        }

        // A failed ASSERT leaves this function but not the test that called it. The failure is
        // recorded and the test goes on with a mailbox that may be incomplete.
        static void Fill(int user, const std::vector<std::string>& mails)
        {
            mailpeers::IMAPBOX box(user);
            ASSERT_TRUE(box.Ok);
            ASSERT_TRUE(box.Empty());
            for (const std::string& m : mails)
                ASSERT_TRUE(box.Append(m));
        }

        // Adds up the "Delete" counters of all entries of the statistics. Tagged mails count there
        // and genuine ones do not: four tagged mails give 4.
        int Deleted()
        {
            int sum = 0;
            for (int i = 0; i < App->StatList.NumItems(); i++)
                sum += atoi(App->StatList.Get(i)->Value("Delete"));
            return sum;
        }

        // The log is closed for the reading and opened again under the same name, so a test can
        // look at it in the middle and go on logging.
        std::string Log()
        {
            ParseLogOption("/LOGITCLOSE");
            std::string text = ReadBytes(LogPath);
            ParseLogOption(("/LOGIT:" + LogPath).c_str());
            return text;
        }

        // The user name and the password follow from the number: user 51 gives u51 and pw51. A
        // test can therefore search the log for the password by its plain text. The words in more
        // are appended as they are, such as "retr=1,9".
        static std::string Poplib(int port, int user, const std::string& more)
        {
            return "op=poplib port=" + std::to_string(port) + " user=u" + std::to_string(user) +
                   " pass=pw" + std::to_string(user) + " " + more;
        }
    };

    // The lines a raw client gets, one per line read; "" when the proxy went silent.
    struct RAWCLIENT
    {
        // Within this struct S is the socket and hides the helper function S() that the rest of
        // the tests use.
        SOCKET S;
        explicit RAWCLIENT(int port) : S(testutil::ConnectLocal(port))
        {
            // A proxy that says nothing costs a test 5 seconds per read instead of hanging it.
            // Silence and a closed connection look the same to the caller: both give what came so
            // far, or "".
            DWORD ms = 5000;
            setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
        }
        ~RAWCLIENT() { closesocket(S); }
        std::string Line()
        {
            std::string line;
            // Reads byte by byte so that nothing behind the line end leaves the socket, and the
            // next Line or Until goes on exactly there. The read runs through Serving because the
            // proxy may have to reach the account list before it can answer.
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
        // Returns just the first line of the answer. For answers of several lines the caller has
        // to fetch the rest with Until, or the next Say would read the leftovers.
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
                // The comparison of the sizes comes first, because text.size() - end.size() would
                // wrap round while less than end has been read. The end must lie completely in
                // what this call reads: after Say has taken "+OK\r\n" those two bytes no longer
                // count.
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

    // The results are numbered by their place in the request, not by message number: mail.0 is the
    // answer to RETR 1 and mail.1 the one to RETR 9.
    auto got = Clients(Poplib(port, 51, "retr=1,9"));
    ASSERT_EQ(got["error"], "");
    EXPECT_EQ(got["greeting"].substr(0, 27), "+OK Dovecot (Debian) ready.");
    EXPECT_EQ(got["reply.1"].substr(0, 3), "+OK") << "the server's own login";
    // Compared byte for byte, including the line with the leading dot: a genuine mail must not be
    // altered in any way.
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
    // The wide gap from 30 to 5000 makes the outcome "[SPAM?]" for each shape, although the exact
    // points depend on the rule files.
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
        // The first 13 characters end with the equals sign. The points behind it are left out of
        // the comparison because they follow from the rules.
        EXPECT_EQ(got[m + "subject"].substr(0, 13), "[KXQ:[SPAM?]=") << got[m + "raw"];
        EXPECT_TRUE(Has(got[m + "subject"], "] YOU HAVE WON"));
        EXPECT_EQ(got[m + "type"], "multipart/mixed");
        // The count of defects comes from the parser of the mail program, so a badly nested or
        // unclosed multipart shows up here even if the texts are found.
        EXPECT_EQ(got[m + "defects"], "0") << got[m + "raw"];
        EXPECT_EQ(got[m + "part.0.filename"], "report.txt");
        EXPECT_EQ(got[m + "part.0.type"], "text/plain");
        EXPECT_FALSE(got[m + "part.0.text"].empty());
        // The mail itself, decoded by the reader as the sender wrote it.
        EXPECT_TRUE(Has(got[m + "part.1.text"], "You have WON the international lottery jackpot of $5,000,000"))
            << got[m + "raw"];
    }
    // In the mixed mail the report is put in as part 0 of the existing multipart, which moves the
    // text to 1 and the attachment to 2. Part 3 does not exist, so its type reads as "".
    EXPECT_EQ(got["mail.3.part.2.filename"], "terms.txt") << "the mixed mail keeps its parts";
    EXPECT_EQ(got["mail.3.part.3.type"], "") << "and gets no second closing line";
    EXPECT_EQ(Deleted(), 4);
}

TEST_F(ProxyRelay, TagFollowsTheThresholdsAndCurlGetsTheSameMail)
{
    int tagged = FreePort(), high = FreePort();
    // Both accounts lead to the same mailbox, so the same mail is scored twice and only the
    // thresholds differ. The second pair, 1 and 2, is so low that the mail passes both.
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
    // There is no MakeProxy after the change of the setting: the running listener has to read it
    // from the account for the next mail. The whole subject can be compared here because it holds
    // no points.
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

    // With two accounts on one port the proxy cannot know the server before it has a user name. It
    // greets in its own name and links to a server after USER, so its first answers are its own
    // texts.
    RAWCLIENT c(port);
    EXPECT_EQ(c.Line(), "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n");
    EXPECT_EQ(c.Say("QUIT"), "-ERR VorlithaneDesktop Proxy not connected (user command required)\r\n");
    EXPECT_EQ(c.Say("USER nobody"), "-ERR VorlithaneDesktop Proxy unknown user\r\n");
    // The command in small letters must work as well. From this answer on the lines come from the
    // server of the second account.
    EXPECT_EQ(c.Say("user u55").substr(0, 3), "+OK") << "the server's answer to USER";
    EXPECT_EQ(c.Say("PASS pw55").substr(0, 3), "+OK");
    EXPECT_EQ(c.Say("STAT").substr(0, 5), "+OK 1");
    // The account is marked as in update as long as a client is linked through it.
    EXPECT_EQ(atoi(App->AccountList.Get(1)->Value("@InUpdate")), 1);
    EXPECT_EQ(c.Say("QUIT").substr(0, 3), "+OK");
    EXPECT_EQ(c.Line(), "") << "closed after the server closed";
    // The listener clears the mark on its own thread and may do so after the client has seen the
    // connection end, so this looks again for up to 50 times 100 ms, 5 seconds.
    for (int i = 0; i < 50 && atoi(App->AccountList.Get(1)->Value("@InUpdate")); i++)
        Sleep(100);
    EXPECT_EQ(atoi(App->AccountList.Get(1)->Value("@InUpdate")), 0);
    EXPECT_FALSE(S(App->AccountList.Get(1)->Value("LastValue")).empty());

    // The account's name, in any case, selects it too (the server then judges the name).
    auto got = Clients("op=poplib port=" + std::to_string(port) + " user=second pass=x");
    // The greeting is the proxy's own and the name was accepted as an account, so the error can
    // only come from the login at the server, which knows u55 but not "second".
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
        // For APOP the outcome of the login is left open and just its line in the log is checked
        // below.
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
    // Numbered lines in one long string show more than a count: a line that is lost, doubled or
    // out of order breaks the single search for fillers.
    for (int i = 0; i < 5000; i++) {
        longBody += "filler line " + std::to_string(i) + "\n";
        fillers += "filler line " + std::to_string(i) + "\r\n";
    }
    std::string longHead = Spam("plain");
    // Only the head is scored here: its spam evidence must lie in the header, whatever the rules.
    std::string extra = "X-SpamAssassin: 500\n";
    for (int i = 0; i < 300; i++)
        extra += "X-Filler-" + std::to_string(i) + ": header line\n";
    // The position one behind the first of the two line ends is the start of the empty line. The
    // extra fields thus become the last of the header, and the empty line still closes it.
    longHead.insert(longHead.find("\n\n") + 1, extra);
    Fill(59, {longBody, longHead});

    auto got = Clients(Poplib(port, 59, "retr=1,2"));
    ASSERT_EQ(got["error"], "");
    std::string raw = got["mail.0.raw"];
    EXPECT_EQ(got["mail.0.subject"].substr(0, 13), "[KXQ:[SPAM?]=");
    EXPECT_TRUE(Has(raw, fillers)) << "the rest passes behind the rewritten head";
    // The boundary ends in ".Boundary" and a closing line adds two dashes, so this finds a closing
    // line without knowing the boundary.
    EXPECT_FALSE(Has(raw, "Boundary--")) << "a cut mail gets no closing line";
    EXPECT_EQ(got["mail.0.part.0.filename"], "report.txt");
    // A part without a closing line reaches to the end of the mail, so the last filler belongs to
    // the second part although it was passed on behind the rewritten piece.
    EXPECT_TRUE(Has(got["mail.0.part.1.text"], "filler line 4999"));

    // The head ends at the first empty line. If the extra fields had been cut, the last of them,
    // number 299, would be missing or stand in the body.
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
    // The reply below reads this by reference. A case sets it before its RETR goes out, so it
    // holds for the answer to just that command.
    size_t piece = 1;
    peer->Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
        // An empty list leaves the command to the peer's standard answer, which is how USER, PASS
        // and NOOP get their "+OK".
        if (cmd.compare(0, 5, "RETR ") != 0)
            return {};
        int n = atoi(cmd.c_str() + 5);
        std::vector<std::string> out;
        if (n < 1 || n > 2) {
            out.push_back("-ERR no such message");
        } else {
            out.push_back("+OK");
            // The peer sends the lines as they are given, so the doubling of leading dots that a
            // real server does has to be done here.
            std::istringstream lines(mails[n - 1]);
            for (std::string l; std::getline(lines, l);)
                out.push_back(!l.empty() && l[0] == '.' ? "." + l : l);
            out.push_back(".");
        }
        // An instruction to the peer on how to cut the answer, not a line of it: the client's text
        // below is compared whole and does not contain it.
        out.push_back("<PIECES:" + std::to_string(piece) + ">");
        return out;
    };
    peer->Start();
    int port = FreePort();
    AddProxy("Home", 60, port);
    // AddProxy has entered Dovecot as the server. The address of the scripted peer replaces it
    // before the listener is made.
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
                // Say has read the status line, so this fetches the rest. The error for mail 3 is
                // a single line, and waiting for a lone dot there would run into the timeout.
                got += c.Until("\r\n.\r\n");
                std::string stuffed;
                std::istringstream lines(mails[k.Mail - 1]);
                // A raw client does not take the doubled dots away, so the expected text has to
                // contain them too.
                for (std::string l; std::getline(lines, l);)
                    stuffed += (!l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
                EXPECT_EQ(got, "+OK\r\n" + stuffed + ".\r\n") << k.What;
            } else {
                EXPECT_EQ(got, "-ERR no such message\r\n") << k.What;
            }
            // If the capture had ended too early, the rest of the mail would come here in place of
            // the "+OK". If it had waited for more, this line would be empty.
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
    // A slot of pProxy is NULL when it is free, so this counts the listeners. Three accounts on
    // two ports give 2.
    int built = 0;
    for (PROXYPOP3* p : App->pProxy)
        built += p != NULL;
    EXPECT_EQ(built, 2) << "one listener per port";
    RAWCLIENT probe(b);
    EXPECT_EQ(probe.Line().substr(0, 3), "+OK");
    std::string ss = Clients("op=ss")["out"];
    // The blank behind the port keeps a port such as 1234 from being found in 12345.
    EXPECT_TRUE(Has(ss, "127.0.0.1:" + std::to_string(b) + " ")) << ss;
    EXPECT_FALSE(Has(ss, "0.0.0.0:" + std::to_string(b) + " ")) << ss;

    // Suspending the only account of a port takes its listener away; a client connected to
    // it is let go, and the account is no longer in update.
    Serving([&] {
        // Waits up to 100 times 50 ms for the link to be marked. This runs on a second thread so
        // that the listener can reach the account list in the meantime.
        for (int i = 0; i < 100 && !atoi(App->AccountList.Get(2)->Value("@InUpdate")); i++)
            Sleep(50);
    });
    EXPECT_EQ(atoi(App->AccountList.Get(2)->Value("@InUpdate")), 1);
    App->AccountList.Get(2)->Get("UpdateSuspended") = "1";
    DWORD start = GetTickCount();
    Serving([&] { App->MakeProxy(); });
    // The difference of two unsigned tick counts stays right even if the counter wraps round in
    // between.
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(probe.Line(), "") << "the connection was ended";
    EXPECT_EQ(atoi(App->AccountList.Get(2)->Value("@InUpdate")), 0);
    std::string log = Log();
    EXPECT_TRUE(Has(log, "APP::MakeProxy delete stray proxy#")) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(Has(log, "APP::MakeProxy keep active proxy#"));
    EXPECT_FALSE(Has(Clients("op=ss")["out"], "127.0.0.1:" + std::to_string(b) + " "));

    // Eight ports at most.
    BOXRECORDER boxes;
    // Port a still has its listener, so eight more make nine ports for eight slots. Seven of the
    // new ones find a place and the last one leads to the single message checked below.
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

// ---- hostile servers and clients ----

namespace
{
    // A raw client that reads with a longer patience.
    struct SLOWREADER : RAWCLIENT
    {
        // The constructor of RAWCLIENT has already set 5 seconds. This replaces the limit for
        // tests in which the proxy answers late by design.
        explicit SLOWREADER(int port, DWORD ms) : RAWCLIENT(port)
        {
            setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
        }
    };

    // The lines of a RETR answer as the scripted server sends them, text as it stands.
    std::vector<std::string> Answer(const std::string& text)
    {
        std::vector<std::string> out = {"+OK"};
        // Splits at LF alone, so a CR or a NUL within a line stays in it. The lone dot is always
        // the last entry, so a test can put more text before end() - 1 and stay inside the mail.
        std::istringstream lines(text);
        for (std::string l; std::getline(lines, l);)
            out.push_back(!l.empty() && l[0] == '.' ? "." + l : l);
        out.push_back(".");
        return out;
    }
}

// A server that passes bare LFs: no line the proxy makes of them ends the answer, whether the
// mail is genuine, tagged or long; a NUL in a spam's header changes nothing after it.
TEST_F(ProxyRelay, BareLineFeedsAndNulsForgeNothing)
{
    // If the proxy turned a bare LF into CR LF, the "\n.\n" in here would become the end of an
    // answer. The client would then read the forged From line as the answer to its next command.
    const std::string traps = "a\n.\nFrom: forged@evil.test\r\n.\n\r\n.\rx\n..\n.";
    std::string longHam = kHam;
    for (int i = 0; i < 260; i++)
        longHam += "line " + std::to_string(i) + "\n";
    std::string nulSpam = Spam("plain");
    // The length must be given because of the NUL: "X-Note: " has 8 bytes, then a, NUL, b and the
    // line end make 12. The check further down counts 13, since the line has then got its CR.
    nulSpam.insert(nulSpam.find("To:"), std::string("X-Note: a\0b\n", 12));
    const std::vector<std::string> mails = {kHam, Spam("plain"), longHam, nulSpam, kHam};
    std::unique_ptr<mailpeers::POPPEER> peer(new mailpeers::POPPEER);
    peer->Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 5, "RETR ") != 0 || atoi(cmd.c_str() + 5) > (int)mails.size())
            return {};
        int n = atoi(cmd.c_str() + 5);
        std::vector<std::string> out = Answer(mails[n - 1]);
        // Mails 1 to 3 carry the traps, number 4 the NUL. Number 5 is left plain: it shows whether
        // anything of the earlier mails has slipped into a later answer.
        if (n <= 3)
            out.insert(out.end() - 1, traps);     // inside the mail, in the tail of the long one
        return out;
    };
    peer->Start();
    int port = FreePort();
    AddProxy("Home", 61, port, "30", "5000");
    App->AccountList.Get(0)->Get("Source") = (peer->Address() + "|u61").c_str();
    App->MakeProxy();

    auto got = Clients(Poplib(port, 61, "retr=1,2,3,4,5"));
    ASSERT_EQ(got["error"], "");
    for (int i = 0; i < 3; i++) {
        std::string raw = got["mail." + std::to_string(i) + ".raw"];
        SCOPED_TRACE(i);
        EXPECT_TRUE(Has(raw, "From: forged@evil.test")) << "the forged text stays in its mail\n" << raw;
    }
    EXPECT_EQ(got["mail.0.subject"], "Lunch on Friday");
    EXPECT_EQ(got["mail.1.part.0.filename"], "report.txt");
    EXPECT_EQ(got["mail.3.type"], "multipart/mixed") << got["mail.3.raw"];
    EXPECT_EQ(got["mail.3.part.0.filename"], "report.txt");
    EXPECT_TRUE(Has(got["mail.3.raw"], std::string("X-Note: a\0b\r\n", 13)));
    EXPECT_EQ(got["mail.4.raw"], Crlf(kHam)) << "the next mail is the next mail";
    EXPECT_EQ(got["reply.2"].substr(0, 3), "+OK") << "QUIT";
    Serving([&] { peer.reset(); });
}

// CAPA offers nothing a line relay cannot keep, and a client that sends several commands at
// once gets each answer in turn: the RETR it sent behind UIDL is the mail it gets scored.
TEST_F(ProxyRelay, PipelinedCommandsGetTheirOwnAnswers)
{
    int port = FreePort();
    AddProxy("Home", 62, port, "30", "5000");
    App->MakeProxy();
    Fill(62, {Spam("plain"), kHam});

    RAWCLIENT c(port);
    EXPECT_EQ(c.Line().substr(0, 3), "+OK");
    EXPECT_EQ(c.Say("USER u62").substr(0, 3), "+OK");
    EXPECT_EQ(c.Say("PASS pw62").substr(0, 3), "+OK");
    std::string capa = c.Say("CAPA");
    capa += c.Until("\r\n.\r\n");
    EXPECT_TRUE(Has(capa, "\r\nUIDL\r\n")) << capa;
    EXPECT_FALSE(Has(capa, "PIPELINING")) << capa;
    EXPECT_FALSE(Has(capa, "STLS")) << capa;
    // All five commands leave in one piece, so the proxy has them before it has answered the
    // first. It must match each answer to its command to know which ones are mails to be scored.
    mailpeers::SendAll(c.S, "UIDL\r\nRETR 1\r\nNOOP\r\nRETR 2\r\nNOOP\r\n");
    std::string uidl = c.Until("\r\n.\r\n");
    EXPECT_EQ(uidl.substr(0, 3), "+OK");
    EXPECT_TRUE(Has(uidl, "\r\n1 ") && Has(uidl, "\r\n2 ")) << uidl;
    std::string spam = c.Until("\r\n.\r\n");
    EXPECT_TRUE(Has(spam, "Subject: [KXQ:")) << spam.substr(0, 2000);
    EXPECT_TRUE(Has(spam, "report.txt"));
    // This NOOP lies between two mails. If the proxy lost count of the answers, a piece of the
    // first or the second mail would appear here.
    EXPECT_EQ(c.Line(), "+OK\r\n") << "NOOP";
    std::string ham = c.Until("\r\n.\r\n");
    EXPECT_TRUE(Has(ham, "Subject: Lunch on Friday\r\n")) << ham;
    EXPECT_EQ(c.Line(), "+OK\r\n") << "NOOP";
}

// The client's next command after a SASL login is a command again the moment the login's
// "+OK" reaches it: logins by every AUTH mechanism, each followed at once by RETR of a spam,
// many times over, and every spam arrives tagged.
TEST_F(ProxyRelay, RetrRightAfterAnAuthLoginIsScored)
{
    int port = FreePort();
    AddProxy("Home", 82, port, "30", "5000");
    App->MakeProxy();
    Fill(82, {Spam("plain")});
    auto got = Clients("op=authrace n=50 user=u82 pass=pw82 port=" + std::to_string(port));
    ASSERT_EQ(got["error"], "");
    // 50 rounds give 200 logins, so each round logs in four times. The count is checked on its
    // own, since logins that failed would leave nothing to tag.
    EXPECT_EQ(got["logins"], "200");
    EXPECT_EQ(got["tagged"], "200") << "first untagged: " << got["first_bad"];
}

// No client secret reaches the log at any level: not through an AUTH exchange whose
// masking an earlier command's late answer would end, not through the device dumps.
TEST_F(ProxyRelay, NoClientSecretInTheLogAtAnyLevel)
{
    int port = FreePort();
    AddProxy("Home", 63, port);
    App->MakeProxy();
    Fill(63, {kHam});
    // Raised after the mailbox has been filled and lowered again once the log has been read, so
    // the dumps cover the two dialogues below.
    ASSERT_EQ(ParseLogOption("/LOG:1023"), 1);
    {
        RAWCLIENT c(port);
        EXPECT_EQ(c.Line().substr(0, 3), "+OK");
        // Both commands go out together, so the refusal of NOOP arrives when the proxy already
        // knows of the AUTH. That "-ERR" must not be taken for the end of the login, or the answer
        // to the challenge would be logged in clear.
        mailpeers::SendAll(c.S, "NOOP\r\nAUTH CRAM-MD5\r\n");
        EXPECT_EQ(c.Line().substr(0, 4), "-ERR") << "NOOP before the login";
        std::string challenge = c.Line();
        ASSERT_EQ(challenge.substr(0, 2), "+ ") << challenge;
        // Cuts off the "+ " in front and the line end behind, 4 characters in all, and leaves the
        // challenge in base64.
        challenge = challenge.substr(2, challenge.size() - 4);
        STRING answer = MD5::CramAnswer(STRING("u63"), STRING("pw63"), S(STRING(challenge.c_str())).c_str());
        EXPECT_EQ(c.Say(S(answer)).substr(0, 3), "+OK") << "logged in";
        EXPECT_EQ(c.Say("STAT").substr(0, 5), "+OK 1");
        EXPECT_EQ(c.Say("QUIT").substr(0, 3), "+OK");
        std::string log = Log();
        EXPECT_FALSE(Has(log, S(answer))) << "the CRAM-MD5 answer";
    }
    // The second dialogue logs in with USER and PASS, so that the password itself passes through
    // the connection while the dumps are on.
    auto got = Clients(Poplib(port, 63, "retr=1"));
    EXPECT_EQ(got["error"], "");
    std::string log = Log();
    ParseLogOption("/LOG:15");
    // Checked first because the two searches below would also succeed on a log without any dumps.
    EXPECT_TRUE(Has(log, "TCPIPIO::RECV")) << "the dumps were on";
    EXPECT_FALSE(Has(log, "pw63"));
    // The bytes of "pw63" as hex digits: p is 70, w is 77, 6 is 36 and 3 is 33.
    EXPECT_FALSE(Has(log, "70 77 36 33")) << "the password in a hex dump";
}

// Byte bounds: an endless server line and a client line without its end each end the
// connection with an error, and the proxy serves the next client.
TEST_F(ProxyRelay, EndlessLinesEndTheConnectionWithAnError)
{
    std::unique_ptr<mailpeers::POPPEER> peer(new mailpeers::POPPEER);
    peer->Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
        // The small letters of stls are deliberate: the proxy has to recognise the line in any
        // case when it leaves it out.
        if (cmd == "CAPA")
            return {"+OK", "TOP", "stls", "PIPELINING", "UIDL", "."};
        if (cmd != "RETR 1")
            return {};
        // A single line of 6 * 1048576 = 6291456 characters, with no lone dot behind it.
        return {"+OK", "Subject: endless", "", std::string(6 << 20, 'x')};
    };
    peer->Start();
    int port = FreePort();
    AddProxy("Home", 64, port);
    App->AccountList.Get(0)->Get("Source") = (peer->Address() + "|u64").c_str();
    App->MakeProxy();
    {
        SLOWREADER c(port, 30000);
        EXPECT_EQ(c.Line(), "+OK scripted peer ready\r\n");
        EXPECT_EQ(c.Say("USER u64"), "+OK\r\n");
        std::string capa = c.Say("CAPA");
        capa += c.Until("\r\n.\r\n");
        EXPECT_EQ(capa, "+OK\r\nTOP\r\nUIDL\r\n.\r\n") << "no STLS nor PIPELINING through a line relay";
        // The first line the client gets is the error and not the "+OK" of the server, so nothing
        // of the answer had been passed on when the limit was reached.
        EXPECT_EQ(c.Say("RETR 1").substr(0, 4), "-ERR");
        EXPECT_EQ(c.Line(), "") << "the connection ended";
    }
    {
        RAWCLIENT c(port);
        EXPECT_EQ(c.Line(), "+OK scripted peer ready\r\n");
        // 40000 characters without a line end, sent before any login, so the limit must hold for
        // the client's very first line.
        mailpeers::SendAll(c.S, std::string(40000, 'U'));
        EXPECT_EQ(c.Line().substr(0, 4), "-ERR");
        EXPECT_EQ(c.Line(), "") << "the connection ended";
    }
    std::string log = Log();
    EXPECT_TRUE(Has(log, "an answer beyond")) << "logged";
    EXPECT_TRUE(Has(log, "a client line beyond"));
    Serving([&] { peer.reset(); });
}

// A client that does not log in is let go; those that wait behind it are told so, and one
// that waits when it leaves is served.
TEST_F(ProxyRelay, NoClientHoldsTheProxyAndNoneIsLeftUnanswered)
{
    int port = FreePort();
    AddProxy("Home", 65, port);
    // The second account on the port makes the proxy wait for USER, and this is the state in which
    // a client can hold it.
    AddProxy("Other", 66, port);
    App->MakeProxy();
    {
        RAWCLIENT slow(port);
        EXPECT_EQ(slow.Line(), "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n");
        // One letter without a line end: the client has said something, but the command is never
        // complete.
        mailpeers::SendAll(slow.S, "U");
        // Held by pointer because the destructor closes the socket, and a copy made while the
        // vector grows would close it a second time.
        std::vector<std::unique_ptr<SLOWREADER>> waiting;
        for (int i = 0; i < 40; i++)
            waiting.emplace_back(new SLOWREADER(port, 20000));
        int told = 0;
        for (auto& w : waiting) {
            std::string line = w->Line();
            EXPECT_FALSE(line.empty()) << "a connection left unanswered";
            told += line == "-ERR VorlithaneDesktop Proxy busy with another mail program, try again later\r\n";
        }
        EXPECT_EQ(told, 40);
    }
    // The limit is a static member and holds for all listeners, so it is put back at the end. It
    // is shortened only now, because in the first block the slow client has to stay until the
    // forty others have been told.
    PROXYPOP3::LoginTimeLimit = 1500;
    {
        // Both connect in the order of their declaration, so slow is served and next has to wait.
        SLOWREADER slow(port, 20000), next(port, 20000);
        EXPECT_EQ(slow.Line(), "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n");
        mailpeers::SendAll(slow.S, "US");
        EXPECT_EQ(slow.Line(), "-ERR VorlithaneDesktop Proxy timeout (user command required)\r\n");
        EXPECT_EQ(slow.Line(), "");
        EXPECT_EQ(next.Line(), "+OK Welcome to VorlithaneDesktop POP3 Proxy\r\n") << "served next";
    }
    PROXYPOP3::LoginTimeLimit = 30000;
}

// A poll that holds the spam engine does not hold the mail program: the mail comes unscored
// after the bounded wait, and scored again once the engine is free.
TEST_F(ProxyRelay, BusySpamEngineNeverHoldsTheClient)
{
    int port = FreePort();
    AddProxy("Home", 67, port, "30", "5000");
    App->MakeProxy();
    Fill(67, {Spam("plain")});
    // Takes the engine's lock on another thread and keeps it, as a poll would. Held says that the
    // lock is taken and Done that it may go. Both are manual-reset events and stay signalled once
    // set.
    struct HOLDER
    {
        APP* App;
        HANDLE Held = CreateEventA(NULL, TRUE, FALSE, NULL), Done = CreateEventA(NULL, TRUE, FALSE, NULL);
        static DWORD WINAPI Run(LPVOID p)
        {
            HOLDER* h = (HOLDER*)p;
            h->App->SpamEngine.Lock.Request();
            SetEvent(h->Held);
            // The 60 seconds are a bound for the case that Done is not set, so that the thread
            // ends in the end anyway.
            WaitForSingleObject(h->Done, 60000);
            h->App->SpamEngine.Lock.Release();
            return 0;
        }
    } holder{App};
    HANDLE t = CreateThread(NULL, 0, HOLDER::Run, &holder, 0, NULL);
    // The client may start only when the lock is really held, or the mail could be scored before
    // the holder gets it.
    ASSERT_EQ(WaitForSingleObject(holder.Held, 10000), WAIT_OBJECT_0);
    PROXYPOP3::ScoreWaitLimit = 1500;
    auto busy = Clients(Poplib(port, 67, "retr=1"));
    // The lock is released and the wait limit put back before the results are looked at, so the
    // second fetch below meets a free engine.
    SetEvent(holder.Done);
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    PROXYPOP3::ScoreWaitLimit = 10000;
    EXPECT_EQ(busy["error"], "");
    EXPECT_EQ(busy["mail.0.subject"], "YOU HAVE WON $5,000,000 CLAIM NOW") << "passed unscored";
    EXPECT_TRUE(Has(Log(), "spam engine busy"));
    auto free = Clients(Poplib(port, 67, "retr=1"));
    EXPECT_EQ(free["mail.0.subject"].substr(0, 5), "[KXQ:");
    CloseHandle(holder.Held);
    CloseHandle(holder.Done);
}

// A thousand mails through the proxy: every genuine one byte for byte as the server has it,
// every spam tagged with its report.
TEST_F(ProxyRelay, AThousandMailsArriveWholeOrTagged)
{
    int port = FreePort();
    AddProxy("Home", 68, port, "30", "5000");
    App->MakeProxy();
    // The helper gets the server's own POP3 and IMAP ports besides the proxy's, so it can reach
    // the mailbox without the proxy as well.
    auto got = Clients("op=bulk n=1000 user=u68 pass=pw68 port=" + std::to_string(port) +
                       " direct=" + std::to_string(mailpeers::EnvPort("VL_POP3_PORT")) +
                       " imap=" + std::to_string(mailpeers::EnvPort("VL_IMAP_PORT")));
    ASSERT_EQ(got["error"], "");
    EXPECT_EQ(got["mails"], "1000");
    // Of the thousand mails 667 are genuine and 333 are spam, which adds up to all of them. A mail
    // that was neither identical nor tagged would be missing from one of the two counts.
    EXPECT_EQ(got["identical"], "667");
    EXPECT_EQ(got["tagged"], "333");
    EXPECT_EQ(got["bad"], "0") << "first at " << got["first_bad"];
}

// A listener's stop on the UI thread serves only what other threads send it (its listener
// shows the account it lets go): a posted message waits in the queue, and a MakeProxy reached
// from a sent message is left to the one running, which then makes another pass. Once the
// listeners are deleted at the end, none is made again.
namespace
{
    // A window procedure has no parameter for data of its own, so the program, the former
    // procedure and the counter are globals. NestingListProc does nothing special while gNestedApp
    // is NULL.
    APP* gNestedApp = NULL;
    WNDPROC gListProc = NULL;
    volatile LONG gNestedCalls = 0;

    LRESULT CALLBACK NestingListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        // InSendMessage is true for a message that another thread has sent, here the listener
        // looking up its account in the list. The exchange returns the old value, so just the
        // first such message calls MakeProxy, and the counter is set before that call.
        if (msg == LVM_FINDITEMA && InSendMessage() && gNestedApp &&
            InterlockedExchange(&gNestedCalls, 1) == 0)
            gNestedApp->MakeProxy();
        // The message still goes to the list's own procedure, so the listener gets its answer as
        // usual.
        return CallWindowProcA(gListProc, h, msg, wp, lp);
    }
}

TEST_F(ProxyRelay, AStopRunsNoMessageOfItsOwnThreadAndNoSecondMatching)
{
    int a = FreePort(), b = FreePort();
    int handle = AddProxy("Moved", 61, a);
    App->MakeProxy();
    // As the only account on its port it is linked to the server at once, so there is a live
    // client that the stop has to let go.
    RAWCLIENT c(a);
    ASSERT_EQ(c.Line().substr(0, 3), "+OK") << "linked to the server";
    ASSERT_EQ(atoi(App->FindAccount(handle)->Value("@InUpdate")), 1);

    App->FindAccount(handle)->Get("ProxyPort") = STRING(b);
    const UINT kPosted = WM_APP + 61;
    // Goes to the queue of the thread without a window. It serves as a marker: a stop that took
    // messages out of the queue would have removed it.
    PostThreadMessageA(GetCurrentThreadId(), kPosted, 0, 0);
    ASSERT_NE(App->hAccountList, (HWND)NULL);
    gNestedApp = App;
    gNestedCalls = 0;
    gListProc = (WNDPROC)SetWindowLongPtrA(App->hAccountList, GWLP_WNDPROC, (LONG_PTR)NestingListProc);
    // Called directly and not through Serving, because the behaviour of the stop on the thread
    // that owns the list is what is tested here.
    App->MakeProxy();
    // The list gets its own procedure back and gNestedApp is cleared before the checks, so that
    // later messages to the list start no further MakeProxy.
    SetWindowLongPtrA(App->hAccountList, GWLP_WNDPROC, (LONG_PTR)gListProc);
    gNestedApp = NULL;

    MSG m;
    // The window handle -1 asks for messages posted to the thread itself. Finding the marker here
    // shows that it stayed in the queue throughout the stop.
    EXPECT_TRUE(PeekMessageA(&m, (HWND)-1, kPosted, kPosted, PM_REMOVE)) << "the posted message ran in the stop";
    // Shows that the nested call really took place. Without it the check for a single listener
    // below would prove nothing about a MakeProxy within a MakeProxy.
    EXPECT_EQ(gNestedCalls, 1) << "the account was shown let go during the stop";
    EXPECT_EQ(atoi(App->FindAccount(handle)->Value("@InUpdate")), 0);
    std::vector<int> ports;
    for (PROXYPOP3* p : App->pProxy)
        if (p)
            ports.push_back(p->Port);
    // The braces make a list with the one port b, not a vector of b zeros.
    EXPECT_EQ(ports, std::vector<int>{b}) << "one listener, on the new port";
    EXPECT_EQ(c.Line(), "") << "the client of the old port was let go";
    RAWCLIENT moved(b);
    EXPECT_EQ(moved.Line().substr(0, 3), "+OK");

    App->DeleteProxies();
    // The account still has its port and would get a listener in a normal run, so the empty slots
    // show that the end is final.
    App->MakeProxy();
    for (PROXYPOP3* p : App->pProxy)
        EXPECT_EQ(p, (PROXYPOP3*)NULL) << "a listener made after the end";
}
