// WEBGET against real peers (nginx with gzip, apache2 with Digest and Basic, tinyproxy with
// Basic proxy authentication) and the scripted peer tests/lib/comm/webpeer.py for replies a real
// server will not give; the header readers and GetSystemProxy on their own.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/comm/proxydetect.h"
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"
#include "tests/support/peersock.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Env;
using testutil::ReadBytes;
using testutil::S;
using testutil::TakeFile;
using testutil::WinePath;

std::string Local(const char* portVar)
{
    std::string port = Env(portVar);
    return port.empty() ? std::string() : "127.0.0.1:" + port;
}

// A Linux file, read through Wine's Z: drive.
std::string LinuxFile(const std::string& path)
{
    return ReadBytes(WinePath(path), "");
}

std::string FirstLine(const STRING& s)
{
    std::string t = S(s);
    return t.substr(0, t.find('\n'));
}

std::string Body(const STRING& s)
{
    return S(WEBGET::GetBody(s));
}

// A path of the peer's that no earlier run has used, for counting requests.
std::string Fresh(const char* path)
{
    return std::string(path) + "/" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

// Requests the scripted peer counted for path.
int PeerCount(const std::string& path)
{
    WEBGET web;
    STRING result;
    web.Get(Local("VL_WEBPEER_PORT").c_str(), ("/count" + path).c_str(), result);
    return atoi(Body(result).c_str());
}

void SetEnv(const char* name, const char* value)
{
    SetEnvironmentVariableA(name, value);
}

// ---- Header readers and URL splitting: no peer needed ----

TEST(WebgetReaders, GetHdrKeyCases)
{
    const STRING text("HTTP/1.0 200 OK\r\n"
                      "Set-Cookie: a=1\r\n"
                      "set-cookie:   b=2\r\n"
                      "X-Folded: first\r\n"
                      " \tsecond  \r\n"
                      "\tthird\r\n"
                      "Content-Length:12\r\n"
                      "X-Next: n\r\n"
                      "\r\n"
                      "Hidden: body\r\n");
    struct CASE { const char* name; int n; const char* want; } cases[] = {
        {"Set-Cookie", 0, "a=1"},
        {"Set-Cookie", 1, "b=2"},          // second match, leading blanks gone
        {"Set-Cookie", 2, ""},
        {"X-Folded", 0, "first second third"},
        {"x-next", 0, "n"},                // after a folded value the walk goes on
        {"Content-Length", 0, "12"},
        {"HTTP/1.0 200 OK", 0, ""},
        {"Hidden", 0, ""},                 // the body is not looked at
        {"Set", 0, ""},                    // the name must be followed by ":"
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.want, S(WEBGET::GetHdrKey(text, c.name, c.n))) << c.name << " " << c.n;
    // A last line without LF is still examined.
    EXPECT_EQ("v", S(WEBGET::GetHdrKey(STRING("A: 1\nLast: v"), "Last", 0)));
    // Values read in place: empty ones, blank and final folded lines, bytes after a NUL.
    struct RAW { std::string text; const char* name; std::string want; } raws[] = {
        {"A:\nB: 2\n", "A", ""},
        {"A: x\n \t \r\nB: 2\n", "A", "x "},
        {"A: x\n y", "A", "x y"},
        {"A: \tx\n\r\n y\n", "A", "x"},
        {std::string("A: x\0y\n \0z\n", 11), "A", std::string("x\0y \0z", 6)},
    };
    for (const RAW& r : raws)
        EXPECT_EQ(r.want, S(WEBGET::GetHdrKey(STRING(r.text.data(), (int)r.text.size()), r.name, 0)))
            << r.text;
    // Many names at once (more than one walk takes): each value as the name alone gives it,
    // a name asked twice and names after a folded value included.
    std::vector<const char*> names = {"x-next", "Set-Cookie", "X-Folded", "set-cookie", "Hidden"};
    for (int twice = 0; twice < 2; twice++)
        for (const CASE& c : cases)
            if (c.n == 0)
                names.push_back(c.name);
    std::vector<STRING> values(names.size());
    WEBGET::GetHdrKeys(text, names.data(), (int)names.size(), values.data());
    for (size_t k = 0; k < names.size(); k++)
        EXPECT_EQ(S(WEBGET::GetHdrKey(text, names[k], 0)), S(values[k])) << names[k];
    for (const RAW& r : raws) {
        STRING raw(r.text.data(), (int)r.text.size());
        const char* both[] = {"B", r.name};
        STRING got[2];
        WEBGET::GetHdrKeys(raw, both, 2, got);
        EXPECT_EQ(r.want, S(got[1])) << r.text;
        EXPECT_EQ(S(WEBGET::GetHdrKey(raw, "B", 0)), S(got[0])) << r.text;
    }
}

TEST(WebgetReaders, HeaderAndBodySplit)
{
    struct CASE { const char* text; const char* header; const char* body; } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2\r\n\r", "body\r\n"},
        {"A: 1\n\nbody\n\nmore", "A: 1\n", "body\n\nmore"},
        {"A: 1\nB: 2", "A: 1\nB: 2", ""},
        {"\nbody", "", "body"},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.header, S(WEBGET::GetHeader(STRING(c.text)))) << c.text;
        EXPECT_EQ(c.body, S(WEBGET::GetBody(STRING(c.text)))) << c.text;
    }
}

