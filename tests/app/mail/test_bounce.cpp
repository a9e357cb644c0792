// Bounce and forward against aiosmtpd on loopback (tests/servers/start-smtp.sh): the mails are
// read back from its spool byte for byte. Mail records are built by hand; "SpamDoDnxMX" is off,
// so every mail goes to "SpamSmtp", except in BounceMx, where the recipient's MX host that
// dnsmasq names (through the stand-in dnsapi) takes it on port 25.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <map>
#include <string>
#include <vector>
#include "app/mail/accountqueue.h"
#include "app/mail/bounce.h"
#include "app/mail/dnsmx.h"
#include "lib/comm/email.h"
#include "lib/core/progstate.h"
#include "tests/support/services.h"
#include "tests/support/testutil.h"

namespace {

using namespace testutil;

// Makes a text that occurs in one mail only, so FindSpooled can pick that mail out of a spool that
// several tests write to. Process id and tick count separate runs; the counter separates two calls
// within the same tick, for example "queue-4120-81234-1" and "queue-4120-81234-2".
std::string Tag(const char* what)
{
    static LONG counter = 0;
    // The counter is written last, so a label long enough to fill the 128 bytes would cut off the
    // very part that keeps two tags apart. Keep labels short.
    char text[128];
    snprintf(text, sizeof text, "%s-%lu-%lu-%ld", what, GetCurrentProcessId(), GetTickCount(),
             InterlockedIncrement(&counter));
    return text;
}

// Expected texts are written with bare line feeds while the spool holds CR LF; this converts the
// former to the latter. A CR already in the text is not recognised: "a\r\n" would become
// "a\r\r\n", so pass bare line feeds only.
std::string CrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

HASH Mail(const char* id, const std::string& transport, const std::string& subject,
          const std::string& body, const char* to = "Jo <jo@vl.test>",
          const char* fromEmail = "spammer@spam.test")
{
    HASH m;
    m["X-Message-Id"] = id;
    m["X-Transport"] = STRING(transport.data(), (int)transport.size());
    m["To"] = to;
    m["Subject"] = STRING(subject.data(), (int)subject.size());
    m["Body"] = STRING(body.data(), (int)body.size());
    // Filled even when the transport has no From line. The "no sender" case still expects no
    // bounce, so this field does not serve as a substitute recipient.
    m["FromEmail"] = fromEmail;
    return m;
}

// Gives each test its own settings and status record, and swaps the process-wide language module
// for the length of the test. Derived fixtures reuse this SetUp and then change single settings.
class Bounce : public ::testing::Test
{
protected:
    // Settings go in through Values, and progress lines come out in Status as "<handle>:<text>". A
    // new fixture object is made for each test, so a test may change both without affecting the
    // next one.
    SERVICES App;
    HMODULE SavedLang = NULL;
    void SetUp() override
    {
        NEED_PEER("VL_SMTP_PORT");
        SavedLang = gLangModule;
        // The tests compare English status texts such as "Forward spam failed!", so the English
        // library has to be in place before any of them runs.
        gLangModule = LoadLibraryA("vorlithaneenglish.dll");
        // SpamMyEmail holds two addresses on separate lines, and the "own address" case uses the
        // second. BounceSkipDomains is separated by blanks here and by a comma in one later case.
        // SpamMarkerToken comes back in the X-Bounce and X-Trevisk lines of the expected mails.
        App.Values = {{"SpamDoDnxMX", "0"},
                      {"SpamSmtp", "127.0.0.1:" + Env("VL_SMTP_PORT")},
                      {"SpamSmptpDoAuth", "0"},
                      {"SpamSmptpAuthUser", ""},
                      {"SpamSmptpAuthPass", ""},
                      {"SpamMyEmail", "me@vl.test\r\nother.me@vl.test"},
                      {"SpamForwardAddress", "report@vl.test"},
                      {"BounceFallbackDomain", "fallback.test"},
                      {"BounceSkipDomains", "skip1.test skip2.test skip3.test"},
                      {"SpamMarkerToken", "5eed0f0e5eed0f0e"}};
    }
    void TearDown() override
    {
        // Only a library loaded by SetUp is freed: a handle equal to the saved one belongs to
        // someone else, and NULL means the load failed. The free comes before the restore because
        // the global is the only place that holds the loaded handle.
        if (gLangModule && gLangModule != SavedLang)
            FreeLibrary(gLangModule);
        gLangModule = SavedLang;
    }
};

// Everything up to the first empty line, and what follows it.
void SplitMessage(const std::string& eml, std::string& head, std::string& body)
{
    // Only the first empty line separates head from body; later ones belong to the body. The head
    // keeps the line end of its last line, so tests can search for every header with its "\r\n".
    // For "A: 1\r\n\r\nhi", end is 4, the head is "A: 1\r\n" and the body is "hi". Without an
    // empty line everything is head.
    size_t end = eml.find("\r\n\r\n");
    head = end == std::string::npos ? eml : eml.substr(0, end + 2);
    body = end == std::string::npos ? "" : eml.substr(end + 4);
}

// Follows one complete bounce: Reply-To is preferred to From, $(TO) is replaced in the transport
// as well as in the body, and the finished text is compared as a whole.
TEST_F(Bounce, ReportGoesToReplyToWithEveryToReplaced)
{
    std::string tag = Tag("bounce");
    // The last line holds only a blank and a tab. The expected transcript goes from the Subject
    // line straight to one empty line, so white space at the end of the transport has to be
    // trimmed.
    std::string transport = "From: Spam <spammer@spam.test>\nReply-To: \"Back\" <back@reply.test>\n"
                            "To: $(TO)\nSubject: Offer " + tag + "\n \t";
    HASH mail = Mail("id1", transport, "Offer " + tag, "Dear $(TO),\nbuy now\n");
    // The library handle may be NULL here because SpamDoDnxMX is "0" and no MX lookup is made.
    EXPECT_EQ(MAILBOUNCE::SendBounce(App, NULL, mail, "vl.test"), 1);

    SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty()) << "no bounce with " << tag;
    // The envelope recipient is recorded separately from the To header checked below. Searching
    // for the list with its closing bracket also rules out a second recipient.
    EXPECT_NE(got.Json.find("\"rcpt_tos\": [\"back@reply.test\"]"), std::string::npos) << got.Json;
    std::string head, body;
    SplitMessage(got.Eml, head, body);
    EXPECT_NE(head.find("From: \"Mailer Daemon\" <mailer-daemon@vl.test>\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("To: back@reply.test\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Subject: Returned mail: see transcript for details (Offer " + tag + ")\r\n"),
              std::string::npos) << head;
    // Bare line feeds throughout; CrLf converts them for the comparison. The plain address stands
    // wherever the mail had $(TO), and the X-Bounce line, carrying the configured token, comes
    // between the transport and the body.
    std::string want =
        "\n\n"
        "   ----- The following addresses had permanent fatal errors -----\n"
        "<jo@vl.test>\n"
        "    (reason: 550 Recipient <jo@vl.test> is no user here)\n\n\n"
        "   ----- Transcript of session follows -----\n"
        "... while talking to smtp.:\n"
        ">>> RCPT To:<jo@vl.test>\n"
        "<<< 550 Recipient <jo@vl.test> is no user here\n"
        "550 5.1.1 <jo@vl.test>... User unknown\n\n\n"
        "   ----- Transcript of mail follows -----\n"
        "From: Spam <spammer@spam.test>\nReply-To: \"Back\" <back@reply.test>\n"
        "To: jo@vl.test\nSubject: Offer " + tag + "\n"
        "\n"
        "X-Bounce: kxq 5eed0f0e5eed0f0e"
        "\n\n"
        "Dear jo@vl.test,\nbuy now\n";
    // The composed message closes the text with empty lines of its own; the sender adds none.
    EXPECT_EQ(body, CrLf(want) + "\r\n\r\n");
}

// Line breaks reach the composer by two ways, the mail's subject and the caller's domain. Both
// must lose the breaks but keep their words, so the words stay inside the header they were meant
// for.
TEST_F(Bounce, SubjectAndAddressesCannotAddHeaderLines)
{
    std::string tag = Tag("inject");
    std::string transport = "From: <spammer@spam.test>\nSubject: x\n";
    // Contains both a CR LF and a bare line feed, since either could start a new header line.
    HASH mail = Mail("id1", transport, "Hi " + tag + "\r\nX-Injected: 1\nBcc: victim@vl.test", "body\n");
    EXPECT_EQ(MAILBOUNCE::SendBounce(App, NULL, mail, "vl.test\r\nX-Domain: 1"), 1);
    SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty());
    std::string head, body;
    SplitMessage(got.Eml, head, body);
    // The leading "\r\n" matters: the word itself is still present within the Subject, and only
    // its place at the start of a line would make it a header.
    EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\nBcc"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\nX-Domain"), std::string::npos) << head;
    // Nothing is put in place of a removed break, so the pieces join directly: the tag is followed
    // at once by "X-Injected: 1" and that by "Bcc:".
    EXPECT_NE(head.find("Subject: Returned mail: see transcript for details (Hi " + tag +
                        "X-Injected: 1Bcc: victim@vl.test)\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("<mailer-daemon@vl.testX-Domain: 1>"), std::string::npos) << head;
}

// The report goes to the address part of Reply-To or From, never to an address written inside
// the display name.
TEST_F(Bounce, GoesToTheAddressPartNeverIntoTheDisplayName)
{
    // The first name is an encoded word whose =0D=0A stands for CR LF, the second an encoded word
    // holding two addresses, the third a quoted string. In each, the address to use follows the
    // name in its own angle brackets. The second also has a different From address, which must
    // lose to Reply-To.
    const char* const transports[] = {
        "From: =?utf-8?Q?x=0D=0ARCPT_TO:<victim@vl.test>?= <back@reply.test>\n",
        "From: x@spam.test\nReply-To: =?UTF-8?q?<victim@vl.test>,_<v2@vl.test>?= <back@reply.test>\n",
        "From: \"RCPT TO:<victim@vl.test>\" <back@reply.test>\n",
    };
    for (const char* transport : transports) {
        std::string tag = Tag("named");
        HASH mail = Mail("id1", transport, tag, "body\n");
        EXPECT_EQ(MAILBOUNCE::SendBounce(App, NULL, mail, "vl.test"), 1) << transport;
        SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
        // An expectation instead of an assertion, so one failing transport does not keep the
        // remaining ones from being tried. A mail that was not found has no recipient list and
        // fails here too.
        EXPECT_NE(got.Json.find("\"rcpt_tos\": [\"back@reply.test\"]"), std::string::npos)
            << transport << got.Json;
    }
}

// The inbox passes the account's address: the report comes from its domain.
TEST_F(Bounce, AccountAddressGivesItsDomain)
{
    struct CASE { const char* given; const char* from; };
    const CASE cases[] = {
        {"owner@acct.test", "From: \"Mailer Daemon\" <mailer-daemon@acct.test>\r\n"},
        {"acct.test", "From: \"Mailer Daemon\" <mailer-daemon@acct.test>\r\n"},
        {"owner@", "From: \"Mailer Daemon\" <mailer-daemon@fallback.test>\r\n"},
    };
    for (const CASE& c : cases) {
        std::string tag = Tag("owner");
        HASH mail = Mail("id1", "From: <spammer@spam.test>\n", tag, "body\n");
        EXPECT_EQ(MAILBOUNCE::SendBounce(App, NULL, mail, c.given), 1) << c.given;
        SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
        EXPECT_NE(got.Eml.find(c.from), std::string::npos) << c.given << got.Eml;
    }
}

// Each case breaks one condition for sending. The result must be 0 and the spool must hold no
// trace of the mail, so a bounce that was sent but reported as skipped would be noticed.
TEST_F(Bounce, SkippedBouncesSendNothing)
{
    // For smtp and skip, NULL keeps the fixture's setting while "" replaces it with an empty one;
    // the loop tests the pointer and not the text.
    struct CASE { const char* what; const char* transport; const char* smtp; const char* skip; };
    std::string port = Env("VL_SMTP_PORT");
    // The own address differs from the setting in letter case and must still match. The host
    // mx.skip2.test is covered by the entry skip2.test, and the loopback entry matches although
    // the server setting also carries a port.
    const CASE cases[] = {
        {"own address", "From: Me <Other.Me@VL.test>\n", NULL, NULL},
        {"no sender", "Subject: nobody\n", NULL, NULL},
        {"empty sender", "From: \"\" <>\n", NULL, NULL},
        {"no server", "From: <spammer@spam.test>\n", "", NULL},
        {"skip domain", "From: <spammer@spam.test>\n", "mx.skip2.test", NULL},
        {"skip loopback", "From: <spammer@spam.test>\n", NULL, "none.test,127.0.0.1"},
    };
    for (const CASE& c : cases) {
        // A new object for each case, so a server or skip list replaced in one case does not carry
        // over into the next.
        SERVICES app;
        app.Values = App.Values;
        if (c.smtp)
            app.Values["SpamSmtp"] = c.smtp;
        if (c.skip)
            app.Values["BounceSkipDomains"] = c.skip;
        std::string tag = Tag("skip");
        // The tag is both subject and body, so it would be found whichever part of the mail got
        // through.
        HASH mail = Mail("id1", c.transport, tag, tag);
        EXPECT_EQ(MAILBOUNCE::SendBounce(app, NULL, mail, "vl.test"), 0) << c.what;
        EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", tag).Eml.empty()) << c.what;
    }
}

// Queues two of three mails by id and checks which are bounced, from which domain, and what is
// reported meanwhile.
TEST_F(Bounce, QueueUsesAccountDomainOrFallback)
{
    struct CASE { const char* email; const char* from; };
    const CASE cases[] = {
        {"user@acct.test", "From: \"Mailer Daemon\" <mailer-daemon@acct.test>\r\n"},
        {"user", "From: \"Mailer Daemon\" <mailer-daemon@fallback.test>\r\n"},
    };
    for (const CASE& c : cases) {
        std::string tag1 = Tag("queue"), tag2 = Tag("queue"), tag3 = Tag("queue");
        HASHLIST mails;
        mails.Add(Mail("A1", "From: <a@spam.test>\n", tag1, "one\n"));
        mails.Add(Mail("B2", "From: <b@spam.test>\n", tag2, "two\n"));
        mails.Add(Mail("C3", "From: <c@spam.test>\n", tag3, "three\n"));
        HASH account;
        account["Email"] = c.email;
        // Comes back as the prefix of every status line, here "17:".
        account["@Handle"] = "17";
        // App serves both accounts and Status is compared as a whole, so the lines of the first
        // account have to go before the second one runs.
        App.Status.clear();
        // The id list has one id per line. Empty lines are passed over, "a1" finds the mail A1
        // despite its letter case, and "missing" matches nothing, yet does not stop C3 after it.
        // The unknown id also leaves no status line.
        EXPECT_EQ(MAILBOUNCE::BounceMail(App, NULL, account, mails, "\n\na1\n\nmissing\nC3\n\n"), 1);
        SPOOLED one = FindSpooled("VL_SMTP_SPOOL", tag1);
        SPOOLED two = FindSpooled("VL_SMTP_SPOOL", tag2);
        SPOOLED three = FindSpooled("VL_SMTP_SPOOL", tag3);
        EXPECT_NE(one.Eml.find(c.from), std::string::npos) << c.email << one.Eml;
        EXPECT_NE(three.Eml.find(c.from), std::string::npos) << c.email << three.Eml;
        EXPECT_TRUE(two.Eml.empty()) << "B2 was not queued";
        std::vector<std::string> want = {"17:Bouncing spam 1 of 3", "17:Bouncing spam 3 of 3"};
        EXPECT_EQ(App.Status, want);
    }
}

// Adds nothing to the fixture; the name alone puts the forward tests into a suite of their own,
// which can be selected apart from the bounces.
class Forward : public Bounce
{
};

TEST_F(Forward, MarkedCopyArrivesAndIsQueuedForDeletion)
{
    std::string tag = Tag("fwd");
    // Header names come in several letter cases. A Message-Id gets "fwd." inside its bracket, so
    // <1234.5678> becomes <fwd.1234.5678>. "Subject:NoBlank" has no blank after the colon and
    // passes unchanged, while the single CR within X-A is dropped so that X-Evil cannot begin a
    // line.
    std::string transport = "Return-Path: <spammer@spam.test>\r\nMessage-Id: <1234.5678>\r\n"
                            "subject: Hello " + tag + "\r\nMESSAGE-ID: <x>\r\nSubject:NoBlank\r\n"
                            "X-A: 1\rX-Evil: 2\r\n";
    HASHLIST mails;
    // The body starts with a dot, which SMTP doubles on the wire and the receiver removes again.
    // It must arrive as exactly one dot.
    mails.Add(Mail("F1", transport, "Hello " + tag, ".dotted\nlast\n"));
    HASH account;
    account["Email"] = "user@vl.test";
    account["@Handle"] = "5";
    // An entry without a line end is already waiting. The new id must start on a line of its own,
    // which gives "older\t{TRASH}\nF1\n".
    account["@DeleteMessageId"] = "older\t{TRASH}";
    CRITSECT lock;
    EXPECT_EQ(MAILBOUNCE::ForwardMail(App, NULL, lock, account, mails, "F1\n"), 1);

    SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty()) << "no forward with " << tag;
    EXPECT_NE(got.Json.find("\"rcpt_tos\": [\"report@vl.test\"]"), std::string::npos) << got.Json;
    // The marker line comes before the mail's own headers. The whole mail is compared instead of
    // split parts, so an additional header or a changed line end anywhere would fail.
    std::string want = "X-Trevisk: 5eed0f0e5eed0f0e forwarded\n"
                       "Return-Path: <spammer@spam.test>\nMessage-Id: <fwd.1234.5678>\n"
                       "subject: [KXQ:SPAM] Hello " + tag + "\nMESSAGE-ID: <fwd.x>\nSubject:NoBlank\n"
                       "X-A: 1X-Evil: 2\n"
                       "\n"
                       "\n"
                       ".dotted\nlast\n";
    // Byte for byte as built: the text ends with a line end, so the sender adds none.
    EXPECT_EQ(got.Eml, CrLf(want));
    EXPECT_EQ(S(account["@DeleteMessageId"]), "older\t{TRASH}\nF1\n");
    // A successful forward leaves only the starting line, trailing blank included; a failed one
    // adds a second line, as the next test shows.
    std::vector<std::string> status = {"5:Forward spam "};
    EXPECT_EQ(App.Status, status);
}

