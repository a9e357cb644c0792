// The account-handler base and the POP3 handler: the RFC login examples and odd replies on a
// scripted peer, and polls, deletes and logins against the real Dovecot (users u1..u30).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <string.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "app/mail/handlepop.h"
#include "app/mail/mailformat.h"
#include "app/mail/mailrecord.h"
#include "lib/core/hashlist.h"
#include "tests/app/mail/charsetmails.h"
#include "tests/app/mail/pop3peers.h"
#include "tests/support/expectassert.h"
#include "tests/support/services.h"
#include "tests/support/testutil.h"

using mailpeers::IMAPBOX;
using mailpeers::POPPEER;

namespace {

// The bytes of a STRING, "<null>" for NULL.
constexpr auto S = testutil::Bytes;


// A handler logged on to the scripted peer by USER and PASS.
struct PEERLOGON
{
    HANDLEPOPACCOUNT H;
    int Ok;
    // The peer must be started first, and it has to outlive this object.
    explicit PEERLOGON(POPPEER& peer) : H(peer.Address().c_str(), 0, NULL)
    {
        H.SetLogin("u", "p");
        // With this set, the logon goes straight to USER and PASS, without AUTH or APOP. The
        // dialogue before a test's own commands is thereby short and the same on each run.
        H.SetNonsecureLogin(1);
        int count;
        // The result is only stored, because a fatal assertion cannot be used in a constructor.
        // Each test has to check Ok before it uses H.
        Ok = H.Logon(&count);
    }
};

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += x + "|";
    return s;
}

// ---- the base part ----

TEST(HandleAccount, LastErrorUserPassAndFolders)
{
    HANDLEPOPACCOUNT h("mail.test", 0, NULL);
    EXPECT_EQ(S(h.GetLastError()), "Unknown error");
    // A handler that has not failed yet and one whose error was set to NULL give different texts.
    // The second is what a caller sees when a reply broke off without an error line, as in the
    // listing test below.
    h.SetLastError(NULL);
    EXPECT_EQ(S(h.GetLastError()), "unknown error or no response");
    EXPECT_EQ(S(h.GetUserPass()), ":");
    h.SetLogin("joe", "x:y");
    // Name and password are joined by a colon without escaping, so only the first colon separates
    // them when the password has one too.
    EXPECT_EQ(S(h.GetUserPass()), "joe:x:y");
    EXPECT_EQ(S(h.GetFolderList()), "Not available");
    EXPECT_EQ(S(h.GetServer()), "mail.test");
    h.Progress("nobody listens");   // no callback: nothing happens
    HANDLEPOPACCOUNT none(NULL, 0, NULL);
    EXPECT_EQ(S(none.GetServer()), "");
}

