// EMAIL::SendMail and EMAIL::Send against the real SMTP servers (aiosmtpd with CRAM-MD5 and
// LOGIN, aiosmtpd with LOGIN alone), read back byte for byte from their spools, and against
// the scripted peers of tests/lib/comm/smtppeer.py for refusals, multi-line replies, closes and
// stalls, whose raw transcripts show what went over the wire.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <regex>
#include <string>
#include <vector>
#include "lib/comm/email.h"
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"
#include "lib/core/hashlist.h"
#include "tests/support/peersock.h"
#include "tests/support/testutil.h"

namespace {

using namespace testutil;

// Process id and tick count keep the mails of different runs apart in a spool that outlives them.
// Two calls within one tick differ only by what, so callers pass a different word for each mail.
std::string Tag(const char* what)
{
    char text[128];
    snprintf(text, sizeof text, "%s-%lu-%lu", what, GetCurrentProcessId(), GetTickCount());
    return text;
}

// Takes the name of the environment variable that holds the port, not the port itself.
std::string Server(const char* portVar)
{
    return "127.0.0.1:" + Env(portVar);
}

// An empty line stays visible between or after others, as {"a", ""} gives "a|". No lines at all
// and a single empty line both give "", so a test that must tell these apart has to look at the
// count too.
std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); i++)
        out += (i ? "|" : "") + lines[i];
    return out;
}

// A session with the scripted SMTP peer (PEERSESSION).
struct SMTPPEER : PEERSESSION
{
    explicit SMTPPEER(const char* scenario) : PEERSESSION("VL_SMTPPEER_PORT", scenario, 30000) {}
};

// The transcript's command lines and, apart, the message lines between DATA and ".".
struct WIRE
{
    std::vector<std::string> Commands;
    std::vector<std::string> Data;
};

// Splits what the peer heard with a single flag. The closing "." counts as a command, so EHLO,
// DATA, "one", ".", QUIT gives the commands EHLO|DATA|.|QUIT and the data "one". A message line
// that is a lone dot arrives doubled as ".." and therefore does not end the data early.
WIRE ReadWire(const std::string& heard)
{
    WIRE wire;
    bool inData = false;
    for (const std::string& line : SplitLines(heard, "\r\n")) {
        if (inData && line != ".") {
            wire.Data.push_back(line);
            continue;
        }
        // Cleared before the line is compared with DATA, so that the closing dot ends the message
        // and only a new DATA starts another.
        inData = false;
        wire.Commands.push_back(line);
        if (line == "DATA")
            inData = true;
    }
    return wire;
}

// The result of one send as seen from both ends: what SendMail returned and wrote, and what the
// peer received.
struct SENT
{
    int Rc;
    std::string Error;
    WIRE Wire;
    DWORD Ms;
};

// Runs one whole session with a scripted peer of its own. A NULL user or password leaves the field
// empty, as the constructor made it. The message goes to SendMail as it stands, with no headers
// composed around it.
SENT SendThroughPeer(const char* scenario, const char* receiver, const char* user,
                     const char* pass, const char* message, int timeout = 5000)
{
    SMTPPEER peer(scenario);
    EMAIL mail("Sender <s@peer.test>", receiver, "subject", NULL, peer.Address().c_str());
    if (user)
        mail.User = user;
    if (pass)
        mail.Password = pass;
    // Not filled beforehand: the copy into SENT below relies on SendMail leaving a terminated
    // string in every case, also where the text is empty.
    char error[256];
    DWORD start = GetTickCount();
    SENT sent;
    sent.Rc = mail.SendMail(STRING(message), error, sizeof error, timeout);
    // Taken before the transcript is fetched, so that the time covers SendMail alone.
    sent.Ms = GetTickCount() - start;
    sent.Error = error;
    sent.Wire = ReadWire(peer.Heard());
    return sent;
}

