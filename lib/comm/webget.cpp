// WEBGET: request, response, body decoding and the header readers.
// RFC 1945 HTTP/1.0; RFC 2616 section 14 (header fields); RFC 1952 gzip and RFC 1950/1951
// zlib/deflate content codings; RFC 2617 for the 401/407 repeat (see webauth.cpp).
#include "lib/comm/webget.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <zlib.h>
#include "lib/comm/tcpio.h"
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"

// The client nonce of every Digest answer.
static const char* const DIGEST_CNONCE = "5ccc069c403ebaf9f0171e9517f40e41";

WEBGET::WEBGET(WEBGETPROGRESSFUNC progress, void* data)
    : Method("GET"), CurrentMethod("GET"), Proxy(""), ProxyAuthValue(""),
      ProgressFunc(progress), ProgressData(data), ReadTimeout(45000),
      BodyLimit(WEBGET_BODY_MAX), ConnectTimeout(-1), Device(NULL), Cancelled(0)
{
    HeaderLines.Add(STRING("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/*, */*"));
    HeaderLines.Add(STRING("Pragma: no-cache"));
    HeaderLines.Add(STRING("Connection: Keep-Alive"));
    // These are the two codings Beautify can decode; offering another one here needs a decoder
    // there.
    HeaderLines.Add(STRING("Accept-Encoding: gzip, deflate"));
    HeaderLines.Add(STRING("User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)"));
}

WEBGET::~WEBGET()
{
    // HeaderLines last as long as the object. ExtraLines belong to one request and are normally
    // freed by RealGet, so here they are just what was queued without a request.
    HeaderLines.FreeItems();
    ExtraLines.FreeItems();
}

// Returns the HTTP status, or a transport code such as 998 or 999 in its place. Beautify runs on
// failures too and overrides the code only when the decoded body is too large.
int WEBGET::Get(const char* host, const char* doc, STRING& result)
{
    logit("WEBGET::Get %s, %s\n", (const char*)MaskCredentials(host), SafeStr(doc, "doc"));
    CurrentMethod = Method;
    int rc = RealGet(host, doc, result);
    if (!Beautify(result))
        rc = WEBGET_TOOLARGE;
    logit("WEBGET::Get returns %d\n", rc);
    return rc;
}

// Queues the body as ExtraLines, which RealGet sends after the fixed header lines. The verb is
// whatever Method holds, and a null body queues nothing.
int WEBGET::Post(const char* host, const char* doc, const char* body, STRING& result)
{
    CurrentMethod = Method;
    if (body) {
        STRING text(body);
        // Line ends are reduced to LF and trailing ones dropped, so the length can be worked out
        // from the lines as they will be sent.
        text.Replace("\r\n", "\n");
        while (text.Length() > 0 && *text[text.Length() - 1] == '\n')
            text.Truncate(text.Length() - 1);
        int breaks = 0;
        for (int i = 0; i < text.Length(); i++)
            if (*text[i] == '\n')
                breaks++;
        // For "a\nb\n" the trimmed text is "a\nb": 3 bytes, 1 break and 2 for the end make 6, the
        // size of "a\r\nb\r\n".
        int length = text.Length() + breaks + 2;    // every LF as CR LF, plus the final CR LF
        STRING all;
        // The second LF yields an empty line in the split, which RealGet takes as the end of the
        // header and the start of the body.
        all.Format("Content-Length: %d\n\n", length);
        all += text;
        STRINGARRAY split(all, "\n");
        for (int i = 0; i < split.NumItems(); i++)
            ExtraLines.Add(*split.Get(i));
    }
    logit("WEBGET::Get %s, %s\n", (const char*)MaskCredentials(host), SafeStr(doc, "doc"));
    int rc = RealGet(host, doc, result);
    if (!Beautify(result))
        rc = WEBGET_TOOLARGE;
    logit("WEBGET::Get returns %d\n", rc);
    return rc;
}

// "host 8080" as "host:8080", for the Host line and a proxy's request target.
static STRING HostWithColon(const STRING& host)
{
    STRING h(host);
    h.Strip('B', " ");
    int blank = h.Pos(" ", 0);
    // A host that already has a colon keeps its form; otherwise the blanks between name and port
    // shrink to one colon.
    if (blank >= 0 && h.Pos(":", 0) < 0) {
        STRING port = h.Mid(blank + 1);
        port.Strip('L', " ");
        h = h.Left(blank) + ":" + port;
    }
    return h;
}

static STRING WithDefaultPort(const STRING& address, const char* port)
{
    // Either separator means a port is already given. A missing one is added in the "host port"
    // form.
    if (address.Pos(":", 0) >= 0 || address.Pos(" ", 0) >= 0)
        return address;
    return address + " " + port;
}

