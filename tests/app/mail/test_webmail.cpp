// The web-mail handler and its web request layer against the scripted service
// tests/app/mail/webmailserver.py (VL_WEBMAIL_PORT), reached as the handler's HTTP proxy so that
// the service's hosts can carry names, or direct on 127.0.0.1; the cookie store on its own.
// Every test has its own service account (user name), so the tests may run in parallel.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <map>
#include <string>
#include <vector>
#include "app/mail/handlefactory.h"
#include "app/mail/handlehotmail.h"
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"
#include "tests/support/services.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Env;
using testutil::S;
using testutil::SplitLines;
using testutil::TakeFile;

const char* const NAMESPACE = "http://schemas.webmail.test/hm/";
const char* const PASSWORD = "p@ss:w0rd@x";     // "@" and ":" must survive

std::string Server()
{
    return "127.0.0.1:" + Env("VL_WEBMAIL_PORT");
}

std::string Control(const std::string& path, const char* body = NULL)
{
    WEBGET web;
    STRING result;
    if (body)
        web.Method = "POST";
    web.Post(Server().c_str(), ("/_control/" + path).c_str(), body, result);
    return S(WEBGET::GetBody(result));
}

std::string UserOf(const char* domain = "webmail.test")
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->name()) + "@" + domain;
}

// Makes the account; returns its token (the service's name for it in URLs).
std::string MakeAccount(const std::string& user, const char* flags = "", const char* password = PASSWORD,
                        const char* moreMails = "")
{
    std::string body = "user=" + user + "\npassword=" + password + "\nflags=" + flags + "\n" + moreMails +
        "mail=MSG1001.0001|0|Ann Sender <ann@example.test>|Quarterly report|2003-05-04T10:20:30Z|line one\\nline two\n"
        "mail=MSG1002.0002|1|Bob & Co <bob@example.test>||2003-05-05T08:00:00Z|second body\n"
        "mail=MSG1003.0003|0|carol@example.test|Cheap pills|2003-05-06T09:15:00Z|spam body\n";
    std::string reply = Control("setup", body.c_str());
    EXPECT_EQ(0u, reply.find("OK ")) << reply;
    std::string token = reply.size() > 3 ? reply.substr(3) : "";
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    return token;
}

std::string State(const std::string& user)
{
    return Control("state?user=" + user);
}

// The service's log lines for user, without the 401 challenges that precede each login.
std::vector<std::string> Log(const std::string& user, bool challenges = false)
{
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(Control("log?user=" + user)))
        if (!line.empty() && (challenges || line.compare(0, 4, "401 ") != 0))
            out.push_back(line);
    return out;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A handler that reaches the service through it as HTTP proxy (direct 0) or directly with
// 127.0.0.1 as the entry host.
struct Handler
{
    HANDLEHOTMAILACCOUNT* H;
    Handler(const std::string& user, int direct = 0, const char* password = PASSWORD)
    {
        std::string server = Server();
        H = new HANDLEHOTMAILACCOUNT("webmail.webmail.test", direct ? 0 : 1, server.c_str());
        if (direct)
            H->SetServiceValues(server.c_str(), server.c_str(), NAMESPACE, "webmail.altmail.test",
                                "@altmail.test");
        else
            H->SetServiceValues("entry.webmail.test", "entry.altmail.test", NAMESPACE,
                                "webmail.altmail.test", "@altmail.test");
        H->SetLogin(user.c_str(), password);
    }
    ~Handler() { delete H; }
    HANDLEHOTMAILACCOUNT* operator->() { return H; }
};


std::string Field(HASHLIST& list, int i, const char* name)
{
    HASH* h = list.Get(i);
    return h && h->Exists(name) ? S((*h)[name]) : std::string("<missing>");
}

std::string Url(const std::string& token, const char* folder, const char* id,
                const char* host = "mail.webmail.test")
{
    return std::string("http://") + host + "/svc/" + token + "/folders/" + folder + "/" + id;
}

}  // namespace

// ---- Cookie store: no service needed ----

