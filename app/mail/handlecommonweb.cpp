// Web request layer of HANDLEACCOUNT: WebAction with its redirects, and the cookie store.
// RFC 1945 HTTP/1.0 section 9.3 (301/302 and Location); RFC 6265 sections 4.1 and 5.1.3
// (Set-Cookie attributes, domain matching).
#include "app/mail/handlecommon.h"
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"
#include "lib/core/stringarray.h"
#include "lib/core/sync.h"

// Trace files of followed redirects: "output" N ".tmp", N from 100 for the whole process.
static volatile LONG gTraceFileCounter = 99;

// Set-Cookie attributes (RFC 6265 section 4.1.1): never taken as the cookie itself.
static const char* const COOKIE_ATTRIBUTES[] = {
    "expires", "path", "domain", "max-age", "secure", "httponly", "samesite", "version",
    "comment", "priority",
};

static int IsAddress(const STRING& name)
{
    if (name.Length() == 0)
        return 0;
    for (int i = 0; i < name.Length(); i++) {
        char c = *name[i];
        if (!((c >= '0' && c <= '9') || c == '.'))
            return 0;
    }
    return 1;
}

STRING HANDLEACCOUNT::HostName(const char* host)
{
    STRING name(host ? host : "");
    int at = -1, p;
    while ((p = name.Pos("@", at + 1)) >= 0)
        at = p;
    if (at >= 0)
        name.CutLeft(at + 1);
    name.Strip('B', " \t");
    int cut = name.Pos(":", 0);
    int blank = name.Pos(" ", 0);
    // The earlier of ":" and blank wins; cut stays -1 when the text has neither.
    if (cut < 0 || (blank >= 0 && blank < cut))
        cut = blank;
    if (cut >= 0)
        name.Truncate(cut);
    // "host.example." and "host.example" name the same host, so they must compare as equal.
    while (name.Length() > 0 && *name[name.Length() - 1] == '.')
        name.Truncate(name.Length() - 1);
    name.ToLower();
    return name;
}

int HANDLEACCOUNT::DomainMatch(const char* hostName, const char* domain)
{
    STRING h(hostName ? hostName : ""), d(domain ? domain : "");
    h.ToLower();
    d.ToLower();
    // An empty domain matches nothing, so an unset LoginDomain never makes LoginAllowed return 1.
    if (h.Length() == 0 || d.Length() == 0)
        return 0;
    if (strcmp(h, d) == 0)
        return 1;
    // Past this test the host is at least two characters longer than the domain, which keeps the
    // index below within the text.
    if (IsAddress(h) || h.Length() <= d.Length() + 1)
        return 0;
    // For domain "example.com", "a.example.com" has its "." at index 13 - 11 - 1 = 1 and matches;
    // "badexample.com" has "d" at index 2 and does not.
    return *h[h.Length() - d.Length() - 1] == '.' && strcmp(h.Right(d.Length()), d) == 0;
}

int HANDLEACCOUNT::LoginAllowed(const char* host)
{
    return DomainMatch(HostName(host), LoginDomain);
}

// WEBGET keeps logins in one table per host for the process: a request that carries one
// holds this lock from storing it until the answer, so that two accounts on one host never
// answer a challenge with each other's login.
static CRITSECT& LoginLock()
{
    // Created on first use and never deleted, so the lock still exists for threads that run while
    // the process shuts down.
    static CRITSECT* lock = new CRITSECT;
    return *lock;
}

// One request of WebAction. The login goes to WEBGET's table for host, never into the host
// text, and only when host may have it.
static int Send(HANDLEACCOUNT* handler, WEBGET& web, const char* host, const char* doc,
                const char* body, STRING& response, const STRING& credentials, int firstHost)
{
    // A LoginDomain that is set decides for the first host too; firstHost counts only without one.
    int allowed = credentials.Length() > 1 &&      // ":" alone: no login
        (handler->LoginDomain.Length() > 0 ? handler->LoginAllowed(host) : firstHost);
    if (!allowed) {
        if (credentials.Length() > 1)
            logit("HANDLEACCOUNT::WebAction no login for %s\n", SafeStr(host, "host"));
        // A host that may not have the login still gets the request; the table is left alone and
        // the lock is not taken.
        return web.Post(host, doc, body, response);
    }
    LoginLock().Enter();
    WEBGET::SetHostCredentials(host, credentials);
    // The lock stays held over the whole exchange, because the login must still be this account's
    // when a challenge arrives. A slow server therefore delays other requests that carry a login.
    int status = web.Post(host, doc, body, response);
    LoginLock().Leave();
    return status;
}