// A CRAM-MD5 response depends on the server's challenge, so it can be a constant here only as long
// as the scripted peer sends the same challenge in each session. A changed challenge, user or
// password needs a new value.
const char* const BOB_CRAM = "Ym9iIGQxMjg0OTljYjcwZWYxMjZiODJlNmY5ZDc3OTJmZTRj";  // bob, s3cret
const char* const DIALOGUE = "EHLO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>|DATA|.|QUIT";

} // namespace

// ---- the real server ----

// Text, a binary attachment in base64 and a quoted-printable one, composed and sent with a
// CRAM-MD5 login, arrive byte for byte; the parts decode back to what went in.
TEST(EmailServer, MailWithTwoAttachmentsArrivesIntact)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string tag = Tag("twoparts");
    std::string bytes;
    // As 7 and 256 have no common factor, the 1024 steps give each byte value exactly four times,
    // with NUL, CR, LF and the values above 127 among them; i = 37 gives 259 % 256 = 3.
    for (int i = 0; i < 1024; i++)
        bytes += (char)(i * 7 % 256);
    // The first byte is already NUL, so the length must be given.
    STRING binary(bytes.data(), (int)bytes.size());
    std::string part1 = "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" + S(binary.ToBase64(1));
    std::string part2 = "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                        "caf=E9 =3D 100%\r\n.\r\n..two dots\r\nsoft=\r\nbreak";
    // Bare line feeds, lines that begin with dots and two trailing blanks: the cases in which
    // composing or dot-stuffing could change the text.
    std::string text = "Hello,\n.\n..two\n.dot first  \nlast line";

    EMAIL mail("Tester <tester@example.org>", "smtpu1@example.org", tag.c_str(), text.c_str(),
               Server("VL_SMTP_PORT").c_str());
    mail.User = "smtpu1";
    mail.Password = "pw1";
    mail.Attachments.Add(STRING(part1.c_str()));
    mail.Attachments.Add(STRING(part2.c_str()));
    char error[256];
    ASSERT_EQ(1, mail.Send(error, sizeof error)) << error;
    // On success the buffer holds the server's reply to the message, so a text in it does not by
    // itself mean failure.
    EXPECT_STREQ("250 OK queued", error);

    SPOOLED got = FindSpooled("VL_SMTP_SPOOL", tag);
    ASSERT_FALSE(got.Eml.empty()) << "no spooled mail with " << tag;
    EXPECT_NE(std::string::npos, got.Json.find("\"mail_from\": \"smtpu1@example.org\""));
    EXPECT_NE(std::string::npos, got.Json.find("\"rcpt_tos\": [\"smtpu1@example.org\"]"));
    EXPECT_NE(std::string::npos, got.Json.find("\"login\": \"smtpu1\"")) << got.Json;

    // What arrived is the composed text, its Date aside.
    std::regex date("\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n");
    // Checked by itself first, because the replacement below leaves a text without a matching Date
    // as it is.
    EXPECT_TRUE(std::regex_search(got.Eml, date)) << got.Eml.substr(0, 200);
    // Composed a second time after the send, so its Date may be later than the one that was sent.
    // Both are replaced by "-" before the comparison.
    std::string want = S(mail.ComposeMessage());
    EXPECT_EQ(std::regex_replace(want, date, "\r\nDate: -\r\n"),
              std::regex_replace(got.Eml, date, "\r\nDate: -\r\n"));
    // The dots have their original number again after the stuffing on the wire. The two blanks
    // after "dot first" are missing, and since the arrived mail equals the composed one, it is
    // composing that drops them; SendMail itself keeps trailing blanks.
    EXPECT_NE(std::string::npos, got.Eml.find("\r\n.\r\n..two\r\n.dot first\r\nlast line\r\n"));

    HASHLIST parts;
    ASSERT_EQ(1, MimeSplitParts(STRING(got.Eml.data(), (int)got.Eml.size()), parts));
    // Three parts went in, yet the split gives four items: item 0 has empty data, the text is item
    // 1, and the attachments follow in the order they were added.
    ASSERT_EQ(4, parts.NumItems());
    EXPECT_EQ("", S(parts.Get(0)->Get("Data")));
    EXPECT_EQ("text/plain", S(parts.Get(1)->Get("Type")));
    EXPECT_EQ("base64", S(parts.Get(2)->Get("Encoding")));
    EXPECT_EQ(bytes, S(MimeDecodeBody(parts.Get(2)->Get("Data"), "base64")));
    // The split takes one line end off the end of a part. The base64 text ends with one and comes
    // back two characters shorter, while part2 ends in "break" and comes back whole.
    EXPECT_EQ(part1.substr(0, part1.size() - 2), S(parts.Get(2)->Get("Data")));   // CR LF cut
    EXPECT_EQ(part2, S(parts.Get(3)->Get("Data")));
    // The encoding name is matched without regard to case. Eleven characters are exactly the first
    // decoded line, with "=E9" and "=3D" each turned into one byte.
    EXPECT_EQ("caf\xe9 = 100%", S(MimeDecodeBody(parts.Get(3)->Get("Data"), "Quoted-Printable")).substr(0, 11));
}

