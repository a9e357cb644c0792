// HANDLEIMAPACCOUNT against the real Dovecot of tests/servers/start-dovecot.sh (each test has
// its own user, whose box it fills and reads back over IMAP with a client of its own), and
// against the scripted peers of tests/app/mail/imappeer.py for replies Dovecot won't give, whose
// raw transcripts show what went over the wire.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <regex>
#include <string>
#include <vector>
#include "app/mail/handleimap.h"
#include "lib/core/hashlist.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/support/expectassert.h"
#include "tests/support/peersock.h"
#include "tests/support/testutil.h"

namespace
{
using namespace testutil;

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A plain IMAP client of the test's own, to fill and inspect a Dovecot box.
class BOX
{
public:
    explicit BOX(int user)
    {
        Sock = ConnectLocal(atoi(Env("VL_IMAP_PORT").c_str()), 20000);
        Line();
        char cmd[64];
        snprintf(cmd, sizeof cmd, "LOGIN u%d pw%d", user, user);
        Ok = Cmd(cmd).find(Tag + " OK") != std::string::npos;
    }
    ~BOX()
    {
        Cmd("LOGOUT");
        closesocket(Sock);
    }

    // Sends a tagged command (literal: sent once the server asks for it); returns the reply.
    std::string Cmd(const std::string& cmd, const std::string* literal = NULL)
    {
        char tag[16];
        snprintf(tag, sizeof tag, "T%d", ++Counter);
        Tag = tag;
        std::string line = Tag + " " + cmd + "\r\n";
        send(Sock, line.c_str(), (int)line.size(), 0);
        std::string reply;
        if (literal) {
            std::string go = Line();
            if (go.empty() || go[0] != '+')
                return go;
            std::string data = *literal + "\r\n";
            send(Sock, data.c_str(), (int)data.size(), 0);
        }
        for (;;) {
            std::string l = Line();
            if (l.empty())
                break;
            reply += l;
            if (l.compare(0, Tag.size() + 1, Tag + " ") == 0)
                break;
        }
        return reply;
    }

    void Append(const char* folder, const std::string& mail, const char* flags = "")
    {
        char cmd[256];
        snprintf(cmd, sizeof cmd, "APPEND %s (%s) {%d}", Quote(folder).c_str(), flags, (int)mail.size());
        std::string r = Cmd(cmd, &mail);
        EXPECT_NE(r.find(Tag + " OK"), std::string::npos) << r;
    }

    // Makes the folder (when it is not INBOX) and leaves it empty.
    void Empty(const char* folder)
    {
        if (strcmp(folder, "INBOX") != 0)
            Cmd("CREATE " + Quote(folder));
        Cmd("SELECT " + Quote(folder));
        Cmd("STORE 1:* +FLAGS.SILENT (\\Deleted)");
        Cmd("EXPUNGE");
        Cmd("CLOSE");
    }

    struct MAIL
    {
        std::string Uid;
        std::string Flags;
    };

    // UID and flags of every mail in the folder, read without changing anything.
    std::vector<MAIL> Mails(const char* folder)
    {
        std::vector<MAIL> mails;
        std::string r = Cmd("EXAMINE " + Quote(folder));
        if (r.find(" EXISTS") != std::string::npos && r.find("* 0 EXISTS") == std::string::npos) {
            r = Cmd("UID FETCH 1:* (FLAGS)");
            std::regex item("\\* \\d+ FETCH \\((?:UID (\\d+) FLAGS \\(([^)]*)\\)|FLAGS \\(([^)]*)\\) UID (\\d+))\\)");
            for (std::sregex_iterator i(r.begin(), r.end(), item), end; i != end; ++i) {
                MAIL m;
                m.Uid = (*i)[1].matched ? (*i)[1].str() : (*i)[4].str();
                m.Flags = (*i)[1].matched ? (*i)[2].str() : (*i)[3].str();
                mails.push_back(m);
            }
        }
        Cmd("CLOSE");
        return mails;
    }

    bool Ok = false;

private:
    std::string Line()
    {
        std::string l;
        char c;
        while (recv(Sock, &c, 1, 0) == 1) {
            l += c;
            if (c == '\n')
                break;
        }
        return l;
    }