TEST(WebMailCookies, StoreAndSendByHostAndDomain)
{
    HANDLEHOTMAILACCOUNT h("webmail.webmail.test", 0, NULL);
    HASH cookies;
    h.SetCookie(STRING("HTTP/1.0 302 Found\n"
                       "Set-Cookie: A=1; path=/; domain=.d.test\n"
                       "Set-Cookie: B=2\n"
                       "Set-Cookie: C=x=y==; Max-Age=3600; HttpOnly\n"
                       "Set-Cookie: E=3; domain=other.test\n"
                       "Set-Cookie: F=4; domain=.test.d.test\n"
                       "Set-Cookie: path=/; G=5\n"
                       "\n"
                       "Set-Cookie: H=body\n"),
                cookies, "www.d.test:8080");
    STRINGARRAY names = cookies.GetNames();
    std::string stored;
    for (int i = 0; i < names.NumItems(); i++)
        stored += S(*names.Get(i)) + "=" + S(cookies[*names.Get(i)]) + ";";
    // A domain cookie under "|." and its domain, a host-only one under "|" and its host;
    // a foreign domain is refused; the first pair is the cookie, whatever attributes follow.
    EXPECT_EQ("A|.d.test=1;B|www.d.test=2;C|www.d.test=x=y==;G|www.d.test=5;", stored);

    struct CASE { const char* host; const char* want; } cases[] = {
        {"www.d.test:8080", "Cookie: A=1; B=2; C=x=y==; G=5"},
        {"WWW.D.TEST", "Cookie: A=1; B=2; C=x=y==; G=5"},
        {"mail.d.test", "Cookie: A=1"},
        {"d.test 80", "Cookie: A=1"},
        {"badd.test", ""},              // a suffix is not a domain
        {"www.d.test.evil.test", ""},
        {"other.test", ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.want, S(h.BuildCookieHeader(c.host, cookies))) << c.host;

    // Set again: the value is replaced; an empty value leaves it; case of the name folds.
    h.SetCookie(STRING("Set-Cookie: b=20\nSet-Cookie: A=; domain=d.test\n"), cookies, "www.d.test");
    EXPECT_EQ("Cookie: A=1; B=20; C=x=y==; G=5", S(h.BuildCookieHeader("www.d.test", cookies)));
}

TEST(WebMailCookies, AddressHostsTakeOnlyHostCookies)
{
    HANDLEHOTMAILACCOUNT h("webmail.webmail.test", 0, NULL);
    HASH cookies;
    h.SetCookie(STRING("Set-Cookie: S=1; domain=0.0.1\nSet-Cookie: T=2; domain=127.0.0.1\n"
                       "Set-Cookie: U=3\n"),
                cookies, "127.0.0.1:8080");
    EXPECT_EQ("Cookie: T=2; U=3", S(h.BuildCookieHeader("127.0.0.1", cookies)));
    EXPECT_EQ("", S(h.BuildCookieHeader("127.0.0.2", cookies)));
    EXPECT_EQ("", S(h.BuildCookieHeader("1127.0.0.1", cookies)));
}

// ---- Against the scripted service ----

// The first poll: entry PROPFIND, its relative redirect with a host-only cookie, the "%3a"
// redirect back with a domain cookie, then root and inbox on the data host. Each host gets
// only its own cookies, and the login with "@" and ":" reaches every service host.
TEST(WebMail, LogonFollowsRedirectsWithCookiesOfEachHost)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    std::string token = MakeAccount(user);
    Handler h(user);
    int count = -1;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError()) << "\n" << Joined(Log(user));
    EXPECT_EQ(3, count);
    EXPECT_EQ(3, h->MailCount);

    std::string auth = "auth=" + user + ":" + PASSWORD;
    std::string root = "/svc/" + token + "/";
    std::vector<std::string> want = {
        "302 PROPFIND entry.webmail.test /cgi-bin/hmdata cookie=- " + auth + " dest=- rename=- body=ok",
        "302 PROPFIND entry.webmail.test /cgi-bin/login.srf cookie=EntryTicket auth=- dest=- rename=- body=-",
        "207 PROPFIND entry.webmail.test /cgi-bin/hmdata cookie=EntryTicket,MSPAuth " + auth + " dest=- rename=- body=ok",
        "207 PROPFIND mail.webmail.test " + root + " cookie=MSPAuth " + auth + " dest=- rename=- body=ok",
        "207 PROPFIND mail.webmail.test " + root + "folders/active/ cookie=DataHop,MSPAuth " + auth + " dest=- rename=- body=ok",
    };
    EXPECT_EQ(Joined(want), Joined(Log(user)));
    EXPECT_EQ("http://mail.webmail.test" + root, S(h->RootFolderLink));
    EXPECT_EQ("http://mail.webmail.test" + root + "folders/trash/", S(h->TrashLink));
    ASSERT_EQ(2, h->FolderLinks.NumItems());
    EXPECT_EQ("http://mail.webmail.test" + root + "folders/Work/", S(*h->FolderLinks.Get(1)));
}