TEST(HandleAccount, GetHeaderField)
{
    HANDLEPOPACCOUNT h("mail.test", 0, NULL);
    STRING text("Set-Cookie: a=1\nX: y\nset-cookie: b=2\n\nSet-Cookie: c=3\n");
    // Names match without regard to case, and n counts the matches from 0. The name must be
    // followed by a colon and a blank; just that one blank is removed, so further blanks belong to
    // the value. The value runs to the line feed and keeps a carriage return. The search stops at
    // an empty line, which hides "c=3" in the first text.
    struct CASE { const char* text; const char* name; int n; const char* want; } cases[] = {
        {text, "Set-Cookie", 0, "a=1"},
        {text, "Set-Cookie", 1, "b=2"},
        {text, "Set-Cookie", 2, "<null>"},
        {"Location:/x\n", "Location", 0, "<null>"},
        {"Location: /x\r\n\r\nLocation: /y\n", "Location", 1, "/y"},   // a CR line is not empty
        {"Location: /x\r\n", "Location", 0, "/x\r"},
        {"Location:  two \n", "location", 0, " two "},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(S(h.GetHeaderField(STRING(c.text), c.name, c.n)), c.want) << c.text << c.n;
}

// ---- scripted peer ----

struct LOGONCASE {
    const char* what;
    std::string greeting;
    // These are greetings by connection number, for the case in which the handler hangs up and
    // connects again. The other cases use the single greeting above.
    std::vector<std::string> greetingN;
    // The function gets the connection number and the command. An empty result means that the peer
    // gives its own normal answer, so a case only has to script the replies it wants to be odd.
    std::function<std::vector<std::string>(int, const std::string&)> reply;
    int nonsecure;
    // The list is separated by bars, and part of the server's address is enough to match: the
    // first three numbers of the loopback address switch CRAM-MD5 off for it.
    const char* noCram;
    const char* user;
    const char* pass;
    int ok;
    std::string wire;       // commands "conn:cmd|..." after the greeting(s)
    std::string lastError;  // prefix expected
};

// Refusing AUTH pushes the logon on to its next step: APOP when the greeting ends in a usable time
// stamp, else USER and PASS.
std::vector<std::string> RefuseAuth(int, const std::string& cmd)
{
    if (cmd.compare(0, 4, "AUTH") == 0)
        return {"-ERR Unsupported authentication mechanism"};
    return {};
}

TEST(HandlePop, LogonOrderOnScriptedPeer)
{
    // APOP hashes the time stamp, angle brackets included, together with the password. The
    // expected digests below therefore hold for this very greeting and change with any edit to it.
    const std::string rfcApop = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
    std::vector<LOGONCASE> cases = {
        {"RFC 1939 APOP example", rfcApop, {}, RefuseAuth, 0, NULL, "mrose", "tanstaaf", 1,
         "0:AUTH CRAM-MD5|0:APOP mrose c4c9334bac560ecc979e58001b3e22fb|0:STAT|", "+OK"},
        {"RFC 2195 CRAM-MD5 example", rfcApop, {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd == "AUTH CRAM-MD5")
                 return {"+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"};
             // The peer accepts just this response, which is computed from name and password. The
             // case passes both with blanks around them, so it succeeds only if these are trimmed
             // first; the next case sends the same bytes from values without blanks.
             if (cmd == "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw")
                 return {"+OK tim logged in"};
             return {};
         },
         0, NULL, " tim ", " tanstaaftanstaaf ", 1,
         "0:AUTH CRAM-MD5|0:dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw|0:STAT|", "+OK"},
        {"CRAM-MD5 with every reply line in pieces", rfcApop, {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             // The marker makes the peer send the line in pieces. The handler has to go on reading
             // until the line is complete instead of taking what one receive call delivers for a
             // reply.
             if (cmd == "AUTH CRAM-MD5")
                 return {"<SPLIT>", "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"};
             if (cmd == "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw")
                 return {"<SPLIT>", "+OK tim logged in"};
             if (cmd == "STAT")
                 return {"<SPLIT>", "+OK 2 28"};
             return {};
         },
         0, NULL, "tim", "tanstaaftanstaaf", 1,
         "0:AUTH CRAM-MD5|0:dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw|0:STAT|", "+OK"},
        // A server that answers AUTH only after the wait is still in the exchange: a command
        // sent now would be taken for the response ("-ERR [AUTH] Invalid base64 in response").
        {"AUTH answered after the wait: nothing more on that connection", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd == "AUTH CRAM-MD5")
                 return {"<LATE>", "+ PDEyMzRAaG9zdD4="};
             if (cmd != "QUIT")
                 return {"-ERR [AUTH] Invalid base64 in response"};
             return {};
         },
         0, NULL, "u", "p", 0, "0:AUTH CRAM-MD5|", "-ERR No response"},
        {"CRAM response refused", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd == "AUTH CRAM-MD5")
                 return {"+ PDEyMzRAaG9zdD4="};
             // The response is recognised by having no blank in it. After this refusal the
             // expected wire ends: no USER or PASS follows, so a failed CRAM-MD5 logon does not
             // send the password in clear.
             if (cmd.find(' ') == std::string::npos && cmd != "STAT")
                 return {"-ERR [AUTH] Authentication failed."};
             return {};
         },
         0, NULL, "u", "p", 0,
         "0:AUTH CRAM-MD5|0:dSAyYTZmMjM3YTFjMWI3NDVjMTI3NDkxMTViMzBjODliNw==|",
         "-ERR Secure login failed"},
        {"time stamp without @", "+OK ready <1896.697170952>", {}, RefuseAuth, 0, NULL, "u", "p", 1,
         "0:AUTH CRAM-MD5|0:USER u|0:PASS p|0:STAT|", "+OK"},
        {"text after the time stamp", "+OK ready <1.2@host> now", {}, RefuseAuth, 0, NULL, "u", "p",
         1, "0:AUTH CRAM-MD5|0:USER u|0:PASS p|0:STAT|", "+OK"},
        {"APOP refused: one new connection, no APOP", "", {rfcApop, rfcApop},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd.compare(0, 4, "AUTH") == 0)
                 return {"-ERR no"};
             // After the refusal the handler drops the connection and logs on again on a second
             // one. AUTH is tried there once more, but APOP is left out although the greeting
             // offers it again; else the two sides would go round in circles.
             if (cmd.compare(0, 4, "APOP") == 0)
                 return {"-ERR APOP refused"};
             return {};
         },
         0, NULL, "u", "p", 1,
         "0:AUTH CRAM-MD5|0:APOP u da877f1f3b959005495feb445132c6fc|1:AUTH CRAM-MD5|1:USER u|"
         "1:PASS p|1:STAT|",
         "+OK"},
        {"nonsecure login", rfcApop, {}, NULL, 1, NULL, "u", "p", 1, "0:USER u|0:PASS p|0:STAT|",
         "+OK"},
        {"no CRAM for a listed domain", rfcApop, {}, NULL, 0, "other.test|127.0.0", "u", "p", 1,
         "0:APOP u da877f1f3b959005495feb445132c6fc|0:STAT|", "+OK"},
        {"greeting refused", "-ERR! Mailbox locked by another session", {}, NULL, 0, NULL, "u", "p",
         0, "", "-ERR -ERR! Mailbox locked by another session"},
        {"greeting without status", "hello", {}, NULL, 1, NULL, "u", "p", 0, "", "-ERR hello"},
        {"password refused", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd.compare(0, 5, "PASS ") == 0)
                 return {"-ERR [AUTH] Authentication failed."};
             return {};
         },
         1, NULL, "u", "p", 0, "0:USER u|0:PASS p|", "-ERR [AUTH] Authentication failed."},
        // A line past the reply buffer is no reply: the error names the limit.
        {"greeting beyond the line limit", "+OK " + std::string(20000, 'x'), {}, NULL, 1, NULL, "u", "p",
         0, "", "-ERR Server line longer than 16383 bytes"},
        {"PASS answer beyond the line limit", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             // The answer begins with "+OK" but runs past 16383 bytes, so it must not count as
             // success. Status lines have this limit; listing and mail lines do not, as later
             // tests show.
             if (cmd.compare(0, 5, "PASS ") == 0)
                 return {"+OK " + std::string(20000, 'y')};
             return {};
         },
         1, NULL, "u", "p", 0, "0:USER u|0:PASS p|", "-ERR Server line longer than 16383 bytes"},
        {"CRAM challenge beyond the line limit", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             if (cmd == "AUTH CRAM-MD5")
                 return {"+ " + std::string(20000, 'z')};
             return {};
         },
         0, NULL, "u", "p", 0, "0:AUTH CRAM-MD5|", "-ERR Server line longer than 16383 bytes"},
        {"STAT refused", "+OK ready", {},
         [](int, const std::string& cmd) -> std::vector<std::string> {
             // The logon includes STAT, since that is where the mail count comes from. A refused
             // STAT therefore fails the whole logon even though the password was accepted.
             if (cmd == "STAT")
                 return {"-ERR [IN-USE] busy"};
             return {};
         },
         1, NULL, "u", "p", 0, "0:USER u|0:PASS p|0:STAT|", "-ERR [IN-USE] busy"},
    };
    for (const LOGONCASE& c : cases) {
        POPPEER peer;
        peer.Greeting = c.greeting;
        peer.GreetingN = c.greetingN;
        peer.Reply = c.reply;
        // Two mails make the count 2 on success, a value that cannot be mistaken for the 0 of a
        // failed logon or for the -1 set before the call.
        peer.Mails = {{"a", "Subject: 1\n\nx\n", false}, {"b", "Subject: 2\n\ny\n", false}};
        peer.Start();
        HANDLEPOPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin(c.user, c.pass);
        h.SetNonsecureLogin(c.nonsecure);
        h.SetNoCramDomains(c.noCram);
        int count = -1;
        EXPECT_EQ(h.Logon(&count), c.ok) << c.what;
        EXPECT_EQ(count, c.ok ? 2 : 0) << c.what;
        EXPECT_EQ(S(h.GetLastError()).substr(0, strlen(c.lastError.c_str())), c.lastError) << c.what;
        h.Logoff();
        std::string wire = Join(peer.WireCopy());
        // A QUIT at the end is cut off, so the cases need not say whether one was sent. In
        // "0:STAT|0:QUIT|" the search backwards from QUIT finds the bar after STAT and leaves
        // "0:STAT|". If QUIT is the first command there is no earlier bar, npos + 1 wraps to 0 and
        // nothing is left.
        size_t quit = wire.rfind(":QUIT|");
        if (quit != std::string::npos)
            wire = wire.substr(0, wire.rfind('|', quit) + 1);
        EXPECT_EQ(wire, c.wire) << c.what;
    }
}

TEST(HandlePop, ConnectionRefusedGivesDeviceError)
{
    // Nothing listens on this port, so connecting fails at once and the error comes from the
    // system, not from a server.
    int port = testutil::RefusedPort();
    char address[64];
    snprintf(address, sizeof(address), "127.0.0.1:%d", port);
    SERVICES app;
    HANDLEPOPACCOUNT h(address, 0, NULL);
    h.SetCallback(SERVICES::Progress, &app, 42);
    h.SetLogin("u", "secret-pw");
    int count = -1;
    EXPECT_EQ(h.Logon(&count), 0);
    EXPECT_EQ(count, 0);
    std::string err = S(h.GetLastError());
    EXPECT_EQ(err.substr(0, 5), "-ERR ");
    EXPECT_GT(err.size(), 5u);
    // The status prefix must stand there once. A second one would mean that an error text already
    // carrying it was wrapped again.
    EXPECT_EQ(err.find("-ERR ", 5), std::string::npos);
    ASSERT_EQ(app.Status.size(), 1u);
    // The number given to SetCallback comes back with each progress text, which is how a receiver
    // tells accounts apart. The text also names the server, so the user can see which one does not
    // answer.
    EXPECT_EQ(app.Status[0].rfind("42:", 0), 0u);
    EXPECT_NE(app.Status[0].find(address), std::string::npos);
}