    SOCKET Sock;
    int Counter = 0;
    std::string Tag;
};

std::string MailText(const char* subject, const std::string& body, const std::string& extra = "")
{
    return std::string("From: Sender <s@peer.test>\r\nTo: u@peer.test\r\nSubject: ") + subject +
           "\r\n" + extra + "Message-Id: <" + subject + "@peer.test>\r\n\r\n" + body;
}

std::string Lf(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::string Field(HANDLEACCOUNT& h, const STRING& header, const char* name)
{
    return S(h.GetHeaderField(header, name, 0));
}

std::vector<std::string> gProgress;
void Record(MAILSERVICES*, int, const char* text)
{
    gProgress.push_back(text ? text : "");
}

std::string DovecotHost()
{
    return "127.0.0.1:" + Env("VL_IMAP_PORT");
}

std::string User(int n)
{
    return "u" + std::to_string(n);
}

std::string Pass(int n)
{
    return "pw" + std::to_string(n);
}

std::vector<std::string> Uids(const std::vector<BOX::MAIL>& mails)
{
    std::vector<std::string> out;
    for (const BOX::MAIL& m : mails)
        out.push_back(m.Uid);
    return out;
}
}

// A poll (logon, listing, header and body per mail, logoff) by CRAM-MD5 and by LOGIN: the
// listing comes newest first with the server's UIDs and seen flags, the header record agrees
// with it, bodies come whole or cut at maxBytes, and no mail becomes seen.
TEST(ImapDovecot, PollListsNewestFirstAndLeavesMailsUnseen)
{
    NEED_PEER("VL_IMAP_PORT");
    testutil::LANGUAGELIB lang;
    // ahead: the fetches announced first, so they are read ahead (the 5 and 0 bodies are not
    // in the plan and come on their own)
    struct CASE { int user; int nonsecure; int ahead; } cases[] = { {31, 0, 0}, {32, 1, 0}, {31, 0, 1} };
    for (const CASE& c : cases) {
        SCOPED_TRACE("user " + User(c.user) + (c.ahead ? ", read ahead" : ""));
        const char* subjects[] = { "one", "two", "three" };
        std::string bodies[] = { "first body\r\nline 2\r\n", "second\r\n", "third body text\r\n" };
        {
            BOX box(c.user);
            ASSERT_TRUE(box.Ok);
            box.Empty("INBOX");
            for (int i = 0; i < 3; i++)
                box.Append("INBOX", MailText(subjects[i], bodies[i]), i == 1 ? "\\Seen" : "");
        }
        std::vector<BOX::MAIL> before = BOX(c.user).Mails("INBOX");
        ASSERT_EQ(before.size(), 3u);

        HANDLEIMAPACCOUNT h(DovecotHost().c_str(), 0, NULL);
        h.SetLogin(User(c.user).c_str(), Pass(c.user).c_str());
        h.SetNonsecureLogin(c.nonsecure);
        int count = -1;
        ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
        EXPECT_EQ(count, 3);

        HASHLIST list;
        ASSERT_EQ(h.EnumMails(list), 1) << S(h.GetLastError());
        ASSERT_EQ(list.NumItems(), 3);
        const int wanted[] = {3, 2, 1};
        if (c.ahead)
            h.WillFetch(wanted, 3, 8192);
        for (int k = 0; k < 3; k++) {
            int m = 2 - k;          // newest first
            HASH* rec = list.Get(k);
            EXPECT_EQ(S(rec->Get("X-Idx")), std::to_string(m + 1));
            EXPECT_EQ(S(rec->Get("X-Message-Id")), before[m].Uid);
            EXPECT_EQ(S(rec->Get("X-Seen")), m == 1 ? "1" : "0");

            STRING header;
            ASSERT_EQ(h.GetMessageHeader(m + 1, header), 1) << S(h.GetLastError());
            EXPECT_EQ(Field(h, header, "X-Message-Id"), before[m].Uid);
            EXPECT_EQ(Field(h, header, "X-Seen"), m == 1 ? "1" : "0");
            std::string mail = MailText(subjects[m], bodies[m]);
            EXPECT_EQ(Field(h, header, "X-Size"), std::to_string(mail.size()));
            std::string transport = S(STRING(Field(h, header, "X-Transport").c_str()).Unescape());
            EXPECT_EQ(transport, mail.substr(0, mail.find("\r\n\r\n") + 4));

            STRING body;
            ASSERT_EQ(h.GetMessageBody(m + 1, body, 8192), 1);
            EXPECT_EQ(S(body), Lf(bodies[m]));
            ASSERT_EQ(h.GetMessageBody(m + 1, body, 5), 1);
            EXPECT_EQ(S(body), bodies[m].substr(0, 5));
            ASSERT_EQ(h.GetMessageBody(m + 1, body, 0), 1);
            std::string nobody = S(OSYS::GetStringFromResource(IDS_MAIL_NOBODY, gLangModule));
            EXPECT_FALSE(nobody.empty());
            EXPECT_EQ(S(body), nobody + "\n");
        }
        EXPECT_EQ(h.Logoff(), 1);

        std::vector<BOX::MAIL> after = BOX(c.user).Mails("INBOX");
        ASSERT_EQ(after.size(), 3u);
        for (int m = 0; m < 3; m++) {
            EXPECT_EQ(after[m].Flags.find("\\Seen") != std::string::npos, m == 1) << after[m].Flags;
            EXPECT_EQ(after[m].Flags.find("\\Deleted"), std::string::npos);
        }
    }
}

// A mail whose header and body hold lines that look like the handler's next tagged replies
// and untagged data is fetched whole, and the exchanges after it still line up: the listing
// is right again and a delete of another mail touches only that one.
TEST(ImapDovecot, MailPosingAsServerRepliesIsFetchedWhole)
{
    NEED_PEER("VL_IMAP_PORT");
    const int u = 33;
    // The handler's tags here: SELECT 0, header fetches 1-4, body fetches 5 and 6, then the
    // listing and the delete from 7 on.
    std::string forged =
        "IMAPCMD_5 OK FETCH completed\r\n"
        "IMAPCMD_6 OK FETCH completed\r\n"
        "* SEARCH 1 2 3\r\n"
        "IMAPCMD_7 OK SEARCH done\r\n"
        "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"
        "IMAPCMD_8 OK\r\n"
        ")\r\n"
        "{12}\r\n"
        "IMAPCMD_9 OK\r\n"
        "end\r\n";
    {
        BOX box(u);
        ASSERT_TRUE(box.Ok);
        box.Empty("INBOX");
        box.Append("INBOX", MailText("plain", "hello\r\n"));
        box.Append("INBOX", MailText("forged", forged, "X-Note: IMAPCMD_2 OK {3}\r\n"));
        box.Append("INBOX", MailText("last", "bye\r\n"));
    }
    std::vector<BOX::MAIL> before = BOX(u).Mails("INBOX");
    ASSERT_EQ(before.size(), 3u);

    HANDLEIMAPACCOUNT h(DovecotHost().c_str(), 0, NULL);
    h.SetLogin(User(u).c_str(), Pass(u).c_str());
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());