// Runs one request, repeating it when the server or proxy asks for credentials. The result holds
// the status line, header and body of the last attempt, or a "TCPIO" line describing the failure,
// and the return value is the number in its first line.
int WEBGET::RealGet(const char* hostIn, const char* docIn, STRING& result)
{
    STRING method(CurrentMethod);
    STRING host(hostIn ? hostIn : "");
    STRING doc(docIn ? docIn : "");

    // Credentials in front of the host are taken and remembered for it.
    STRING credentials("");
    int at = host.Pos("@", 0);
    if (at >= 0) {
        credentials = host.Left(at);
        // The first "@" ends the credentials, so one inside them must be written "%40":
        // "a%40b:pw@host" gives "a@b:pw" for "host".
        credentials.Replace("%40", "@");
        host = host.Mid(at + 1);
        // Stored under the bare host, so a later request naming just that host finds them through
        // GetHostCredentials.
        SetHostCredentials(host, credentials);
    } else {
        credentials = GetHostCredentials(host);
    }
    STRING hostLine = HostWithColon(host);

    logit("WEBGET::RealGet(%s '%s', '%s', <output>);\n", (const char*)method, (const char*)host,
          (const char*)doc);

    STRING target, address;
    // A proxy needs the full URL in the request line to know where to go, while a direct server
    // gets the path alone. The device is called at the proxy's address or the host's accordingly.
    if (Proxy.Length() > 0) {
        target = STRING("http://") + hostLine + doc;
        address = WithDefaultPort(Proxy, "8080");
    } else {
        target = doc;
        address = WithDefaultPort(host, "80");
    }

    // Both start empty, so credentials go out only on demand. Each is filled at most once, which
    // bounds the loop to three attempts: plain, after a 407 and after a 401. A proxy answer once
    // set is kept for the later attempts.
    STRING proxyAuth(""), hostAuth("");
    int rc = 0;
    TCPIPIO* device = NULL;
    for (;;) {
        result = "";
        logit("WEBGET::RealGet at 'again:'\n");
        // A fresh device for every attempt: the reader thread of a dropped call must not
        // end the next call made on the same device.
        DeviceLock.Enter();
        // Taken back under the lock before the delete, so that Cancel cannot abort a device that
        // is being destroyed.
        Device = NULL;
        DeviceLock.Leave();
        delete device;
        device = new TCPIPIO("", "", "");
        device->ConnectTimeout = ConnectTimeout;
        DeviceLock.Enter();
        // Publishing the device and reading the flag in one hold of the lock leaves no gap: an
        // earlier Cancel is seen in the flag, a later one finds the device and aborts it.
        Device = device;
        int cancelled = Cancelled;
        DeviceLock.Leave();
        if (cancelled) {
            result = "TCPIO 998 Canceled";
            rc = 998;
            break;
        }
        if (!device->MakeCall(address)) {
            STRING code = device->GetInfo("LASTERROR");
            // A failed connection gets the same shape as a status line, with the code as the
            // second word.
            result = STRING("TCPIO ") + code + " " + device->GetInfo("LASTERRORSTRING");
            logit("WEBGET::RealGet connect error %s\n", (const char*)result);
            rc = code.AsInt();
            break;
        }
        logit("WEBGET::RealGet connected\n");
        TCP::WriteCmd(device, method + " " + target + " HTTP/1.0", NULL, 0, 0);
        TCP::WriteCmd(device, STRING("Host: ") + hostLine, NULL, 0, 0);
        for (int i = 0; i < HeaderLines.NumItems(); i++)
            TCP::WriteCmd(device, *HeaderLines.Get(i), NULL, 0, 0);
        // The answers must go out before ExtraLines, since an empty line among those ends the
        // header and anything later would be body.
        if (proxyAuth.Length() > 0)
            TCP::WriteCmd(device, STRING("Proxy-Authorization: ") + proxyAuth, NULL, 0, 0);
        if (hostAuth.Length() > 0)
            TCP::WriteCmd(device, STRING("Authorization: ") + hostAuth, NULL, 0, 0);
        int bodyBytes = 0, inBody = 0;
        // The first empty line switches from header to body. The bytes are counted, with 2 for
        // each line end, for the log alone.
        for (int i = 0; i < ExtraLines.NumItems(); i++) {
            const STRING& line = *ExtraLines.Get(i);
            TCP::WriteCmd(device, line, NULL, 0, 0);
            if (inBody)
                bodyBytes += line.Length() + 2;
            else if (line.Length() == 0)
                inBody = 1;
        }
        logit("WEBGET::RealGet wrote %d bytes of body\n", bodyBytes);

        STRING reply;
        // With a body the empty line has already been sent, so another would add stray bytes.
        // Without one, this empty command ends the header.
        bool got = inBody || TCP::WriteCmd(device, "", NULL, 0, 0);
        got = got && ReadStatusLine(device, reply);
        if (got && !inBody)
            logit("TCP::WriteCmd returned %s\n", (const char*)reply);
        STRING status = got && reply.Length() ? reply : STRING("WEBGET 999 Read Timeout");
        // The status line was read separately and is put back in front, because ReadData only
        // appends what follows it.
        result = status + "\n";
        ReadData(device, result);

        // Read again from the result because ReadData may have put a "TCPIO" failure line ahead of
        // the server's status, and that failure then decides the code.
        status = result.Line(0, STRFIELD_EMPTY);
        if (status.Length() > 0 && *status[status.Length() - 1] == '\r')
            status.Truncate(status.Length() - 1);
        logit("WEBGET::RealGet read done %s\n", (const char*)status);
        if (logit_level(5, "WEBGET::RealGet whole result:\n")) {
            STRINGARRAY lines(result, "\n");
            int inHeader = 1;
            for (int i = 0; i < lines.NumItems(); i++) {
                STRING line = *lines.Get(i);
                if (line.Length() == 0 || StrICmp(line, "\r") == 0)
                    inHeader = 0;
                // Cookie values never reach the log.
                if (inHeader && line.Length() >= 11 && StrICmp(line.Left(11), "Set-Cookie:") == 0)
                    line = line.Left(11) + " ******";
                logit_level(5, "    %s\n", (const char*)line);
            }
        }
        // Words count from 0: "HTTP/1.0 404 Not Found" gives 404 and "TCPIO 998 Canceled" gives
        // 998. A first line without a second word counts as 999.
        STRING word = status.Word(1, STRFIELD_EMPTY);
        rc = word.Length() > 0 ? word.AsInt() : 999;

        if (rc == 407) {
            logit("WEBGET::RealGet result 407\n");
            // A second 407 means the proxy refused the answer already sent, so it goes back to the
            // caller instead of looping.
            if (proxyAuth.Length() == 0 && ProxyAuthValue.Length() > 0) {
                proxyAuth = ProxyAuthValue;
                logit("WEBGET::RealGet proxyauth=%s\n", "******");
                continue;
            }
            break;
        }
        if (rc == 401) {
            logit("WEBGET::RealGet result 401\n");
            // Stops when an answer was already refused or there is nothing to answer with; the 401
            // reply is then the result.
            if (hostAuth.Length() > 0 || credentials.Length() == 0)
                break;
            STRING challenge = GetHdrKey(result, "WWW-Authenticate", 0);
            STRING scheme = challenge.Word(0, STRFIELD_EMPTY);
            if (StrICmp(scheme, "basic") == 0) {
                hostAuth = STRING("basic ") + credentials.ToBase64();
                logit("WEBGET::hostauth=%s\n", "******");
                continue;
            }
            if (StrICmp(scheme, "Digest") == 0) {
                // The method and path are hashed into the answer, so a change to what is sent must
                // be matched here.
                hostAuth = DigestValue(credentials, challenge, method, doc, DIGEST_CNONCE);
                logit("WEBGET::RealGet hostauth= %s\n", "******");
                logit("WEBGET::RealGet digestid= %s\n", "******");
                continue;
            }
            break;
        }
        break;
    }
    DeviceLock.Enter();
    Device = NULL;
    DeviceLock.Leave();
    delete device;
    logit("WEBGET::RealGet done, rc= %d\n", rc);
    // Freed only after the loop, because a repeated attempt has to send the same extra lines and
    // body again.
    ExtraLines.FreeItems();
    // Reset only now, since ReadData uses CurrentMethod to decide whether a body was due.
    CurrentMethod = "GET";
    return rc;
}