TEST(WebMail, ListsAndFetchesWholeMessages)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    // A mail without a sender gives no record.
    std::string token = MakeAccount(user, "", PASSWORD,
                                    "mail=MSG1000.0000|0||No sender|2003-05-01T00:00:00Z|x\n");
    Handler h(user);
    int count = 0;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    HASHLIST list;
    ASSERT_EQ(1, h->EnumMails(list));
    ASSERT_EQ(3, list.NumItems());
    const char* ids[] = {"MSG1001.0001", "MSG1002.0002", "MSG1003.0003"};
    const char* seen[] = {"0", "1", "0"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Url(token, "active", ids[i]), Field(list, i, "X-Message-Id"));
        EXPECT_EQ(seen[i], Field(list, i, "X-Seen"));
        EXPECT_EQ(std::to_string(i), Field(list, i, "X-Idx"));
    }
    // The records: entities decoded, the date in "ISO:" form, an empty subject "(none)".
    EXPECT_EQ("Ann Sender <ann@example.test>", Field(h->MailList, 0, "From"));
    EXPECT_EQ("Quarterly report", Field(h->MailList, 0, "Subject"));
    EXPECT_EQ("ISO:2003-05-04 10:20:30Z", Field(h->MailList, 0, "Date"));
    EXPECT_EQ(user, Field(h->MailList, 0, "To"));
    EXPECT_EQ("Bob & Co <bob@example.test>", Field(h->MailList, 1, "From"));
    EXPECT_EQ("(none)", Field(h->MailList, 1, "Subject"));

    // The body is only there once the header fetched the message.
    STRING body;
    EXPECT_EQ(0, h->GetMessageBody(0, body, 100));
    STRING header;
    ASSERT_EQ(1, h->GetMessageHeader(0, header));
    std::string size = Field(h->MailList, 0, "Size");
    EXPECT_EQ("X-Transport: From: Ann Sender <ann@example.test>\\nTo: " + user +
                  "\\nSubject: Quarterly report\\nDate: 2003-05-04T10:20:30Z\\n"
                  "Message-Id: <MSG1001.0001@webmail.test>\\n\n"
                  "X-Message-Id: " + Url(token, "active", ids[0]) + "\nX-Size: " + size +
                  "\nX-Seen: 0\n",
              S(header));
    EXPECT_EQ(1, h->GetMessageBody(0, body, 1));      // whole, whatever the limit
    EXPECT_EQ("line one\nline two\n", S(body));
    EXPECT_EQ(0, h->GetMessageHeader(3, header));
    EXPECT_EQ(0, h->GetMessageBody(-1, body, 100));

    std::vector<std::string> log = Log(user);
    ASSERT_GE(log.size(), 2u);
    std::string cookies = " cookie=DataHop,MSPAuth auth=" + user + ":" + PASSWORD;
    EXPECT_EQ("302 GET mail.webmail.test /svc/" + token + "/folders/active/MSG1001.0001" + cookies +
                  " dest=- rename=- body=-",
              log[log.size() - 2]);
    EXPECT_EQ("200 GET mail.webmail.test /svc/" + token + "/raw/MSG1001.0001" + cookies +
                  " dest=- rename=- body=-",
              log.back());
    EXPECT_EQ(1, h->Logoff());
}