static void AddExtraLines(WEBGET& web, const STRING& cookieLine, const char* extraLines)
{
    if (cookieLine.Length() > 0)
        web.ExtraLines.Add(cookieLine);
    if (extraLines && *extraLines) {
        STRINGARRAY lines(STRING(extraLines), "\n");
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING line(*lines.Get(i));
            line.Strip('R', "\r");
            // An empty line would end the request header early, so one left by a trailing or
            // doubled line end is dropped.
            if (line.Length() > 0)
                web.ExtraLines.Add(line);
        }
    }
}

// Other 3xx answers, such as 303 or 307, are not followed and reach the caller of WebAction as the
// status.
static int IsRedirect(int status)
{
    return status == 301 || status == 302;
}

int HANDLEACCOUNT::WebAction(const char* method, const char* host, const char* doc,
                                const char* user, const char* password, const char* body,
                                STRING& response, HASH& cookies, STRING& finalHost,
                                STRING& finalDoc, const char* extraLines)
{
    logit("HANDLEACCOUNT::WebAction %s %s %s\n", SafeStr(method, "method"), SafeStr(host, "host"),
          SafeStr(doc, "doc"));
    STRING credentials(user ? user : "");
    credentials += ":";
    credentials += password ? password : "";

    // One object serves the whole chain, so proxy and method are set once before the first
    // request.
    WEBGET web;
    web.SetProxy(UseHttpProxy, HttpProxy.NotNull() ? (const char*)HttpProxy : "");
    web.Method = method ? method : "GET";

    int status;
    STRING currentHost, currentDoc;
    if (host) {
        AddExtraLines(web, BuildCookieHeader(host, cookies), extraLines);
        status = Send(this, web, host, doc ? doc : "/", body, response, credentials, 1);
        currentHost = host;
        currentDoc = doc ? doc : "/";
        finalHost = host;
    } else {
        // Acting as if a 301 had just arrived sends the response already held through the loop
        // below. Without a usable Location in it, this 301 is also what the caller gets back.
        status = 301;
        currentHost = finalHost.NotNull() ? (const char*)finalHost : "";
        currentDoc = finalDoc.NotNull() ? (const char*)finalDoc : "/";
    }
    // Must come before the loop: the request to the redirect target builds its cookie line from
    // this store.
    SetCookie(response, cookies, currentHost);

    int redirects = 0;
    while (IsRedirect(status)) {
        STRING location = GetHeaderField(response, "Location", 0);
        location.Strip('B', " \t\r");
        if (location.Length() == 0)
            break;
        if (location.Pos("toobusy.html", 0) >= 0) {
            logit("HANDLEACCOUNT::WebAction busy page %s\n", (const char*)location);
            finalDoc = location;
            break;
        }
        // Tested before counting, so ten redirects are requested; at the next one the loop ends
        // and response still holds its Location.
        if (redirects >= WEBACTION_MAXREDIRECTS) {
            logit("HANDLEACCOUNT::WebAction stops after %d redirects\n", redirects);
            break;
        }
        redirects++;
        location.Replace("%3a", ":", 0);
        if (StrICmp(location.Left(7), "http://") != 0) {
            // A relative path replaces what follows the last "/" of the current document: "next"
            // seen from "/a/b/page" becomes "/a/b/next".
            if (*location[0] != '/') {
                int slash = -1, p;
                while ((p = currentDoc.Pos("/", slash + 1)) >= 0)
                    slash = p;
                location = currentDoc.Left(slash + 1) + location;
            }
            location = STRING("http://") + currentHost + location;
        }
        STRING rest = location.Mid(7);
        int slash = rest.Pos("/", 0);
        STRING newHost = slash >= 0 ? rest.Left(slash) : rest;
        STRING newDoc = slash >= 0 ? STRING("/") + rest.Mid(slash + 1) : STRING("/");
        if (!Assert(newHost.Length() > 0 && newDoc.Length() > 0, "host.NotNull() && doc.NotNull()",
                    "handlecommonweb.cpp", __LINE__, location, 1) ||
            newHost.Length() == 0)
            break;

        // The cookies are chosen anew for each target, since the host may have changed and the
        // last response may have set more.
        AddExtraLines(web, BuildCookieHeader(newHost, cookies), NULL);
        // The body goes to the target as well. The 0 also holds when the redirect leads back to
        // the first host: without a LoginDomain no login is stored for it again.
        status = Send(this, web, newHost, newDoc, body, response, credentials, 0);
        if (logit_level(6, "MAILGET webget\n")) {
            char name[32];
            // The interlocked count gives concurrent requests different file names, the first
            // being output100.tmp.
            snprintf(name, sizeof(name), "output%ld.tmp", (long)InterlockedIncrement(&gTraceFileCounter));
            FILE* f = fopen(name, "w");
            if (f) {
                // The response carries cookie values, so they are masked before anything is
                // written to disk.
                STRING masked = TCP::MaskCookies(response, response.Length());
                fwrite((const char*)masked, 1, masked.Length(), f);
                fclose(f);
            }
        }
        // The next relative Location is resolved against these two, so they must name the page
        // just received.
        currentHost = newHost;
        currentDoc = newDoc;
        finalHost = newHost;
        finalDoc = newDoc;
        SetCookie(response, cookies, newHost);
    }
    logit("HANDLEACCOUNT::WebAction returns %d\n", status);
    return status;
}

