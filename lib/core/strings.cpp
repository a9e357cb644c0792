// STRING: allocator, block pool, NULL guard, parts, edits, fields, formatting and files.
#include "lib/core/strings.h"
#include <windows.h>
#include <share.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/core/harvo.h"
#include "lib/core/sync.h"

// Holds a byte text in a buffer that grows on demand, with its length kept beside it and a NUL
// after it. Make does the growing: it picks the new size, gets the block from AllocBlock, carries
// the old text over and gives the old block back through Free; AppendBytes builds on it, and most
// edits build on AppendBytes. Blocks of one size pass through a pool shared by the whole process,
// under a lock made at first use, until ReleasePool closes it. Text searches and field splitting
// stop at a NUL byte, while appending and saving go by the stored length.
#define STRTRACE(...) logit(__VA_ARGS__)

typedef CRITSECT POOLLOCK;
static void PoolEnter(POOLLOCK* l) { l->Enter(); }
static void PoolLeave(POOLLOCK* l) { l->Leave(); }

// ---- block pool ----------------------------------------------------------------------------

enum { POOLBLOCK = 96, POOLMAX = 127 };

// A stack of free blocks, each POOLBLOCK bytes and obtained from malloc, so a block can go to free
// whether or not it has been through the pool. The array and its count are changed under
// sPoolLock.
static char* sPool[POOLMAX];
static int sPoolCount;
static volatile LONG sPoolState;        // 0 no lock yet, 1 being created, 2 open, 3 closed
static volatile DWORD sPoolCreator;     // thread creating the lock (its allocations use the heap)
static POOLLOCK* sPoolLock;

// 1 when the pool may be used; 0 sends the caller to the heap.
static int PoolReady()
{
    for (;;) {
        LONG st = sPoolState;
        if (st == 2)
            return 1;
        if (st == 3)
            return 0;
        // Another thread is making the lock, so wait for it. The creating thread itself must not
        // wait: if making the lock allocates a string block, it would spin here forever, so it is
        // sent to the heap.
        if (st == 1) {
            if (sPoolCreator == GetCurrentThreadId())
                return 0;
            Sleep(0);
            continue;
        }
        // The exchange lets exactly one thread move the state from 0 to 1. State 2 is published
        // only once sPoolLock is set, so a thread that sees 2 finds the lock there.
        if (InterlockedCompareExchange(&sPoolState, 1, 0) == 0) {
            sPoolCreator = GetCurrentThreadId();
            sPoolLock = new POOLLOCK;
            InterlockedExchange(&sPoolState, 2);
            return 1;
        }
    }
}

// The block's contents are undefined, and a pooled one still holds old text; Make fills or clears
// what it takes. NULL means that memory ran out.
char* STRING::AllocBlock(int size)
{
    if (size == POOLBLOCK && PoolReady()) {
        char* ptr = NULL;
        int pooled = 0;
        PoolEnter(sPoolLock);
        if (sPoolCount > 0) {
            pooled = 1;
            ptr = sPool[--sPoolCount];
        }
        PoolLeave(sPoolLock);
        if (pooled) {
            ASSERTION(ptr, "ptr", __FILE__, "");
            if (ptr)
                return ptr;
        }
    }
    return (char*)malloc(size);
}

// size must be the size the block was allocated with, since it alone decides whether the block may
// enter the pool. A full pool passes the block on to free.
void STRING::FreeBlock(char* block, int size)
{
    if (!block)
        return;
    if (size == POOLBLOCK && PoolReady()) {
        int pooled = 0;
        PoolEnter(sPoolLock);
        if (sPoolState == 2 && sPoolCount < POOLMAX) {
            sPool[sPoolCount++] = block;
            pooled = 1;
        }
        PoolLeave(sPoolLock);
        if (pooled)
            return;
    }
    free(block);
}

// Closes the pool for good: strings used afterwards take and return their blocks through the heap.
// If the pool was never used, PoolReady opens it here first, so that state 3 is reached in that
// case too.
void STRING::ReleasePool()
{
    if (!PoolReady())
        return;
    POOLLOCK* lock = sPoolLock;
    PoolEnter(lock);
    while (sPoolCount > 0)
        free(sPool[--sPoolCount]);
    InterlockedExchange(&sPoolState, 3);
    PoolLeave(lock);
    sPoolLock = NULL;
    delete lock;
}

// ---- NULL guard ----------------------------------------------------------------------------

static volatile int sFailOnNull = 0;

// Stands in for a NULL text and lets the environment choose the result. Without bit 1 the caller
// gets "<NULL>"; with bit 1 it gets NULL and must handle that; with the value 3 an assertion
// naming tag is raised as well. The variable is read again at each NULL, and the last value found
// stays in force when it is absent.
const char* SafeStr(const char* p, const char* tag)
{
    if (p)
        return p;
    char env[32];
    DWORD n = GetEnvironmentVariableA("HARVOFAILONNULL", env, sizeof(env));
    if (n > 0 && n < sizeof(env))
        sFailOnNull = atoi(env);
    int flags = sFailOnNull;
    if (flags & 2)
        ASSERTION(!(flags & 1), "p!=NULL", __FILE__, tag ? tag : "<none>");
    return (flags & 1) ? NULL : "<NULL>";
}