// A peer reply that answers every second STAT (the listing's, not the logon's) with text.
static std::function<std::vector<std::string>(int, const std::string&)> SecondStatSays(
    std::string text)
{
    // The counter is shared because a std::function is copied when it is assigned to a peer, and
    // the copies have to count together.
    auto stats = std::make_shared<int>(0);
    return [stats, text](int, const std::string& c) -> std::vector<std::string> {
        // One reply function serves three peers in turn, and each of them gets one STAT from the
        // logon and one from the listing. Taking every second STAT therefore hits the listing each
        // time: numbers 2, 4 and 6.
        if (c == "STAT" && ++*stats % 2 == 0)
            return {text};
        return {};
    };
}

TEST(HandlePop, ListingFailuresAreFailures)
{
    // An empty box is a success and needs no UIDL, whereas a STAT without a usable count is a
    // failure that keeps the server's line as the error. 4294967297 is 2^32 + 1: cut to 32 bits it
    // would pass for a box with one mail, so it has to be refused.
    struct CASE {
        const char* what;
        std::function<std::vector<std::string>(int, const std::string&)> reply;
        int mails;
        int ok;
        size_t records;
        bool uidlSent;
        const char* error;
    } cases[] = {
        {"refused STAT fails, nothing listed",
         SecondStatSays("-ERR maildrop gone"),
         2, 0, 0, false, "-ERR maildrop gone"},
        {"empty box", NULL, 0, 1, 0, false, NULL},
        {"STAT without a count",
         SecondStatSays("+OK"),
         2, 0, 0, false, "+OK"},
        {"STAT count no number",
         SecondStatSays("+OK abc 12"),
         2, 0, 0, false, "+OK abc 12"},
        {"STAT count beyond 32 bits",
         SecondStatSays("+OK 4294967297 100"),
         2, 0, 0, false, "+OK 4294967297 100"},
        {"a UIDL line of 20,000 bytes is one record",
         [](int, const std::string& c) -> std::vector<std::string> {
             // This line is longer than a status line may be, yet it must give one record with an
             // id of 20,000 bytes. Cut into two, it would add a mail that does not exist.
             if (c == "UIDL")
                 return {"+OK", "1 " + std::string(20000, 'u'), "2 A", "."};
             return {};
         },
         2, 1, 2, true, NULL},
        {"UIDL refused",
         [](int, const std::string& c) -> std::vector<std::string> {
             if (c == "UIDL")
                 return {"-ERR no UIDL"};
             return {};
         },
         2, 0, 0, true, "-ERR no UIDL"},
        {"listing ends early",
         [](int, const std::string& c) -> std::vector<std::string> {
             // The closing dot line does not come. The id already read must not be handed out,
             // since part of a list would be taken for the whole box.
             if (c == "UIDL")
                 return {"+OK", "1 a"};
             return {};
         },
         2, 0, 0, true, "unknown error or no response"},
        {"ids with blanks and case", NULL, 3, 1, 3, true, NULL},
        {"odd listing lines",
         [](int, const std::string& c) -> std::vector<std::string> {
             // A line is split at its first space and the id is trimmed: "1 \t x y \t" gives 1 and
             // "x y". The doubled dot at the start of a line counts as one, so "..2 z" gives ".2".
             // A leading space leaves the number empty, and a tab does not split, so "5\tq" is all
             // number and has an empty id.
             if (c == "UIDL")
                 return {"+OK", "1 \t x y \t", "..2 z", " 3 w", "4", "5\tq", "."};
             return {};
         },
         2, 1, 5, true, NULL},
    };
    for (const CASE& c : cases) {
        // Ids are compared by case: "a" and "A" are two mails. The third one has a blank inside,
        // which must stay part of its id.
        std::vector<POPPEER::MAIL> all = {{"a", "S: 1\n\n", false}, {"A", "S: 2\n\n", false},
                                          {"b c", "S: 3\n\n", false}};
        auto start = [&](POPPEER& peer) {
            peer.Reply = c.reply;
            peer.StallMs = 100;
            peer.Mails.assign(all.begin(), all.begin() + c.mails);
            peer.Start();
        };
        {
            // the poll's own listing says the same as the records, on the same dialogue
            POPPEER peer;
            start(peer);
            PEERLOGON logon(peer);
            ASSERT_EQ(logon.Ok, 1) << c.what;
            // The vector starts with one entry, which ListMails has to remove even when it fails.
            // The size comparison below would catch a leftover.
            std::vector<LISTEDMAIL> listed(1);
            int ok = logon.H.ListMails(listed);
            EXPECT_EQ(peer.Sent("UIDL"), c.uidlSent) << c.what;
            HASHLIST list;
            POPPEER again;
            start(again);
            // The second listing runs on a peer of its own, so both calls see the same dialogue
            // from the logon onwards and may be compared down to the last error.
            PEERLOGON relogon(again);
            ASSERT_EQ(relogon.Ok, 1) << c.what;
            EXPECT_EQ(relogon.H.EnumMails(list), ok) << c.what;
            ASSERT_EQ(listed.size(), (size_t)list.NumItems()) << c.what;
            for (size_t i = 0; i < listed.size(); i++) {
                HASH* rec = list.Get((int)i);
                EXPECT_EQ(listed[i].Id, S(rec->Get("X-Message-Id"))) << c.what << " " << i;
                EXPECT_EQ(listed[i].Seen, S(rec->Get("X-Seen"))) << c.what << " " << i;
                // ListMails gives the number as an int, EnumMails as text. Reading the text with
                // atoi makes them comparable for odd lines too: "5\tq" gives 5, while ".2" and an
                // empty string give 0.
                EXPECT_EQ(listed[i].Idx, atoi(rec->Get("X-Idx"))) << c.what << " " << i;
                EXPECT_TRUE(listed[i].HasId);
            }
            EXPECT_EQ(S(logon.H.GetLastError()), S(relogon.H.GetLastError())) << c.what;
            logon.H.Logoff();
            relogon.H.Logoff();
        }
        POPPEER peer;
        start(peer);
        PEERLOGON logon(peer);
        HANDLEPOPACCOUNT& h = logon.H;
        ASSERT_EQ(logon.Ok, 1) << c.what;
        HASHLIST list;
        HASH stale;
        // The record put in beforehand must be gone after the call, on failure as well as on
        // success.
        list.Add(stale);
        EXPECT_EQ(h.EnumMails(list), c.ok) << c.what;
        EXPECT_EQ((size_t)list.NumItems(), c.records) << c.what;
        EXPECT_EQ(peer.Sent("UIDL"), c.uidlSent) << c.what;
        if (c.error) {
            EXPECT_EQ(S(h.GetLastError()), c.error) << c.what;
        }
        // The number of records tells which case is running: 5, 2 and 3 each occur once in the
        // table. A new case with one of these counts would run into the checks below.
        if (c.records == 5) {
            const char* ids[] = {"x y", "z", "3 w", "", ""};
            const char* idx[] = {"1", ".2", "", "4", "5\tq"};
            for (int i = 0; i < 5; i++) {
                EXPECT_EQ(S(list.Get(i)->Get("X-Message-Id")), ids[i]) << i;
                EXPECT_EQ(S(list.Get(i)->Get("X-Idx")), idx[i]) << i;
            }
        }
        if (c.records == 2) {
            EXPECT_EQ(list.Get(0)->Get("X-Message-Id").Length(), 20000);
            EXPECT_EQ(S(list.Get(1)->Get("X-Message-Id")), "A");
        }
        if (c.records == 3) {
            EXPECT_EQ(S(list.Get(0)->Get("X-Message-Id")), "a");
            EXPECT_EQ(S(list.Get(1)->Get("X-Message-Id")), "A");
            EXPECT_EQ(S(list.Get(2)->Get("X-Message-Id")), "b c");
            EXPECT_EQ(S(list.Get(2)->Get("X-Idx")), "3");
            EXPECT_EQ(S(list.Get(2)->Get("X-Seen")), "0");
        }
        h.Logoff();
    }
}

