// The word matcher: case, word boundaries with the plural "s", and the letters and "!" after a
// hit that the dynamic points need. ASCII only: bytes from 0x80 up are no letters.
#include "app/spam/spamwords.h"
#include <string.h>

namespace
{
    int IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    int IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
    int IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
}

// Gives the position of the hit in line, or -1. letters and exclamations are set to 0 before the
// search, so a miss leaves them at 0, while capitals may be NULL and is only ever set to 1: the
// caller gives it its start value.
int SPAMRULES::FindSpamWord(unsigned flags, const char* word, const STRING& line, int start,
                            int* letters, int* exclamations, int* capitals)
{
    *letters = 0;
    *exclamations = 0;
    char search[128];
    int len = 0;
    // A "-" in the word is searched as a space, and a longer word is cut to its first 126
    // characters.
    for (; word && word[len] && len < 126; len++)
        search[len] = word[len] == '-' ? ' ' : word[len];
    search[len] = 0;

    int pos = (flags & SPAMFLAG_UPPERCASE) ? line.Pos(search, start) : line.iPos(search, start);
    if (pos < 0)
        return -1;

    const unsigned char* text = (const unsigned char*)line.Buffer;
    int n = line.Length();
    int end = pos + len;
    unsigned char before = pos > 0 ? text[pos - 1] : ' ';
    unsigned char after = ' ', after2 = ' ';
    if (end < n) {
        after = text[end];
        after2 = end + 1 < n ? text[end + 1] : 0;
    }

    int anyright = (flags & SPAMFLAG_ANYRIGHT) != 0;
    if (!(flags & SPAMFLAG_ANYLEFT) && IsLetter((unsigned char)search[0]) && IsLetter(before))
        return -1;
    // For the word "cat", "cats now" passes as a plural, while "catsup" fails because a letter
    // follows the "s".
    if (!anyright) {
        if (after == 's' && !IsLetter(after2))
            anyright = 1;       // a plural
        else if (IsLetter(after))
            return -1;
    }

    // "cat" in "cats!!" gives 1 letter and 2 exclamations. Without a "!" the letters stay 0.
    if (end < n) {
        int k = end;
        int run = 0;
        if (anyright)
            for (; k < n && IsLetter(text[k]); k++)
                run++;
        int bangs = 0;
        for (; k < n && text[k] == '!'; k++)
            bangs++;
        *exclamations = bangs;
        if (bangs > 0)
            *letters = run;
    }

    if (capitals && len > 0) {
        int lower = 0, upper = 0;
        for (int k = pos; k < end && k < n; k++) {
            lower |= IsLower(text[k]);
            upper |= IsUpper(text[k]);
        }
        // Digits and signs don't count either way, but at least one capital is needed.
        if (!lower && upper)
            *capitals = 1;
    }
    return pos;
}