// ---- construction --------------------------------------------------------------------------

STRING::STRING() : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(DEFAULTBLOCK), Flags(0) {}

STRING::STRING(STRINGBLOCKSIZE blocksize)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(blocksize.Size), Flags(0) {}

// A NULL text leaves a NULL STRING, with no buffer at all, while "" allocates a buffer holding
// just the NUL. The two states are kept apart throughout.
STRING::STRING(const char* text) : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(DEFAULTBLOCK), Flags(0)
{
    if (text)
        Make((int)strlen(text), text);
}

STRING::STRING(const void* data, int len, int blocksize)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(blocksize), Flags(0)
{
    if (data)
        Make(len, data);
}

// The new object gets a buffer of its own, so the bits that tell where the source's text lies are
// left out. The block size is taken over, so the copy grows in the same steps.
STRING::STRING(const STRING& other)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(other.BlockSize),
      Flags(other.Flags & ~STRINGFLAG_PLACE)
{
    if (other.Buffer)
        Make(other.StrLen, other.Buffer);
}

STRING::STRING(int number) : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(DEFAULTBLOCK), Flags(0)
{
    // The longest number, -2147483648, needs 11 characters and the NUL.
    char buf[16];
    int n = snprintf(buf, sizeof(buf), "%d", number);
    Make(n, buf);
}

STRING::~STRING()
{
    Free();
}

// A NULL source makes this one NULL too. Otherwise the source's flags come along, except those
// about place: whether this buffer lies in an array's block is known only to this object, after
// Make has kept or replaced it.
STRING& STRING::operator=(const STRING& other)
{
    if (this == &other)
        return *this;
    if (!other.Buffer) {
        Free();
        return *this;
    }
    Make(other.StrLen, other.Buffer);
    if (!(Flags & STRINGFLAG_SHARED))
        Flags = (other.Flags & ~STRINGFLAG_PLACE) | (Flags & STRINGFLAG_INBLOCK);
    return *this;
}

STRING& STRING::operator=(const char* text)
{
    // Assigning a string's own buffer changes nothing, not even the flags. A pointer further into
    // the buffer goes on to Make, which copes with the overlap.
    if (text == Buffer && text)
        return *this;
    if (!text)
        Free();
    else
        Make((int)strlen(text), text);
    Flags &= ~STRINGFLAG_RAW;       // plain text is no longer raw bytes
    return *this;
}

STRING& STRING::SetIfNull(const char* other)
{
    if (!Buffer && other)
        *this = other;
    return *this;
}

// Leaves a NULL STRING but keeps BlockSize and the remaining flags, which Make relies on when it
// swaps buffers. A text inside an array's block is merely let go, since that memory belongs to the
// block; a shared string is refused with an assertion.
void STRING::Free()
{
    if (Flags & STRINGFLAG_SHARED) {
        ASSERTION(0, "!(this->Flags&STRINGFLAG_SHARED)", __FILE__, "");
        return;
    }
    if (Buffer && !(Flags & STRINGFLAG_INBLOCK))
        FreeBlock(Buffer, BufLen);
    Flags &= ~STRINGFLAG_INBLOCK;
    Buffer = NULL;
    StrLen = 0;
    BufLen = 0;
}

// Normally exchanges the fields, with no allocation and no bytes copied, so pointers into either
// buffer stay valid but then belong to the other string.
void STRING::Swap(STRING& other)
{
    if (&other == this)
        return;
    if ((Flags | other.Flags) & STRINGFLAG_PLACE) {
        // a buffer in an array's block stays there: the bytes go across instead
        STRING keep(*this);
        *this = other;
        other = keep;
        return;
    }
    STRING* a = this;
    STRING* b = &other;
    char* buffer = a->Buffer;
    int len = a->StrLen, buflen = a->BufLen, block = a->BlockSize;
    unsigned flags = a->Flags;
    a->Buffer = b->Buffer;
    a->StrLen = b->StrLen;
    a->BufLen = b->BufLen;
    a->BlockSize = b->BlockSize;
    a->Flags = b->Flags;
    b->Buffer = buffer;
    b->StrLen = len;
    b->BufLen = buflen;
    b->BlockSize = block;
    b->Flags = flags;
}