TEST(HandlePop, HeaderAndBodyOnScriptedPeer)
{
    POPPEER peer;
    // Both replies are incomplete on purpose. The UIDL answer without "+OK" still gives the id,
    // and the LIST answer without a size gives X-Size 0, so neither keeps the header from being
    // read.
    peer.Reply = [](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd == "UIDL 2")
            return {"2 abc"};
        if (cmd == "LIST 2")
            return {"+OK 2"};
        return {};
    };
    // The control character in the subject has to come out as a blank. The dotted lines check that
    // the dots doubled on the wire are removed again and that a line with a single dot inside the
    // mail does not end it.
    std::string mail2 = "From: a@x.test\nSubject: dots\x01here\n\nfirst\n.hidden\n.\n..two\nlast\n";
    peer.Mails = {{"x1", "Subject: one\n\nbody\n", false}, {"x2", mail2, false}};
    peer.Start();
    PEERLOGON logon(peer);
    HANDLEPOPACCOUNT& h = logon.H;
    ASSERT_EQ(logon.Ok, 1);

    STRING header;
    ASSERT_EQ(h.GetMessageHeader(2, header), 1);
    EXPECT_TRUE(peer.Sent("TOP 2 30"));
    EXPECT_EQ(S(header), "X-Size: 0\nX-Message-Id: abc\nX-Transport: " +
                             S(STRING("From: a@x.test\nSubject: dots here\n\n").Escape("")) + "\n");

    // The byte limit becomes a line count by dividing by 60 and cutting: 8192 gives 136, 120 gives
    // 2 and 59 gives 0. The server then sends so many body lines, whatever their length.
    // MAILBODY_WHOLE uses RETR instead, which has no limit.
    struct CASE { int maxBytes; const char* cmd; const char* body; } cases[] = {
        {8192, "TOP 2 136", "first\n.hidden\n.\n..two\nlast\n"},
        {120, "TOP 2 2", "first\n.hidden\n"},
        {59, "TOP 2 0", ""},
        {0, "TOP 2 0", ""},
        {MAILBODY_WHOLE, "RETR 2", "first\n.hidden\n.\n..two\nlast\n"},
    };
    for (const CASE& c : cases) {
        // The old text has to be replaced even when the server sends no body lines, as in the rows
        // with TOP 2 0.
        STRING body("stale");
        EXPECT_EQ(h.GetMessageBody(2, body, c.maxBytes), 1) << c.cmd;
        EXPECT_TRUE(peer.Sent(c.cmd)) << c.cmd;
        EXPECT_EQ(S(body), c.body) << c.cmd;
    }
    STRING body("stale");
    // The box has two mails, so number 7 is refused. Besides returning 0, the call must empty its
    // output, or a caller could store the previous mail's text under this number.
    EXPECT_EQ(h.GetMessageBody(7, body, 8192), 0);
    EXPECT_EQ(S(body), "");
    EXPECT_EQ(h.GetMessageHeader(7, header), 0);
    EXPECT_EQ(S(header), "");
    h.Logoff();
}

// Mails announced with WillFetch go out a window at a time only to a server whose CAPA names
// PIPELINING; the fetches give what they give one at a time, a refusal inside the window
// still ends its mail, and the connection stays in step for what follows.
TEST(HandlePop, ReadsAheadOnlyWhenTheServerPipelines)
{
    // The capability is matched without regard to case. A server that does not know CAPA is
    // treated like one without pipelining, and the error to CAPA must not spoil the fetches.
    struct CASE { const char* name; std::vector<std::string> capa; bool ahead; } cases[] = {
        {"pipelining", {"+OK", "TOP", "UIDL", "pipelining", "."}, true},
        {"no pipelining", {"+OK", "TOP", "UIDL", "."}, false},
        {"no CAPA", {"-ERR unknown command"}, false},
    };
    for (const CASE& c : cases) {
        POPPEER peer;
        peer.Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
            if (cmd == "CAPA")
                return c.capa;
            if (cmd == "TOP 2 30")
                return {"-ERR mail 2 is locked"};
            return {};
        };
        peer.Mails = {{"u1", "Subject: one\n\n.dot\nbody one\n", false},
                      {"u2", "Subject: two\n\nbody two\n", false},
                      {"u3", "Subject: three\n\nbody three\n", false}};
        peer.Start();
        HANDLEPOPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        h.SetNonsecureLogin(1);
        int count;
        ASSERT_EQ(h.Logon(&count), 1) << c.name;
        const int wanted[] = {1, 2, 3};
        // The limit given here has to be the one used in the later GetMessageBody calls, because
        // it decides which TOP command goes out ahead.
        h.WillFetch(wanted, 3, 8192);
        STRING header, body;
        ASSERT_EQ(h.GetMessageHeader(1, header), 1) << c.name;
        ASSERT_EQ(h.GetMessageBody(1, body, 8192), 1) << c.name;
        // The size counts one byte per line end: 13 for the subject line, 1 for the empty line, 5
        // for ".dot" and 9 for the last line make 28.
        EXPECT_EQ(S(header), "X-Size: 28\nX-Message-Id: u1\nX-Transport: " +
                                 S(STRING("Subject: one\n\n").Escape("")) + "\n") << c.name;
        EXPECT_EQ(S(body), ".dot\nbody one\n") << c.name;
        EXPECT_EQ(h.GetMessageHeader(2, header), 0) << c.name;
        EXPECT_EQ(S(h.GetLastError()), "-ERR mail 2 is locked") << c.name;
        // Off the plan now: what follows gets its own reply, not one read ahead.
        ASSERT_EQ(h.GetMessageHeader(3, header), 1) << c.name;
        EXPECT_EQ(S(header), "X-Size: 27\nX-Message-Id: u3\nX-Transport: " +
                                 S(STRING("Subject: three\n\n").Escape("")) + "\n") << c.name;
        h.Logoff();
        // The test does not ask for the body of mail 3. The command for it can only be on the wire
        // if it was sent ahead, so it tells the two ways of working apart.
        EXPECT_EQ(peer.Sent("TOP 3 136"), c.ahead) << c.name;
        EXPECT_EQ(peer.Commands().back(), "QUIT") << c.name;
    }
}