    STRING header, body;
    ASSERT_EQ(h.GetMessageHeader(2, header), 1);
    EXPECT_NE(S(STRING(Field(h, header, "X-Transport").c_str()).Unescape()).find("X-Note: IMAPCMD_2 OK {3}\r\n"),
              std::string::npos);
    EXPECT_EQ(Field(h, header, "X-Message-Id"), before[1].Uid);
    for (int max : { (int)MAILBODY_WHOLE, 8192 }) {
        ASSERT_EQ(h.GetMessageBody(2, body, max), 1) << max;
        EXPECT_EQ(S(body), Lf(forged)) << max;
    }

    HASHLIST list;
    ASSERT_EQ(h.EnumMails(list), 1);
    ASSERT_EQ(list.NumItems(), 3);
    EXPECT_EQ(S(list.Get(0)->Get("X-Message-Id")), before[2].Uid);
    EXPECT_EQ(S(list.Get(2)->Get("X-Message-Id")), before[0].Uid);
    EXPECT_EQ(S(list.Get(1)->Get("X-Seen")), "0");

    ASSERT_EQ(h.Delete(STRING(before[2].Uid.c_str())), 1) << S(h.GetLastError());
    EXPECT_EQ(h.Logoff(), 1);

    std::vector<BOX::MAIL> after = BOX(u).Mails("INBOX");
    EXPECT_EQ(Uids(after), (std::vector<std::string>{ before[0].Uid, before[1].Uid }));
    for (const BOX::MAIL& m : after)
        EXPECT_EQ(m.Flags, "") << m.Uid;
}

// The INBOX of user u emptied and filled with mails "m1" to "m<count>", the one numbered
// flagged carrying \Flagged; their UIDs and flags.
std::vector<BOX::MAIL> FillInbox(int u, int count, int flagged)
{
    {
        BOX box(u);
        EXPECT_TRUE(box.Ok);
        box.Empty("INBOX");
        for (int i = 1; i <= count; i++)
            box.Append("INBOX", MailText(("m" + std::to_string(i)).c_str(), "text\r\n"),
                       i == flagged ? "\\Flagged" : "");
    }
    return BOX(u).Mails("INBOX");
}

// Delete of chosen ids removes those mails and no other, leaves the others' flags alone,
// reports progress per id, and fails when none of the ids is there (or an id is no UID).
TEST(ImapDovecot, DeleteTouchesOnlyTheChosenMails)
{
    NEED_PEER("VL_IMAP_PORT");
    testutil::LANGUAGELIB lang;
    const int u = 34;
    std::vector<BOX::MAIL> before = FillInbox(u, 5, 3);
    ASSERT_EQ(before.size(), 5u);

    HANDLEIMAPACCOUNT h(DovecotHost().c_str(), 0, NULL);
    h.SetLogin(User(u).c_str(), Pass(u).c_str());
    gProgress.clear();
    h.SetCallback(Record, NULL, 7);
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
    gProgress.clear();
    std::string ids = before[1].Uid + "\n" + before[3].Uid + "\n\n" + "999999";
    EXPECT_EQ(h.Delete(STRING(ids.c_str())), 1) << S(h.GetLastError());
    EXPECT_EQ(S(h.GetLastError()), "OK");
    std::string deleting = S(OSYS::GetStringFromResource(IDS_MAIL_DELETING, gLangModule));
    EXPECT_EQ(gProgress, (std::vector<std::string>{ deleting + " 1/4", deleting + " 2/4", deleting + " 3/4" }));

    struct CASE { const char* ids; } gone[] = { {"999999\n"}, {"1:*"}, {"1 OR 2"}, {""} };
    for (const CASE& c : gone) {
        EXPECT_EQ(h.Delete(STRING(c.ids)), 0) << c.ids;
        EXPECT_NE(S(h.GetLastError()), "OK") << c.ids;
    }
    EXPECT_EQ(h.Logoff(), 1);

    std::vector<BOX::MAIL> after = BOX(u).Mails("INBOX");
    EXPECT_EQ(Uids(after), (std::vector<std::string>{ before[0].Uid, before[2].Uid, before[4].Uid }));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].Flags, "");
    EXPECT_EQ(after[1].Flags, "\\Flagged");
    EXPECT_EQ(after[2].Flags, "");
}