// Meant to be called while RealGet is busy on another thread. The lock is held across Abort so
// that RealGet cannot delete the device meanwhile, and the flag is set first so that the
// interrupted read finds it.
void WEBGET::Cancel()
{
    DeviceLock.Enter();
    InterlockedExchange(&Cancelled, 1);
    if (Device)
        Device->Abort();
    DeviceLock.Leave();
}

int WEBGET::IsCancelled()
{
    // The progress function has three uses by its second argument: 1 announces the expected size,
    // 2 reports the bytes so far, and 3 asks whether to stop, with nonzero meaning yes.
    return Cancelled || (ProgressFunc && ProgressFunc(ProgressData, 3, 0));
}

// The status line within ReadTimeout, read in short pieces so that a cancel or a hang-up ends
// the wait at once; the line end dropped.
bool WEBGET::ReadStatusLine(BASEIO* device, STRING& line)
{
    unsigned start = OSYS::GetMilliseconds(0);
    line = "";
    for (;;) {
        char piece[1024];
        int len = (int)sizeof piece;
        // Each read waits at most 250 ms and stops at an LF. A piece without one is part of a
        // longer line, which is collected until it passes LINE_MAX.
        if (device->Read(piece, &len, 250, "\n")) {
            line.AppendBytes(piece, len);
            if (piece[len - 1] == '\n')
                break;
            if (line.Length() > TCP::LINE_MAX)
                return false;
            continue;
        }
        // The unsigned difference stays right when the millisecond counter wraps. After a hang-up,
        // bytes still buffered are read before giving up.
        if (IsCancelled() || (int)(OSYS::GetMilliseconds(0) - start) >= ReadTimeout ||
            (!device->GetInfo("ONLINE").AsInt() && device->NumBuffered() == 0))
            return false;
    }
    line.Strip('R', "\r\n");
    // An empty line counts as no status, which RealGet reports as 999.
    return line.Length() > 0;
}

