// The signature check of a downloaded rule file through CryptoAPI: the key comes as a PEM
// SubjectPublicKeyInfo (crypt32 decodes and imports it), the hash is SHA-256 of the AES
// provider (present from Windows XP SP3 on and in Wine's rsaenh), the signature is
// PKCS #1 v1.5, which CryptVerifySignature takes in little-endian order.
#include "app/core/updatecheck.h"
#include <windows.h>
#include <wincrypt.h>
#include <vector>
#include "lib/core/harvo.h"

// The headers give SHA-256 only for builds aimed at Windows XP SP3 and later; this program
// is built for older systems and looks for it at run time (the provider refuses it there).
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

int UPDATECHECK::VerifySignature(const STRING& publicKeyPem, const STRING& data, const STRING& signature)
{
    if (publicKeyPem.Length() == 0 || signature.Length() == 0)
        return 0;
    DWORD derLength = 0;
    if (!CryptStringToBinaryA(publicKeyPem, (DWORD)publicKeyPem.Length(), CRYPT_STRING_BASE64HEADER,
                              NULL, &derLength, NULL, NULL) || derLength == 0)
        return 0;
    std::vector<BYTE> der(derLength);
    if (!CryptStringToBinaryA(publicKeyPem, (DWORD)publicKeyPem.Length(), CRYPT_STRING_BASE64HEADER,
                              der.data(), &derLength, NULL, NULL))
        return 0;
    CERT_PUBLIC_KEY_INFO* info = NULL;
    DWORD infoLength = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derLength,
                             CRYPT_DECODE_ALLOC_FLAG, NULL, &info, &infoLength))
        return 0;
    int ok = 0;
    HCRYPTPROV provider = 0;
    HCRYPTKEY key = 0;
    HCRYPTHASH hash = 0;
    if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, &key) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, (const BYTE*)(const char*)data, (DWORD)data.Length(), 0)) {
        const BYTE* s = (const BYTE*)(const char*)signature;
        std::vector<BYTE> reversed(s, s + signature.Length());
        for (size_t i = 0, j = reversed.size() - 1; i < j; i++, j--) {
            BYTE t = reversed[i];
            reversed[i] = reversed[j];
            reversed[j] = t;
        }
        ok = CryptVerifySignatureA(hash, reversed.data(), (DWORD)reversed.size(), key, NULL, 0) ? 1 : 0;
        if (!ok)
            logit("UPDATECHECK::VerifySignature the signature does not match (%08lx)\n",
                  (unsigned long)GetLastError());
    } else {
        logit("UPDATECHECK::VerifySignature the key or the hash cannot be made (%08lx)\n",
              (unsigned long)GetLastError());
    }
    if (hash)
        CryptDestroyHash(hash);
    if (key)
        CryptDestroyKey(key);
    if (provider)
        CryptReleaseContext(provider, 0);
    LocalFree(info);
    return ok;
}