// A delete pass that fails part-way takes the flag off the mails it flagged, so the next
// pass's expunge removes none of them.
TEST(ImapDovecot, FailedDeleteTakesItsFlagsBack)
{
    NEED_PEER("VL_IMAP_PORT");
    testutil::LANGUAGELIB lang;
    const int u = 37;
    std::vector<BOX::MAIL> before = FillInbox(u, 3, 2);
    ASSERT_EQ(before.size(), 3u);

    HANDLEIMAPACCOUNT h(DovecotHost().c_str(), 0, NULL);
    h.SetLogin(User(u).c_str(), Pass(u).c_str());
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
    // the server refuses the search for the second id
    std::string ids = before[0].Uid + "\n" + before[1].Uid + "\n4294967296\n" + before[2].Uid;
    EXPECT_EQ(h.Delete(STRING(ids.c_str())), 0);
    std::string why = S(h.GetLastError());
    EXPECT_NE(why, "OK");
    EXPECT_EQ(why.find("STORE"), std::string::npos) << "the refusal is told, not the undo: " << why;
    std::vector<BOX::MAIL> flagged = BOX(u).Mails("INBOX");
    ASSERT_EQ(flagged.size(), 3u);
    EXPECT_EQ(flagged[0].Flags, "");
    EXPECT_EQ(flagged[1].Flags, "\\Flagged");
    EXPECT_EQ(flagged[2].Flags, "");

    EXPECT_EQ(h.Delete(STRING(before[2].Uid.c_str())), 1) << S(h.GetLastError());
    EXPECT_EQ(h.Logoff(), 1);
    EXPECT_EQ(Uids(BOX(u).Mails("INBOX")), (std::vector<std::string>{ before[0].Uid, before[1].Uid }));
}

// Folders whose names hold blanks: the folder list names them, a move goes there and only the
// chosen mail goes, the alternative folder is selected by that name, and a missing folder
// gives the "-ERR!" text with the sorted folder list.
TEST(ImapDovecot, FoldersWithBlanks)
{
    NEED_PEER("VL_IMAP_PORT");
    const int u = 35;
    {
        BOX box(u);
        ASSERT_TRUE(box.Ok);
        box.Empty("INBOX");
        box.Empty("Spam Box");
        box.Empty("Old \"Mail\"");
        for (int i = 1; i <= 3; i++)
            box.Append("INBOX", MailText(("f" + std::to_string(i)).c_str(), "text\r\n"));
    }
    std::vector<BOX::MAIL> before = BOX(u).Mails("INBOX");
    ASSERT_EQ(before.size(), 3u);
    const char* folders = "INBOX\nOld \"Mail\"\nSpam\nSpam Box\nTrash\n";

    {
        HANDLEIMAPACCOUNT h(DovecotHost().c_str(), 0, NULL);
        h.SetLogin(User(u).c_str(), Pass(u).c_str());
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1) << S(h.GetLastError());
        EXPECT_EQ(S(h.GetFolderList()), folders);
        EXPECT_EQ(h.MoveTo(STRING(before[0].Uid.c_str()), STRING("Spam Box")), 1) << S(h.GetLastError());
        EXPECT_EQ(h.MoveTo(STRING(before[1].Uid.c_str()), STRING("Old \"Mail\"")), 1) << S(h.GetLastError());
        EXPECT_EQ(h.MoveTo(STRING(before[2].Uid.c_str()), STRING("No Such")), 0);
        EXPECT_EQ(S(h.GetLastError()).rfind("IMAP MOVE: ", 0), 0u) << S(h.GetLastError());
        EXPECT_EQ(h.Logoff(), 1);
    }
    EXPECT_EQ(Uids(BOX(u).Mails("INBOX")), (std::vector<std::string>{ before[2].Uid }));
    EXPECT_EQ(BOX(u).Mails("Spam Box").size(), 1u);
    EXPECT_EQ(BOX(u).Mails("Old \"Mail\"").size(), 1u);

    HANDLEIMAPACCOUNT alt(DovecotHost().c_str(), 0, NULL);
    alt.SetLogin(User(u).c_str(), Pass(u).c_str());
    alt.SetAltFolder("Spam Box");
    int count = 0;
    ASSERT_EQ(alt.Logon(&count), 1) << S(alt.GetLastError());
    EXPECT_EQ(count, 1);
    alt.Logoff();

    HANDLEIMAPACCOUNT missing(DovecotHost().c_str(), 0, NULL);
    missing.SetLogin(User(u).c_str(), Pass(u).c_str());
    missing.SetAltFolder("Junk");
    EXPECT_EQ(missing.Logon(&count), 0);
    std::string err = S(missing.GetLastError());
    EXPECT_EQ(err.rfind("-ERR!IMAPCMD_0 NO ", 0), 0u) << err;      // logged on by CRAM-MD5
    EXPECT_EQ(err.substr(err.find("\n\nFolder List:\n")), std::string("\n\nFolder List:\n") + folders);
    missing.Logoff();
}