// Sets the length to l and makes room for it. With src the text is replaced by its l bytes;
// without src the old text is kept and the caller fills in the rest. Nothing is returned: when
// memory runs out the old text and BufLen stay, so callers that need the room compare BufLen
// afterwards.
void STRING::Make(int l, const void* src)
{
    if (l < 0)
        return;
    if (Flags & STRINGFLAG_SHARED) {
        ASSERTION(0, "!(this->Flags&STRINGFLAG_SHARED)", __FILE__, "");
        return;
    }
    if (BlockSize <= 0)
        BlockSize = DEFAULTBLOCK;
    // A source inside the buffer would be freed by a reallocation: copy it first.
    char* copy = NULL;
    if (src && Buffer && (const char*)src >= Buffer && (const char*)src < Buffer + BufLen && BufLen < l + 1) {
        copy = (char*)malloc(l + 1);
        ASSERTION_ONCE(copy, "buffer", __FILE__, "");
        if (!copy)
            return;
        memcpy(copy, src, l);
        src = copy;
    }
    if (BufLen < l + 1) {
        // Rounds up to whole blocks and always leaves room for the NUL: with a block size of 1024,
        // a length of 2000 gives 2048, and a length of 1023 gives 2048 as well. It is computed in
        // 64 bits so that an oversized request is noticed below instead of wrapping.
        long long want = (long long)BlockSize * ((l + 1) / BlockSize + 1);
        // A packed text that outgrows its place: a record's value changed, seldom grown
        // further, so it moves to a buffer of about its size.
        if ((Flags & STRINGFLAG_INBLOCK) && l + 1 < BlockSize)
            want = (l + 1 + 15) / 16 * 16;
        // A large buffer that grows takes half its size again at least, so a string built by
        // appends costs linear time however large it gets.
        long long grown = (long long)BufLen + BufLen / 2;
        // A buffer of 40000 bytes grows to at least 60000, even if one byte more was asked for.
        // When half as much again would exceed the int range, the block-sized step is used
        // instead.
        if (Buffer && (Flags & STRINGFLAG_DYNABLOCK) && want < grown && grown <= 0x7FFFFFFF)
            want = grown;
        int c = want > 0x7FFFFFFF ? 0 : (int)want;
        char* buffer = c ? AllocBlock(c) : NULL;
        ASSERTION_ONCE(buffer, "buffer", __FILE__, "");      // a huge input: no box for it
        if (!buffer) {
            free(copy);
            return;
        }
        // The bytes past the text are zero; those src replaces are neither cleared nor kept.
        int keep = src ? 0 : StrLen < c ? StrLen : c;
        if (Buffer && keep > 0)
            memcpy(buffer, Buffer, keep);
        int from = src && l > keep ? l : keep;
        memset(buffer + from, 0, c - from);
        // Free sets the length to 0 and clears the in-block flag, so the length is saved across
        // it. It has to run after the old text was copied out and before the new buffer is put in
        // place.
        int oldlen = StrLen;
        Free();
        Buffer = buffer;
        BufLen = c;
        StrLen = oldlen;
        // The step for the next growth follows the buffer size: half of it, rounded up to a
        // multiple of 1024 from 4096 on and limited to 131072. A buffer of 40000 bytes gives
        // 20000, rounded to 20480.
        if (Flags & STRINGFLAG_DYNABLOCK) {
            int b = c / 2;
            if (b > 131071)
                b = 131072;
            else if (b > 4095)
                b = (b + 1023) / 1024 * 1024;
            if (b != BlockSize) {
                BlockSize = b;
                STRTRACE("STRING::Make STRINGFLAG_DYNABLOCK new blocksize %d\n", b);
            }
        } else if (c >= 32768) {
            Flags |= STRINGFLAG_DYNABLOCK;
            BlockSize = 16382;
            STRTRACE("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\n");
        } else if (c >= 8192) {
            BlockSize = 4096;
        } else if (c >= 4096) {
            BlockSize = 2048;
        } else if (c >= 1024) {
            BlockSize = 1024;
        }
    }
    if (src) {
        ASSERTION(BufLen >= (l + 1), "this->BufLen>=(l+1)", __FILE__, "");
        // The source may overlap the buffer when no reallocation was needed, hence memmove. The
        // rest of a longer old text is cleared, which keeps the bytes past the end zero.
        memmove(Buffer, src, l);
        if (StrLen > l)
            memset(Buffer + l, 0, StrLen - l);
        Buffer[l] = 0;
    }
    StrLen = l;
    free(copy);
}

// ---- reading -------------------------------------------------------------------------------

int STRING::AsInt() const
{
    const char* p = SafeStr(Buffer, "atoi");
    return p ? atoi(p) : 0;
}

static char sIndexByte;
static char sCharAtByte;

static void IndexFailed(const char* cond, int i, const STRING& s)
{
    char info[128];
    snprintf(info, sizeof(info), "i= %d, len= %d, buf= %.48s", i, s.StrLen, s.Buffer ? s.Buffer : "<NULL>");
    ASSERTION(0, cond, __FILE__, info);
}

// A bad index raises an assertion and yields a pointer to one static byte, so the caller can still
// read or write through it. That byte is zeroed each time because an earlier caller may have
// stored something there; its address is shared by all strings.
char* STRING::operator[](int i)
{
    if (Buffer && i >= 0 && i < StrLen)
        return Buffer + i;
    IndexFailed("i>=0 && i<this->StrLen", i, *this);
    sIndexByte = 0;
    return &sIndexByte;
}

const char* STRING::operator[](int i) const
{
    return (*const_cast<STRING*>(this))[i];
}

// Unlike operator[], this accepts i equal to the length, which addresses the terminating NUL. On a
// NULL STRING index 0 quietly gives the spare byte.
char* STRING::CharAt(int i)
{
    if (!(i >= 0 && i <= StrLen))
        IndexFailed("i>=0 && i<=this->StrLen", i, *this);
    else if (Buffer)
        return Buffer + i;
    sCharAtByte = 0;
    return &sCharAtByte;
}