TEST(WebgetReaders, UrlToHostDocCases)
{
    struct CASE { const char* url; const char* base; const char* host; const char* doc; } cases[] = {
        {"pages/a.html", "/x/y/z.html", "default.test", "/x/y/pages/a.html"},
        {"../b.html", "/x/y/z.html", "default.test", "/x/b.html"},
        {"../../../c.html", "/x/y/z.html", "default.test", "/c.html"},
        {"./d.html", "/x/y/z.html", "default.test", "/x/y/d.html"},
        {"/abs/e.html", "/x/y/z.html", "default.test", "/abs/e.html"},
        {"HTTP://www.example.test/p/q.html?a=b@c", "/x", "www.example.test", "/p/q.html?a=b@c"},
        {"http://www.example.test", "/x", "www.example.test", "/"},
        {"http://u1:pw1@cred.example.test:81/in", "/x", "cred.example.test:81", "/in"},
    };
    for (const CASE& c : cases) {
        STRING host, doc;
        WEBGET::UrlToHostDoc(STRING(c.url), host, doc, "default.test", c.base);
        EXPECT_EQ(c.host, S(host)) << c.url;
        EXPECT_EQ(c.doc, S(doc)) << c.url;
    }
    // Credentials in front of an absolute URL's host are kept for that host, as they stand.
    EXPECT_EQ("u1:pw1", S(WEBGET::GetHostCredentials("CRED.example.test:81")));
}