TEST(HandlePop, TheWindowInFlightIsReadInOrderOrDrainedBeforeAnotherCommand)
{
    POPPEER peer;
    peer.Reply = [](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd == "CAPA")
            return {"+OK", "PIPELINING", "."};
        return {};
    };
    const int total = 40;       // more than two windows
    for (int i = 1; i <= total; i++)
        peer.Mails.push_back({"u" + std::to_string(i),
                              "Subject: mail " + std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n",
                              false});
    peer.Start();
    HANDLEPOPACCOUNT h(peer.Address().c_str(), 0, NULL);
    h.SetLogin("u", "p");
    h.SetNonsecureLogin(1);
    int count;
    ASSERT_EQ(h.Logon(&count), 1);
    std::vector<int> wanted;
    for (int i = 1; i <= total; i++)
        wanted.push_back(i);
    h.WillFetch(wanted.data(), total, 8192);
    for (int i = 1; i <= 20; i++) {
        STRING header, body;
        ASSERT_EQ(h.GetMessageHeader(i, header), 1) << i;
        ASSERT_EQ(h.GetMessageBody(i, body, 8192), 1) << i;
        EXPECT_NE(S(header).find("X-Message-Id: u" + std::to_string(i) + "\n"), std::string::npos) << i;
        EXPECT_EQ(S(body), "body " + std::to_string(i) + "\n") << i;
    }
    // Off the plan with a window in flight: its replies are read first, the listing gets its own.
    HASHLIST list;
    // The test stops after mail 20 while answers to later mails are still on their way. If they
    // were not read off first, the listing would take one of them for its own reply.
    ASSERT_EQ(h.EnumMails(list), 1);
    EXPECT_TRUE(peer.Sent("LIST 33")) << "the third window went out while the second was read";
    ASSERT_EQ(list.NumItems(), total);
    EXPECT_EQ(S(list.Get(total - 1)->Get("X-Message-Id")), "u40");
    STRING body;
    // Mail 21 was among those announced when the plan was left. Asking for it afterwards must give
    // its own text, which shows that the connection is still in step.
    ASSERT_EQ(h.GetMessageBody(21, body, 8192), 1);
    EXPECT_EQ(S(body), "body 21\n");
    h.Logoff();
    EXPECT_EQ(peer.Commands().back(), "QUIT");
}

// A reply of a window that breaks off (here: one that never ends) fails its own fetch, and the
// replies behind it are not taken for those of the next commands: the connection goes.
TEST(HandlePop, AReplyBrokenInsideAWindowEndsTheConnection)
{
    // This shortens the time limit of an exchange to 1.5 s while the object lives, so the endless
    // reply below fails soon.
    testutil::EXCHANGELIMIT limit(1500);
    POPPEER peer;
    peer.Reply = [](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd == "CAPA")
            return {"+OK", "PIPELINING", "."};
        // The peer sends the start of a valid answer and then goes on with further lines without
        // the closing dot.
        if (cmd == "TOP 2 30")
            return {"+OK", "Subject: two", "<DRIP>"};
        return {};
    };
    peer.Mails = {{"u1", "Subject: one\n\n.dot\n", false},
                  {"u2", "Subject: two\n\nbody two\n", false},
                  {"u3", "Subject: three\n\nbody three\n", false}};
    peer.Start();
    PEERLOGON logon(peer);
    HANDLEPOPACCOUNT& h = logon.H;
    ASSERT_EQ(logon.Ok, 1);
    const int wanted[] = {1, 2, 3};
    h.WillFetch(wanted, 3, 8192);
    STRING header, body;
    ASSERT_EQ(h.GetMessageHeader(1, header), 1);
    ASSERT_EQ(h.GetMessageBody(1, body, 8192), 1);
    EXPECT_EQ(S(body), ".dot\n");
    EXPECT_EQ(h.GetMessageHeader(2, header), 0);
    EXPECT_EQ(S(header), "");
    // Mail 3 has a good answer of its own, but it would come behind the broken one, and where that
    // one ends cannot be known. The fetch has to fail and empty its output rather than deliver
    // lines that may belong to mail 2.
    EXPECT_EQ(h.GetMessageHeader(3, header), 0);
    EXPECT_EQ(S(header), "");
    EXPECT_EQ(h.GetMessageBody(3, body, 8192), 0);
    EXPECT_EQ(S(body), "");
}

TEST(HandlePop, ALongMailLineEndsNothing)
{
    POPPEER peer;
    // The dot lands where a 16 KB reader would cut the line: it must not end the mail.
    std::string longLine(16383, 'x');
    // Cut after 16383 bytes, the rest of the long line would be a single dot, which is the end
    // mark. "X-Forged: 1" and the line after it would then be left over and be read as the reply
    // to the next command.
    std::string mail = "Subject: long\n\n" + longLine + ".\nX-Forged: 1\nlast\n";
    peer.Mails = {{"x1", mail, false}};
    peer.Start();
    PEERLOGON logon(peer);
    HANDLEPOPACCOUNT& h = logon.H;
    ASSERT_EQ(logon.Ok, 1);
    STRING body("stale");
    ASSERT_EQ(h.GetMessageBody(1, body, MAILBODY_WHOLE), 1);
    EXPECT_EQ(S(body), longLine + ".\nX-Forged: 1\nlast\n");
    HASHLIST list;
    EXPECT_EQ(h.EnumMails(list), 1);      // the exchange goes on in step
    ASSERT_EQ(list.NumItems(), 1);
    EXPECT_EQ(S(list.Get(0)->Get("X-Message-Id")), "x1");
    h.Logoff();
}

TEST(HandlePop, StallInTheMiddleOfAMailFails)
{
    POPPEER peer;
    // The silence has to last longer than the handler waits for a line; otherwise the mail would
    // still arrive and the fetch would succeed.
    peer.StallMs = 12000;
    peer.Reply = [](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 4, "TOP ") == 0)
            return {"<STALL>"};
        return {};
    };
    peer.Mails = {{"x1", "Subject: one\n\nbody\n", false}};
    peer.Start();
    PEERLOGON logon(peer);
    ASSERT_EQ(logon.Ok, 1);
    STRING header("stale");
    EXPECT_EQ(logon.H.GetMessageHeader(1, header), 0);
    EXPECT_EQ(S(header), "");
}

// A reply that never ends, one line every 100 ms (each well within the reply time-out), fails
// at the time limit of its exchange.
TEST(HandlePop, ADrippingReplyEndsAtTheExchangeLimit)
{
    testutil::EXCHANGELIMIT limit(1500);
    struct CASE { const char* command; std::function<int(HANDLEPOPACCOUNT&)> run; } cases[] = {
        {"RETR 1",
         [](HANDLEPOPACCOUNT& h) { STRING b; return h.GetMessageBody(1, b, MAILBODY_WHOLE); }},
        {"UIDL", [](HANDLEPOPACCOUNT& h) { HASHLIST l; return h.EnumMails(l); }},
    };
    for (const CASE& c : cases) {
        POPPEER peer;
        std::string command = c.command;
        peer.Reply = [command](int, const std::string& cmd) -> std::vector<std::string> {
            if (cmd == command)
                return {"+OK", "<DRIP>"};
            return {};
        };
        peer.Mails = {{"x1", "Subject: one\n\nbody\n", false}};
        peer.Start();
        PEERLOGON logon(peer);
        ASSERT_EQ(logon.Ok, 1);
        // The clock starts after the logon, so only the dripping exchange is measured.
        DWORD t0 = GetTickCount();
        EXPECT_EQ(c.run(logon.H), 0) << c.command;     // the peer gives up after 30 s
        // The bound lies between the 1.5 s limit and the 30 s after which the peer stops by
        // itself. It proves that the handler ended the exchange and did not just outlast the peer.
        // The unsigned difference stays right even if the tick count wraps.
        EXPECT_LT(GetTickCount() - t0, 10000u) << c.command;
    }
}