// ---- appending -----------------------------------------------------------------------------

STRING& STRING::AppendBytes(const void* data, int len)
{
    if (len < 0 || (!data && len > 0))
        return *this;
    int old = Length();
    int total = old + len;
    // There is room already, so the buffer stays where it is; data may be part of this very text,
    // hence memmove.
    if (BufLen >= total + 1 && Buffer) {
        if (len)
            memmove(Buffer + old, data, len);
    } else {
        // The source may lie inside this buffer, which Make moves.
        char* copy = NULL;
        if (len && Buffer && (const char*)data >= Buffer && (const char*)data < Buffer + BufLen) {
            copy = (char*)malloc(len);
            ASSERTION_ONCE(copy, "buffer", __FILE__, "");
            if (!copy)
                return *this;
            memcpy(copy, data, len);
            data = copy;
        }
        // Without a source Make keeps the old text, and the new bytes are put behind it
        // afterwards. It also runs for a length of 0 on a NULL STRING, which is how appending
        // nothing turns NULL into an empty string.
        Make(total);
        // Make reports a failure only through the unchanged capacity; in that case the string
        // keeps its old contents.
        if (BufLen < total + 1) {
            free(copy);
            return *this;
        }
        if (len)
            memcpy(Buffer + old, data, len);
        free(copy);
    }
    StrLen = total;
    Buffer[total] = 0;
    return *this;
}

// A negative len means up to the NUL. A NULL data becomes the substitute text of SafeStr and is
// measured anew whatever len was, because len belonged to the missing data.
STRING& STRING::Append(const void* data, int len)
{
    if (!data) {
        data = SafeStr(NULL, "STRING::Append op1");
        if (!data)
            return *this;
        len = -1;
    }
    if (len < 0)
        len = (int)strlen((const char*)data);
    return AppendBytes(data, len);
}

// Goes by the stored length, so NUL bytes in other are carried along. Appending a string to itself
// works from a copy, since the source would move when the buffer grows.
STRING& STRING::operator+=(const STRING& other)
{
    if (&other == this) {
        STRING copy(other);
        return AppendBytes(copy.Buffer, copy.StrLen);
    }
    return AppendBytes(other.Buffer, other.Length());
}

STRING& STRING::operator+=(const char* text)
{
    return Append(text, -1);
}

// The result is not NULL even when both sides are: a NULL right side becomes the substitute text,
// or, if SafeStr gives none, a NULL left side is turned into an empty string.
STRING operator+(const STRING& left, const char* right)
{
    STRING r(left);
    const char* p = SafeStr(right, "STR::op2||");
    if (p)
        r.Append(p, -1);
    else if (r.IsNull())
        r.AppendBytes("", 0);
    return r;
}

// The right side is passed on as a C string, so bytes behind a NUL in it are left out; operator+=
// keeps them.
STRING operator+(const STRING& left, const STRING& right)
{
    return left + (const char*)right;
}

STRING operator+(const char* left, const STRING& right)
{
    STRING r(left ? left : "");
    const char* p = SafeStr(right, "STR::op2||");
    if (p)
        r.Append(p, -1);
    return r;
}

// ---- parts and searching -------------------------------------------------------------------

STRING STRING::Mid(int pos, int len) const
{
    STRING r("");
    if (pos < 0)
        pos = 0;
    int n = Length();
    if (pos >= n)
        return r;
    if (len < 0 || len > n - pos)
        len = n - pos;
    r.AppendBytes(Buffer + pos, len);
    return r;
}

STRING STRING::Left(int n) const
{
    return Mid(0, n);
}

STRING STRING::Right(int n) const
{
    int start = Length() - n;
    return Mid(start < 0 ? 0 : start, n);
}

// Takes the bytes from pos up to the first one that is in stops, a NUL or the end. The stopping
// byte is not included, so a stop right at pos gives an empty string.
STRING STRING::MidUntil(int pos, const char* stops) const
{
    STRING r("");
    if (pos < 0)
        pos = 0;
    int n = Length();
    if (pos >= n)
        return r;
    int stoplen = stops ? (int)strlen(stops) : 0;
    int end = pos;
    while (end < n && Buffer[end] && !memchr(stops, Buffer[end], stoplen))
        end++;
    r.AppendBytes(Buffer + pos, end - pos);
    return r;
}

namespace
{
    // ONES has the value 1 in each byte of the word and HIGHS has 0x80 in each. Multiplying ONES
    // by a byte repeats that byte across the word; an XOR with such a pattern turns matching
    // bytes, and no others, into 0.
    typedef size_t SCANWORD;
    const SCANWORD ONES = (SCANWORD)-1 / 0xFF, HIGHS = ONES * 0x80;
    // Nonzero when a byte of v is 0; the lowest bit set marks the first such byte exactly.
    inline SCANWORD HasZero(SCANWORD v) { return (v - ONES) & ~v & HIGHS; }
    // The place in its word (memory order) of the first byte a mask of HasZero marks.
    inline int FirstMarked(SCANWORD mask) { return __builtin_ctzll(mask) / 8; }
}

