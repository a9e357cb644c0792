// Per-user protection of stored secrets.
#include "app/core/secrets.h"
#include <windows.h>
#include <wincrypt.h>
#include <string.h>

namespace
{
    // A data-protection blob starts with its version (1) and its provider's 16-byte id:
    // Windows' {df9d8cd0-1501-11d1-8c7a-00c04fc297eb}, or Wine's marker text.
    const unsigned char kHeaders[][20] = {
        {0x01, 0x00, 0x00, 0x00, 0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1, 0x11, 0x8c, 0x7a, 0x00,
         0xc0, 0x4f, 0xc2, 0x97, 0xeb},
        {0x01, 0x00, 0x00, 0x00, 'W', 'i', 'n', 'e', ' ', 'C', 'r', 'y', 'p', 't', '3', '2', ' ', 'o',
         'k', 0x00},
    };
}

// The protected bytes depend on the Windows user, so another account cannot turn them back. UI is
// forbidden: when the system would have to show a prompt, the call fails and result stays a NULL
// STRING.
STRING ProtectSecret(const STRING& plain)
{
    DATA_BLOB in, out = {0, NULL};
    in.pbData = (BYTE*)(plain.Buffer ? plain.Buffer : "");
    in.cbData = (DWORD)plain.Length();
    STRING result;
    if (CryptProtectData(&in, L"vorlithane", NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        result = STRING(out.pbData, (int)out.cbData);
        result.SetFlags(STRINGFLAG_RAW);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
    }
    return result;
}

// Goes by the form only; whether the bytes can be unprotected shows in RevealSecret. A value of
// exactly the 20 header bytes does not count, as a blob has data behind its header.
int IsProtectedSecret(const STRING& value)
{
    for (const auto& h : kHeaders)
        if (value.Length() > (int)sizeof h && memcmp(value.Buffer, h, sizeof h) == 0)
            return 1;
    return 0;
}

int RevealSecret(const STRING& stored, STRING& plain)
{
    // An unprotected value counts as success, and a NULL one reads as "".
    if (!IsProtectedSecret(stored)) {
        plain = stored.IsNull() ? STRING("") : stored;
        return 1;
    }
    DATA_BLOB in, out = {0, NULL};
    in.pbData = (BYTE*)stored.Buffer;
    in.cbData = (DWORD)stored.Length();
    if (!CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        plain = "";
        return 0;
    }
    plain = STRING(out.pbData, (int)out.cbData);
    // This buffer holds the secret in plain form, so it is wiped before the memory goes back to
    // the system.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return 1;
}
