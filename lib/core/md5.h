// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) digests as 16 raw bytes in a STRING;
// callers make hex of them with STRING::ToHex. A length of -1 means up to the first NUL.
#pragma once
#include "lib/core/strings.h"

class MD5
{
    STRING Result;
public:
    // Holds the digest of data, or the empty text when data is NULL.
    MD5(const void* data = NULL, int len = -1);
    ~MD5();

    const STRING& GetDigest() const { return Result; }

    static STRING Digest(const void* data, int len);
    static STRING Hmac(const void* key, int keylen, const void* text, int textlen);
    // Binary-safe over the STRINGs' lengths; a null STRING counts as length 0.
    static STRING& Hmac(STRING& output, const STRING& key, const STRING& data);
    // The CRAM-MD5 answer (RFC 2195), in base64: user, a space and the hex HMAC-MD5 of the
    // decoded challenge keyed with the password. challenge is the base64 text the server sent.
    static STRING CramAnswer(const STRING& user, const STRING& password, const char* challenge);
};