// Looks at exactly n bytes and treats NUL as any other byte. Whole words are tested first, read
// through memcpy because p need not be aligned; the last few bytes are compared singly, so nothing
// beyond p + n is read.
const char* FindByte(const char* p, int c, size_t n)
{
    const unsigned char b = (unsigned char)c;
    const SCANWORD pattern = ONES * b;
    const char* end = p + n;
    for (; p + sizeof(SCANWORD) <= end; p += sizeof(SCANWORD)) {
        SCANWORD w;
        memcpy(&w, p, sizeof w);
        if (SCANWORD marked = HasZero(w ^ pattern))
            return p + FirstMarked(marked);
    }
    for (; p < end; p++)
        if ((unsigned char)*p == b)
            return p;
    return NULL;
}

// Has no length limit and never returns NULL: the text must end in a NUL, and the caller checks
// which of the two bytes was found.
const char* FindByteOrNul(const char* p, int c)
{
    const unsigned char b = (unsigned char)c;
    const SCANWORD pattern = ONES * b;
    // Bytewise to a word boundary; then whole aligned words, which never cross into a page the
    // text does not reach.
    for (; (size_t)p % sizeof(SCANWORD); p++)
        if (!*p || (unsigned char)*p == b)
            return p;
    for (;; p += sizeof(SCANWORD)) {
        SCANWORD w;
        memcpy(&w, p, sizeof w);
        if (SCANWORD marked = HasZero(w) | HasZero(w ^ pattern))
            return p + FirstMarked(marked);
    }
}

// Jumps from one occurrence of the first byte to the next and compares the rest there. The
// comparison cannot run past the end of text, since its NUL differs from any byte of what still to
// be matched. An empty what is found at the start.
const char* FindText(const char* text, const char* what)
{
    if (!what[0])
        return text;
    for (const char* p = text;; p++) {
        p = FindByteOrNul(p, what[0]);
        if (!*p)
            return NULL;
        int k = 1;
        while (what[k] && p[k] == what[k])
            k++;
        if (!what[k])
            return p;
    }
}

// The result counts from the start of the string, not from start. A start at or past the length
// gives -1, even for an empty search text, and this is what ends the loop in Replace after a match
// at the very end.
int STRING::Pos(const char* text, int start) const
{
    if (!text || !Buffer || start < 0 || start >= StrLen)
        return -1;
    const char* p = FindText(Buffer + start, text);
    return p ? (int)(p - Buffer) : -1;
}

// Changes only the letters a to z, independent of the locale; bytes from 0x80 up stay as they are,
// so accented letters match only themselves.
static inline unsigned char UpperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c;
}

static inline unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

int STRING::iPos(const char* text, int start) const
{
    if (!text || !Buffer || start < 0 || start >= StrLen)
        return -1;
    if (!*text)
        return start;
    // Only where the first byte meets (in either case) is the rest compared.
    const unsigned char first = UpperAscii((unsigned char)*text);
    const unsigned char other = LowerAscii(first);
    for (const unsigned char* p = (const unsigned char*)Buffer + start; *p; p++) {
        if (*p != first && *p != other)
            continue;
        const unsigned char* a = p + 1;
        const unsigned char* b = (const unsigned char*)text + 1;
        while (*b && *a && UpperAscii(*a) == UpperAscii(*b)) {
            a++;
            b++;
        }
        if (!*b)
            return (int)((const char*)p - Buffer);
    }
    return -1;
}

int STRING::Find(const char* text, int* pos, int start) const
{
    int p = Pos(text, start);
    if (pos)
        *pos = p;
    return p >= 0;
}

int STRING::iFind(const char* text, int* pos, int start) const
{
    int p = iPos(text, start);
    if (pos)
        *pos = p;
    return p >= 0;
}

// Searches the full stored length, so it can find a NUL byte and bytes behind one, which Pos does
// not reach from the start.
int STRING::IndexOfByte(int c) const
{
    if (!Buffer)
        return -1;
    const char* p = FindByte(Buffer, c, StrLen);
    return p ? (int)(p - Buffer) : -1;
}

int STRING::FindChar(int c, int* pos) const
{
    int p = IndexOfByte(c);
    if (pos)
        *pos = p;
    return p >= 0;
}

// Drops CR, LF and NUL bytes without putting a blank in their place, so "a\r\nb" becomes "ab".
STRING OneLine(const STRING& value)
{
    STRING out("");
    const char* p = value;
    for (int i = 0; i < value.Length(); i++)
        if (p[i] != '\r' && p[i] != '\n' && p[i] != '\0')
            out.AppendBytes(p + i, 1);
    return out;
}

// Drops bytes below 32, tabs and line ends included, and byte 127. The bytes are read as unsigned,
// so those from 128 up are kept.
STRING NoControls(const STRING& value)
{
    STRING out("");
    const unsigned char* p = (const unsigned char*)(const char*)value;
    for (int i = 0; i < value.Length(); i++)
        if (p[i] >= 32 && p[i] != 127)
            out.AppendBytes(p + i, 1);
    return out;
}