// Status numbers whose response carries no body whatever its Content-Length says.
static int HasNoBody(const STRING& result, const STRING& method)
{
    if (StrICmp(method, "HEAD") == 0)
        return 1;
    int status = result.Line(0, STRFIELD_EMPTY).Word(1, STRFIELD_EMPTY).AsInt();
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Appends header and body to the result byte by byte, following the header just far enough to find
// its end and the Content-Length. On failure it puts a "TCPIO" line in front, where RealGet looks
// for the code.
void WEBGET::ReadData(BASEIO* device, STRING& result)
{
    unsigned start = OSYS::GetMilliseconds(0);
    logit("WEBGET::ReadData before read, timeout= %d\n", ReadTimeout);
    int cancelled = 0, timedOut = 0, tooLarge = 0;
    // The body count starts at the LF of the empty line, hence the extra 1: with a Content-Length
    // of 10 the LF is byte 1 and the last body byte is 11, equal to expected.
    int expected = -1;          // Content-Length + 1, once known
    int bodyCount = 0;
    int headerBytes = 0, headerLines = 0;
    int inBody = 0;
    int nextReport = 1024;
    STRING line("");
    // A timeout of 0 or less skips reading altogether.
    if (ReadTimeout > 0) {
        for (;;) {
            char buffer[129];
            int len = 128;
            if (!device->Read(buffer, &len, 250, NULL))
                len = 0;
            unsigned now = OSYS::GetMilliseconds(0);
            // The counter has wrapped; starting over avoids a huge elapsed time that would end the
            // reply at once.
            if (now < start)
                start = now;
            int elapsed = (int)(now - start);
            int online = device->GetInfo("ONLINE").AsInt();
            // A quiet spell in an unfinished body just polls again. Without a Content-Length the
            // body goes on until the connection closes or the time is up.
            if (len == 0 && inBody && (expected < 0 || bodyCount < expected) &&
                elapsed < ReadTimeout && online && !Cancelled)
                continue;
            if (IsCancelled())
                cancelled = 1;
            logit_level(6, "howmany= %d\n", len);
            for (int i = 0; i < len && !cancelled; i++) {
                char c = buffer[i];
                result.AppendBytes(&c, 1);
                if (!inBody) {
                    // Both limits cover the header as received, so a server that sends endless
                    // header lines is stopped before the body is reached.
                    if (++headerBytes > WEBGET_HEADER_MAX ||
                        (c == '\n' && ++headerLines > WEBGET_HEADER_LINES_MAX)) {
                        tooLarge = 1;
                        break;
                    }
                    if (c == '\r') {
                        // A CR with nothing collected before it is the empty line. The body state
                        // starts here, which is why the LF that follows is counted as a body byte.
                        if (line.Length() == 0) {
                            inBody = 1;
                        } else if (line.Length() >= 16 &&
                                   StrICmp(line.Left(16), "content-length: ") == 0) {
                            // The 16 is the length of "content-length: " with its blank, so the
                            // number starts right after it.
                            expected = atoi((const char*)line + 16) + 1;
                            // Gives about twenty reports: a Content-Length of 1999 makes expected
                            // 2000 and the step 100. Below 20 the division gives 0, so the step is
                            // raised to 1.
                            nextReport = expected / 20 > 0 ? expected / 20 : 1;
                            if (ProgressFunc) {
                                ProgressFunc(ProgressData, 1, expected);
                                if (ProgressFunc(ProgressData, 3, 0))
                                    cancelled = 1;
                            }
                        }
                        line = "";
                    } else if (c != '\n') {
                        line.AppendBytes(&c, 1);
                    }
                } else {
                    if (++bodyCount > BodyLimit + 1) {  // the first byte is the LF of the end
                        tooLarge = 1;
                        break;
                    }
                    if (ProgressFunc && bodyCount >= nextReport) {
                        ProgressFunc(ProgressData, 2, bodyCount);
                        nextReport += expected > 0 ? (expected / 20 > 0 ? expected / 20 : 1) : 1024;
                    }
                }
            }
            if (cancelled) {
                // A cancelled reply is dropped entirely, leaving the "TCPIO 998" line alone.
                result = "";
                logit("WEBGET::ReadData aborted\n");
                break;
            }
            if (tooLarge) {
                logit("WEBGET::ReadData reply beyond %d header bytes, %d header lines or %d "
                      "body bytes\n", (int)WEBGET_HEADER_MAX, (int)WEBGET_HEADER_LINES_MAX,
                      BodyLimit);
                break;
            }
            if (LogIsOpen() || LogDebugOutput()) {
                STRING masked = TCP::MaskCookies(buffer, len > 0 ? len : 0);
                const char* b = masked.Length() ? (const char*)masked : "";
                int shownLen = masked.Length();
                // At most 50 characters and the closing NUL go in. Line ends and NUL bytes show as
                // "~", so the piece stays on one log line.
                char shown[64];
                int k = 0;
                for (; k < shownLen && k < 50; k++)
                    shown[k] = (b[k] == '\r' || b[k] == '\n' || !b[k]) ? '~' : b[k];
                shown[k] = 0;
                logit_level(8, "data= %d/%d  [%s%s]\n", online, len, shown, len > 50 ? " ..." : "");
            }
            // The reply is over when the expected count is reached or the line is down with
            // nothing read. Bytes still buffered send the loop round again, so data that came
            // before a hang-up is not lost.
            if ((expected >= 0 && bodyCount >= expected) || (len == 0 && !online)) {
                if (device->NumBuffered() == 0) {
                    logit("WEBGET::ReadData break after hangup (no pending data)\n");
                    break;
                }
                logit("WEBGET::ReadData Loop again after hangup (read pending data)...\n");
            }
            // Measured from the start of ReadData and not renewed by incoming data, so it limits
            // the whole reply, not just a pause in it.
            if (elapsed >= ReadTimeout) {
                timedOut = 1;
                break;
            }
        }
    }
    logit("WEBGET::ReadData after loop ...\n");
    // A reply that ended before its Content-Length is a failure, not a short page.
    int incomplete = !cancelled && !timedOut && !tooLarge && expected >= 0 &&
                     bodyCount < expected && !HasNoBody(result, CurrentMethod);
    if (incomplete) {
        logit("WEBGET::ReadData incomplete body %d/%d\n", bodyCount > 0 ? bodyCount - 1 : 0,
              expected - 1);
        if (FILENAME("debug.cpp").Exists())
            Assert(0, "FALSE", "webget", __LINE__, "", 0);
    }
    if (cancelled)
        result = STRING("TCPIO 998 Canceled\r\n") + result;
    else if (tooLarge)
        result = "TCPIO 997 Reply too large\r\n";      // nothing of it is kept
    else if (timedOut)
        result = STRING("TCPIO 999 Timeout\r\n") + result;
    else if (incomplete)
        result = STRING("TCPIO 999 Incomplete\r\n") + result;
    // The connection is closed on every outcome; a repeated attempt makes its own device.
    device->DropCall();
}

// The gzip body decoded through a file in the user's temporary folder; 0 when no file
// could be written there (the caller keeps the body as it came), -1 when it inflates beyond
// limit bytes.
static int GunzipThroughFile(const STRING& body, STRING& out, int limit)
{
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof(folder), folder);
    // GetTempPathA returns the needed size when the buffer is too small. GetTempFileNameA with 0
    // also creates the file, so each exit after this has to delete it.
    if (n == 0 || n >= sizeof(folder) || !GetTempFileNameA(folder, "vlw", 0, name)) {
        logit("WEBGET::Beautify no temporary file\n");
        return 0;
    }
    FILE* f = fopen(name, "wb");
    int written = f && (body.Length() == 0 || fwrite((const char*)body, 1, body.Length(), f) ==
                                                 (size_t)body.Length());
    // Closing flushes the last buffered bytes, so a full disk may show up only here.
    if (f && fclose(f) != 0)
        written = 0;
    if (!written) {
        logit("WEBGET::Beautify cannot write %s\n", name);
        DeleteFileA(name);
        return 0;
    }
    gzFile gz = gzopen(name, "rb");
    if (!gz) {
        DeleteFileA(name);
        return 0;
    }
    out = "";
    char piece[16384];
    int rc = 1;
    for (;;) {
        // 0 is the end and a negative value an error; both keep what was decoded so far. Data that
        // is not gzip is passed through by gzread as it is.
        int got = gzread(gz, piece, sizeof(piece));
        if (got <= 0)
            break;
        // Compared by subtraction so the sum cannot overflow. With a limit of 20000 the first
        // 16384 bytes fit, and a second full piece exceeds the remaining 3616 and gives -1.
        if (got > limit - out.Length()) {
            rc = -1;
            break;
        }
        out.AppendBytes(piece, got);
    }
    gzclose(gz);
    DeleteFileA(name);
    return rc;
}