static int IsCookieAttribute(const STRING& name)
{
    for (size_t i = 0; i < sizeof(COOKIE_ATTRIBUTES) / sizeof(COOKIE_ATTRIBUTES[0]); i++)
        if (StrICmp(name, COOKIE_ATTRIBUTES[i]) == 0)
            return 1;
    return 0;
}

void HANDLEACCOUNT::SetCookie(const STRING& response, HASH& cookies, const char* host)
{
    STRING hostName = HostName(host);
    for (int n = 0;; n++) {
        STRING header = GetHeaderField(response, "Set-Cookie", n);
        if (header.IsNull())
            break;
        header.Strip('R', "\r");
        STRING name(""), value(""), domain("");
        STRINGARRAY attributes(header, ";");
        for (int i = 0; i < attributes.NumItems(); i++) {
            STRING attribute(*attributes.Get(i));
            attribute.Strip('B', " \t");
            int eq = attribute.Pos("=", 0);
            // Drops "Secure", "=x" and "a=". Only the first "=" divides, so "id=a=b" has the value
            // "a=b".
            if (eq <= 0 || eq + 1 >= attribute.Length())
                continue;       // no name or no value
            STRING attrName = attribute.Left(eq);
            attrName.Strip('R', " \t");
            STRING attrValue = attribute.Mid(eq + 1);
            attrValue.Strip('L', " \t");
            if (StrICmp(attrName, "domain") == 0) {
                domain = attrValue;
                // Leading dots are optional in the attribute; the key below adds its own single
                // one.
                while (domain.CutLeftIf('.'))
                    ;
                domain.ToLower();
                logit_level(2, "HANDLEACCOUNT::SetCookie %s=%s\n", "domain", (const char*)domain);
            } else if (!IsCookieAttribute(attrName) && name.Length() == 0) {
                // The first name=value pair is the cookie; later ones are attributes.
                name = attrName;
                value = attrValue;
                logit_level(2, "HANDLEACCOUNT::SetCookie %s=%s\n", (const char*)name, "******");
            }
        }
        if (name.Length() == 0)
            continue;
        STRING key(name);
        if (domain.Length() > 0) {
            if (!DomainMatch(hostName, domain)) {
                logit("HANDLEACCOUNT::SetCookie %s refused: domain %s is not %s's\n",
                      (const char*)name, (const char*)domain, (const char*)hostName);
                // The whole cookie is dropped; it is not kept as a host-only one.
                continue;
            }
            key += "|.";
            key += domain;
        } else {
            if (hostName.Length() == 0)
                continue;
            key += "|";
            key += hostName;
        }
        // A cookie with the same name and scope replaces the earlier value.
        cookies[key] = value;
    }
}

STRING HANDLEACCOUNT::BuildCookieHeader(const char* host, HASH& cookies)
{
    STRING hostName = HostName(host);
    STRING line("");
    int count = cookies.Names.NumItems();
    for (int i = 0; i < count; i++) {
        // Names and Values run in parallel: the same index gives a key and its value.
        const STRING* entry = cookies.Names.Get(i);
        const STRING* value = cookies.Values.Get(i);
        if (!entry || entry->Length() == 0)
            continue;
        int bar = entry->Pos("|", 0);
        STRING name = bar >= 0 ? entry->Left(bar) : STRING(*entry);
        // An entry without "|" gets an empty scope and is never sent, as its host is unknown.
        STRING scope = bar >= 0 ? entry->Mid(bar + 1) : STRING("");
        if (name.Length() == 0 || scope.Length() == 0)
            continue;
        // A scope with a leading "." covers the domain and the hosts below it; one without needs
        // the very same host.
        int matches = *scope[0] == '.' ? DomainMatch(hostName, scope.Mid(1))
                                       : StrICmp(hostName, scope) == 0;
        if (!matches)
            continue;
        // The prefix is written with the first match only, so without a match the line stays empty
        // and AddExtraLines adds no header.
        line += line.Length() > 0 ? "; " : "Cookie: ";
        line += name;
        line += "=";
        if (value && value->NotNull())
            line += *value;
    }
    return line;
}
