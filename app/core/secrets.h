// Secrets kept in the data files: protected for the current Windows user with the system's
// data protection (CryptProtectData) and stored as raw bytes. A protected value is recognised
// by the protection header at its start; anything else is an older, unprotected value.
#pragma once
#include "lib/core/strings.h"

// The protected bytes of plain, flagged as raw bytes; a NULL STRING when the system refuses.
STRING ProtectSecret(const STRING& plain);
// 1 when value has the form of protected bytes.
int IsProtectedSecret(const STRING& value);
// The secret a stored value holds: protected bytes unprotected, an unprotected value as it
// stands. Protected bytes that cannot be unprotected (another user, damaged) give "" and 0.
int RevealSecret(const STRING& stored, STRING& plain);
