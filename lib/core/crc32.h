// Running CRC over bytes with the reflected polynomial 0xEDB88320 (the zlib table), started
// from 0 and never inverted: not the usual CRC-32 value (abc gives 0xCA6598D0). Its decimal
// value is stored as the message id of mails without one, so it must not change.
#pragma once
#include "lib/core/strings.h"

class CRC32
{
public:
    unsigned Register;

    CRC32() : Register(0) {}
    ~CRC32() {}
    void Update(unsigned char byte);
    unsigned Update(const STRING& text);    // every byte in order; a NULL string adds nothing
};