// HTTP "deflate" is zlib-wrapped (RFC 1950); some servers send the bare stream (RFC 1951).
// -1 when it inflates beyond limit bytes.
static int InflateBody(const STRING& body, STRING& out, int windowBits, int limit)
{
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    // Positive window bits expect the zlib header and checksum, negative ones a bare stream;
    // Beautify tries 15 and then -15.
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return 0;
    zs.next_in = (Bytef*)(const char*)body;
    zs.avail_in = body.Length();
    out = "";
    char piece[16384];
    int rc;
    // Goes on while input is left or the piece was filled, as a full piece may mean that more
    // output is waiting inside zlib.
    do {
        zs.next_out = (Bytef*)piece;
        zs.avail_out = sizeof(piece);
        rc = inflate(&zs, Z_NO_FLUSH);
        int got = (int)(sizeof(piece) - zs.avail_out);
        if (got > limit - out.Length()) {
            inflateEnd(&zs);
            return -1;
        }
        if (got > 0)
            out.AppendBytes(piece, got);
    } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
    inflateEnd(&zs);
    // A stream broken from its first byte is no stream of this kind.
    return rc == Z_STREAM_END || out.Length() > 0;
}

// Every CR LF as LF, over all bytes (NUL bytes included).
static void DropCrBeforeLf(STRING& text)
{
    // Compacts in place: the write position never passes the read position, so no second buffer is
    // needed. "a\r\nb" shrinks from 4 bytes to 3, and a CR without an LF after it stays.
    char* p = text.Buffer;
    int len = text.Length(), out = 0;
    for (int i = 0; i < len; i++)
        if (!(p[i] == '\r' && i + 1 < len && p[i + 1] == '\n'))
            p[out++] = p[i];
    if (out < len)
        text.Truncate(out);
}