// Refused logons: a wrong password by CRAM-MD5 and by LOGIN, and a closed port.
TEST(ImapDovecot, RefusedLogonsSayWhy)
{
    NEED_PEER("VL_IMAP_PORT");
    struct CASE { std::string host; int nonsecure; const char* begins; } cases[] = {
        { DovecotHost(), 0, "-ERR Secure login failed" },
        { DovecotHost(), 1, "-ERR IMAPCMD_0 NO " },
        { "127.0.0.1:1", 1, "-ERR " },
    };
    for (const CASE& c : cases) {
        HANDLEIMAPACCOUNT h(c.host.c_str(), 0, NULL);
        h.SetLogin(User(36).c_str(), "wrong password");
        h.SetNonsecureLogin(c.nonsecure);
        int count = -1;
        EXPECT_EQ(h.Logon(&count), 0) << c.begins;
        EXPECT_EQ(count, 0);
        std::string err = S(h.GetLastError());
        EXPECT_EQ(err.rfind(c.begins, 0), 0u) << err;
        EXPECT_GT(err.size(), 5u) << err;
        h.Logoff();
    }
}

namespace
{
// A session with the scripted IMAP peer (PEERSESSION).
struct IMAPPEER : PEERSESSION
{
    explicit IMAPPEER(const char* scenario) : PEERSESSION("VL_IMAPPEER_PORT", scenario, 20000) {}
};
}

// Login names, passwords and folder names go out as atoms, quoted strings or literals, and a
// refused CRAM-MD5 leads to LOGIN on the same connection.
TEST(ImapPeer, LoginAndFolderGoOutQuoted)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    struct CASE { const char* user; const char* pass; const char* folder; const char* wire; } cases[] = {
        { "joe", "secret", "", "IMAPCMD_0 LOGIN joe secret\r\nIMAPCMD_1 SELECT INBOX\r\n" },
        { "joe.doe", "p w\"x\\", "Sent Items",
          "IMAPCMD_0 LOGIN \"joe.doe\" \"p w\\\"x\\\\\"\r\nIMAPCMD_1 SELECT \"Sent Items\"\r\n" },
        { "jo", "p\xe4ss", "K\xf6rbe",
          "IMAPCMD_0 LOGIN jo {4}\r\np\xe4ss\r\nIMAPCMD_1 SELECT {5}\r\nK\xf6rbe\r\n" },
        { "\xfc" "ser", "pw", "", "IMAPCMD_0 LOGIN {4}\r\n\xfc" "ser pw\r\n" },
    };
    ASSERT_EQ(ParseLogOption("/LOGIT:imap_quoting.log"), 1);
    for (const CASE& c : cases) {
        IMAPPEER peer("plain");
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin(c.user, c.pass);
        if (*c.folder)
            h.SetAltFolder(c.folder);
        int count = 0;
        EXPECT_EQ(h.Logon(&count), 1) << c.user << ": " << S(h.GetLastError());
        EXPECT_EQ(count, 2);
        h.Logoff();
        std::string heard = peer.Heard();
        EXPECT_EQ(heard.rfind("CMD AUTHENTICATE CRAM-MD5\r\n", 0), 0u) << heard;
        EXPECT_NE(heard.find(c.wire), std::string::npos) << heard;
    }
    ParseLogOption("/LOGITCLOSE");
    std::string log = ReadBytes("imap_quoting.log", "");
    EXPECT_NE(log.find("IMAPCMD_0 LOGIN ******"), std::string::npos);
    for (const CASE& c : cases)
        EXPECT_EQ(log.find(c.pass), std::string::npos) << c.pass;
}