TEST(WebMail, DeleteAndMoveTouchOnlyTheChosenMails)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    std::string token = MakeAccount(user);
    Handler h(user);
    SERVICES app;
    h->SetCallback(SERVICES::Progress, &app, 7);
    int count = 0;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    ASSERT_EQ(1u, app.Status.size());
    EXPECT_EQ("webmail.webmail.test", app.Status[0].substr(app.Status[0].size() - 20));

    std::string first = Url(token, "active", "MSG1001.0001");
    std::string third = Url(token, "active", "MSG1003.0003");
    ASSERT_EQ(1, h->Delete(STRING((first + "\n\n").c_str()))) << S(h->GetLastError());
    ASSERT_EQ(1, h->MoveTo(STRING(third.c_str()), STRING("SPAM"))) << S(h->GetLastError());
    EXPECT_EQ("active MSG1002.0002\nspam MSG1003.0003\ntrash MSG1001.0001\n", State(user));
    ASSERT_EQ(3u, app.Status.size());
    EXPECT_EQ(" 1/3", app.Status[1].substr(app.Status[1].size() - 4));    // one id in three lines
    EXPECT_EQ(" 1/1", app.Status[2].substr(app.Status[2].size() - 4));
    EXPECT_EQ(0u, app.Status[2].find("7:"));

    std::vector<std::string> log = Log(user);
    ASSERT_GE(log.size(), 2u);
    std::string auth = " cookie=DataHop,MSPAuth auth=" + user + ":" + PASSWORD;
    EXPECT_EQ("201 MOVE mail.webmail.test /svc/" + token + "/folders/active/MSG1001.0001" + auth +
                  " dest=" + Url(token, "trash", "MSG1001.0001") + " rename=t body=-",
              log[log.size() - 2]);
    EXPECT_EQ("201 MOVE mail.webmail.test /svc/" + token + "/folders/active/MSG1003.0003" + auth +
                  " dest=" + Url(token, "spam", "MSG1003.0003") + " rename=t body=-",
              log.back());

    // No link for the folder, and a refused MOVE: nothing else moves.
    size_t before = Log(user).size();
    EXPECT_EQ(0, h->MoveTo(STRING(first.c_str()), STRING("nosuch")));
    EXPECT_EQ("Folder nosuch not found", S(h->GetLastError()));
    EXPECT_EQ(before, Log(user).size());
    std::string second = Url(token, "active", "MSG1002.0002");
    EXPECT_EQ(0, h->MoveTo(STRING((first + "\n" + second).c_str()), STRING("Work")));
    EXPECT_EQ("HTTP/1.0 404 Not Found", S(h->GetLastError()));
    EXPECT_EQ("active MSG1002.0002\nspam MSG1003.0003\ntrash MSG1001.0001\n", State(user));
    EXPECT_EQ(0, h->Delete(STRING("")));
}

// A second logon within 300 seconds by the same user skips the entry request; after 301
// seconds, or for another user, it starts with it again.
TEST(WebMail, SecondLogonReusesTheRootLinkForFiveMinutes)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    MakeAccount(user);
    Handler h(user);
    int count = 0;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    auto entryRequests = [&]() {
        int n = 0;
        for (const std::string& line : Log(user))
            n += line.find(" /cgi-bin/hmdata ") != std::string::npos ? 1 : 0;
        return n;
    };
    int entry = entryRequests();
    size_t lines = Log(user).size();
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    EXPECT_EQ(3, count);
    EXPECT_EQ(entry, entryRequests());
    EXPECT_EQ(lines + 2, Log(user).size());

    h->LoginTime -= 301;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    EXPECT_EQ(entry + 1, entryRequests());

    h->LoginName = "someone.else@webmail.test";
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    EXPECT_EQ(entry + 2, entryRequests());
}

