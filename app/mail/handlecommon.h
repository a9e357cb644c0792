// HANDLEACCOUNT: one account handler serves one account for one logon at a time; POP3, IMAP4,
// web mail and MAPI implement it. Operations Logon..Logoff return 1 for success and 0 for
// failure, and leave a text in LastErrorText either way (read it through GetLastError).
//
// Mail header record (GetMessageHeader): LF-ended lines "name: value", looked up by name:
//   "X-Size: " bytes, "X-Message-Id: " server id, "X-Seen: " 1/0 (not POP3),
//   "X-Transport: " the whole received header after STRING::Escape("").
// Listing record (EnumMails): a HASH with "X-Message-Id", "X-Seen" ("0" for POP3) and "X-Idx"
// (the number GetMessageHeader/GetMessageBody take until the next logoff).
// Id list (Delete, MoveTo): "X-Message-Id" values, one per line, LF-separated.
// Progress texts: ids/mail.h.
//
// Web request layer (handlecommonweb.cpp), for the handlers that talk to a service over HTTP:
// one exchange through a fresh WEBGET with the login, the caller's cookie store and the proxy
// setting, following 301 and 302 redirects.
// RFC 1945 HTTP/1.0 (redirects), RFC 2617 (the login answers a Basic or Digest challenge),
// RFC 6265 cookies (host-only cookies, domain matching at dot boundaries).
// Cookie store (a HASH): name "|" host for a host-only cookie, name "|." domain for one with a
// domain attribute; the value is the cookie's value. Cookie values never reach the log.
// The login is kept apart from the host text (WEBGET's per-host table), so "@" and ":" in it
// are safe; it goes only to hosts within LoginDomain (see LoginAllowed). As that table is one
// per process, requests that carry a login are made one at a time across all handlers.
#pragma once
#include <string>
#include <vector>
#include "lib/comm/tcpio.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "app/mail/mailservices.h"
#include "ids/mail.h"

enum
{
    REPLYBUFFER_SIZE = 16384,
    // A GetMessageBody limit of this many bytes or more asks for the whole mail: a handler
    // then fetches it uncut or fails.
    MAILBODY_WHOLE = 999999,
    WEBACTION_MAXREDIRECTS = 10,    // redirects one WebAction follows; then the last 30x is returned
};

// A listing record as the poll keeps it (ListMails): its entries' bytes.
struct LISTEDMAIL
{
    std::string Id;     // "X-Message-Id", every byte
    std::string Seen;   // "X-Seen", every byte
    int Idx;            // "X-Idx" as a number
    bool HasId;         // the record has an "X-Message-Id" entry
};

// Progress sink: application, account handle ("@Handle"), text.
typedef void (*ACCOUNTPROGRESS)(MAILSERVICES* application, int accountHandle, const char* text);

class HANDLEACCOUNT
{
public:
    TCPIPIO* Device;                    // owned; off-line after construction
    STRING LastErrorText;               // "Unknown error" until an operation sets it
    STRING Host;
    STRING LoginUser;
    STRING LoginPassword;
    STRING AltFolder;
    int RelaxedTimeout;
    int UseHttpProxy;                   // read only by the web request layer
    int NonsecureLogin;
    char ReplyBuffer[REPLYBUFFER_SIZE]; // the last reply line, or a text of the handler's
    STRING HttpProxy;
    ACCOUNTPROGRESS ProgressCallback;
    MAILSERVICES* ProgressData;
    int MailCount;
    int AccountHandle;
    // Web request layer: hosts that may receive the login: this name or hosts ending with "."
    // and it. Empty: only the host a WebAction call is made for (not its redirect targets).
    STRING LoginDomain;

    // The destructor frees the texts and destroys Device, which drops a standing connection
    // without the protocol's closing command.
    virtual ~HANDLEACCOUNT();
    virtual void SetLastError(const char* text);                    // NULL: no text
    virtual void SetLogin(const char* user, const char* password);
    virtual void SetRelaxedTimeout(int on);
    virtual void SetCallback(ACCOUNTPROGRESS callback, MAILSERVICES* data, int accountHandle);
    virtual void SetAltFolder(const char* folder);
    virtual void SetNonsecureLogin(int on);
    // LastErrorText itself; a text-less one first becomes "unknown error or no response".
    virtual STRING& GetLastError();
    virtual STRING& GetServer();
    virtual STRING GetUserPass();                   // user ":" password; never log it
    virtual STRING GetFolderList();                 // "Not available"
    virtual void Progress(const char* text);        // through the callback, when set
    virtual STRING CopyText(const STRING& text);