// Returns 0 when s begins with prefix, so an empty prefix matches any text. If s is shorter, its
// NUL differs from the prefix byte and ends the loop before s is read past its end.
int PrefixICmp(const char* s, const char* prefix)
{
    for (; *prefix; s++, prefix++) {
        int a = (unsigned char)*s, b = (unsigned char)*prefix;
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return a - b;
    }
    return 0;
}

// With nullaware two NULLs are equal and a single NULL gives 1 on whichever side it is, so that
// result tells unequal but no order. Without it a NULL is compared as the substitute text of
// SafeStr, or as "" when there is none.
int StrICmp(const char* a, const char* b, int nullaware)
{
    if (nullaware) {
        if (!a && !b)
            return 0;
        if (!a || !b)
            return 1;
    } else {
        a = SafeStr(a, "stricmp p1");
        b = SafeStr(b, "stricmp p2");
        if (!a)
            a = "";
        if (!b)
            b = "";
    }
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (;; x++, y++) {
        int d = LowerAscii(*x) - LowerAscii(*y);
        if (d || !*x)
            return d;
    }
}

// ---- changing in place ---------------------------------------------------------------------

STRING& STRING::Truncate(int newlength)
{
    ASSERTION(newlength >= 0, "newlength>=0", __FILE__, "");
    if (newlength < 0 || !Buffer || newlength >= StrLen)
        return *this;
    memset(Buffer + newlength, 0, StrLen - newlength);
    StrLen = newlength;
    return *this;
}

STRING& STRING::CutLeft(int howmany)
{
    ASSERTION(howmany >= 0, "howmany>=0", __FILE__, "");
    if (howmany <= 0 || !Buffer)
        return *this;
    if (howmany >= StrLen)
        return Truncate(0);
    // Cutting 2 from "abcdef" moves "cdef" to the front and zeroes the last two places, so the
    // text ends properly and no old bytes remain behind it.
    memmove(Buffer, Buffer + howmany, StrLen - howmany);
    memset(Buffer + StrLen - howmany, 0, howmany);
    StrLen -= howmany;
    return *this;
}

STRING& STRING::CutRight(int howmany)
{
    ASSERTION(howmany >= 0, "howmany>=0", __FILE__, "");
    if (howmany <= 0 || !Buffer)
        return *this;
    return Truncate(howmany >= StrLen ? 0 : StrLen - howmany);
}

int STRING::CutLeftIf(int c)
{
    if (Length() > 0 && Buffer[0] == (char)c) {
        CutLeft(1);
        return 1;
    }
    return 0;
}

// Opens a gap of howmany bytes at pos and fills it with c. A pos at the end is refused, since that
// would be an append, which Insert handles itself.
STRING& STRING::InsertFill(int howmany, int pos, int c)
{
    ASSERTION(howmany >= 0, "howmany>=0", __FILE__, "");
    if (howmany <= 0 || pos < 0 || pos >= Length())
        return *this;
    int old = StrLen;
    Make(old + howmany);
    if (BufLen < old + howmany + 1) {
        StrLen = old;
        return *this;
    }
    // The tail moves to the right over itself, hence memmove: with a gap of 2 at position 1, "abc"
    // first has "bc" moved to position 3, and then places 1 and 2 are filled.
    memmove(Buffer + pos + howmany, Buffer + pos, old - pos);
    memset(Buffer + pos, c, howmany);
    Buffer[old + howmany] = 0;
    return *this;
}

STRING& STRING::Insert(const char* text, int pos)
{
    ASSERTION(!Buffer || text != Buffer, "text!=this->Buffer", __FILE__, "");
    if (!text || (Buffer && text == Buffer) || pos < 0 || pos > Length())
        return *this;
    STRING piece(text);     // a copy: the text may lie inside this buffer
    if (pos == Length())
        return AppendBytes(piece.Buffer, piece.StrLen);
    if (piece.StrLen == 0)
        return *this;
    InsertFill(piece.StrLen, pos, ' ');
    if (Length() >= pos + piece.StrLen)
        memcpy(Buffer + pos, piece.Buffer, piece.StrLen);
    return *this;
}

// Builds the result in a separate string and searches only the original, so text that was put in
// is not searched again: replacing "a" by "aa" in "aba" gives "aabaa" and ends. Matches are taken
// from left to right without overlap; exact 0 ignores ASCII case.
STRING& STRING::Replace(const char* find, const char* with, int exact)
{
    if (!find || !*find || !Buffer)
        return *this;
    if (!with)
        with = "";
    if (strcmp(find, with) == 0)
        return *this;
    int flen = (int)strlen(find);
    int start = 0;
    int p = exact ? Pos(find, 0) : iPos(find, 0);
    if (p < 0)
        return *this;
    STRING out("");
    while (p >= 0) {
        out.AppendBytes(Buffer + start, p - start);
        out.Append(with, -1);
        start = p + flen;
        p = exact ? Pos(find, start) : iPos(find, start);
    }
    out.AppendBytes(Buffer + start, StrLen - start);
    Make(out.StrLen, out.Buffer);
    return *this;
}

STRING& STRING::ToLower()
{
    for (int i = 0; i < Length(); i++)
        Buffer[i] = (char)LowerAscii((unsigned char)Buffer[i]);
    return *this;
}