TEST(HandlePop, DeleteChecksEachIdAndTellsTheTruth)
{
    // Ids come one to a line. Message numbers may have moved since the ids were stored, so each id
    // is looked up in the current box and asked for again by number before DELE. An id that is not
    // found counts as deleted, since the caller's aim is met; "U2" is such an id here, and mail u2
    // stays.
    struct CASE {
        const char* what;
        const char* ids;
        std::function<std::vector<std::string>(int, const std::string&)> reply;
        int ok;
        const char* kept;           // uids still on the peer after QUIT, in order
        bool rset;
        const char* lastError;
    } cases[] = {
        {"two ids", "u2\nu4", NULL, 1, "u1 u3 ", false, "OK"},
        {"id re-check finds another mail, next id handled", "u2\nu3",
         [](int, const std::string& c) -> std::vector<std::string> {
             // The number now belongs to another mail. It is left alone, the next id is still
             // handled, and the call succeeds.
             if (c == "UIDL 2")
                 return {"+OK 2 changed"};
             return {};
         },
         1, "u1 u2 u4 ", false, "OK"},
        {"ids differing in case only are other mails", "U2\nu3", NULL, 1, "u1 u2 u4 ", false, "OK"},
        {"refused DELE undoes the call", "u1\nu2\nu3",
         [](int, const std::string& c) -> std::vector<std::string> {
             // By then mail 1 is already marked. RSET takes the mark back, so a failed call leaves
             // the box as it was, and 0 does not hide a half-done deletion. The error text loses
             // its "-ERR " prefix here.
             if (c == "DELE 2")
                 return {"-ERR locked"};
             return {};
         },
         0, "u1 u2 u3 u4 ", true, "locked"},
        {"last id already gone counts as deleted", "u1\nvanished", NULL, 1, "u2 u3 u4 ", false, "OK"},
        {"every id already gone", "gone1\ngone2", NULL, 1, "u1 u2 u3 u4 ", false, "OK"},
        {"re-check answered without +OK: no DELE, the call undone", "u1\nu2",
         [](int, const std::string& c) -> std::vector<std::string> {
             // For reading a header such an answer is good enough, but not for deleting: without
             // "+OK" the identity of the mail is not confirmed.
             if (c == "UIDL 2")
                 return {"2 u2"};
             return {};
         },
         0, "u1 u2 u3 u4 ", true, NULL},
        {"gone id before the last", "vanished\nu1", NULL, 1, "u2 u3 u4 ", false, "OK"},
    };
    for (const CASE& c : cases) {
        POPPEER peer;
        peer.Reply = c.reply;
        for (int i = 1; i <= 4; i++)
            peer.Mails.push_back({"u" + std::to_string(i), "Subject: " + std::to_string(i) + "\n\n", false});
        peer.Start();
        SERVICES app;
        HANDLEPOPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetCallback(SERVICES::Progress, &app, 7);
        h.SetLogin("u", "p");
        h.SetNonsecureLogin(1);
        int count;
        ASSERT_EQ(h.Logon(&count), 1) << c.what;
        EXPECT_EQ(h.Delete(STRING(c.ids)), c.ok) << c.what;
        if (c.lastError) {
            EXPECT_EQ(S(h.GetLastError()), c.lastError) << c.what;
        }
        EXPECT_EQ(peer.Sent("RSET"), c.rset) << c.what;
        // POP3 carries out deletions at QUIT, so the mails that remain can be judged only after
        // the logoff.
        h.Logoff();
        std::string kept;
        for (const POPPEER::MAIL& m : peer.Mails)
            if (!m.Deleted)
                kept += m.Uid + " ";
        EXPECT_EQ(kept, c.kept) << c.what;
        // The first status text comes from the logon, the second from the first deletion step,
        // which counts from 1. The fatal check protects the index below.
        ASSERT_GE(app.Status.size(), 3u) << c.what;
        EXPECT_NE(app.Status[1].find(" 1/"), std::string::npos) << c.what;
    }
}

TEST(HandlePop, MoveToIsNotSupported)
{
    POPPEER peer;
    peer.Start();
    PEERLOGON logon(peer);
    HANDLEPOPACCOUNT& h = logon.H;
    ASSERT_EQ(logon.Ok, 1);
    // The number of commands seen so far is kept to show that MoveTo fails without sending
    // anything.
    size_t before = peer.WireCopy().size();
    EXPECT_EQ(h.MoveTo(STRING("a\nb"), STRING("Spam")), 0);
    EXPECT_EQ(S(h.GetLastError()), "Not supported");
    EXPECT_EQ(peer.WireCopy().size(), before);
    h.Logoff();
}

// ---- Dovecot ----

class POP3DOVECOT : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both services are needed: the handler talks POP3, but POP3 cannot store mails, so the
        // boxes are filled and checked over IMAP.
        NEED_PEER("VL_POP3_PORT");
        NEED_PEER("VL_IMAP_PORT");
    }
    static std::string Server()
    {
        return "127.0.0.1:" + std::to_string(mailpeers::EnvPort("VL_POP3_PORT"));
    }
    static void Login(HANDLEPOPACCOUNT& h, int user)
    {
        std::string u = "u" + std::to_string(user), p = "pw" + std::to_string(user);
        h.SetLogin(u.c_str(), p.c_str());
    }
    // Fresh box of user with the mails given.
    static void Fill(int user, const std::vector<std::string>& mails)
    {
        // A failed ASSERT only leaves this function, not the calling test, which then fails at its
        // own count check. The box is emptied first because it may hold mails of an earlier run.
        // Each test uses user numbers of its own, so no two of them share a box.
        IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        for (const std::string& m : mails)
            ASSERT_TRUE(box.Append(m));
        ASSERT_EQ(box.Count(), (int)mails.size());
    }
};

// The remainder of i by 5 picks one of five kinds of mail, and i goes into subject and ids to keep
// the mails apart. Tests rely on this order: record i of a filled box is of kind i % 5, and
// multiples of 5 are all newsletters.
std::string Mail(int i)
{
    std::string n = std::to_string(i);
    switch (i % 5) {
    case 0:
        return "Return-Path: <news@list.test>\nReceived: from relay.list.test by mx.test;\n"
               "\tMon, 5 May 2003 10:20:30 +0200\nFrom: \"List, News\" <news@list.test>\n"
               "To: u@home.test\nSubject: Weekly news " + n + "\nDate: Mon, 5 May 2003 10:20:30 +0200\n"
               "Message-Id: <news" + n + "@list.test>\n\nPlain news text " + n + ".\n";
    case 1:
        return "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@x.test>\nTo: Me <u@home.test>\n"
               "Subject: =?utf-8?B?R3LDvMOfZQ==?= " + n + "\nDate: Tue, 6 May 2003 08:00:00 +0000\n"
               "Message-Id: <jm" + n + "@x.test>\nMime-Version: 1.0\n"
               "Content-Type: multipart/alternative; boundary=\"alt" + n + "\"\n\n"
               "--alt" + n + "\nContent-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: quoted-printable\n\nHallo =C3=BC " + n + "\n"
               "--alt" + n + "\nContent-Type: text/html; charset=utf-8\n\n<p>Hallo " + n + "</p>\n"
               "--alt" + n + "--\n";
    case 2:
        // This kind has no Message-Id, so its record falls back to the CRC. Its date has no zone,
        // and its body has a line with a single dot, which must survive the transfer.
        return "From: plain" + n + "@y.test (Plain Sender)\nTo: u@home.test\n"
               "Subject: no id and a\n long folded subject " + n + "\nDate: 5 May 2003 10:20:30\n"
               "Received: by mx.test; Wed, 7 May 2003 01:02:03 +0000\n\nline one\n.dotted line\n.\nend\n";
    case 3:
        // The Cyrillic names cannot be shown in windows-1252, the year is written as 103, and the
        // only text is an HTML part behind an image. A request for plain text must therefore end
        // up with HTML.
        return "From: =?KOI8-R?B?8NLJ18XU?= <ru@z.test>\nTo: u@home.test\nSubject: =?KOI8-R?B?8NLJ18XU?= "
               + n + "\nDate: Thu, 8 May 103 23:59:59 -0500\nMessage-Id: <ru" + n + "@z.test>\n"
               "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=mix\n\n--mix\n"
               "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--mix\n"
               "Content-Type: text/html\n\n<b>only html " + n + "</b>\n--mix--\n";
    default:
        return "From: Big Sender <big@w.test>\nTo: u@home.test\nSubject: big " + n + "\n"
               "Date: Fri, 9 May 2003 12:00:00 +0100\nMessage-Id: <big" + n + "@w.test>\n\n" +
               std::string(3000, 'x') + "\n";
    }
}