TEST(WebMail, LogonFailures)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    struct CASE { const char* flags; const char* password; const char* error; } cases[] = {
        {"nodeleted", PASSWORD, "Could not read folder list"},
        {"toobusy", PASSWORD, "Server too busy"},
        {"redirectloop", PASSWORD, "Could not read folder list"},
        {"", "wrong:password", "Could not read folder list"},
        // Links to a host outside the service: neither login nor cookies go there.
        {"evillinks", PASSWORD, "HTTP/1.0 401 Unauthorized"},
    };
    for (const CASE& c : cases) {
        std::string user = UserOf() + "." + (c.flags[0] ? c.flags : "badpass");
        MakeAccount(user, c.flags);
        Handler h(user, 0, c.password);
        int count = 42;
        EXPECT_EQ(0, h->Logon(&count)) << c.flags;
        EXPECT_EQ(42, count) << c.flags;
        EXPECT_EQ(c.error, S(h->GetLastError())) << c.flags;
        std::string log = Joined(Log(user, true));
        EXPECT_EQ(std::string::npos, log.find("toobusy.html")) << log;
        if (std::string(c.flags) == "redirectloop") {   // the first request and 10 redirects
            EXPECT_EQ(11u, Log(user).size()) << log;
        }
        if (std::string(c.flags) == "evillinks") {
            EXPECT_NE(std::string::npos,
                      log.find("PROPFIND mail.evil.test /svc/")) << log;
            for (const std::string& line : Log(user, true)) {
                if (line.find("mail.evil.test") != std::string::npos) {
                    EXPECT_NE(std::string::npos, line.find(" cookie=- auth=- ")) << line;
                }
            }
        }
    }
}

// Direct to the service on 127.0.0.1: the cookies are host-only, the links carry the address.
TEST(WebMail, DirectServiceListsFetchesAndDeletes)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    std::string token = MakeAccount(user);
    Handler h(user, 1);
    int count = 0;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError()) << "\n" << Joined(Log(user));
    EXPECT_EQ(3, count);
    STRING header, body;
    ASSERT_EQ(1, h->GetMessageHeader(2, header));
    ASSERT_EQ(1, h->GetMessageBody(2, body, 0));
    EXPECT_EQ("spam body\n", S(body));
    std::string id = Url(token, "active", "MSG1003.0003", Server().c_str());
    EXPECT_EQ(id, Field(h->MailList, 2, "MsgLink"));
    ASSERT_EQ(1, h->Delete(STRING(id.c_str()))) << S(h->GetLastError());
    EXPECT_EQ("active MSG1001.0001\nactive MSG1002.0002\ntrash MSG1003.0003\n", State(user));
}

// A user whose address ends with the second provider's suffix logs on at its entry host.
TEST(WebMail, AltAddressUsesTheAltEntryHost)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf("altmail.test");
    MakeAccount(user);
    Handler h(user);
    int count = 0;
    ASSERT_EQ(1, h->Logon(&count)) << S(h->GetLastError());
    std::vector<std::string> log = Log(user);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0u, log[0].find("302 PROPFIND entry.altmail.test /cgi-bin/hmdata ")) << log[0];
    EXPECT_NE(std::string::npos, log.back().find(" mail.altmail.test ")) << log.back();
}

