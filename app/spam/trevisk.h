// TREVISK: the tests of a mail's sender. The scoring's sender tests (address format, the
// sender's mail server) belong here; so far it holds the sender test that needs no network:
// whether the mail is one of this program's own (forwarded spam, reports, recovered mails,
// bounces), told by the marker and the installation's token together (see ownmark.h).
#pragma once
#include "app/spam/spamservices.h"
#include "app/spam/spamtables.h"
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
};
