// Sender tests: the own-mail marks.
#include "app/spam/trevisk.h"
#include "app/mail/ownmark.h"
#include "app/spam/spamwords.h"
#include "lib/core/harvo.h"

STRING TREVISK::MarkerToken(SPAMSERVICES& app)
{
    STRING token = app.GetSetting("SpamMarkerToken");
    if (token.Length() > 0)
        return token;
    token = OWNMARK::MakeToken();
    if (token.IsNull()) {
        logit("TREVISK::MarkerToken no random source, no own-mail exceptions\n");
        return token;
    }
    app.SetSetting("SpamMarkerToken", token);
    return token;
}

void TREVISK::AddOwnMailExceptions(SPAMSERVICES& app, SPAMTABLE& words)
{
    STRING token = MarkerToken(app);
    if (token.IsNull())
        return;
    STRING internal("internal");
    SPAMRULES::AddSpamWords(words, OWNMARK::Mark(OWNMARK_HEADER, token),
                            SPAMFLAG_RFCHEADER | SPAMFLAG_EXCEPTION, 0, 0, internal);
    SPAMRULES::AddSpamWords(words, OWNMARK::Mark("x-bounce: kxq", token),
                            SPAMFLAG_BODY | SPAMFLAG_RFCHEADER | SPAMFLAG_EXCEPTION, 0, 0,
                            internal);
}
