// CRC32 register: reflected table of 0xEDB88320, start 0, no final inversion.
#include "lib/core/crc32.h"

namespace {
struct CRCTABLE
{
    unsigned Entry[256];
    constexpr CRCTABLE() : Entry()
    {
        for (unsigned n = 0; n < 256; n++) {
            unsigned c = n;
            // Eight steps, one per bit: n = 128 shifts down to 1 in seven, and the eighth gives
            // 0xEDB88320.
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            Entry[n] = c;
        }
    }
};
constexpr CRCTABLE kTable;
}

void CRC32::Update(unsigned char byte)
{
    Register = (Register >> 8) ^ kTable.Entry[(Register ^ byte) & 0xFF];
}

// Goes on from the current Register, so a text fed in pieces gives the same value as the whole.
unsigned CRC32::Update(const STRING& text)
{
    const unsigned char* p = (const unsigned char*)text.Buffer;
    for (int i = 0, n = text.Length(); i < n; i++)
        Update(p[i]);
    return Register;
}