TEST(WebgetReaders, MaskCredentials)
{
    struct CASE { const char* in; const char* out; } cases[] = {
        {"user%40mail.test:secret@host.test", "******@host.test"},
        {"http://u:p@host.test/doc", "http://******@host.test/doc"},
        {"http://host.test/doc?to=a@b", "http://host.test/doc?to=a@b"},
        {"host.test 8080", "host.test 8080"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.out, S(WEBGET::MaskCredentials(c.in))) << c.in;
}

// RFC 2617 section 3.5's example, and the two mended points: a qop list gives "auth",
// and an opaque value goes back to the server.
TEST(WebgetReaders, DigestValueFollowsRfc2617)
{
    STRING value = WEBGET::DigestValue(
        STRING("Mufasa:Circle Of Life"),
        STRING("Digest realm=\"testrealm@host.com\", qop=\"auth\", "
               "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""),
        "GET", "/dir/index.html", "0a4f113b");
    EXPECT_EQ("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", "
              "algorithm=\"md5\", uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\"",
              S(value));

    STRING listed = WEBGET::DigestValue(
        STRING("Mufasa:Circle Of Life"),
        STRING("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
               "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""),
        "GET", "/dir/index.html", "0a4f113b");
    EXPECT_NE(std::string::npos, S(listed).find("qop=\"auth\""));
    EXPECT_NE(std::string::npos, S(listed).find("response=\"6629fae49393a05397450978507c4ef1\""));
    EXPECT_NE(std::string::npos, S(listed).find(", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""));
}

TEST(WebgetReaders, SetProxyCases)
{
    SetEnv("HARVOPROXYAUTH", "envuser:envpw");
    struct CASE { int use; const char* proxy; const char* wantProxy; const char* wantAuth; } cases[] = {
        {1, "u:p@proxy.test 3128", "proxy.test 3128", "Basic dTpw"},
        {1, "u:p:q@proxy.test:3128", "proxy.test:3128", "Basic dTpwOnE="},
        {1, "proxy.test", "proxy.test", "Basic ZW52dXNlcjplbnZwdw=="},   // from HARVOPROXYAUTH
        {0, "u:p@proxy.test", "", ""},
        {1, "", "", ""},
        {1, NULL, "", ""},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        web.SetProxy(1, "old.test");
        web.SetProxy(c.use, c.proxy);
        EXPECT_EQ(c.wantProxy, S(web.Proxy)) << (c.proxy ? c.proxy : "NULL");
        EXPECT_EQ(c.wantAuth, S(web.ProxyAuthValue)) << (c.proxy ? c.proxy : "NULL");
    }
    SetEnv("HARVOPROXYAUTH", NULL);
    WEBGET plain;
    plain.SetProxy(1, "proxy.test");
    EXPECT_EQ("", S(plain.ProxyAuthValue));
}

// ---- What goes on the wire: the scripted peer echoes the request ----

TEST(WebgetRequest, LinesInOrderAndHostPortNormalised)
{
    NEED_PEER("VL_WEBPEER_PORT");
    std::string port = Env("VL_WEBPEER_PORT");
    for (const std::string& host : {"127.0.0.1:" + port, "127.0.0.1 " + port}) {
        WEBGET web;
        STRING result;
        ASSERT_EQ(200, web.Get(host.c_str(), "/echo/order", result)) << S(result);
        EXPECT_EQ("GET /echo/order HTTP/1.0\r\n"
                  "Host: 127.0.0.1:" + port + "\r\n"
                  "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/*, */*\r\n"
                  "Pragma: no-cache\r\n"
                  "Connection: Keep-Alive\r\n"
                  "Accept-Encoding: gzip, deflate\r\n"
                  "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)\r\n"
                  "\r\n",
                  Body(result)) << host;
        EXPECT_EQ("GET", S(web.CurrentMethod));
    }
}

TEST(WebgetRequest, PostBodies)
{
    NEED_PEER("VL_WEBPEER_PORT");
    struct CASE { const char* method; const char* extra; const char* body; const char* tail; } cases[] = {
        {"POST", NULL, "a\nb", "Content-Length: 6\r\n\r\na\r\nb\r\n"},
        {"POST", NULL, "a\r\nb\r\n\n\n", "Content-Length: 6\r\n\r\na\r\nb\r\n"},
        {"POST", NULL, "", "Content-Length: 2\r\n\r\n\r\n"},
        {"PROPFIND", "Depth: 1", "<x/>", "Depth: 1\r\nContent-Length: 6\r\n\r\n<x/>\r\n"},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        web.Method = c.method;
        if (c.extra)
            web.ExtraLines.Add(STRING(c.extra));
        STRING result;
        ASSERT_EQ(200, web.Post(Local("VL_WEBPEER_PORT").c_str(), "/echo/post", c.body, result))
            << c.body << ": " << S(result);
        std::string got = Body(result);
        EXPECT_EQ(0u, got.find(std::string(c.method) + " /echo/post HTTP/1.0\r\n")) << got;
        ASSERT_GE(got.size(), strlen(c.tail));
        EXPECT_EQ(c.tail, got.substr(got.size() - strlen(c.tail))) << c.body;
        // The next request is a plain GET again, without the old lines.
        EXPECT_EQ(0, web.ExtraLines.NumItems());
        EXPECT_EQ("GET", S(web.CurrentMethod));
        EXPECT_EQ(c.method, S(web.Method));
    }
}

// ---- nginx: gzip and line ends ----

TEST(WebgetNginx, GzipPageArrivesDecodedByteExact)
{
    NEED_PEER("VL_NGINX_PORT");
    std::string page = LinuxFile(Env("VL_NGINX_ROOT") + "/page.html");
    ASSERT_GT(page.size(), 10000u);
    WEBGET web;
    STRING result;
    ASSERT_EQ(200, web.Get(Local("VL_NGINX_PORT").c_str(), "/page.html", result)) << FirstLine(result);
    EXPECT_EQ("gzip", S(WEBGET::GetHdrKey(result, "Content-Encoding", 0)));   // headers unchanged
    EXPECT_EQ(page, Body(result));
    EXPECT_EQ(std::string::npos, S(result).find('\r'));
}

TEST(WebgetNginx, LineEndsByContentType)
{
    NEED_PEER("VL_NGINX_PORT");
    std::string root = Env("VL_NGINX_ROOT");
    std::string image = LinuxFile(root + "/img.png");
    std::string text = LinuxFile(root + "/crlf.txt");
    ASSERT_NE(std::string::npos, image.find("\r\n"));
    WEBGET web;
    STRING result;
    ASSERT_EQ(200, web.Get(Local("VL_NGINX_PORT").c_str(), "/img.png", result));
    EXPECT_EQ(image, Body(result));          // an image keeps its CR LF pairs
    EXPECT_NE(std::string::npos, S(result).find("\r\n"));

    ASSERT_EQ(200, web.Get(Local("VL_NGINX_PORT").c_str(), "/crlf.txt", result));
    EXPECT_EQ("gzip", S(WEBGET::GetHdrKey(result, "Content-Encoding", 0)));
    std::string lf;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf += text[i];
    EXPECT_EQ(lf, Body(result));
}

TEST(WebgetNginx, RedirectAndMissingPageComeBackAsTheyAre)
{
    NEED_PEER("VL_NGINX_PORT");
    WEBGET web;
    STRING result;
    EXPECT_EQ(301, web.Get(Local("VL_NGINX_PORT").c_str(), "/moved", result));
    EXPECT_NE(std::string::npos, S(WEBGET::GetHdrKey(result, "Location", 0)).find("/page.html"));
    EXPECT_EQ(404, web.Get(Local("VL_NGINX_PORT").c_str(), "/nothing-here", result));
}

// ---- tinyproxy with Basic authentication ----

TEST(WebgetProxy, GzipPageThroughAuthenticatingProxy)
{
    NEED_PEER("VL_HTTPPROXY_PORT");
    NEED_PEER("VL_NGINX_PORT");
    std::string page = LinuxFile(Env("VL_NGINX_ROOT") + "/page.html");
    std::string proxyPort = Env("VL_HTTPPROXY_PORT");
    struct CASE { std::string proxy; const char* env; int want; } cases[] = {
        {"proxyuser:proxypw@127.0.0.1:" + proxyPort, NULL, 200},
        {"127.0.0.1 " + proxyPort, "proxyuser:proxypw", 200},          // from HARVOPROXYAUTH
        {"proxyuser:proxypw@127.0.0.1 " + proxyPort, "bad:bad", 200},  // the text wins
        {"127.0.0.1:" + proxyPort, NULL, 407},
        {"proxyuser:wrong@127.0.0.1:" + proxyPort, NULL, 401},   // tinyproxy's word for bad ones
    };
    for (const CASE& c : cases) {
        SetEnv("HARVOPROXYAUTH", c.env);
        WEBGET web;
        web.SetProxy(1, c.proxy.c_str());
        STRING result;
        int rc = web.Get(Local("VL_NGINX_PORT").c_str(), "/page.html", result);
        EXPECT_EQ(c.want, rc) << c.proxy << " " << FirstLine(result);
        if (c.want == 200) {
            EXPECT_EQ(page, Body(result)) << c.proxy;
        }
    }
    SetEnv("HARVOPROXYAUTH", NULL);
}

// A proxy that always answers 407: one request without credentials, two with them.
TEST(WebgetProxy, AtMostOneRepeatFor407)
{
    NEED_PEER("VL_WEBPEER_PORT");
    struct CASE { const char* key; const char* proxyCreds; int requests; } cases[] = {
        {"/p407/none", "", 1},
        {"/p407/creds", "u:p@", 2},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        web.SetProxy(1, (std::string(c.proxyCreds) + Local("VL_WEBPEER_PORT")).c_str());
        STRING result;
        std::string key = Fresh(c.key);
        EXPECT_EQ(407, web.Get("origin.test", key.c_str(), result));
        EXPECT_EQ(c.requests, PeerCount(key)) << key;
    }
}

TEST(WebgetProxy, DigestThroughProxyUsesTheDoc)
{
    NEED_PEER("VL_HTTPPROXY_PORT");
    NEED_PEER("VL_APACHE_PORT");
    WEBGET web;
    web.SetProxy(1, ("proxyuser:proxypw@" + Local("VL_HTTPPROXY_PORT")).c_str());
    STRING result;
    std::string host = "webuser:web:pass@" + Local("VL_APACHE_PORT");
    EXPECT_EQ(200, web.Get(host.c_str(), "/digest/", result)) << S(result);
    EXPECT_EQ("digest page\n", Body(result));
}

// ---- apache2: 401 with Basic and Digest ----

TEST(WebgetApache, HostAuthentication)
{
    NEED_PEER("VL_APACHE_PORT");
    std::string server = Local("VL_APACHE_PORT");
    struct CASE { const char* creds; const char* doc; int want; const char* body; } cases[] = {
        {"webuser:web:pass@", "/digest/", 200, "digest page\n"},   // password with a colon
        {"webuser:wrong@", "/digest/", 401, NULL},
        {"a%40b:atpw@", "/digest/", 200, "digest page\n"},         // "%40" reaches it as "@"
        {"webuser:web:pass@", "/basic/", 200, "basic page\n"},
        {"webuser:wrong@", "/basic/", 401, NULL},
        {"a%40b:atpw@", "/basic/", 200, "basic page\n"},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        STRING result;
        std::string host = c.creds + server;
        EXPECT_EQ(c.want, web.Get(host.c_str(), c.doc, result)) << host << c.doc << " " << FirstLine(result);
        if (c.body) {
            EXPECT_EQ(c.body, Body(result)) << host << c.doc;
        }
    }
    // Another host text has no credentials: the challenge comes back as it is.
    WEBGET web;
    STRING result;
    std::string other = "localhost:" + Env("VL_APACHE_PORT");
    EXPECT_EQ(401, web.Get(other.c_str(), "/digest/", result));
    EXPECT_EQ(0u, S(WEBGET::GetHdrKey(result, "WWW-Authenticate", 0)).find("Digest "));
}

TEST(WebgetApache, CredentialsAreKeptPerHost)
{
    NEED_PEER("VL_APACHE_PORT");
    std::string server = Local("VL_APACHE_PORT");
    WEBGET first;
    STRING result;
    ASSERT_EQ(200, first.Get(("webuser:web:pass@" + server).c_str(), "/digest/", result));
    WEBGET later;                       // another object, the host without credentials
    EXPECT_EQ(200, later.Get(server.c_str(), "/digest/", result));
    EXPECT_EQ(200, later.Get(server.c_str(), "/basic/", result));
}

// ---- The scripted peer: odd challenges and broken replies ----

TEST(WebgetPeer, ChallengesFromThePeer)
{
    NEED_PEER("VL_WEBPEER_PORT");
    std::string peer = Local("VL_WEBPEER_PORT");
    struct CASE { const char* creds; const char* doc; int want; int requests; } cases[] = {
        {"dig:dpw@", "/digest/list", 200, 2},     // qop "auth,auth-int" and an opaque
        {"dig:bad@", "/digest/bad", 401, 2},
        {"u:p@", "/basic401/twice", 401, 2},      // a second 401 is returned
        {"u:p@", "/noauth/x", 401, 1},            // no WWW-Authenticate
        {"", "/basic401/nocreds", 401, 1},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        STRING result;
        std::string host = c.creds + peer;
        std::string doc = Fresh(c.doc);
        EXPECT_EQ(c.want, web.Get(host.c_str(), doc.c_str(), result)) << doc << " " << FirstLine(result);
        EXPECT_EQ(c.requests, PeerCount(doc)) << doc;
        WEBGET::SetHostCredentials(peer.c_str(), "");   // each case starts afresh
    }
}

TEST(WebgetPeer, BrokenRepliesAreFailures)
{
    NEED_PEER("VL_WEBPEER_PORT");
    struct CASE { const char* doc; int timeout; int want; const char* first; const char* inBody; } cases[] = {
        {"/cut", 45000, 999, "TCPIO 999 Incomplete", NULL},
        {"/gzipcut", 45000, 999, "TCPIO 999 Incomplete", "<incomplete gzip data length 50/20>"},
        {"/stall", 1500, 999, "TCPIO 999 Timeout", "partial\n"},
        {"/silent", 1000, 999, "TCPIO 999 Timeout", NULL},
    };
    for (const CASE& c : cases) {
        WEBGET web;
        web.ReadTimeout = c.timeout;
        STRING result;
        DWORD t0 = GetTickCount();
        EXPECT_EQ(c.want, web.Get(Local("VL_WEBPEER_PORT").c_str(), c.doc, result)) << c.doc;
        DWORD took = GetTickCount() - t0;
        EXPECT_EQ(c.first, FirstLine(result)) << c.doc;
        if (c.inBody) {
            EXPECT_NE(std::string::npos, S(result).find(c.inBody)) << c.doc << ": " << S(result);
        }
        EXPECT_LT(took, (DWORD)(2 * c.timeout + 3000)) << c.doc;
    }
}

TEST(WebgetPeer, OddButWholeReplies)
{
    NEED_PEER("VL_WEBPEER_PORT");
    std::string deflated;
    for (int i = 0; i < 300; i++)
        deflated += "deflate line " + std::to_string(i) + " of the page\n";
    struct CASE { const char* doc; const char* body; } cases[] = {
        {"/bigheader", "ok\n"},
        {"/longstatus", "ok\n"},
        {"/deflate", deflated.c_str()},
        {"/rawdeflate", deflated.c_str()},
        {"/gzipnot", "not gzip at all\n"},     // not gzip data: comes back as it is
    };
    for (const CASE& c : cases) {
        WEBGET web;
        STRING result;
        EXPECT_EQ(200, web.Get(Local("VL_WEBPEER_PORT").c_str(), c.doc, result)) << c.doc;
        EXPECT_EQ(c.body, Body(result)) << c.doc;
    }
}

// Endless header lines, an endless body and a gzip body inflating 1000-fold end at their
// limits (a body limit of 1 MB here) as a failure that keeps none of it.
TEST(WebgetPeer, OversizedRepliesFailAtTheirLimits)
{
    NEED_PEER("VL_WEBPEER_PORT");
    for (const char* doc : {"/floodheader", "/floodbody", "/gzipbomb"}) {
        WEBGET web;
        web.BodyLimit = 1 << 20;
        STRING result;
        DWORD t0 = GetTickCount();
        EXPECT_EQ(WEBGET_TOOLARGE, web.Get(Local("VL_WEBPEER_PORT").c_str(), doc, result)) << doc;
        EXPECT_LT(GetTickCount() - t0, 20000u) << doc;
        EXPECT_EQ("TCPIO 997 Reply too large\n", S(result)) << doc;
    }
}

TEST(WebgetPeer, RefusedConnection)
{
    int port = testutil::RefusedPort();
    WEBGET web;
    STRING result;
    std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(4096, web.Get(host.c_str(), "/", result));
    EXPECT_EQ(0u, S(result).find("TCPIO 4096 ")) << S(result);
}

int CancelAtOnce(void*, int kind, int)
{
    return kind == 3;
}

TEST(WebgetPeer, CallbackCancels)
{
    NEED_PEER("VL_WEBPEER_PORT");
    WEBGET web(CancelAtOnce, NULL);
    STRING result;
    EXPECT_EQ(998, web.Get(Local("VL_WEBPEER_PORT").c_str(), "/echo/cancel", result));
    EXPECT_EQ("TCPIO 998 Canceled", FirstLine(result));
}

// ---- No credential reaches the log ----

TEST(WebgetLog, CredentialsAreMasked)
{
    NEED_PEER("VL_APACHE_PORT");
    NEED_PEER("VL_HTTPPROXY_PORT");
    NEED_PEER("VL_NGINX_PORT");
    const char* logName = "webget_credlog.log";
    ASSERT_EQ(1, ParseLogOption("/LOG:255"));
    ASSERT_EQ(1, ParseLogOption((std::string("/LOGIT:") + logName).c_str()));
    {
        WEBGET web;
        STRING result, host, doc;
        EXPECT_EQ(200, web.Get(("webuser:web:pass@" + Local("VL_APACHE_PORT")).c_str(), "/digest/", result));
        EXPECT_EQ(200, web.Post(("a%40b:atpw@" + Local("VL_APACHE_PORT")).c_str(), "/basic/", NULL, result));
        WEBGET::UrlToHostDoc(STRING("http://urluser:urlsecret@url.test/x"), host, doc, "", "/");
        web.SetProxy(1, ("proxyuser:proxypw@" + Local("VL_HTTPPROXY_PORT")).c_str());
        EXPECT_EQ(200, web.Get(Local("VL_NGINX_PORT").c_str(), "/page.html", result));
    }
    ParseLogOption("/LOGITCLOSE");
    std::string log;
    ASSERT_TRUE(TakeFile(logName, log));
    ASSERT_NE(std::string::npos, log.find("WEBGET::RealGet digestid= ******"));
    for (const char* secret : {"web:pass", "atpw", "urlsecret", "proxypw",
                               "d2VidXNlcjp3ZWI6cGFzcw==",      // base64 of webuser:web:pass
                               "YUBiOmF0cHc=",                  // a@b:atpw
                               "cHJveHl1c2VyOnByb3h5cHc=",      // proxyuser:proxypw
                               "response="})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    EXPECT_NE(std::string::npos, log.find("WEBGET::RealGet hostauth= ******"));
    EXPECT_NE(std::string::npos, log.find("WEBGET::RealGet proxyauth=******"));
    EXPECT_NE(std::string::npos, log.find("WEBGET::hostauth=******"));
    EXPECT_NE(std::string::npos, log.find("Authorization: ******"));
}

// The dump of the whole response (level 5) shows the Set-Cookie lines without their values.
TEST(WebgetLog, CookieValuesAreMaskedInTheDump)
{
    NEED_PEER("VL_WEBPEER_PORT");
    std::string logName = "webget_cookielog_" + std::to_string(GetCurrentProcessId()) + ".log";
    ASSERT_EQ(1, ParseLogOption("/LOG:5"));
    ASSERT_EQ(1, ParseLogOption(("/LOGIT:" + logName).c_str()));
    {
        WEBGET web;
        STRING result;
        EXPECT_EQ(200, web.Get(Local("VL_WEBPEER_PORT").c_str(), "/setcookie", result));
        EXPECT_EQ("cookies set\n", Body(result));
        EXPECT_EQ(0u, S(WEBGET::GetHdrKey(result, "Set-Cookie", 0)).find("sess=s3ssionVal"))
            << "the response itself keeps them";
    }
    ParseLogOption("/LOGITCLOSE");
    std::string log;
    ASSERT_TRUE(TakeFile(logName, log));
    ASSERT_NE(std::string::npos, log.find("WEBGET::RealGet whole result:"));
    EXPECT_NE(std::string::npos, log.find("    Set-Cookie: ******"));
    EXPECT_NE(std::string::npos, log.find("    set-cookie: ******"));
    EXPECT_NE(std::string::npos, log.find("    cookies set"));
    EXPECT_NE(std::string::npos, log.find("WEBGET::GetHdrKey 'Set-Cookie' -> '******'"));
    for (const char* secret : {"s3ssionVal", "t1cketVal"}) {
        size_t at = log.find(secret);
        EXPECT_EQ(std::string::npos, at)
            << log.substr(at == std::string::npos ? 0 : (at > 200 ? at - 200 : 0), 260);
    }
}

// ---- GetSystemProxy: the registry and a prefs.js of our own ----

struct REGVALUE { HKEY root; const char* key; const char* name; const char* text; int number; };

void SetValue(const REGVALUE& v)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(v.root, v.key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL));
    if (v.text)
        RegSetValueExA(k, v.name, 0, REG_SZ, (const BYTE*)v.text, (DWORD)strlen(v.text) + 1);
    else
        RegSetValueExA(k, v.name, 0, REG_DWORD, (const BYTE*)&v.number, sizeof(DWORD));
    RegCloseKey(k);
}

const char* IE_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char* NS3_KEY = "Software\\Netscape\\Netscape Navigator\\Proxy INformation";
const char* NS4_KEY = "Software\\Netscape\\Netscape Navigator\\Users";

void ClearProxyKeys()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, IE_KEY, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, "ProxyServer");
        RegDeleteValueA(k, "ProxyEnable");
        RegCloseKey(k);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, NS3_KEY);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(NS4_KEY) + "\\vltest").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, NS4_KEY);
}

