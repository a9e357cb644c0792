// MX lookup through the system DNS library ("dnsapi", bound by name at run time) and the
// choice of the SMTP server for mail the program sends itself (bounces, forwards, restored
// mails). The application object keeps the library handle and forwards to these:
//   MXRESULT APP::GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList)
//       { return MAILDNS::GetAddrViaDnsDLL(hDnsApi, name, best, mxList); }
//   int APP::GetMailServer(const char* to, STRING& server, STRING& user, STRING& password)
//       { return MAILDNS::GetMailServer(*this, hDnsApi, to, server, user, password); }
#pragma once
#include <windows.h>
#include "lib/core/strings.h"
#include "app/mail/mailservices.h"

enum
{
    MX_FOUND = 1,           // the answer held at least one MX record
    MX_NONE = 0,            // the answer says the domain has no mail server
    MX_LOOKUPFAILED = -1,   // no answer: time-out, server failure, no DNS library
};

// The result of GetAddrViaDnsDLL. A failed lookup is non-zero, so the result is compared with
// MX_FOUND, MX_NONE or MX_LOOKUPFAILED (1 or 0 for the call without a name) and never read
// as true or false: "if (result)" does not compile.
struct MXRESULT
{
    int Value;
    constexpr MXRESULT(int value) : Value(value) {}
    constexpr operator int() const { return Value; }
    explicit operator bool() const = delete;
};

class MAILDNS
{
public:
    // Both outputs are set empty first. With name NULL: loads "dnsapi" into hDnsApi when it
    // is not loaded yet; 1 when it is loaded (with or without DnsQuery_A), else 0.
    // With a name (never loads the library): MX_FOUND, MX_NONE or MX_LOOKUPFAILED. best is the
    // host of the lowest preference below 999 (the first of equal ones); mxList gets one line
    // "MX:<preference>|<host>\n" per MX record, in answer order.
    static MXRESULT GetAddrViaDnsDLL(HMODULE& hDnsApi, const char* name, STRING& best,
                                     STRING* mxList);

    // Server and login for mail to one recipient; 1 when a server was chosen. With
    // "SpamDoDnxMX" on and the DNS library present: the best MX host of the text after the
    // first "@" (the whole text without one), no login, and no fall-back when there is none.
    // Otherwise "SpamSmtp", with "SpamSmptpAuthUser"/"SpamSmptpAuthPass" when
    // "SpamSmptpDoAuth" is on. The password is never logged.
    static int GetMailServer(MAILSERVICES& app, HMODULE hDnsApi, const char* to,
                             STRING& server, STRING& user, STRING& password);
};