    virtual int Logon(int* count) = 0;              // *count = MailCount, also on failure
    virtual int EnumMails(HASHLIST& list) = 0;      // empties list first
    // EnumMails' listing, each record as a LISTEDMAIL, in its order (empties listed first);
    // the same dialogue and result. The default reads the records EnumMails gives.
    virtual int ListMails(std::vector<LISTEDMAIL>& listed);
    virtual int GetMessageHeader(int index, STRING& header) = 0;
    // body: the text after the header, LF line ends; maxBytes 0 asks for no body,
    // MAILBODY_WHOLE or more for the whole mail.
    virtual int GetMessageBody(int index, STRING& body, int maxBytes) = 0;
    // The mails (numbers as GetMessageHeader takes them) the caller is about to fetch, in this
    // order, each with GetMessageHeader and then GetMessageBody with maxBytes: a handler may
    // ask for them ahead. What the fetches give stays the same; the default does nothing.
    virtual void WillFetch(const int* indices, int count, int maxBytes);
    virtual int Delete(const STRING& ids) = 0;
    virtual int MoveTo(const STRING& ids, const STRING& folder) = 0;
    virtual int Logoff() = 0;

    // The rest of the n-th (from 0) line that begins with name ": " (case ignored), as it
    // stands; the walk ends at the first empty line. No text when there is none.
    virtual STRING GetHeaderField(const STRING& headerText, const char* name, int n);

    // ---- web request layer ----
    // One request (method NULL: "GET") to host and doc, body sent when not NULL, extra lines
    // (LF-separated header lines) with the first request only; then the redirects. host NULL:
    // only follow the redirect that response already holds (its host is finalHost).
    // Returns the HTTP status of the last response, or WEBGET's error number. finalHost: host
    // of the last request; finalDoc: set only when a redirect was followed, or to the busy
    // page's location ("toobusy.html"), which is never requested.
    int WebAction(const char* method, const char* host, const char* doc, const char* user,
                  const char* password, const char* body, STRING& response, HASH& cookies,
                  STRING& finalHost, STRING& finalDoc, const char* extraLines);
    // Stores every cookie that response (from host) sets. A domain attribute the host does
    // not lie within is refused.
    void SetCookie(const STRING& response, HASH& cookies, const char* host);
    // "Cookie: " and the cookies for host, joined by "; "; empty when none matches.
    STRING BuildCookieHeader(const char* host, HASH& cookies);
    // 1 when host may receive the login (LoginDomain must be set).
    int LoginAllowed(const char* host);
    // The host name of a host text: credentials, port (":" or blank) and case taken off.
    static STRING HostName(const char* host);
    // 1 when host name equals domain or ends with "." domain (case ignored); an address
    // only equals.
    static int DomainMatch(const char* hostName, const char* domain);

protected:
    // server and httpProxy NULL leave those texts empty.
    HANDLEACCOUNT(const char* server, int useHttpProxy, const char* httpProxy);
    // Reply wait: 25000 ms when RelaxedTimeout is set, else 10000 ms.
    int ReplyTimeout() const { return RelaxedTimeout ? 25000 : 10000; }
    // When the last line read went beyond its byte limit, ReplyBuffer names the limit
    // ("-ERR Server line longer than N bytes"); 1 then, else 0 and ReplyBuffer as it was.
    int NoteLongLine();
    // LastErrorText at the end of a POP3/IMAP4 logon: ReplyBuffer (for a failure without a
    // reply, the line limit a reply went beyond), with "-ERR " put first for a failure whose
    // reply does not begin with it.
    void SetLogonResult(int ok);
    // Calls Host at port (":110"); when the call fails, ReplyBuffer holds "-ERR " and the
    // device's error text. 1 when connected.
    int ConnectHost(const char* port);
    // The end of a POP3/IMAP4 logon: SetLogonResult(ok) when setResult is given, *count =
    // MailCount, the log line "<handler>::Logon done ...". Returns ok.
    int EndLogon(int ok, int* count, const char* handler, int setResult);
    // The language text of an id of ids/mail.h.
    static STRING Text(int id);

private:
    HANDLEACCOUNT(const HANDLEACCOUNT&);
    HANDLEACCOUNT& operator=(const HANDLEACCOUNT&);
};
