// WEBGET: the HTTP/1.0 client. One object makes one request at a time over its own TCP call,
// reads the whole response into one text (status line, LF, headers and body), answers a
// 407 (Basic) or 401 (Basic or Digest) challenge once each, decodes gzip and deflate bodies
// and turns CR LF into LF (not for "image/" types). Failures put a "TCPIO <n> <text>" or
// "WEBGET 999 Read Timeout" line first; the return value is the status number of that line.
// Credentials given in front of a host ("user:password@host") are kept per host for the
// process and never reach the log.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/stringarray.h"
#include "lib/core/sync.h"

class BASEIO;
class TCPIPIO;

// Bounds of a response; one beyond them fails with status WEBGET_TOOLARGE (logged).
enum
{
    WEBGET_HEADER_MAX = 1 << 20,        // bytes of the header lines
    WEBGET_HEADER_LINES_MAX = 10000,
    WEBGET_BODY_MAX = 128 << 20,        // bytes of the body as received and once inflated
    WEBGET_TOOLARGE = 997,
};

// kind 1: expected body size (Content-Length + 1); 2: body bytes so far; 3: non-zero cancels.
typedef int (*WEBGETPROGRESSFUNC)(void* data, int kind, int value);

class WEBGET
{
public:
    STRING Method;              // method of the next request; "GET" at construction
    STRING CurrentMethod;       // method of the request in progress; "GET" after each
    STRING Proxy;               // proxy address ("host port" / "host:port"), or empty
    STRING ProxyAuthValue;      // value for "Proxy-Authorization: ", or empty
    STRINGARRAY HeaderLines;    // the default header lines of every request
    STRINGARRAY ExtraLines;     // caller's lines (then "" and the body) for the next request
    WEBGETPROGRESSFUNC ProgressFunc;
    void* ProgressData;
    int ReadTimeout;            // ms for the status line and for the whole response; 45000
    int BodyLimit;              // bytes of a body as received and once inflated; WEBGET_BODY_MAX
    int ConnectTimeout;         // ms for the connection to come up; -1 (the device's 60000)

    WEBGET(WEBGETPROGRESSFUNC progress = NULL, void* data = NULL);
    ~WEBGET();

    // host: optional "user:password@" (an "@" of the user written "%40"), then the host and
    // an optional port after ":" or a blank (80 by default). doc: the path with a leading "/".
    int Get(const char* host, const char* doc, STRING& result);
    // A non-NULL body is sent with a Content-Length, its line ends as CR LF.
    int Post(const char* host, const char* doc, const char* body, STRING& result);
    int RealGet(const char* host, const char* doc, STRING& result);
    void ReadData(BASEIO* device, STRING& result);
    // Any thread: the request under way ends at once (its connection closed) with "TCPIO 998
    // Canceled", and so does every later one of this object.
    void Cancel();
    // Decodes the body and drops CR before LF; 0 when the body inflated beyond BodyLimit
    // (result is then the line "TCPIO 997 Reply too large").
    int Beautify(STRING& result);

    // use 0 or an empty proxy clears it. proxy: optional "user:password@", then the address
    // (port 8080 when none); without credentials "HARVOPROXYAUTH" from the environment is used.
    void SetProxy(int use, const char* proxy);

    // Splits a URL; a relative one is taken against defaultHost and the folder of baseDoc
    // ("/../" and "/./" resolved). Credentials in front of the host go to the per-host table.
    static void UrlToHostDoc(const STRING& url, STRING& host, STRING& doc,
                             const char* defaultHost, const char* baseDoc);
    // The n-th (from 0) value of header name (case ignored), folded lines joined with one
    // blank; empty when absent. The walk ends at the first empty line.
    static STRING GetHdrKey(const STRING& text, const char* name, int n);
    // GetHdrKey(text, names[k], 0) into values[k] for each of count names, in one walk.
    static void GetHdrKeys(const STRING& text, const char* const* names, int count,
                           STRING* values);
    static STRING GetHeader(const STRING& text);    // up to the LF that ends the first empty line
    static STRING GetBody(const STRING& text);      // after it; empty without an empty line
    static int BodyOffset(const STRING& text);      // where that body starts; -1 without one

    // RFC 2617 Digest "Authorization" value for credentials "user:password" answering the
    // WWW-Authenticate value challenge; "auth" is chosen from a qop list, opaque is echoed.
    static STRING DigestValue(const STRING& credentials, const STRING& challenge,
                              const char* method, const char* uri, const char* cnonce);
    // The per-host credentials ("user:password"), empty when none are known.
    static STRING GetHostCredentials(const char* host);
    static void SetHostCredentials(const char* host, const char* credentials);
    // text with any "user:password@" in front of a host (or of a URL's host) as "******@".
    static STRING MaskCredentials(const char* text);

private:
    CRITSECT DeviceLock;        // guards Device against Cancel
    TCPIPIO* Device;            // the connection of the request under way, or NULL
    volatile LONG Cancelled;
    int IsCancelled();
    bool ReadStatusLine(BASEIO* device, STRING& line);

    WEBGET(const WEBGET&) = delete;
    WEBGET& operator=(const WEBGET&) = delete;
};