TEST_F(POP3DOVECOT, PollOfABigBoxGivesOneRecordPerMailAndLeavesThemUnread)
{
    const int user = 1, total = 300;
    std::vector<std::string> mails;
    for (int i = 0; i < total; i++)
        mails.push_back(Mail(i));
    Fill(user, mails);

    // One at a time, then read ahead (Dovecot pipelines): the same records.
    for (int ahead = 0; ahead < 2; ahead++) {
    SCOPED_TRACE(ahead ? "read ahead" : "one at a time");
    SERVICES app;
    HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
    h.SetCallback(SERVICES::Progress, &app, 3);
    Login(h, user);
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
    EXPECT_EQ(count, total);
    HASHLIST list;
    ASSERT_EQ(h.EnumMails(list), 1);
    ASSERT_EQ(list.NumItems(), total);
    HASH account;
    account["Name"] = "Dovecot";
    account["Email"] = "u@home.test";
    HASHLIST records;
    if (ahead) {
        std::vector<int> wanted;
        for (int i = 0; i < list.NumItems(); i++)
            wanted.push_back(list.Get(i)->Get("X-Idx").AsInt());
        // The numbers are taken from the listing, and the plan names them in the order in which
        // the loop below fetches them. A different order would leave the plan and lose the reading
        // ahead.
        h.WillFetch(wanted.data(), (int)wanted.size(), 8192);
    }
    for (int i = 0; i < list.NumItems(); i++) {
        HASH* item = list.Get(i);
        STRING header, body;
        ASSERT_EQ(h.GetMessageHeader(item->Get("X-Idx").AsInt(), header), 1);
        // With 8192 the body is fetched by TOP, not by RETR. The check at the end that no mail is
        // marked as seen depends on it.
        ASSERT_EQ(h.GetMessageBody(item->Get("X-Idx").AsInt(), body, 8192), 1);
        HASH mail;
        ASSERT_EQ(MAILBUILDER::MakeMailItem(account, header, body, mail), 1);
        // The id fetched with the header has to match the one listed under the same number. When
        // reading ahead, this would reveal replies that slipped by one mail.
        EXPECT_EQ(S(mail["X-Message-Id"]), S(item->Get("X-Message-Id")));
        records.Add(mail);
    }
    h.Logoff();
    ASSERT_EQ(records.NumItems(), total);

    // One row for each kind of mail. Kind 4 is "3 KB" because its 3000 letters and over 100 bytes
    // of header pass 3072; the others stay below 1024 bytes and read "0 KB".
    struct CASE { int i; const char* from; const char* email; std::string subject;
                  const char* datetime; const char* size; const char* type; std::string part; };
    CASE cases[] = {
        {0, "List, News", "news@list.test", "Weekly news 0", "Mon, 5 May 2003 10:20:30 +0200",
         "0 KB", "", "Plain news text 0."},
        {1, "J\xFCrgen M\xFCller", "jm@x.test", "Gr\xFC\xDF" "e 1",
         "Tue, 6 May 2003 08:00:00 +0000", "0 KB", "text/plain", "Hallo \xFC 1"},
        {2, "plain2@y.test", "plain2@y.test", "no id and a long folded subject 2",
         "5 May 2003 10:20:30", "0 KB", "", "line one\n.dotted line\n.\nend"},
        {3, "??????", "ru@z.test", "?????? 3",
         "Thu, 8 May 103 23:59:59 -0500", "0 KB", "text/html", "<b>only html 3</b>"},
        {4, "Big Sender", "big@w.test", "big 4", "Fri, 9 May 2003 12:00:00 +0100", "3 KB", "",
         std::string(3000, 'x')},
    };
    for (const CASE& c : cases) {
        HASH* mail = records.Get(c.i);
        EXPECT_EQ(S(mail->Get("From")), c.from) << c.i;
        EXPECT_EQ(S(mail->Get("FromEmail")), c.email) << c.i;
        EXPECT_EQ(S(mail->Get("Subject")), c.subject) << c.i;
        EXPECT_EQ(S(mail->Get("X-Datetime")), c.datetime) << c.i;
        EXPECT_EQ(S(mail->Get("X-Size")), c.size) << c.i;
        EXPECT_EQ(S(mail->Get("X-Seen")), "") << c.i;
        EXPECT_EQ(S(mail->Get("Account")), "Dovecot") << c.i;
        EXPECT_FALSE(S(mail->Get("MessageId")).empty()) << c.i;
        STRING headerOut, text, params;
        STRING type("text/plain");
        GetMailTextPart(mail->Get("X-Transport"), mail->Get("Body"), headerOut, text, type, &params);
        std::string got = S(text);
        while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
            got.pop_back();
        EXPECT_EQ(got, c.part) << c.i;
        EXPECT_EQ(S(type), c.type) << c.i;
    }
    EXPECT_EQ(S(records.Get(0)->Get("MessageId")), "<news0@list.test>");
    STRING crc;
    // The string is recipient, sender and subject of mail 2 in this order. The sender is the bare
    // address, since a name in parentheses is not taken as display name, and the folded subject
    // has been joined to one line with a single blank.
    crc.Format("%lu", (unsigned long)STRING("u@home.testplain2@y.testno id and a long folded subject 2").Crc());
    EXPECT_EQ(S(records.Get(2)->Get("MessageId")), S(crc));
    // Only the logon reports progress here; listing and fetching 300 mails add no further text.
    EXPECT_EQ(app.Status.size(), 1u);

    // The box is looked at only after the POP3 session has ended, so flags set at its close would
    // be seen too.
    IMAPBOX box(user);
    ASSERT_TRUE(box.Ok);
    EXPECT_EQ(box.SeenCount(), 0);
    EXPECT_EQ(box.Count(), total);
    }
}