STRING& STRING::ToUpper()
{
    for (int i = 0; i < Length(); i++)
        Buffer[i] = (char)UpperAscii((unsigned char)Buffer[i]);
    return *this;
}

// Whether c is one of the n bytes of set (a few: no call per byte).
static inline int InSet(const char* set, int n, char c)
{
    for (int i = 0; i < n; i++)
        if (set[i] == c)
            return 1;
    return 0;
}

// how is L, R or B for left, right or both, in either case; another letter raises an assertion and
// changes nothing. A NUL byte in the text stops the stripping even where more of chars would
// follow, and a NULL chars strips nothing.
STRING& STRING::Strip(int how, const char* chars)
{
    how = UpperAscii((unsigned char)how);
    int ok = how == 'L' || how == 'R' || how == 'B';
    ASSERTION(ok, "how=='L' || how=='R' || how=='B'", __FILE__, "");
    if (!ok || !Buffer)
        return *this;
    int setlen = chars ? (int)strlen(chars) : 0;
    if (how == 'L' || how == 'B') {
        int n = 0;
        while (n < StrLen && Buffer[n] && InSet(chars, setlen, Buffer[n]))
            n++;
        CutLeft(n);
    }
    if (how == 'R' || how == 'B') {
        int n = StrLen;
        while (n > 0 && Buffer[n - 1] && InSet(chars, setlen, Buffer[n - 1]))
            n--;
        Truncate(n);
    }
    return *this;
}

// ---- fields and numbers --------------------------------------------------------------------

STRING STRING::Token(int n, const char* separators, int flags) const
{
    if (!separators)
        separators = "";
    const char* p = Buffer;
    for (int i = 0; p && i < n; i++) {
        const char* q = strpbrk(p, separators);
        p = q ? q + 1 : NULL;
    }
    if (!p || n < 0)
        return (flags & STRFIELD_EMPTY) ? STRING("") : STRING();
    int len;
    if (flags & 0xFFFF) {           // any low bit: STRFIELD_REST
        len = (int)strlen(p);
    } else {
        const char* q = strpbrk(p, separators);
        len = q ? (int)(q - p) : (int)strlen(p);
    }
    STRING r("");
    r.AppendBytes(p, len);
    return r;
}

STRING STRING::Word(int n, int flags) const
{
    return Token(n, " ", flags);
}

STRING STRING::Line(int n, int flags) const
{
    return Token(n, "\n", flags);
}

STRING STRING::TabField(int n, int flags) const
{
    return Token(n, "\t", flags);
}

// Counts separators and adds one, so "a,,b" at commas has 3 fields and an empty text has 1. A NULL
// STRING counts as 1 too, although Token finds no field in it.
int STRING::NumTokens(const char* separators) const
{
    int count = 1;
    if (!Buffer || !separators)
        return count;
    for (const char* p = Buffer; *p; p++)
        if (strchr(separators, *p))
            count++;
    return count;
}

// C99 formatting (mingw's own, not msvcrt's _vsnprintf, which returns -1 on overflow and
// leaves the buffer unterminated). At most size - 1 characters, always terminated; the result
// is the full length the text would have.
static int FormatInto(char* buf, int size, const char* fmt, va_list ap)
{
    int rc = __mingw_vsnprintf(buf, size, fmt, ap);
    buf[size - 1] = 0;
    // A failed conversion leaves an empty text, so callers can measure the buffer whatever the
    // result.
    if (rc < 0)
        buf[0] = 0;
    return rc;
}

// The text is completed in buf before this string changes, so its own contents may be among the
// arguments. At most 2046 characters are kept; a longer text is cut and raises an assertion, while
// the result is still the full length. A NULL fmt for which SafeStr gives nothing leaves the
// string unchanged.
int STRING::Format(const char* fmt, ...)
{
    char buf[2048];
    fmt = SafeStr(fmt, "STRING::Format");
    if (!fmt)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    int rc = FormatInto(buf, sizeof(buf) - 1, fmt, ap);
    va_end(ap);
    ASSERTION(rc >= 0 && rc < (int)sizeof(buf) - 1, "rc<sizeof(buf)-1", __FILE__, "");
    Make((int)strlen(buf), buf);
    Flags &= ~STRINGFLAG_RAW;
    return rc;
}

// Works like Format but with room for 4094 characters, and adds to the text instead of replacing
// it. A cut text is appended as far as it goes.
int STRING::AppendFormat(const char* fmt, ...)
{
    char buf[4096];
    fmt = SafeStr(fmt, "STRING::AppendFormat");
    if (!fmt)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    int rc = FormatInto(buf, sizeof(buf) - 1, fmt, ap);
    va_end(ap);
    ASSERTION(rc >= 0 && rc < (int)sizeof(buf) - 1, "rc<sizeof(buf)-1", __FILE__, "");
    AppendBytes(buf, (int)strlen(buf));
    return rc;
}

// ---- files ---------------------------------------------------------------------------------

static int WriteAndClose(FILE* f, const void* data, int len)
{
    int ok = 1;
    if (len > 0 && fwrite(data, 1, len, f) != (size_t)len)
        ok = 0;
    if (fflush(f) != 0)
        ok = 0;
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}