// Neither the password nor a cookie value reaches the log of a whole poll.
TEST(WebMail, NoSecretInTheLog)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    std::string user = UserOf();
    std::string token = MakeAccount(user);
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string log = std::string(temp) + "vl_webmail_" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(log.c_str());
    ASSERT_EQ(1, ParseLogOption(("/LOGIT:" + log).c_str()));
    ParseLogOption("/LOG:2");      // with the cookie lines of level 2
    {
        Handler h(user);
        int count = 0;
        EXPECT_EQ(1, h->Logon(&count));
        STRING header;
        EXPECT_EQ(1, h->GetMessageHeader(0, header));
        EXPECT_EQ(1, h->Delete(STRING(Url(token, "active", "MSG1001.0001").c_str())));
    }
    ParseLogOption("/LOGITCLOSE");
    std::string text;
    ASSERT_TRUE(TakeFile(log, text));
    EXPECT_NE(std::string::npos, text.find("HANDLEACCOUNT::SetCookie MSPAuth=******"));
    EXPECT_EQ(std::string::npos, text.find(PASSWORD));
    // Every line that holds a cookie value, with the component that wrote it.
    std::string leaks;
    for (const std::string& line : SplitLines(text))
        if (line.find(token + "=x==") != std::string::npos ||
            line.find("EntryTicket=" + token) != std::string::npos)
            leaks += line + "\n";
    EXPECT_EQ("", leaks) << "cookie values in the log";
}

// The poll of a web-mail account through the handler factory, with the service's names from
// the settings: every mail listed and fetched into the account's list, and a mail gone from
// the service leaves it while the others keep their records.
TEST(WebMail, FactoryPollFillsTheListAndDropsMailsGoneFromTheService)
{
    NEED_PEER("VL_WEBMAIL_PORT");
    SERVICES app;
    app.Values = {{"DoHttpProxy", "1"},
                  {"HttpProxy", Server()},
                  {"WebMailServiceName", "webmail.webmail.test"},
                  {"WebMailAltServiceName", "webmail.altmail.test"},
                  {"WebMailAltAddressSuffix", "@altmail.test"},
                  {"WebMailEntryHost", "entry.webmail.test"},
                  {"WebMailAltEntryHost", "entry.altmail.test"},
                  {"WebMailNamespaceUrl", NAMESPACE}};
    std::string user = UserOf();
    std::string token = MakeAccount(user);
    volatile int cancel = 0;
    HANDLEFACTORY factory(&app, NULL, &cancel);
    HASHLIST mails;
    HASH account;
    account["Name"] = "Web";
    account["Type"] = "3";
    account["Email"] = user.c_str();
    account["Source"] = ("|" + user).c_str();
    account["Source2"] = PASSWORD;
    account["@Handle"] = "9";
    account["DownloadMailTexts"] = "1";
    account["DownloadMailSize"] = "8";
    account.SetUserData(&mails);

    STRING result;
    ASSERT_EQ(1, factory.GetMailbox(account, result)) << S(result);
    EXPECT_EQ("3 total|2 unread|0 bytes\n", S(result));
    ASSERT_EQ(3, mails.NumItems());
    EXPECT_EQ("Quarterly report", Field(mails, 0, "Subject"));
    EXPECT_EQ("line one\nline two\n", Field(mails, 0, "Body"));
    EXPECT_EQ("Cheap pills", Field(mails, 2, "Subject"));
    EXPECT_EQ(Url(token, "active", "MSG1003.0003"), Field(mails, 2, "X-Message-Id"));
    EXPECT_EQ(" 3/3", app.Status.back().substr(app.Status.back().size() - 4));

    // The second mail is gone from the service; the first keeps its own record.
    (*mails.Get(0))["X-SpamPoints"] = "42";
    std::string body = "user=" + user + "\npassword=" + PASSWORD + "\n"
        "mail=MSG1001.0001|0|Ann Sender <ann@example.test>|Quarterly report|2003-05-04T10:20:30Z|line one\\nline two\n"
        "mail=MSG1003.0003|0|carol@example.test|Cheap pills|2003-05-06T09:15:00Z|spam body\n";
    ASSERT_EQ(0u, Control("setup", body.c_str()).find("OK "));
    ASSERT_EQ(1, factory.GetMailbox(account, result)) << S(result);
    EXPECT_EQ("2 total|2 unread|0 bytes\n", S(result));
    ASSERT_EQ(2, mails.NumItems());
    EXPECT_EQ("42", Field(mails, 0, "X-SpamPoints"));
    EXPECT_EQ("Cheap pills", Field(mails, 1, "Subject"));
}