// CRAM-MD5 (the first server offers it with LOGIN) and LOGIN (the second offers nothing
// else) both log in; a wrong password fails with "-ERR " and the server's refusal.
TEST(EmailServer, LoginWithCramMd5AndLogin)
{
    NEED_PEER("VL_SMTP_PORT");
    NEED_PEER("VL_SMTPLOGIN_PORT");
    // A NULL login marks a row that has to fail and leave nothing in the spool. The error is only
    // the beginning of the expected text, and an empty user with an empty password means sending
    // without a login.
    struct CASE { const char* port; const char* spool; const char* user; const char* pass;
                  int rc; const char* login; const char* error; } cases[] = {
        {"VL_SMTP_PORT", "VL_SMTP_SPOOL", "smtpu2", "pw2", 1, "\"login\": \"smtpu2\"", "250 OK queued"},
        {"VL_SMTP_PORT", "VL_SMTP_SPOOL", "smtpu3", "wrong", 0, NULL, "-ERR 535 "},
        {"VL_SMTP_PORT", "VL_SMTP_SPOOL", "", "", 1, "\"login\": null", "250 OK queued"},
        {"VL_SMTPLOGIN_PORT", "VL_SMTPLOGIN_SPOOL", "smtpu4", "pw4", 1, "\"login\": \"smtpu4\"", "250 OK queued"},
        {"VL_SMTPLOGIN_PORT", "VL_SMTPLOGIN_SPOOL", "smtpu5", "pw6", 0, NULL, "-ERR 535 "},
    };
    for (const CASE& c : cases) {
        std::string tag = Tag(c.user);
        // SendMail adds no headers, so the message must carry the tag itself; the subject given to
        // the constructor would not reach the spool.
        std::string message = "Subject: " + tag + "\nFrom: x@example.org\n\nbody\n";
        EMAIL mail("x@example.org", "rcpt@example.org", tag.c_str(), NULL, Server(c.port).c_str());
        mail.User = c.user;
        mail.Password = c.pass;
        char error[256];
        EXPECT_EQ(c.rc, mail.SendMail(STRING(message.c_str()), error, sizeof error, 10000))
            << c.port << " " << c.user << ": " << error;
        // Compared only up to the length of the expected text, since the words after "535 " are
        // the server's own.
        EXPECT_EQ(0, strncmp(error, c.error, strlen(c.error))) << c.user << ": " << error;
        SPOOLED got = FindSpooled(c.spool, tag);
        if (c.login) {
            EXPECT_NE(std::string::npos, got.Json.find(c.login)) << c.user << ": " << got.Json;
        } else {
            // A refused login has to end the dialogue; going on without one would still deliver
            // the mail.
            EXPECT_TRUE(got.Eml.empty()) << c.user;
        }
    }
}

// ---- the scripted peers ----