// Appends len bytes (text: each LF as CR LF) to path, made when missing, opened without
// sharing; a write that fails part-way cuts the file back to its old length.
static int AppendWhole(const char* path, const char* data, int len, bool text)
{
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    // SetFilePointer, not the Ex form, which Windows 95/98 lack.
    LONG high = 0;
    DWORD low = SetFilePointer(h, 0, &high, FILE_END);
    // The low half of a large file's size can equal the error value itself, so only the error code
    // tells a real failure. high receives the upper half, and the two together are the old length
    // that a rollback needs.
    int placed = low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
    int ok = placed;
    const char* p = data ? data : "";
    char piece[8192];
    while (ok && len > 0) {
        int used = 0, n = 0;
        if (text) {
            // One input byte can become two, so the loop stops while there is still room for a
            // pair. used counts bytes taken from data and n bytes put out: "a\nb" takes 3 and puts
            // out 4.
            for (; used < len && n < (int)sizeof(piece) - 1; used++) {
                if (p[used] == '\n')
                    piece[n++] = '\r';
                piece[n++] = p[used];
            }
        } else {
            used = n = len < (int)sizeof(piece) ? len : (int)sizeof(piece);
            memcpy(piece, p, n);
        }
        DWORD written = 0;
        // A write that succeeds but stores fewer bytes than asked counts as a failure too, such as
        // on a full disk.
        ok = WriteFile(h, piece, (DWORD)n, &written, NULL) && written == (DWORD)n;
        p += used;
        len -= used;
    }
    // Cutting back is done only if the old end is known; without it the file would be cut at an
    // arbitrary place.
    if (!ok && placed) {
        SetFilePointer(h, (LONG)low, &high, FILE_BEGIN);
        SetEndOfFile(h);
    }
    if (!CloseHandle(h))
        ok = 0;
    return ok;
}

// Writes a complete temporary file beside path and then renames it over path, so a failure while
// writing leaves the old file as it was. A NULL data is accepted with a length of 0 and gives an
// empty file.
int SaveFileReplace(const char* path, const void* data, int len, const char* mode)
{
    static volatile LONG counter;
    if (!path || !*path || len < 0 || (!data && len > 0))
        return 0;
    if (!mode)
        mode = "w";
    char suffix[48];
    // The process id keeps programs apart and the counter keeps calls within one program apart, so
    // two savers of the same path do not share a temporary file.
    snprintf(suffix, sizeof(suffix), ".%lx-%lx.tmp", (unsigned long)GetCurrentProcessId(),
             (unsigned long)InterlockedIncrement(&counter));
    STRING tmp(path);
    tmp.Append(suffix, -1);

    FILE* f = _fsopen(tmp, mode, _SH_DENYRW);
    if (!f)
        return 0;
    if (!WriteAndClose(f, data, len)) {
        DeleteFileA(tmp);
        return 0;
    }
    if (!MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Windows 95/98 have no MoveFileEx: remove the old file, then rename.
        int moved = 0;
        if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
            DWORD attr = GetFileAttributesA(path);
            // A plain rename does not replace an existing file, so the old one has to go first;
            // when there is none, the rename is tried at once.
            if (attr == INVALID_FILE_ATTRIBUTES || DeleteFileA(path))
                moved = MoveFileA(tmp, path) ? 1 : 0;
        }
        if (!moved) {
            DeleteFileA(tmp);
            return 0;
        }
    }
    return 1;
}

// A mode with an 'a' adds to the existing file in place, with LF written as CR LF unless the mode
// also has a 'b'. Any other mode replaces the whole file through a temporary one. A NULL STRING is
// saved as no bytes.
int STRING::Save(const char* path, const char* mode) const
{
    if (!path)
        return 0;
    if (!mode)
        mode = "w";
    if (strchr(mode, 'a'))
        return AppendWhole(path, Buffer, Length(), strchr(mode, 'b') == NULL);
    return SaveFileReplace(path, Buffer, Length(), mode);
}

// A file that cannot be opened leaves the string as it was. Once the file is open the old text is
// gone: success gives its contents, an empty string rather than NULL for an empty file, and a
// failed read gives 0 and an empty string.
int STRING::Load(const char* path, const char* mode)
{
    if (!path)
        return 0;
    FILE* f = _fsopen(path, mode ? mode : "r", _SH_DENYWR);
    if (!f)
        return 0;
    if (Buffer)
        Truncate(0);
    else
        Make(0, "");
    char buf[8192];
    int ok = 1;
    for (;;) {
        size_t n = fread(buf, 1, sizeof(buf), f);
        if (n > 0) {
            int before = Length();
            AppendBytes(buf, (int)n);
            // AppendBytes reports no error, so a length that did not grow by n is the sign that
            // the bytes were not added.
            if (Length() != before + (int)n)
                ok = 0;         // out of memory
        }
        if (ferror(f))
            ok = 0;
        if (!ok || n == 0 || feof(f))
            break;
    }
    fclose(f);
    // A read that failed part-way is no text of the file.
    if (!ok)
        Truncate(0);
    return ok;
}