// ForwardMail returns 1 in all of these cases, so its result does not tell whether a mail went
// out. The status lines and the deletion queue do.
TEST_F(Forward, FailedOrSelfForwardQueuesNothing)
{
    struct CASE { const char* what; const char* email; const char* forwardTo; bool closedPort;
                  const char* status; };
    // Only the closed port is reported as a failure. A forward address equal to the account's own,
    // compared without regard to letter case, sends nothing and adds no text, and two empty
    // addresses behave the same way.
    const CASE cases[] = {
        {"closed port", "user@vl.test", "report@vl.test", true, "9:Forward spam failed!"},
        {"own address", "Report@VL.test", "report@vl.test", false, NULL},
        {"both empty", "", "", false, NULL},
    };
    for (const CASE& c : cases) {
        SERVICES app;
        app.Values = App.Values;
        app.Values["SpamForwardAddress"] = c.forwardTo;
        if (c.closedPort)
            app.Values["SpamSmtp"] = "127.0.0.1:1";
        std::string tag = Tag("fwdfail");
        HASHLIST mails;
        mails.Add(Mail("F1", "Subject: " + tag + "\n", tag, "x\n"));
        HASH account;
        account["Email"] = c.email;
        account["@Handle"] = "9";
        account["@DeleteMessageId"] = "";
        CRITSECT lock;
        EXPECT_EQ(MAILBOUNCE::ForwardMail(app, NULL, lock, account, mails, "F1"), 1) << c.what;
        // An id may enter the queue only once its forward was accepted; otherwise the user's mail
        // would be deleted without a copy having arrived.
        EXPECT_EQ(S(account["@DeleteMessageId"]), "") << c.what;
        EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", tag).Eml.empty()) << c.what;
        std::vector<std::string> want = {"9:Forward spam "};
        if (c.status)
            want.push_back(c.status);
        EXPECT_EQ(app.Status, want) << c.what;
    }
}

