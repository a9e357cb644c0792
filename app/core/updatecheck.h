// The pieces of the update check that hold no state (updatecheck.cpp, updateverify.cpp): the
// request, the rule file's version, one line of the update script, and the checks a
// downloaded master rule file must pass before it replaces the one in use.
#pragma once
#include "lib/core/strings.h"

// What the lines of one update script decide between them.
struct UPDATESCRIPT
{
    int Yes = 1;        // the last answer of "question:"
    int Ended = 0;      // "break:", a "msg:" with text, or a cancel
};

namespace UPDATECHECK
{
    // The version of a rule file's text: after "#V" up to the next "#", without dots; empty
    // unless the text is longer than 8 characters and begins "#V".
    STRING RuleFileVersion(const STRING& text);
    // "/kxq_update?kxq_version=..." for the program version (dots removed), the language
    // number, the rule file's version and "SpamDoCheckProgram" as it stands.
    STRING Request(const char* programVersion, int language, const STRING& ruleVersion,
                   const STRING& checkProgram);

    // One script line taken apart: the keyword with its ":" (empty when the line has none),
    // the argument (trimmed, "{cr}" as CR) and the caption after a "|" (HasCaption 0: none).
    struct LINE
    {
        STRING Keyword, Argument, Caption;
        int HasCaption = 0;
    };
    LINE ParseLine(const STRING& line);

    // 1 when url's host (with its port) is the update host, without regard to case; a URL
    // that is not "http://" or names credentials never is.
    int FromUpdateHost(const STRING& url, const STRING& updateHost);
    // url with every byte that RFC 3986 does not allow in a URI percent-encoded (blanks,
    // controls, non-ASCII and " < > \ ^ ` { | }): one argument for the shell's open.
    STRING SafeWebAddress(const STRING& url);
    // 1 when text may be a master rule file: not empty and beginning "#V2.".
    int IsRuleFile(const STRING& text);
    // 1 when signature is a valid RSA signature (PKCS #1 v1.5 over SHA-256, in the byte
    // order openssl writes) of data under the public key (PEM "PUBLIC KEY"), checked through
    // the system's crypto interface. Any failure (no key, a bad key, a key the system cannot
    // import, a wrong signature) gives 0.
    int VerifySignature(const STRING& publicKeyPem, const STRING& data, const STRING& signature);
}