// Decodes the body and evens out line ends in place. Returns 0 only when the body inflates beyond
// BodyLimit; data that cannot be decoded is left as it came and still returns 1.
int WEBGET::Beautify(STRING& result)
{
    STRING encoding = GetHdrKey(result, "Content-Encoding", 0);
    STRING encodingType = GetHdrKey(result, "Encoding-Type", 0);
    STRING type = GetHdrKey(result, "Content-Type", 0);
    type.ToLower();
    int gzip = StrICmp(encoding, "gzip") == 0 || StrICmp(encodingType, "gzip") == 0;
    int deflate = StrICmp(encoding, "deflate") == 0 || StrICmp(encodingType, "deflate") == 0;
    if (gzip || deflate) {
        logit("WEBGET::Beautify %s encoding %d bytes\n", gzip ? "gzip" : "deflate",
              result.Length());
        STRING lengthText = GetHdrKey(result, "Content-Length", 0);
        // A missing length becomes 0, which switches off the comparison below.
        if (lengthText.Length() == 0)
            lengthText = "0";
        STRING body = GetBody(result);
        STRING replacement;
        int replace = 0;
        // Compared before decoding, because Content-Length counts the encoded bytes. On a mismatch
        // a short notice takes the place of the body.
        if (lengthText.AsInt() != 0 && lengthText.AsInt() != body.Length()) {
            replacement.Format("<incomplete gzip data length %s/%d>", (const char*)lengthText,
                               body.Length());
            logit("WEBGET::Beautify %s\n", (const char*)replacement);
            replace = 1;
        } else if (gzip) {
            replace = GunzipThroughFile(body, replacement, BodyLimit);
        } else {
            replace = InflateBody(body, replacement, 15, BodyLimit);
            // Only 0, not a stream of this kind, leads to the second try; a body found too large
            // is not inflated again.
            if (replace == 0)
                replace = InflateBody(body, replacement, -15, BodyLimit);
            if (replace == 0)
                logit("WEBGET::Beautify deflate data not decoded\n");
        }
        if (replace < 0) {
            logit("WEBGET::Beautify body inflates beyond %d bytes\n", BodyLimit);
            result = "TCPIO 997 Reply too large\n";
            return 0;
        }
        if (replace) {
            // The body is the tail of the result, so cutting its length leaves the header intact.
            // The header is not adjusted: its Content-Length and Content-Encoding still describe
            // the encoded body.
            int bodyStart = result.Length() - body.Length();
            result.Truncate(bodyStart);
            result += replacement;
        }
    }
    logit("WEBGET::Beautify %s encoding %d bytes\n", (const char*)type, result.Length());
    // In image data a CR LF pair may be part of the picture and must stay. Other types lose the CR
    // in header and body alike.
    if (StrICmp(type.Left(6), "image/") != 0)
        DropCrBeforeLf(result);
    return 1;
}

namespace
{
    // The line at pos of text, read in place: *lineLen bytes without the line end's CR; where
    // the next line starts, len when this one has no LF.
    int HeaderLine(const char* base, int len, int pos, int* lineLen)
    {
        // For "A: 1\r\nB" at 0 the LF is at 5: the line length becomes 4 without the CR, and the
        // next line starts at 6.
        const char* lf = FindByte(base + pos, '\n', len - pos);
        int end = lf ? (int)(lf - base) : len;
        *lineLen = end - pos;
        if (*lineLen > 0 && base[pos + *lineLen - 1] == '\r')
            (*lineLen)--;
        return lf ? end + 1 : len;
    }

