// TREVISK: the tests of a mail's sender: how its address looks, whether its domain has a mail
// server that knows it, and whether the mail is one of this program's own (forwarded spam,
// reports, recovered mails, bounces), told by the marker and the installation's token
// together (see ownmark.h).
#pragma once
#include "app/spam/spamservices.h"
#include "app/spam/spamtables.h"
#include "lib/core/hash.h"
#include "lib/core/strings.h"

class TREVISK
{
public:
    // The installation's token, the setting "SpamMarkerToken"; made and stored when the
    // setting is empty. NULL when the system cannot give random bytes.
    static STRING MarkerToken(SPAMSERVICES& app);
    // The two built-in exception entries of the word table, source "internal": the header
    // mark (RFCHEADER) and the bounce mark (BODY and RFCHEADER), each marker and token.
    // Without a token there are none: the bare markers would clear any mail that names them.
    static void AddOwnMailExceptions(SPAMSERVICES& app, SPAMTABLE& words);

    // The "From:" text's format: real name, digits in the local part. Returns points.
    static int SpamFromFormatting(HASH& vars, const STRING& from, int& significance,
                                  STRING& why);
    // The sender's domain through DNS MX and, for points inside the verify window, the SMTP
    // question (VerifySender). Returns points.
    static int SpamFrom(SPAMSERVICES& app, HASH& vars, const STRING& from, int points,
                        int& significance, STRING& why, int accountHandle, const char* status);
};