TEST(EmailPeer, EachStepOfTheDialogue)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    const char* const R = "user@example.org";
    // A login is tried only with both a user and a password, and only by CRAM-MD5 or LOGIN; a peer
    // offering neither still gets the mail. Refusals during the login carry "-ERR " before the
    // server's reply, while those of the greeting, MAIL, RCPT, DATA and the message carry the bare
    // reply. The dialogue stops at the refused command without QUIT, except after the closing dot,
    // where QUIT still follows.
    struct CASE { const char* scenario; const char* user; const char* pass; int rc;
                  const char* error; std::string commands; } cases[] = {
        {"ok", NULL, NULL, 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"multigreet", NULL, NULL, 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"ok", "bob", "s3cret", 1, "250 2.0.0 Ok: queued",
         std::string("EHLO example.org|AUTH CRAM-MD5|") + BOB_CRAM + "|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>|DATA|.|QUIT"},
        {"loginonly", "bob", "s3cret", 1, "250 2.0.0 Ok: queued",
         "EHLO example.org|AUTH LOGIN|Ym9i|czNjcmV0|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>|DATA|.|QUIT"},
        {"ok", "bob", "", 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"ok", "", "s3cret", 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"plainonly", "bob", "s3cret", 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"authlast", "bob", "s3cret", 1, "250 2.0.0 Ok: queued", DIALOGUE},
        {"ehlo5xx", NULL, NULL, 1, "250 2.0.0 Ok: queued",
         "EHLO example.org|HELO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>|DATA|.|QUIT"},
        {"cramrefused", "bob", "s3cret", 0, "-ERR 504 5.5.4 Unrecognized authentication type",
         "EHLO example.org|AUTH CRAM-MD5"},
        {"cramwrong", "bob", "s3cret", 0, "-ERR 535 5.7.8 Authentication credentials invalid",
         std::string("EHLO example.org|AUTH CRAM-MD5|") + BOB_CRAM},
        {"loginrefused", "bob", "s3cret", 0, "-ERR 504 5.5.4 not now", "EHLO example.org|AUTH LOGIN"},
        {"userrefused", "bob", "s3cret", 0, "-ERR 535 5.7.8 no such user", "EHLO example.org|AUTH LOGIN|Ym9i"},
        {"passrefused", "bob", "s3cret", 0, "-ERR 535 5.7.8 Authentication credentials invalid",
         "EHLO example.org|AUTH LOGIN|Ym9i|czNjcmV0"},
        {"mailrefused", NULL, NULL, 0, "553 5.7.1 Sender address rejected",
         "EHLO example.org|MAIL FROM:<user@example.org>"},
        {"rcptrefused", NULL, NULL, 0, "550 5.1.1 Recipient address rejected",
         "EHLO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>"},
        {"datarefused", NULL, NULL, 0, "554 5.5.1 No valid recipients",
         "EHLO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>|DATA"},
        {"dotrefused", NULL, NULL, 0, "552 5.3.4 Message too big", DIALOGUE},
        {"closeaftermail", NULL, NULL, 0, "", "EHLO example.org|MAIL FROM:<user@example.org>"},
        // A refusal, or a reply not read to its last line, is never "sent".
        {"greetrefused", NULL, NULL, 0, "554 5.7.1 no service here", ""},
        {"endlessehlo", NULL, NULL, 0, "-ERR SMTP reply not read whole", "EHLO example.org"},
        {"rcptlaterefused", NULL, NULL, 0, "550 5.1.1 refused after all",
         "EHLO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>"},
    };
    // Result, text and commands are compared together, because a row may fail with the right text
    // and still have sent one command too many.
    for (const CASE& c : cases) {
        SENT sent = SendThroughPeer(c.scenario, R, c.user, c.pass, "Subject: s\n\nbody\n");
        std::string name = std::string(c.scenario) + "/" + (c.user ? c.user : "-");
        EXPECT_EQ(c.rc, sent.Rc) << name;
        EXPECT_EQ(c.error, sent.Error) << name;
        EXPECT_EQ(c.commands, Join(sent.Wire.Commands)) << name;
    }
}