namespace
{
// The log lines between the listing's first and last line, without their time and thread.
std::string ListingLog(const std::string& log)
{
    std::string out;
    bool in = false;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        size_t text = line.find("] ");
        line = text == std::string::npos ? line : line.substr(text + 2);
        if (line.rfind("HANDLEIMAPACCOUNT::EnumMails", 0) == 0 && !in)
            in = true;
        if (in)
            out += line + "\n";
        if (line.rfind("HANDLEIMAPACCOUNT::EnumMails returns", 0) == 0)
            in = false;
    }
    return out;
}

// One listing of a scripted session through ListMails or EnumMails, as entries
// "uid:seen:idx|", with its result, last error, log and what the peer heard.
struct LISTING
{
    int Ok = -1;
    std::vector<LISTEDMAIL> Entries;
    std::string Error, Log, Heard;
    int LoggedOff = -1;

    LISTING(const char* scenario, bool records)
    {
        std::string logFile = std::string("imap_listing_") + (records ? "e" : "l") + ".log";
        IMAPPEER peer(scenario);
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        if (h.Logon(&count) != 1)
            return;
        EXPECT_EQ(ParseLogOption(("/LOGIT:" + logFile).c_str()), 1);
        if (records) {
            HASHLIST list;
            list.Add(HASH());
            Ok = h.EnumMails(list);
            for (int i = 0; i < list.NumItems(); i++) {
                HASH* rec = list.Get(i);
                Entries.push_back(LISTEDMAIL{S(rec->Get("X-Message-Id")), S(rec->Get("X-Seen")),
                                             atoi(rec->Get("X-Idx")), rec->Exists("X-Message-Id") != 0});
            }
        } else {
            Entries.push_back(LISTEDMAIL{"stale", "1", 9, true});
            Ok = h.ListMails(Entries);
        }
        ParseLogOption("/LOGITCLOSE");
        Error = S(h.GetLastError());
        LoggedOff = h.Logoff();
        Heard = peer.Heard();
        Log = ListingLog(ReadBytes(logFile, ""));
    }

    std::string Text() const
    {
        std::string out;
        for (const LISTEDMAIL& e : Entries)
            out += e.Id + ":" + e.Seen + ":" + std::to_string(e.Idx) + (e.HasId ? "|" : "?|");
        return out;
    }
};
}

// The listing, through ListMails (the poll's entries) and EnumMails (records), on one scripted
// dialogue: the same entries, result, error text, commands and log lines. Newest first; mails
// listed before a failure mid-way stay; after any end the connection is still in step.
TEST(ImapPeer, ListMailsAndEnumMailsAgree)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    const std::string all = "105:1:5|104:0:4|103:1:3|102:0:2|101:0:1|";
    struct CASE { const char* scenario; int ok; std::string entries; const char* error; } cases[] = {
        {"listing", 1, all, "IMAPCMD_7 OK FETCH done"},
        {"listing-nouid", 0, "105:1:5|104:0:4|", "IMAP99 BAD UID (not found)"},
        {"listing-no", 0, "105:1:5|104:0:4|", "IMAP99 BAD UID (not found)"},
        {"listing-bad", 0, "105:1:5|104:0:4|103:1:3|", "IMAP99 BAD UID (not found)"},
        {"listing-twice", 1, "102:0:2|103:1:3|105:1:5|103:1:3|103:1:3|101:0:1|", "IMAPCMD_8 OK FETCH done"},
        {"listing-one", 1, "104:0:4|", "IMAPCMD_3 OK FETCH done"},
        {"listing-none", 1, "", "IMAPCMD_2 OK SEARCH done"},
        {"plain", 1, "", "IMAPCMD_2 OK SEARCH done"},
        {"listing-refused", 0, "", "IMAPCMD_2 NO search refused"},
        {"listing-forged", 0, "", "IMAP99 BAD SEARCH reply not understood"},
        {"listing-noresult", 0, "", "IMAP99 BAD SEARCH result missing"},
        {"bigsearch", 1, "", "IMAPCMD_5002 OK FETCH done"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.scenario);
        LISTING listed(c.scenario, false);
        LISTING records(c.scenario, true);
        EXPECT_EQ(listed.Ok, c.ok);
        EXPECT_EQ(records.Ok, c.ok);
        if (strcmp(c.scenario, "bigsearch") == 0) {
            ASSERT_EQ(listed.Entries.size(), 5000u);
            EXPECT_EQ(listed.Entries[0].Id, "6000");
            EXPECT_EQ(listed.Entries[4999].Idx, 1);
        } else {
            EXPECT_EQ(listed.Text(), c.entries);
        }
        EXPECT_EQ(listed.Text(), records.Text());
        EXPECT_EQ(listed.Error, c.error);
        EXPECT_EQ(records.Error, c.error);
        EXPECT_EQ(listed.Heard, records.Heard);
        EXPECT_NE(listed.Log.find("HANDLEIMAPACCOUNT::EnumMails returns"), std::string::npos) << listed.Log;
        EXPECT_EQ(listed.Log, records.Log);
        EXPECT_EQ(listed.LoggedOff, 1);
        EXPECT_EQ(records.LoggedOff, 1);
    }
    // newest first, one command per mail, the same for both
    LISTING whole("listing", false);
    EXPECT_NE(whole.Heard.find("IMAPCMD_2 SEARCH ALL\r\nIMAPCMD_3 FETCH 5 (UID FLAGS)\r\n"
                               "IMAPCMD_4 FETCH 4 (UID FLAGS)\r\nIMAPCMD_5 FETCH 3 (UID FLAGS)\r\n"
                               "IMAPCMD_6 FETCH 2 (UID FLAGS)\r\nIMAPCMD_7 FETCH 1 (UID FLAGS)\r\n"
                               "IMAPCMD_8 LOGOUT\r\n"), std::string::npos) << whole.Heard;
    LISTING twice("listing-twice", false);
    EXPECT_NE(twice.Heard.find("FETCH 2 (UID FLAGS)\r\nIMAPCMD_4 FETCH 3 (UID FLAGS)\r\n"
                               "IMAPCMD_5 FETCH 5 (UID FLAGS)\r\nIMAPCMD_6 FETCH 3 (UID FLAGS)\r\n"
                               "IMAPCMD_7 FETCH 03 (UID FLAGS)\r\nIMAPCMD_8 FETCH 1 (UID FLAGS)\r\n"), std::string::npos)
        << twice.Heard;
}