    bool IsBlank(char c) { return c == ' ' || c == '\t'; }

    // Whether the line of lineLen bytes at line is a header line of the name key (keyLen
    // bytes, case ignored).
    bool IsHeaderOf(const char* line, int lineLen, const char* key, int keyLen)
    {
        // The length test comes first so that the byte at keyLen lies within the line. The colon
        // must follow the name directly, so "Content" does not match "Content-Type:".
        return lineLen > keyLen && line[keyLen] == ':' && PrefixICmp(line, key) == 0;
    }

    // The value whose line (from the name on) starts at pos: read in place in two walks, the
    // length of the value first, so the value is one buffer of its size and no line is copied.
    // The folded lines that follow are joined, each without its blanks at both ends, after
    // one blank. pos -1: the empty value.
    STRING HeaderValue(const char* base, int len, int pos, const char* key, int keyLen)
    {
        // These values stand for a header that was not found: from at -1 skips both passes, and
        // the empty value is returned.
        int from = -1, fromLen = 0, folds = len;
        if (pos >= 0) {
            int lineLen = 0;
            folds = HeaderLine(base, len, pos, &lineLen);
            from = pos + keyLen + 1;
            fromLen = lineLen - keyLen - 1;
        }
        while (fromLen > 0 && IsBlank(base[from])) {
            from++;
            fromLen--;
        }
        STRING value("");
        // Pass 0 adds up the size and pass 1 copies. For "X: a\r\n  b \r\n" the total is 1 + 1 + 1
        // = 3, and the value is "a b".
        for (int pass = 0; pass < 2 && from >= 0; pass++) {
            int total = fromLen;
            if (pass == 1)
                value.AppendBytes(base + from, fromLen);
            for (int at = folds; at < len;) {
                int lineLen = 0;
                int next = HeaderLine(base, len, at, &lineLen);
                // A line that starts with a blank continues the value; an empty line or a new
                // header name ends it.
                if (lineLen == 0 || !IsBlank(base[at]))
                    break;
                int s = at, e = at + lineLen;
                while (s < e && IsBlank(base[s]))
                    s++;
                while (e > s && IsBlank(base[e - 1]))
                    e--;
                total += 1 + e - s;
                if (pass == 1) {
                    value.AppendBytes(" ", 1);
                    value.AppendBytes(base + s, e - s);
                }
                at = next;
            }
            if (pass == 0 && total > 0) {
                value.Make(total);
                value.Truncate(0);
            }
        }
        // Cookie values are masked in the log but returned in full.
        int cookie = StrICmp(key, "Set-Cookie") == 0 || StrICmp(key, "Cookie") == 0;
        logit("WEBGET::GetHdrKey '%s' -> '%s'\n", key, cookie ? "******" : (const char*)value);
        return value;
    }
}

// Finds occurrence n, counted from 0, so 1 asks for a second "Set-Cookie" line. A missing header
// gives "", the same as one with an empty value.
STRING WEBGET::GetHdrKey(const STRING& text, const char* name, int n)
{
    const char* key = name ? name : "";
    int keyLen = (int)strlen(key);
    logit_level(5, "WEBGET::GetHdrKey %s\n", key);
    const char* base = text.Length() ? (const char*)text : "";
    int len = text.Length();
    int found = -1;
    for (int pos = 0, count = 0; pos < len;) {
        int lineLen = 0;
        int next = HeaderLine(base, len, pos, &lineLen);
        // The empty line ends the search, so body text that looks like a header is not found.
        if (lineLen == 0)
            break;
        // The counter moves only on lines that match, because the name test comes first.
        if (IsHeaderOf(base + pos, lineLen, key, keyLen) && count++ == n) {
            found = pos;
            break;
        }
        pos = next;
    }
    return HeaderValue(base, len, found, key, keyLen);
}

