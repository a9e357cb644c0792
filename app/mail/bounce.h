// Spam answered by SMTP: a made-up non-delivery report to the spam's sender (bounce), and the
// spam, marked, to the reporting address "SpamForwardAddress" (forward), through the server
// that MAILDNS::GetMailServer chooses. Values taken from the received mail lose CR, LF and NUL
// before they go into a header or an SMTP command. The application object forwards to these:
//   int APP::BounceMail(HASH& account, HASHLIST& mails, STRING ids)
//       { return MAILBOUNCE::BounceMail(*this, hDnsApi, account, mails, ids); }
// and so on for SendBounce, ForwardMail (with the account-state lock) and SendForward.
#pragma once
#include <windows.h>
#include "app/mail/mailservices.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"

// Settings defaults of the bounce's configuration values.
#define BOUNCE_FALLBACKDOMAIN_DEFAULT "localhost"
#define BOUNCE_SKIPDOMAINS_DEFAULT "hotmail.com yahoo.com aol.com"

class MAILBOUNCE
{
public:
    // Bounces each mail of the id list (LF separated; empty and unknown ids skipped) with
    // the domain of the account's "Email" as the sender domain. Always 1.
    static int BounceMail(MAILSERVICES& app, HMODULE hDnsApi, HASH& account, HASHLIST& mails,
                          STRING ids);
    // 1 when the report was sent; 0 when skipped (no reply address, one of "SpamMyEmail", no
    // server, a server within "BounceSkipDomains") or when sending failed. senderDomain is a
    // domain or an address (the account's "Email"), whose domain part is taken; an empty
    // domain takes "BounceFallbackDomain".
    static int SendBounce(MAILSERVICES& app, HMODULE hDnsApi, HASH& mail, STRING senderDomain);

    // Forwards each mail of the id list and queues each one sent for deletion on the server
    // (ACCOUNTQUEUE::Append on "@DeleteMessageId"). Always 1.
    static int ForwardMail(MAILSERVICES& app, HMODULE hDnsApi, CRITSECT& accountStateLock,
                           HASH& account, HASHLIST& mails, STRING ids);
    // 1 when the forwarded mail was sent to "SpamForwardAddress".
    static int SendForward(MAILSERVICES& app, HMODULE hDnsApi, HASH& mail, STRING ownAddress);

};