// Other threads queue deletions while the forward runs: no id of either side is lost.
TEST_F(Forward, QueueKeepsWhatOtherThreadsAdded)
{
    HASHLIST mails;
    std::vector<std::string> tags;
    std::string ids;
    for (int i = 0; i < 4; i++) {
        tags.push_back(Tag("fwdthread"));
        std::string id = "T" + std::to_string(i);
        mails.Add(Mail(id.c_str(), "Subject: " + tags.back() + "\n", tags.back(), "x\n"));
        ids += id + "\n";
    }
    HASH account;
    account["Email"] = "user@vl.test";
    account["@Handle"] = "3";
    account["@DeleteMessageId"] = "";
    CRITSECT lock;
    // CreateThread hands over a single pointer, so this bundles the shared account, its lock and
    // the worker's number. The number becomes part of each id and keeps ids of different workers
    // distinct.
    struct WORKER { HASH* Account; CRITSECT* Lock; int N; };
    auto run = [](LPVOID p) WINAPI -> DWORD {
        WORKER* w = (WORKER*)p;
        for (int i = 0; i < 200; i++) {
            char id[32];
            snprintf(id, sizeof id, "W%d-%d", w->N, i);
            // Uses the same lock that ForwardMail receives below. With separate locks, one side
            // could read the queue, and the other's id would be lost when the longer text is
            // written back.
            ACCOUNTQUEUE::Append(*w->Lock, *w->Account, "@DeleteMessageId", id);
            // Ten short pauses in 200 appends spread the worker's writes out, so they overlap with
            // the forward instead of being finished before it.
            if (i % 20 == 0)
                Sleep(1);
        }
        return 0;
    };
    WORKER workers[3];
    HANDLE threads[3];
    for (int n = 0; n < 3; n++) {
        workers[n] = {&account, &lock, n};
        threads[n] = CreateThread(NULL, 0, run, &workers[n], 0, NULL);
    }
    EXPECT_EQ(MAILBOUNCE::ForwardMail(App, NULL, lock, account, mails, ids.c_str()), 1);
    // TRUE waits for all three threads. The queue is read below without the lock, which requires
    // that nobody is still writing to it.
    ASSERT_EQ(WaitForMultipleObjects(3, threads, TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);

    std::string queue = S(account["@DeleteMessageId"]);
    std::map<std::string, int> seen;
    size_t start = 0;
    // Splits the queue at line feeds and counts each id. The condition includes the end position:
    // for "F1\n" the second pass starts at 3, finds an empty piece, counts nothing and ends the
    // loop.
    while (start <= queue.size()) {
        size_t end = queue.find('\n', start);
        if (end == std::string::npos)
            end = queue.size();
        if (end > start)
            seen[queue.substr(start, end - start)]++;
        start = end + 1;
    }
    // Three workers with 200 ids each and four forwards make 604. This check has to come before
    // the lookups below, because indexing the map with an absent id would add it. The counts of 1
    // then also exclude duplicates.
    EXPECT_EQ(seen.size(), 604u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(seen["T" + std::to_string(i)], 1) << i;
    for (int n = 0; n < 3; n++)
        for (int i = 0; i < 200; i++)
            EXPECT_EQ(seen["W" + std::to_string(n) + "-" + std::to_string(i)], 1);
    for (const std::string& t : tags)
        EXPECT_FALSE(FindSpooled("VL_SMTP_SPOOL", t).Eml.empty()) << t;
}

// "SpamDoDnxMX" on: the mail goes to the recipient domain's MX host without a login, never to
// "SpamSmtp"; a domain without a mail server gets nothing.
class BounceMx : public Bounce
{
protected:
    // Filled by the lookup call without a name in SetUp, and then passed to the bounce and forward
    // calls, which need it to find the MX host.
    HMODULE Dns = NULL;
    void SetUp() override
    {
        // The base comes first because it fills App.Values completely; the settings changed below
        // would otherwise be overwritten.
        Bounce::SetUp();
        NEED_PEER("VL_SMTPMX_HOST");
        NEED_PEER("VL_DNS_PORT");
        STRING best;
        ASSERT_EQ(MAILDNS::GetAddrViaDnsDLL(Dns, NULL, best, NULL), 1);
        ASSERT_EQ(IsDnsApiAvailable(), 1) << "the stand-in dnsapi is not the one loaded";
        App.Values["SpamDoDnxMX"] = "1";
        // A login is configured on purpose. Only then does the "login": null found in the spool
        // show that the credentials are held back from an MX host, and not merely absent.
        App.Values["SpamSmptpDoAuth"] = "1";
        App.Values["SpamSmptpAuthUser"] = "smtpuser";
        App.Values["SpamSmptpAuthPass"] = "smtppass";
    }
};

TEST_F(BounceMx, BounceAndForwardReachTheMxHost)
{
    std::string tag = Tag("mxbounce");
    HASH mail = Mail("id1", "From: Spam <spammer@mxsmtp.vltest>\nSubject: Offer " + tag + "\n",
                     "Offer " + tag, "buy\n");
    EXPECT_EQ(MAILBOUNCE::SendBounce(App, Dns, mail, "vl.test"), 1);
    SPOOLED got = FindSpooled("VL_SMTPMX_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty()) << "no bounce at the MX host with " << tag;
    EXPECT_NE(got.Json.find("\"rcpt_tos\": [\"spammer@mxsmtp.vltest\"]"), std::string::npos) << got.Json;
    EXPECT_NE(got.Json.find("\"login\": null"), std::string::npos) << "no login at an MX host: " << got.Json;
    // Arriving at the MX host is not enough: the same mail must not have gone out a second time
    // through the configured server.
    EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", tag).Eml.empty()) << "not through SpamSmtp";

    // A new tag, because the bounce is already in the same spool and a search for the old one
    // would find it instead of the forward.
    tag = Tag("mxfwd");
    App.Values["SpamForwardAddress"] = "report@mxsmtp.vltest";
    HASHLIST mails;
    mails.Add(Mail("F1", "From: <spammer@spam.test>\nSubject: Hello " + tag + "\n", "Hello " + tag,
                   "text\n"));
    HASH account;
    account["Email"] = "user@vl.test";
    account["@Handle"] = "5";
    account["@DeleteMessageId"] = "";
    CRITSECT lock;
    EXPECT_EQ(MAILBOUNCE::ForwardMail(App, Dns, lock, account, mails, "F1\n"), 1);
    got = FindSpooled("VL_SMTPMX_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty()) << "no forward at the MX host with " << tag;
    EXPECT_NE(got.Json.find("\"rcpt_tos\": [\"report@mxsmtp.vltest\"]"), std::string::npos) << got.Json;
    EXPECT_EQ(S(account["@DeleteMessageId"]), "F1\n");
}

// Both names give MX_NONE in the lookup tests. nomx.vltest does have an address record, but that
// is not used as a mail host, and SpamSmtp does not step in either.
TEST_F(BounceMx, DomainWithoutMailServerGetsNothing)
{
    for (const char* domain : {"nomx.vltest", "nx.vltest"}) {
        std::string tag = Tag("nomx");
        HASH mail = Mail("id1", std::string("From: <spammer@") + domain + ">\n", tag, tag);
        EXPECT_EQ(MAILBOUNCE::SendBounce(App, Dns, mail, "vl.test"), 0) << domain;
        EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", tag).Eml.empty()) << "no fall-back to SpamSmtp: " << domain;
        EXPECT_TRUE(FindSpooled("VL_SMTPMX_SPOOL", tag).Eml.empty()) << domain;
    }
}

}  // namespace