// No greeting within the caller's wait is no error of its own; a peer that stops answering
// ends the dialogue after the fixed wait, with an empty error text and no QUIT.
TEST(EmailPeer, SilentPeers)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    // The 1000 ms are the wait for the greeting. When it runs out the dialogue starts anyway, and
    // the mail counts as sent because all later replies are good.
    SENT quiet = SendThroughPeer("nogreet", "user@example.org", NULL, NULL, "x", 1000);
    EXPECT_EQ(1, quiet.Rc) << quiet.Error;
    EXPECT_EQ(DIALOGUE, Join(quiet.Wire.Commands));

    SENT stalled = SendThroughPeer("stallrcpt", "user@example.org", NULL, NULL, "x");
    EXPECT_EQ(0, stalled.Rc);
    EXPECT_EQ("", stalled.Error);
    EXPECT_EQ("EHLO example.org|MAIL FROM:<user@example.org>|RCPT TO:<user@example.org>",
              Join(stalled.Wire.Commands));
    // The bounds allow for a single wait: if one takes at least 4500 ms, two in a row take at
    // least 9000 and break the upper limit.
    EXPECT_GE(stalled.Ms, 4500u);
    EXPECT_LT(stalled.Ms, 9000u);
}

// Message lines go out as they are, dot-stuffed, each ended by CR LF: every line end (CR LF,
// a bare LF, a bare CR) becomes CR LF, and one is added only where the text has none at its end.
TEST(EmailPeer, MessageLinesOnTheWire)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    // The expected lines are those on the wire, still stuffed and joined with "|". In "a\n\rb" the
    // LF ends "a" and the CR ends an empty line, which gives "a||b". In "a\r\r\nb\r" the first CR
    // ends "a" and the CR LF after it counts as one line end, with the same result.
    struct CASE { const char* message; const char* lines; } cases[] = {
        {"", ""},
        {"one", "one"},
        {"a\n", "a"},
        {"\n", ""},
        {"a\n\n", "a|"},
        {".\n..two\n.x", "..|...two|..x"},
        {"x\r\n.\r\ny\r\n", "x|..|y"},
        {"trail   \r\nnext \t", "trail   |next \t"},
        {"-- \r\nsignature\r\n", "-- |signature"},
        {"a\n\rb", "a||b"},
        {"one\r.\rtwo", "one|..|two"},
        {"a\r\r\nb\r", "a||b"},
        {"mid.dle\n . lead blank", "mid.dle| . lead blank"},
    };
    for (const CASE& c : cases) {
        SENT sent = SendThroughPeer("ok", "user@example.org", NULL, NULL, c.message);
        EXPECT_EQ(1, sent.Rc) << c.message;
        EXPECT_EQ(c.lines, Join(sent.Wire.Data)) << c.message;
        // The transcript is split at CR LF only, so a CR or LF sent alone would still be inside a
        // line here.
        for (const std::string& line : sent.Wire.Data)
            EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << "a bare line end in " << c.message;
        // Join gives "" for no line as well as for one empty line, so the count shows that an
        // empty message is sent as one empty line.
        if (!*c.message) {
            EXPECT_EQ(1u, sent.Wire.Data.size());
        }
    }
}