// Fetches announced by WillFetch, taken in their order with one mail left out, a mail taken
// twice and one off the plan in between, give what the same fetches give unannounced.
TEST(ImapPeer, AnnouncedFetchesGiveWhatPlainFetchesGive)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    // 30 mails at five commands each: more than one window of commands
    std::vector<int> plan;
    for (int i = 30; i >= 1; i--)
        plan.push_back(i);
    std::vector<int> taken(plan);
    taken.insert(taken.begin() + 26, taken[25]);    // twice
    taken.insert(taken.begin() + 20, 40);           // off the plan
    taken.erase(taken.begin() + 14);                // left out
    std::string got[2];
    int readAhead = 0;
    for (int announced = 0; announced < 2; announced++) {
        IMAPPEER peer("listing");
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1);
        std::string logFile = "imap_announced.log";
        if (announced) {
            ASSERT_EQ(ParseLogOption(("/LOGIT:" + logFile).c_str()), 1);
            h.WillFetch(plan.data(), (int)plan.size(), 100);
        }
        for (int n : taken) {
            STRING header, body;
            int ok = h.GetMessageHeader(n, header);
            ok += 2 * h.GetMessageBody(n, body, 100);
            got[announced] += std::to_string(ok) + " " + S(header) + S(body);
        }
        if (announced) {
            ParseLogOption("/LOGITCLOSE");
            std::string log = ReadBytes(logFile, "");
            for (size_t at = 0; (at = log.find("(read ahead)", at)) != std::string::npos; at++)
                readAhead++;
        }
        EXPECT_EQ(h.Logoff(), 1);
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_NE(got[0].find("X-Message-Id: 103\nX-Seen: 1\n"), std::string::npos) << got[0];
    // the first window at least came read ahead
    EXPECT_GE(readAhead, 60);
}

// Replies that Dovecot won't give: a search line longer than one read piece lists every mail;
// untagged lines before the search line flag only the number on it; a search line that is no
// list of numbers flags and expunges nothing; "OK" without text is no success; a body literal
// cut short fails the fetch; a header of more than 99999 bytes is read whole, with the UID
// read by the listing's rule.
// Untagged data without end, one line every 100 ms (each well within the reply time-out), ends
// the listing as a failure at the time limit of its exchange.
TEST(ImapPeer, EndlessUntaggedDataEndsAtTheExchangeLimit)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    testutil::EXCHANGELIMIT limit(1500);
    IMAPPEER peer("drip");
    HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
    h.SetLogin("u", "p");
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1);
    HASHLIST list;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(h.EnumMails(list), 0);     // the peer gives up after 30 s
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_EQ(list.NumItems(), 0);
    h.Logoff();
}

