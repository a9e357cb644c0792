// RFC 1321 MD5, RFC 2104 HMAC (here HMAC-MD5, block length 64).
#include "lib/core/md5.h"
#include <string.h>

namespace {

struct MD5STATE
{
    unsigned int State[4];
    unsigned long long Bits;
    unsigned char Block[64];
    unsigned int Used;
};

const unsigned int K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const unsigned char S[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

inline unsigned int Rotl(unsigned int x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(unsigned int state[4], const unsigned char block[64])
{
    unsigned int m[16];
    for (int i = 0; i < 16; i++)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16)
             | ((unsigned int)block[i * 4 + 3] << 24);
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        unsigned int f;
        int g;
        if (i < 16)      { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
        else if (i < 48) { f = b ^ c ^ d;          g = (3 * i + 5) & 15; }
        else             { f = c ^ (b | ~d);       g = (7 * i) & 15; }
        unsigned int t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + K[i] + m[g], S[i]);
        a = t;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    memset(m, 0, sizeof m);
}

void Init(MD5STATE& s)
{
    s.State[0] = 0x67452301;
    s.State[1] = 0xefcdab89;
    s.State[2] = 0x98badcfe;
    s.State[3] = 0x10325476;
    s.Bits = 0;
    s.Used = 0;
}

void Update(MD5STATE& s, const unsigned char* p, size_t len)
{
    s.Bits += (unsigned long long)len * 8;
    while (len > 0) {
        size_t n = 64 - s.Used;
        if (n > len)
            n = len;
        memcpy(s.Block + s.Used, p, n);
        s.Used += (unsigned int)n;
        p += n;
        len -= n;
        if (s.Used == 64) {
            Transform(s.State, s.Block);
            s.Used = 0;
        }
    }
}

void Final(MD5STATE& s, unsigned char out[16])
{
    unsigned long long bits = s.Bits;
    unsigned char pad = 0x80;
    Update(s, &pad, 1);
    pad = 0;
    while (s.Used != 56)
        Update(s, &pad, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; i++)
        len[i] = (unsigned char)(bits >> (8 * i));
    Update(s, len, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = (unsigned char)(s.State[i] >> (8 * j));
    volatile unsigned char* v = (volatile unsigned char*)&s;
    for (size_t i = 0; i < sizeof s; i++)
        v[i] = 0;
}

size_t LengthOf(const void* data, int len)
{
    if (!data)
        return 0;
    return len < 0 ? strlen((const char*)data) : (size_t)len;
}

void RawDigest(const void* data, size_t len, unsigned char out[16])
{
    MD5STATE s;
    Init(s);
    Update(s, (const unsigned char*)data, len);
    Final(s, out);
}

void RawHmac(const void* key, size_t keylen, const void* text, size_t textlen, unsigned char out[16])
{
    unsigned char k[64] = {};
    if (keylen > 64)
        RawDigest(key, keylen, k);
    else if (keylen > 0)
        memcpy(k, key, keylen);

    unsigned char pad[64];
    unsigned char inner[16];
    MD5STATE s;
    for (int i = 0; i < 64; i++)
        pad[i] = k[i] ^ 0x36;
    Init(s);
    Update(s, pad, 64);
    Update(s, (const unsigned char*)text, textlen);
    Final(s, inner);

    for (int i = 0; i < 64; i++)
        pad[i] = k[i] ^ 0x5c;
    Init(s);
    Update(s, pad, 64);
    Update(s, inner, 16);
    Final(s, out);

    volatile unsigned char* v = k;
    for (int i = 0; i < 64; i++)
        v[i] = 0;
}

}  // namespace

MD5::MD5(const void* data, int len)
{
    if (data)
        Result = Digest(data, len);
    else
        Result = "";
}

MD5::~MD5()
{
    Result.Free();
}

STRING MD5::Digest(const void* data, int len)
{
    unsigned char out[16];
    RawDigest(data, LengthOf(data, len), out);
    return STRING(out, 16, 96);
}

STRING MD5::Hmac(const void* key, int keylen, const void* text, int textlen)
{
    unsigned char out[16];
    RawHmac(key, LengthOf(key, keylen), text, LengthOf(text, textlen), out);
    return STRING(out, 16, 96);
}

STRING& MD5::Hmac(STRING& output, const STRING& key, const STRING& data)
{
    unsigned char out[16];
    RawHmac((const char*)key, key.Length(), (const char*)data, data.Length(), out);
    output = STRING(out, 16, 96);
    return output;
}

STRING MD5::CramAnswer(const STRING& user, const STRING& password, const char* challenge)
{
    STRING digest;
    Hmac(digest, password, STRING(challenge ? challenge : "").FromBase64());
    return (user + " " + digest.ToHex()).ToBase64(0);
}