// The greeting domain is the receiver's; without one it is the fallback domain. A receiver
// with CR or LF in it cannot add a command.
TEST(EmailPeer, GreetingDomainAndEnvelope)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    // The fallback domain belongs to the class, not to one mail, and would carry over into later
    // tests. The loop uses EXPECT and not ASSERT, so a failed row does not skip the line that puts
    // it back.
    STRING saved = EMAIL::GetFallbackDomain();
    EMAIL::SetFallbackDomain("fallback.test");
    struct CASE { const char* receiver; const char* commands; } cases[] = {
        {"nobody", "EHLO fallback.test|MAIL FROM:<nobody>|RCPT TO:<nobody>"},
        {"user@", "EHLO fallback.test|MAIL FROM:<user@>|RCPT TO:<user@>"},
        {"a@b.test@c", "EHLO b.test|MAIL FROM:<a@b.test@c>|RCPT TO:<a@b.test@c>"},
        {"  v@x.test ", "EHLO x.test|MAIL FROM:<v@x.test>|RCPT TO:<v@x.test>"},
        {"v@x.test>\r\nRCPT TO:<evil@y.test", "EHLO x.test>RCPT TO:<evil|MAIL FROM:<v@x.test>RCPT TO:<evil@y.test>|RCPT TO:<v@x.test>RCPT TO:<evil@y.test>"},
    };
    for (const CASE& c : cases) {
        SENT sent = SendThroughPeer("ok", c.receiver, NULL, NULL, "x");
        EXPECT_EQ(1, sent.Rc) << c.receiver;
        // Only the greeting and the envelope matter here. The minimum keeps the end iterator
        // within a transcript of fewer than three commands, and the parentheses around std::min
        // keep the min macro of windows.h from expanding.
        std::vector<std::string> first(sent.Wire.Commands.begin(),
                                       sent.Wire.Commands.begin() + (std::min)((size_t)3, sent.Wire.Commands.size()));
        EXPECT_EQ(c.commands, Join(first)) << c.receiver;
    }
    EMAIL::SetFallbackDomain(saved);
}

// The login lines go over the wire, but neither the password nor its base64 form nor the
// CRAM-MD5 response reaches the log, not even in the data dumps.
TEST(EmailPeer, LoginNeverReachesTheLog)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    char logName[MAX_PATH];
    snprintf(logName, sizeof logName, "emailmask_%lu.log", GetCurrentProcessId());
    ASSERT_EQ(1, ParseLogOption((std::string("/LOGIT:") + logName).c_str()));
    ParseLogOption("/LOG:775");
    // Both ways of logging in are needed: LOGIN puts the encoded password on the wire, CRAM-MD5 a
    // response computed from it.
    SENT login = SendThroughPeer("loginonly", "user@example.org", "bob", "s3cret", "x");
    SENT cram = SendThroughPeer("ok", "user@example.org", "bob", "s3cret", "x");
    // Closed before reading, so that the file is complete and can be deleted.
    ParseLogOption("/LOGITCLOSE");
    std::string log = ReadBytes(logName, "");
    DeleteFileA(logName);
    EXPECT_EQ(1, login.Rc);
    EXPECT_EQ(1, cram.Rc);
    // The masked lines must be there, otherwise an empty log would pass the search for the secrets
    // below. After AUTH only the rest of the line is masked, but a line of login data is masked
    // whole.
    EXPECT_NE(std::string::npos, log.find("TCP::WriteCmd AUTH ******"));
    EXPECT_NE(std::string::npos, log.find("TCP::WriteCmd ******"));
    for (const char* secret : {"s3cret", "czNjcmV0", BOB_CRAM})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

// The error text holds at most size - 1 characters and the rest of the buffer is zero.
TEST(EmailPeer, ErrorTextIsCutToItsSize)
{
    NEED_PEER("VL_SMTPPEER_PORT");
    // With 304 characters the reply is longer than every size tried, so each round cuts it: size
    // 10 leaves "550 " and five x, size 1 leaves nothing but the ending zero.
    std::string full = "550 " + std::string(300, 'x');    // a reply line is read whole
    for (unsigned size : {1u, 2u, 10u, 245u, 256u, 300u}) {
        SMTPPEER peer("longrefusal");
        EMAIL mail("s", "user@example.org", "subject", NULL, peer.Address().c_str());
        char error[300];
        // The filling makes visible which bytes SendMail wrote: zeros must reach up to size, and
        // the byte after that must still be Q.
        memset(error, 'Q', sizeof error);
        EXPECT_EQ(0, mail.SendMail(STRING("x"), error, size, 5000));
        size_t want = (std::min)((size_t)size - 1, full.size());
        // The search for the end stops at size, so a missing zero shows as a wrong text and not as
        // a read past the buffer.
        EXPECT_EQ(full.substr(0, want), std::string(error, strnlen(error, size))) << size;
        for (unsigned i = want; i < size; i++)
            ASSERT_EQ(0, error[i]) << size << " at " << i;
        // At size 300 the whole array was given away and there is no byte behind it to look at.
        if (size < sizeof error) {
            EXPECT_EQ('Q', error[size]) << size;
        }
        peer.Heard();
    }
}