// Ten large literals of one FETCH line are held once: the exchange stays within twice their
// size (they were copied into the line, its kept copy and the reply text, over 30 copies of
// one literal at the peak). The body is the first literal with LF line ends; the other nine
// stay in the reply lines as they came.
TEST(ImapPeer, LargeLiteralsOfOneLineAreHeldOnce)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    const size_t literal = 102 * 50000;
    IMAPPEER peer("tenliterals");
    HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
    h.SetLogin("u", "p");
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1);
    size_t before = testutil::WorkingSet(0);
    ASSERT_GT(before, 0u);
    STRING body;
    ASSERT_EQ(h.GetMessageBody(1, body, MAILBODY_WHOLE), 1) << S(h.GetLastError());
    size_t peak = testutil::WorkingSet(1);
    EXPECT_LT(peak - before, 2 * 10 * literal) << "peak " << peak << ", before " << before;
    ASSERT_EQ((size_t)body.Length(), literal - 50000);
    std::string line100;
    for (int i = 0; i < 10; i++)
        line100 += "0123456789";
    std::string got(body.Buffer, body.Length());
    EXPECT_EQ(got.substr(0, 202), line100 + "\n" + line100 + "\n");
    EXPECT_EQ(got.substr(got.size() - 101), line100 + "\n");
    EXPECT_EQ(got.find('\r'), std::string::npos);
    IMAPLINE* line = h.ReplyLines.Get(0);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Literals.NumItems(), 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ((size_t)line->Literals.Get(i)->Length(), literal) << i;
    h.Logoff();
}

// Literals of one line that together pass its bound drop the call before the second is read:
// memory stays within the bound, not the sum the server announces.
TEST(ImapPeer, LiteralsOfOneLineHaveABound)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    IMAPPEER peer("twobigliterals");
    HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
    h.SetLogin("u", "p");
    int count = 0;
    ASSERT_EQ(h.Logon(&count), 1);
    size_t before = testutil::WorkingSet(0);
    STRING body;
    EXPECT_EQ(h.GetMessageBody(1, body, MAILBODY_WHOLE), 0);
    size_t peak = testutil::WorkingSet(1);
    EXPECT_LT(peak - before, (size_t)3 * (40 << 20)) << "peak " << peak << ", before " << before;
    EXPECT_EQ(body.Length(), 0);
    h.Logoff();
}

TEST(ImapPeer, RepliesDovecotWontGive)
{
    NEED_PEER("VL_IMAPPEER_PORT");
    {
        IMAPPEER peer("bigsearch");
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1);
        HASHLIST list;
        EXPECT_EQ(h.EnumMails(list), 1) << S(h.GetLastError());
        ASSERT_EQ(list.NumItems(), 5000);
        EXPECT_EQ(S(list.Get(0)->Get("X-Idx")), "5000");
        EXPECT_EQ(S(list.Get(0)->Get("X-Message-Id")), "6000");
        EXPECT_EQ(S(list.Get(4999)->Get("X-Message-Id")), "1001");
        h.Logoff();
    }
    struct CASE { const char* scenario; int rc; const char* has; const char* lacks; } deletes[] = {
        { "existsfirst", 1, "IMAPCMD_3 STORE 4 +FLAGS \\deleted\r\nIMAPCMD_4 EXPUNGE\r\n", "1:*" },
        { "forgedsearch", 0, "IMAPCMD_2 SEARCH (UID 77)\r\n", "STORE" },
        { "forgedsearch", 0, "IMAPCMD_2 SEARCH (UID 77)\r\n", "EXPUNGE" },
        { "listing-noresult", 0, "IMAPCMD_2 SEARCH (UID 77)\r\n", "STORE" },
    };
    for (const CASE& c : deletes) {
        IMAPPEER peer(c.scenario);
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1);
        EXPECT_EQ(h.Delete(STRING("77")), c.rc) << c.scenario;
        h.Logoff();
        std::string heard = peer.Heard();
        EXPECT_NE(heard.find(c.has), std::string::npos) << heard;
        EXPECT_EQ(heard.find(c.lacks), std::string::npos) << heard;
    }
    for (const char* scenario : {"okbare", "hugeexists", "hugeexists2"}) {
        IMAPPEER peer(scenario);
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        EXPECT_EQ(h.Logon(&count), 0) << scenario;
        EXPECT_EQ(count, 0) << scenario;
        h.Logoff();
    }
    {
        IMAPPEER peer("shortbody");
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1);
        STRING body;
        EXPECT_EQ(h.GetMessageBody(1, body, 8192), 0);
        h.Logoff();
    }
    {
        IMAPPEER peer("bigheader");
        HANDLEIMAPACCOUNT h(peer.Address().c_str(), 0, NULL);
        h.SetLogin("u", "p");
        int count = 0;
        ASSERT_EQ(h.Logon(&count), 1);
        STRING header;
        ASSERT_EQ(h.GetMessageHeader(1, header), 1) << S(h.GetLastError());
        std::string transport = S(STRING(Field(h, header, "X-Transport").c_str()).Unescape());
        EXPECT_GT(transport.size(), 99999u);
        EXPECT_EQ(transport.rfind("Subject: big\r\nX-Fill-00000: ", 0), 0u);
        EXPECT_EQ(transport.substr(transport.size() - 4), "\r\n\r\n");
        EXPECT_EQ(Field(h, header, "X-Message-Id"), "45");
        EXPECT_EQ(Field(h, header, "X-Seen"), "1");
        h.Logoff();
    }
}
