// Marks of the mails this program sends itself (forwarded spam, spam reports, mails brought back
// from the trash, bounces): a marker text followed by a blank and the installation's own token
// (the setting "SpamMarkerToken"). The spam engine clears a mail only for marker and token
// together, so a sender cannot forge the mark by writing the bare marker.
#pragma once
#include "app/mail/mailservices.h"
#include "lib/core/strings.h"

#define OWNMARK_HEADER "X-Trevisk:"         // a header line of forwards, reports, recoveries
#define OWNMARK_BOUNCE "X-Bounce: kxq"      // a line of a bounce's transcript

class OWNMARK
{
public:
    // A new token: 32 lower-case hex digits from the system's random source; NULL when the
    // source fails.
    static STRING MakeToken();
    // marker, a blank and the token; NULL when the installation has no token yet.
    static STRING Mark(const char* marker, const STRING& token);
    static STRING Mark(MAILSERVICES& app, const char* marker);
    // The header line of a mail the program sends itself: the header mark with the token, a
    // blank, what and LF; without a token the bare marker in its place.
    static STRING HeaderLine(const STRING& token, const char* what);
};
