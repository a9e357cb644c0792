// WEBGET credentials: the proxy setting, the process-wide per-host table and the
// Digest answer.
// RFC 2617 HTTP Authentication: Basic and Digest Access Authentication (MD5, qop "auth").
#include "lib/comm/webget.h"
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/hash.h"
#include "lib/core/html.h"
#include "lib/core/md5.h"
#include "lib/core/sync.h"

// The table lives for the process; it is never freed, so no exit-time order matters.
static HASH& HostTable()
{
    static HASH* table = new HASH;
    return *table;
}

// Guards the table in both GetHostCredentials and SetHostCredentials, because one table serves all
// WEBGET objects whatever thread they run on.
static CRITSECT& HostTableLock()
{
    static CRITSECT* lock = new CRITSECT;
    return *lock;
}

// Gives "" for a null, empty or unknown host, so callers test the length alone. The key is the
// host text as passed, with its port if it has one.
STRING WEBGET::GetHostCredentials(const char* host)
{
    STRING value("");
    if (!host || !*host)
        return value;
    HostTableLock().Enter();
    HASH& table = HostTable();
    if (table.Exists(host))
        value = table.Get(host);
    HostTableLock().Leave();
    if (value.IsNull())
        value = "";
    return value;
}

// Null credentials are stored as "", which RealGet treats as having none for that host.
void WEBGET::SetHostCredentials(const char* host, const char* credentials)
{
    if (!host || !*host)
        return;
    HostTableLock().Enter();
    HostTable()[host] = credentials ? credentials : "";
    HostTableLock().Leave();
}

STRING WEBGET::MaskCredentials(const char* text)
{
    STRING s(text ? text : "");
    int start = 0;
    if (StrICmp(s.Left(7), "http://") == 0)
        start = 7;
    int at = s.Pos("@", start);
    if (at < 0)
        return s;
    // In a URL only an "@" inside the host part counts.
    if (start > 0) {
        int slash = s.Pos("/", start);
        if (slash >= 0 && slash < at)
            return s;
    }
    return s.Left(start) + "******" + s.Mid(at);
}

void WEBGET::SetProxy(int use, const char* proxy)
{
    // Cleared before anything else, so the credentials of an earlier proxy are not sent to the new
    // one.
    ProxyAuthValue = "";
    if (!use || !proxy || !*proxy) {
        Proxy = "";
        return;
    }
    Proxy = proxy;
    STRING credentials("");
    int at = Proxy.Pos("@", 0);
    if (at >= 0) {
        credentials = Proxy.Left(at);
        Proxy = Proxy.Mid(at + 1);
    } else {
        char buffer[1024];
        // The call returns 0 for an unset variable and the needed size when the buffer is too
        // small, so both cases leave the credentials empty.
        DWORD n = GetEnvironmentVariableA("HARVOPROXYAUTH", buffer, sizeof(buffer));
        if (n > 0 && n < sizeof(buffer))
            credentials = buffer;
    }
    // Prepared here but sent by RealGet only after a proxy has answered 407.
    if (credentials.Length() > 0)
        ProxyAuthValue = STRING("Basic ") + credentials.ToBase64();
}

static STRING Md5Hex(const STRING& text)
{
    STRING digest = MD5::Digest(text, text.Length());
    return digest.ToHex();
}

// "auth" when the server offers it among others; otherwise the value as it came.
static STRING ChooseQop(const STRING& offered)
{
    // An offer of "auth-int, auth" is split at the comma and trimmed, and the second part gives
    // "auth".
    STRINGARRAY all(offered, ",");
    for (int i = 0; i < all.NumItems(); i++) {
        STRING one = *all.Get(i);
        one.Strip('B', " \t\"'");
        if (StrICmp(one, "auth") == 0)
            return STRING("auth");
    }
    return offered;
}

STRING WEBGET::DigestValue(const STRING& credentials, const STRING& challenge,
                           const char* method, const char* uri, const char* cnonce)
{
    STRING creds(credentials.IsNull() ? "" : (const char*)credentials);
    // Only the first colon separates, so "joe:a:b" is user "joe" with password "a:b".
    int colon = creds.Pos(":", 0);
    STRING user = colon >= 0 ? creds.Left(colon) : creds;
    STRING password = colon >= 0 ? creds.Mid(colon + 1) : STRING("");

    STRING whole(challenge.IsNull() ? "" : (const char*)challenge);
    // The part after the scheme word keeps its leading blank, so " nonce=" matches.
    int blank = whole.Pos(" ", 0);
    STRING params = blank >= 0 ? whole.Mid(blank) : STRING("");
    STRING realm, nonce, qop, opaque;
    GetAttributeValue(realm, whole, "realm");
    GetAttributeValue(nonce, params, "nonce");
    GetAttributeValue(qop, params, "qop");
    GetAttributeValue(opaque, params, "opaque");
    qop = ChooseQop(qop);

    // Each answer counts as the first use of its nonce. The same text goes into the hash and the
    // header, and the two must agree or the server's own calculation differs.
    const char* nc = "00000001";
    STRING ha1 = Md5Hex(user + ":" + realm + ":" + password);
    STRING ha2 = Md5Hex(STRING(method ? method : "") + ":" + (uri ? uri : ""));
    STRING response = Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + (cnonce ? cnonce : "") + ":" +
                             qop + ":" + ha2);
    STRING value;
    value.Format("Digest username=\"%s\", realm=\"%s\", qop=\"%s\", algorithm=\"%s\", uri=\"%s\", "
                 "nonce=\"%s\", nc=%s, cnonce=\"%s\", response=\"%s\"",
                 (const char*)user, (const char*)realm, (const char*)qop, "md5", uri ? uri : "",
                 (const char*)nonce, nc, cnonce ? cnonce : "", (const char*)response);
    // The server expects its opaque value back unchanged, so it is added only when the challenge
    // had one.
    if (opaque.Length() > 0) {
        STRING tail;
        tail.Format(", opaque=\"%s\"", (const char*)opaque);
        value += tail;
    }
    return value;
}