// Gives the same values as calling GetHdrKey with n 0 for each name, but walks the header once per
// group of names. The values array must have room for count entries.
void WEBGET::GetHdrKeys(const STRING& text, const char* const* names, int count, STRING* values)
{
    // Sixteen names a walk: their places on the stack.
    enum { MOST = 16 };
    // The names beyond the first sixteen are handled by the recursive call: 40 names are worked
    // through as groups of 8, 16 and 16.
    if (count > MOST)
        GetHdrKeys(text, names + MOST, count - MOST, values + MOST);
    count = count < MOST ? count : MOST;
    const char* base = text.Length() ? (const char*)text : "";
    int len = text.Length();
    const char* keys[MOST];
    int found[MOST], keyLen[MOST];
    for (int k = 0; k < count; k++) {
        keys[k] = names[k] ? names[k] : "";
        logit_level(5, "WEBGET::GetHdrKey %s\n", keys[k]);
        keyLen[k] = (int)strlen(keys[k]);
        found[k] = -1;
    }
    // Ends early once each name has its line. Only the first occurrence is recorded, and a name
    // listed twice gets the same line both times.
    for (int pos = 0, left = count; pos < len && left > 0;) {
        int lineLen = 0;
        int next = HeaderLine(base, len, pos, &lineLen);
        if (lineLen == 0)
            break;
        for (int k = 0; k < count; k++)
            if (found[k] < 0 && IsHeaderOf(base + pos, lineLen, keys[k], keyLen[k])) {
                found[k] = pos;
                left--;
            }
        pos = next;
    }
    for (int k = 0; k < count; k++)
        values[k] = HeaderValue(base, len, found[k], keys[k], keyLen[k]);
}

// Offset just past the LF that ends the first empty line; -1 when there is none.
int WEBGET::BodyOffset(const STRING& text)
{
    // Accepts both line ends, because Beautify may already have removed the CRs. "H\r\n\r\nB"
    // gives 5 and "H\n\nB" gives 3.
    const char* base = (const char*)text;
    int len = text.Length();
    int pos = 0;
    while (pos < len) {
        const char* lf = FindByte(base + pos, '\n', len - pos);
        if (!lf)
            return -1;
        int end = (int)(lf - base);
        int lineLen = end - pos;
        if (lineLen == 0 || (lineLen == 1 && base[pos] == '\r'))
            return end + 1;
        pos = end + 1;
    }
    return -1;
}

STRING WEBGET::GetHeader(const STRING& text)
{
    int start = BodyOffset(text);
    // Leaves out the LF of the empty line, so "H\n\nB" gives "H\n". Text without an empty line
    // counts as header throughout, and GetBody then returns "".
    STRING header = start < 0 ? text.Mid(0) : text.Left(start - 1);
    logit("WEBGET::GetHeader returns %d bytes\n", header.Length());
    return header;
}

STRING WEBGET::GetBody(const STRING& text)
{
    int start = BodyOffset(text);
    STRING body = start < 0 ? STRING("") : text.Mid(start);
    logit("WEBGET::GetBody returns byte %d and later\n", start < 0 ? text.Length() : start);
    return body;
}

// Text before the last "/" ("" when there is none).
static STRING DirPart(const STRING& path)
{
    // "/a/b.htm" gives "/a" and "/b.htm" gives "", so a caller can add "/" and a name in both
    // cases.
    int last = -1;
    for (int i = 0; i < path.Length(); i++)
        if (*path[i] == '/')
            last = i;
    return last >= 0 ? path.Left(last) : STRING("");
}

// Splits a full URL into host and path, or resolves a relative one against defaultHost and
// baseDoc. The host is returned without credentials, which RealGet later finds in the table.
void WEBGET::UrlToHostDoc(const STRING& url, STRING& host, STRING& doc, const char* defaultHost,
                          const char* baseDoc)
{
    logit_level(5, "WEBGET::UrlToHostDoc(%s)\n", (const char*)MaskCredentials(url));
    STRING u(url.IsNull() ? "" : (const char*)url);
    if (StrICmp(u.Left(7), "http://") != 0) {
        host = defaultHost ? defaultHost : "";
        if (u.Length() > 0 && *u[0] == '/')
            doc = u;
        else
            doc = DirPart(STRING(baseDoc ? baseDoc : "")) + "/" + u;
        int pos;
        // With base "/a/b/x.htm", "../c.htm" first becomes "/a/b/../c.htm"; the match at 4 leaves
        // "/a" plus "/c.htm". At the root there is no folder to remove, so "/../c" becomes "/c".
        // Each round shortens the path, so the loop ends.
        while ((pos = doc.Pos("/../", 0)) >= 0)
            doc = DirPart(doc.Left(pos)) + doc.Mid(pos + 3);
        // Repeated because neighbouring matches share a slash: "/././x" can still hold "/./x"
        // after one replacement.
        while (doc.Pos("/./", 0) >= 0)
            doc.Replace("/./", "/");
    } else {
        STRING rest = u.Mid(7);
        int slash = rest.Pos("/", 0);
        host = slash >= 0 ? rest.Left(slash) : rest;
        doc = slash >= 0 ? STRING("/") + rest.Mid(slash + 1) : STRING("/");
        // Searched in the host part alone, so an "@" in the path is left where it is.
        int at = host.Pos("@", 0);
        if (at >= 0) {
            STRING credentials = host.Left(at);
            host = host.Mid(at + 1);
            SetHostCredentials(host, credentials);
        }
    }
    logit_level(3, "WEBGET::UrlToHostDoc returns %s %s\n", (const char*)host, (const char*)doc);
}