// Mails in UTF-8 and other charsets: the records' names and subject and the text a reader is
// shown say what python's email package reads (in windows-1252), while the header and body
// stay byte for byte as sent.
TEST_F(POP3DOVECOT, MailsOfEveryCharsetAreReadAsPythonReadsThem)
{
    const int user = 71;
    std::vector<mailpeers::CHARSETMAIL> mails = mailpeers::CharsetMails(false);
    ASSERT_EQ(mails.size(), 12u) << "python3 tests/app/mail/charsetmails.py";
    std::vector<std::string> raws;
    for (const auto& m : mails)
        raws.push_back(m.Raw);
    Fill(user, raws);
    HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
    Login(h, user);
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
    ASSERT_EQ(count, (int)mails.size());
    HASH account;
    account["Name"] = "Dovecot";
    account["Email"] = "u@home.test";
    for (int i = 0; i < count; i++) {
        const mailpeers::CHARSETMAIL& want = mails[i];
        SCOPED_TRACE(want.Raw.substr(0, want.Raw.find('\n')));
        STRING header, body;
        // Message numbers start at 1 and follow the order in which the mails were stored, so
        // number i + 1 belongs to entry i of the expected values.
        ASSERT_EQ(h.GetMessageHeader(i + 1, header), 1);
        ASSERT_EQ(h.GetMessageBody(i + 1, body, MAILBODY_WHOLE), 1);
        HASH mail;
        ASSERT_EQ(MAILBUILDER::MakeMailItem(account, header, body, mail), 1);
        EXPECT_EQ(S(mail["From"]), want.From);
        EXPECT_EQ(S(mail["To"]), want.To);
        EXPECT_EQ(S(mail["Subject"]), want.Subject);
        STRING headerOut, text, type("text/plain");
        GetMailTextPart(mail["X-Transport"], mail["Body"], headerOut, text, type, NULL);
        EXPECT_EQ(mailpeers::Trimmed(S(text)), mailpeers::Trimmed(want.Text));
        // The first empty line separates header and body. Both are compared with the raw mail, so
        // a charset conversion that touched the stored text instead of just the displayed one
        // would fail here.
        size_t split = want.Raw.find("\n\n");
        EXPECT_EQ(mailpeers::Trimmed(S(mail["X-Transport"])), want.Raw.substr(0, split));
        EXPECT_EQ(mailpeers::Trimmed(S(mail["Body"])), mailpeers::Trimmed(want.Raw.substr(split + 2)));
    }
    h.Logoff();
}

TEST_F(POP3DOVECOT, WholeMailComesBackAsSent)
{
    const int user = 2;
    // The mail gathers what a transfer could damage: a very long line, lines of one and two dots,
    // and a carriage return without a line feed, which must not be taken for a line end.
    std::string mail = "From: a@x.test\nSubject: whole\n\n" + std::string(40000, 'y') + "\n.\n..\n" +
                       "tail\nbare\rcarriage return\n";
    for (int i = 0; i < 400; i++)
        mail += "line " + std::to_string(i) + "\n";
    Fill(user, {mail});
    HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
    Login(h, user);
    int count;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
    STRING header, body;
    ASSERT_EQ(h.GetMessageHeader(1, header), 1);
    ASSERT_EQ(h.GetMessageBody(1, body, MAILBODY_WHOLE), 1);
    h.Logoff();
    std::string want = mail.substr(mail.find("\n\n") + 2);
    std::string got = S(body);
    // a line longer than one reply buffer arrives in pieces
    size_t at;
    // The mail as sent has no line break between two y, so a break taken out here is not part of
    // its content. Breaks anywhere else are left in and have to match.
    while ((at = got.find("y\ny")) != std::string::npos)
        got.erase(at + 1, 1);
    EXPECT_EQ(got, want);
}

TEST_F(POP3DOVECOT, LoginMechanisms)
{
    // Naming the loopback address as a domain without CRAM-MD5 makes the handler try APOP. With a
    // wrong password that refusal leads to a second connection with USER and PASS, which has to
    // fail as well.
    struct CASE { const char* what; int user; int nonsecure; const char* noCram; const char* pass;
                  int ok; } cases[] = {
        {"CRAM-MD5", 3, 0, NULL, NULL, 1},
        {"APOP", 4, 0, "127.0.0.1", NULL, 1},
        {"USER/PASS", 5, 1, NULL, NULL, 1},
        {"wrong password with CRAM-MD5", 6, 0, NULL, "nope", 0},
        {"wrong password with APOP, then USER/PASS", 7, 0, "127.0.0.1", "nope", 0},
    };
    for (const CASE& c : cases) {
        Fill(c.user, {Mail(0), Mail(1)});
        HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
        Login(h, c.user);
        // The second call replaces the login set just before, to put in the wrong password under
        // the same user name.
        if (c.pass)
            h.SetLogin(("u" + std::to_string(c.user)).c_str(), c.pass);
        h.SetNonsecureLogin(c.nonsecure);
        h.SetNoCramDomains(c.noCram);
        int count = -1;
        EXPECT_EQ(h.Logon(&count), c.ok) << c.what << " " << S(h.GetLastError());
        EXPECT_EQ(count, c.ok ? 2 : 0) << c.what;
        if (!c.ok) {
            EXPECT_EQ(S(h.GetLastError()).substr(0, 5), "-ERR ") << c.what;
        }
        h.Logoff();
    }
}

TEST_F(POP3DOVECOT, DeleteTouchesOnlyTheChosenMails)
{
    const int user = 8;
    std::vector<std::string> mails;
    for (int i = 0; i < 6; i++)
        mails.push_back(Mail(i * 5));      // subjects "Weekly news 0", "... 5", ...
    Fill(user, mails);
    // Each listing and each deletion uses a session of its own. Deletions take effect when the
    // session ends, and the message numbers are assigned anew in the next one.
    auto listing = [&](HASHLIST& list) {
        HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
        Login(h, user);
        int count;
        ASSERT_EQ(h.Logon(&count), 1);
        ASSERT_EQ(h.EnumMails(list), 1);
        h.Logoff();
    };
    HASHLIST list;
    listing(list);
    ASSERT_EQ(list.NumItems(), 6);
    // The ids are noted once and used through all the later sessions. They stay with their mails
    // while the numbers move up, which is what the deletions are tested against.
    std::string id[6];
    for (int i = 0; i < 6; i++)
        id[i] = S(list.Get(i)->Get("X-Message-Id"));

    auto remove = [&](const std::string& ids) {
        HANDLEPOPACCOUNT h(Server().c_str(), 0, NULL);
        Login(h, user);
        int count;
        // A fatal assertion needs a function without a result, and this one returns the outcome of
        // Delete, so a failed logon is only recorded.
        EXPECT_EQ(h.Logon(&count), 1);
        int ok = h.Delete(STRING(ids.c_str()));
        h.Logoff();
        return ok;
    };
    EXPECT_EQ(remove(id[1] + "\n" + id[4]), 1);
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        // Mail i was made with Mail(i * 5), so subject 15 belongs to index 3. It is removed over
        // IMAP, so its id is still in the test's list but not in the box.
        ASSERT_TRUE(box.ExpungeSubject("Weekly news 15"));   // mail 3 vanishes behind our back
    }
    // The box shrank: the last id is gone, which counts as deleted; the other one goes.
    EXPECT_EQ(remove(id[0] + "\n" + id[3]), 1);
    // With the vanished id first, the same.
    EXPECT_EQ(remove(id[3] + "\n" + id[5]), 1);

    HASHLIST after;
    listing(after);
    std::string left;
    for (int i = 0; i < after.NumItems(); i++)
        left += S(after.Get(i)->Get("X-Message-Id")) + " ";
    // Of the six mails 1 and 4 went first, 3 over IMAP, then 0 and 5. Only mail 2 was not chosen
    // and must be left.
    EXPECT_EQ(left, id[2] + " ");
}

}  // namespace
