// Sender tests: the own-mail marks, the address format and the sender's mail server.
#include "app/spam/trevisk.h"
#include "app/mail/ownmark.h"
#include "app/spam/spamwords.h"
#include "app/mail/dnsmx.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamcheck.h"
#include "ids/spam.h"
#include "lib/core/harvo.h"

// Judges a message's sender and supplies the exceptions that let the user's own mail through. The
// own-mail part keeps one token in the settings, creating it on first use, and enters marks built
// from it in the word table during the rule load. The two sender tests split the From text into
// name and address; one scores how these look, the other asks DNS and, for scores in a middle
// range, the mail server itself. Both return points and set significance and why afresh, leaving
// the adding up to the caller.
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

// Without a token nothing is added, since a mark has to hold one. Both entries are exceptions with
// 0 points; the second is also looked for in the body, not just in the header. "internal" is their
// source name in the tables.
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

int TREVISK::SpamFromFormatting(HASH& vars, const STRING& from, int& significance, STRING& why)
{
    significance = 0;
    why = "";
    logit("TREVISK::SpamFromFormatting %s\n", from.NotNull() ? (const char*)from : "");
    // SplitAddress works in place: name goes in as the whole From text and comes out as the name
    // part. Either part may be NULL afterwards, and address must be settled first because name
    // falls back to it.
    STRING name(from.NotNull() ? from : STRING("")), address;
    MAILBUILDER::SplitAddress(name, address);
    if (address.IsNull())
        address = "";
    if (name.IsNull())
        name = address;
    // Decoded as the line walk reads the header: a real name in Q words has its blanks.
    MAILBUILDER::DecodeHeaderCharset(name, 1);
    int points = 0;
    int same = StrICmp(name, address) == 0;
    // A name equal to the address, or missing, costs the full value, a name of a single word half
    // of it, rounded down: 25 gives 12. This test adds points but leaves significance at 0.
    if (same || name.IndexOfByte(' ') < 0) {
        int full = SpamVarInt(vars, "SenderNoRealName");
        points = same ? full : full / 2;
        why = SpamText(IDS_SPAM_NOREALNAME);
    }
    int at = address.IndexOfByte('@');
    // Without an "@" the whole address is examined as the local part.
    STRING local = at >= 0 ? address.Left(at) : address;
    int digits = 0, letters = 0, afterDigit = 0;
    for (int i = 0; i < local.Length(); i++) {
        unsigned char c = (unsigned char)*local[i];
        if (c >= '0' && c <= '9') {
            digits++;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            letters++;
            // Set by a letter anywhere after the first digit: "ab12c" has one, "abc12" has not.
            if (digits > 0)
                afterDigit = 1;
        }
    }
    // The log text's spelling is the one log readers search for.
    logit("TREVISK::SpamFromFormatting alphacount= %d, digigcount= %d, alphaafterdigit= %d\n",
          letters, digits, afterDigit);
    int len = local.Length();
    // Short local parts are left out, which also keeps the division below from meeting a length of
    // 0.
    if (len > 4) {
        int q = digits * 100 / len;
        // The value counts once per full ten percent of digits, from five digits on. "user12345"
        // has 5 digits in 9 characters, so q is 55 and the value is taken five times; being above
        // 50, it also sets significance to 1.
        int extra = digits >= 5 ? SpamVarInt(vars, "SenderAdddrDigits") * (q / 10) : 0;
        if (afterDigit)
            extra += SpamVarInt(vars, "SenderAlphaAfterDigits");
        if (q > 50 || afterDigit)
            significance = 1;
        if (extra != 0) {
            if (why.Length() > 0)
                why += ", ";
            why += SpamText(IDS_SPAM_ADDRDIGITS);
            points += extra;
        }
    }
    logit("TREVISK::SpamFromFormatting returns wordplus= %d, pt= %d\n", significance, points);
    return points;
}

// Works from cheap to costly and stops at the first clear answer: settings, DNS, then a talk with
// the mail server. points is the score reached so far and only decides whether that last step is
// worth taking; the result holds just the points of this test.
int TREVISK::SpamFrom(SPAMSERVICES& app, HASH& vars, const STRING& from, int points,
                      int& significance, STRING& why, int accountHandle, const char* status)
{
    logit("TREVISK::SpamFrom %s\n", from.NotNull() ? (const char*)from : "");
    STRING name(from.NotNull() ? from : STRING("")), address;
    MAILBUILDER::SplitAddress(name, address);
    if (address.IsNull())
        address = "";
    int at = address.IndexOfByte('@');
    STRING domain = at >= 0 ? address.Mid(at + 1) : STRING("");
    if (domain.IsNull())
        domain = "";
    why = "";
    significance = 0;
    if (app.GetSettingInt("SpamDoDomain") == 0 ||
        (domain.Length() > 0 && app.GetSetting("SpamDomainExceptions").Pos(domain) >= 0)) {
        why = SpamText(IDS_SPAM_DOMAINOFF);
        return 0;
    }
    logit("TREVISK::SpamFrom before DNSQuery\n");
    STRING best;
    // Looks up a probe domain first. If even that fails, DNS itself is not working, and the sender
    // must not be charged for it. The server found here is of no interest; best is used again for
    // the real lookup.
    if (app.GetAddrViaDnsDLL(app.GetSetting("SpamVerifyProbeDomain"), best, NULL) != MX_FOUND) {
        why = SpamText(IDS_SPAM_NODNS);
        return 0;
    }
    why = domain + " ";
    if (domain.Length() == 0)
        return 0;
    MXRESULT mx = app.GetAddrViaDnsDLL(domain, best, NULL);
    if (mx == MX_LOOKUPFAILED) {
        // No answer is no proof that the domain has no mail server.
        why += "(mx error)";
        return 0;
    }
    why += mx == MX_FOUND ? "(mx ok)" : "(mx fail)";
    if (mx == MX_NONE) {
        significance = SpamVarInt(vars, "SenderErrorSignificance");
        return SpamVarInt(vars, "SenderHasNoMailserver");
    }
    // The lower limit is included, the upper one is not: with 50 and 200, a score of 50 is
    // verified and 200 is not.
    if (app.GetSettingInt("SpamDoVerify") == 0 || points < app.GetSettingInt("SpamVerifyPoints") ||
        points >= app.GetSettingInt("SpamVerifyPoints2")) {
        why += SpamText(IDS_SPAM_NOVERIFY);
        return 0;
    }
    STRING shown(status ? status : "");
    shown += " ";
    app.ShowAccountStatus(accountHandle, shown);
    int code = 0;
    // The return value tells whether there was an answer at all; code means something only then,
    // which is why both tests below check answered first.
    int answered = VerifySender(app, best, address, code);
    if (answered && code >= 200 && code <= 299) {
        why += ": accepted sender";
        return 0;
    }
    if (answered && code == 550) {
        why += " said mailbox unavailable";
        significance = SpamVarInt(vars, "SenderUnavailSignificance");
        return SpamVarInt(vars, "SenderSmtpSaidUnavail");
    }
    // Reached without an answer and with codes other than 2xx and 550, for example 450. Such a
    // result has its own points, separate from a mailbox the server calls unavailable.
    why += ": error while trying to verify";
    significance = SpamVarInt(vars, "SenderErrorSignificance");
    return SpamVarInt(vars, "SenderSmtpError");
}