// One test case, so the shared registry keys are never changed by two at once.
TEST(WebgetProxyDetect, BrowsersInTurn)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string dir = std::string(temp) + "vl_proxydetect";
    CreateDirectoryA(dir.c_str(), NULL);
    std::string prefs = dir + "\\prefs.js";
    std::string ns4user = std::string(NS4_KEY) + "\\vltest";

    struct CASE {
        const char* name;
        const char* ieServer;      // NULL: no IE values
        const char* ns3Host;       // NULL: no Netscape 3 key
        int ns3Port;
        const char* prefsText;     // NULL: no Netscape 4 user
        const char* want;
    } cases[] = {
        {"none", NULL, NULL, 0, NULL, ""},
        {"ie plain", "proxy.test:3128", NULL, 0, NULL, "MS-Internet Explorer: proxy.test:3128\n"},
        {"ie list", "http=proxy.test:3128;ftp=f:21", NULL, 0, NULL, "MS-Internet Explorer: proxy.test:3128\n"},
        {"ie list no port", "http=proxy.test;ftp=f:21", NULL, 0, NULL, "MS-Internet Explorer: proxy.test:80\n"},
        {"ie without colon", "proxy.test", NULL, 0, NULL, ""},
        {"ns3", NULL, "ns3.test", 8081, NULL, "Netscape 3.0: ns3.test:8081 (disabled)\n"},
        {"ns4", NULL, NULL, 0,
         "user_pref(\"network.proxy.http\", \"h\");\nuser_pref(\"network.proxy.http_port\", 8080);\n"
         "user_pref(\"network.proxy.https\", \"other\");\n",
         "Netscape 4.0: h:8080 (disabled)\n"},
        {"ns4 host only", NULL, NULL, 0, "user_pref(\"network.proxy.http\", \"h\");\n", ""},
        {"ns4 port only", NULL, NULL, 0, "user_pref(\"network.proxy.http_port\", 8080);\n", ""},
        {"all three", "p:1", "n3", 2, "user_pref(\"network.proxy.http\",\"n4\");\nuser_pref(\"network.proxy.http_port\",3);\n",
         "MS-Internet Explorer: p:1\nNetscape 3.0: n3:2 (disabled)\nNetscape 4.0: n4:3 (disabled)\n"},
    };
    for (const CASE& c : cases) {
        ClearProxyKeys();
        if (c.ieServer) {
            SetValue({HKEY_CURRENT_USER, IE_KEY, "ProxyEnable", NULL, 0});
            SetValue({HKEY_CURRENT_USER, IE_KEY, "ProxyServer", c.ieServer, 0});
        }
        if (c.ns3Host) {
            SetValue({HKEY_CURRENT_USER, NS3_KEY, "Http_ProxyPort", NULL, c.ns3Port});
            SetValue({HKEY_CURRENT_USER, NS3_KEY, "Http_Proxy", c.ns3Host, 0});
        }
        if (c.prefsText) {
            FILE* f = fopen(prefs.c_str(), "w");
            ASSERT_TRUE(f != NULL);
            fputs(c.prefsText, f);
            fclose(f);
            SetValue({HKEY_LOCAL_MACHINE, NS4_KEY, "CurrentUser", "vltest", 0});
            SetValue({HKEY_LOCAL_MACHINE, ns4user.c_str(), "DirRoot", dir.c_str(), 0});
        }
        EXPECT_EQ(c.want, S(GetSystemProxy())) << c.name;
    }
    ClearProxyKeys();
    DeleteFileA(prefs.c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace
