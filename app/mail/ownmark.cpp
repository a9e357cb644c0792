// Marks of the program's own mails.
#include "app/mail/ownmark.h"
#include "lib/core/harvo.h"
#include <windows.h>
#include <wincrypt.h>

// A token is 16 random bytes written as hex. The Mark overload that takes the token puts each mark
// together; the other overload and HeaderLine call it. A null STRING stands for a failed source or
// a missing token.
STRING OWNMARK::MakeToken()
{
    unsigned char bytes[16];
    HCRYPTPROV prov = 0;
    // CRYPT_VERIFYCONTEXT needs no stored key container, so the call does not depend on the user
    // having one.
    if (!CryptAcquireContextA(&prov, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return STRING();
    BOOL ok = CryptGenRandom(prov, sizeof bytes, bytes);
    CryptReleaseContext(prov, 0);
    if (!ok)
        return STRING();
    return STRING(bytes, (int)sizeof bytes).ToHex();
}

STRING OWNMARK::Mark(const char* marker, const STRING& token)
{
    if (token.Length() == 0)
        return STRING();
    // Whatever carries the mark, no log shows the token.
    LogHideText(token);
    return STRING(marker) + " " + token;
}

STRING OWNMARK::Mark(MAILSERVICES& app, const char* marker)
{
    return Mark(marker, app.GetSetting("SpamMarkerToken"));
}

STRING OWNMARK::HeaderLine(const STRING& token, const char* what)
{
    STRING mark = Mark(OWNMARK_HEADER, token);
    return (mark.NotNull() ? mark : STRING(OWNMARK_HEADER)) + " " + what + "\n";
}
