// MX lookups (RFC 1035, RFC 5321 section 5) through DnsQuery_A of the system DNS library.
#include "app/mail/dnsmx.h"
#include "lib/comm/email.h"
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include <string.h>
#include <windns.h>

namespace {

enum
{
    // Only a preference below this can become best; a record at or above it is still listed in
    // mxList.
    PREFERENCE_CEILING = 999,
};

// The entry points as the toolchain declares them. DnsRecordListFree takes the arguments of
// DnsFree, which the headers declare in its place.
typedef decltype(DnsQuery_A)* DNSQUERYA;
typedef decltype(DnsFree)* DNSRECORDLISTFREE;

} // namespace

// A call without a name only loads the library into the caller's hDnsApi and returns 1 or 0. With
// a name it queries, but never loads: a NULL handle then gives MX_LOOKUPFAILED.
MXRESULT MAILDNS::GetAddrViaDnsDLL(HMODULE& hDnsApi, const char* name, STRING& best, STRING* mxList)
{
    logit("APP::GetAddrViaDnsDLL %s\n", SafeStr(name, "name"));
    best = "";
    if (mxList)
        *mxList = "";
    if (!name && !hDnsApi)
        hDnsApi = DLLINTERFACE::Load("dnsapi");
    HMODULE lib = hDnsApi;
    logit("APP::GetAddrViaDnsDLL library %08x\n", (unsigned)(UINT_PTR)lib);

    int result = name ? MX_LOOKUPFAILED : 0;
    DNSQUERYA query = NULL;
    DNSRECORDLISTFREE release = NULL;
    if (lib)
    {
        DLLINTERFACE::Bind(lib, query, "DnsQuery_A");
        if (!DLLINTERFACE::Bind(lib, release, "DnsRecordListFree"))
            DLLINTERFACE::Bind(lib, release, "DnsFree");
        if (!name)
            result = 1;
        logit("APP::GetAddrViaDnsDLL pDnsQuery %08x, ok= %d\n", (unsigned)(UINT_PTR)query,
              result);
    }
    // Without a way to release the answer the query is not made.
    if (name && query && release)
    {
        PDNS_RECORDA list = NULL;
        logit("APP::GetAddrViaDnsDLL before DnsQuery\n");
        LONG status = query(name, DNS_TYPE_MX, DNS_QUERY_STANDARD, NULL, &list, NULL);
        logit("APP::GetAddrViaDnsDLL after DnsQuery, x= %d\n", (int)status);
        if (status == 0)
        {
            // An answer without an MX record stays at MX_NONE, which differs from a failed lookup.
            result = MX_NONE;
            int lowest = PREFERENCE_CEILING;
            for (PDNS_RECORDA r = list; r; r = r->pNext)
            {
                // The answer may also hold other types, such as addresses of the mail hosts.
                if (r->wType != DNS_TYPE_MX)
                    continue;
                logit("APP::GetAddrViaDnsDLL type 15 (MX) found \n");
                const char* host = SafeStr(r->Data.MX.pNameExchange, "pNameExchange");
                int preference = r->Data.MX.wPreference;
                if (mxList)
                    mxList->AppendFormat("MX:%d|%s\n", preference, host);
                // The lowest number wins, and the first among equals: 20 a, 10 b, 10 c gives b.
                if (preference < lowest)
                {
                    lowest = preference;
                    best = host;
                }
                result = MX_FOUND;
            }
        }
        else if (status == DNS_ERROR_RCODE_NAME_ERROR || status == DNS_INFO_NO_RECORDS)
            result = MX_NONE;
        // The host names belong to the list, so it is released only after the loop.
        if (list)
            release(list, DnsFreeRecordList);
    }
    logit("APP::GetAddr returns %d %s\n", result, (const char*)best);
    return result;
}

// Chooses either the recipient's own mail host by MX or the configured SpamSmtp server. The MX way
// leaves user and password empty and does not turn to SpamSmtp when the lookup finds nothing:
// server is then empty and the result 0.
int MAILDNS::GetMailServer(MAILSERVICES& app, HMODULE hDnsApi, const char* to, STRING& server,
                           STRING& user, STRING& password)
{
    server = "";
    user = "";
    password = "";
    const char* recipient = SafeStr(to, "to");
    logit("APP::GetMailServer to= %s\n", recipient);
    // The keys are spelt as the settings file has them ("Dnx", "Smptp").
    if (app.GetSettingInt("SpamDoDnxMX") && IsDnsApiAvailable() == 1)
    {
        // Without an "@" the whole text is taken as the domain.
        const char* at = recipient ? strchr(recipient, '@') : NULL;
        const char* domain = at ? at + 1 : recipient;
        STRING best;
        if (domain && GetAddrViaDnsDLL(hDnsApi, domain, best, NULL) == MX_FOUND)
            server = best;
    }
    else
    {
        // Read only when the login is switched on; otherwise the empty user and password make
        // SendBounce and SendForward send without one.
        if (app.GetSettingInt("SpamSmptpDoAuth"))
        {
            user = app.GetSetting("SpamSmptpAuthUser");
            password = app.GetSetting("SpamSmptpAuthPass");
        }
        server = app.GetSetting("SpamSmtp");
    }
    logit("APP::GetMailServer smtphost= %s, user= %s, pass= *** (len= %d)\n",
          (const char*)SafeStr(server, "server"), (const char*)SafeStr(user, "user"),
          password.Length());
    return server.Length() > 0 ? 1 : 0;
}