// ---- without a server ----

TEST(Email, ConnectionFailureGivesTheDeviceError)
{
    char host[64];
    snprintf(host, sizeof host, "127.0.0.1:%d", testutil::RefusedPort());
    EMAIL mail("s", "user@example.org", "subject", NULL, host);
    char error[256];
    EXPECT_EQ(0, mail.SendMail(STRING("x"), error, sizeof error, 2000));
    // No server has replied, so the text has neither a reply code nor "-ERR " in front.
    EXPECT_STREQ("No response", error);
}

// Without a server nothing is dialled: ":smtp" alone would be taken for the host "smtp".
TEST(Email, NoServerFailsWithoutDialling)
{
    char logName[MAX_PATH];
    snprintf(logName, sizeof logName, "emailnohost_%lu.log", GetCurrentProcessId());
    ASSERT_EQ(1, ParseLogOption((std::string("/LOGIT:") + logName).c_str()));
    // A host of blanks counts as none because the constructor trims it. NULL needs its cast, as
    // the bare macro is not a const char* and the list must have one element type.
    for (const char* host : {(const char*)"", "   ", (const char*)NULL}) {
        EMAIL mail("s", "user@example.org", "subject", NULL, host);
        char error[256];
        EXPECT_EQ(0, mail.SendMail(STRING("x"), error, sizeof error, 2000));
        EXPECT_STREQ("Host not found", error);
    }
    ParseLogOption("/LOGITCLOSE");
    std::string log = ReadBytes(logName, "");
    DeleteFileA(logName);
    // The error text alone would not show whether a lookup had been tried first, so the log is
    // searched for the resolver's trace.
    EXPECT_EQ(std::string::npos, log.find("TCPIPIO::Resolv")) << log;
}

// The sender and the host lose blanks on both sides, the receiver only those at its end, and the
// subject and text none. A tab is not trimmed. A sender with nothing left becomes "anonymous",
// while NULL in the other fields gives an empty string.
TEST(Email, ConstructorFields)
{
    struct CASE { const char* sender; const char* receiver; const char* subject; const char* host;
                  const char* wantSender; const char* wantReceiver; const char* wantSubject;
                  const char* wantHost; } cases[] = {
        {" a@b ", "  c@d ", " subj ", " smtp.test ", "a@b", "c@d", " subj ", "smtp.test"},
        {"   ", "c@d", "", "h", "anonymous", "c@d", "", "h"},
        {NULL, NULL, NULL, NULL, "anonymous", "", "", ""},
        {"\ta@b", "c@d", "s", "h", "\ta@b", "c@d", "s", "h"},
    };
    for (const CASE& c : cases) {
        EMAIL mail(c.sender, c.receiver, c.subject, " text ", c.host);
        EXPECT_EQ(c.wantSender, S(mail.Sender));
        EXPECT_EQ(c.wantReceiver, S(mail.Receiver));
        EXPECT_EQ(c.wantSubject, S(mail.Subject));
        EXPECT_EQ(c.wantHost, S(mail.SmtpHost));
        EXPECT_EQ(" text ", S(mail.Text));
        // SendThroughPeer depends on these empty defaults when it is given no user or password.
        EXPECT_EQ(0, mail.User.Length());
        EXPECT_EQ(0, mail.Password.Length());
        EXPECT_EQ(0, mail.Attachments.NumItems());
    }
}

// Asked twice, since the answer must be the same when the probe has already run once.
TEST(Email, DnsApiProbe)
{
    EXPECT_EQ(1, IsDnsApiAvailable());
    EXPECT_EQ(1, IsDnsApiAvailable());
}
