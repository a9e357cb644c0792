// STRING: the one text and byte buffer of the system. Holds raw bytes with an explicit length,
// always followed by a NUL; a NULL string (never assigned) differs from an empty one.
// All storage goes through STRING::Make; short blocks are recycled through a locked pool.
// A single STRING is not locked: its owner guards a string shared between threads.
#pragma once
#include <stddef.h>

#define STRINGFLAG_RAW       1u     // the value holds raw bytes (a HASH writes it in base64)
#define STRINGFLAG_DYNABLOCK 2u     // the granule follows the size of the buffer
#define STRINGFLAG_INBLOCK   4u     // the buffer lies in its array's block: never freed here,
                                    // never copied to another string (see STRINGARRAY)
#define STRINGFLAG_SHARED    8u     // object and buffer belong to the shared name table: read
                                    // only, never freed (always with STRINGFLAG_INBLOCK)
#define STRINGFLAG_PLACE     (STRINGFLAG_INBLOCK | STRINGFLAG_SHARED)   // where it lives

// Field flags of STRING::Token, Word, Line and TabField.
#define STRFIELD_REST   0x0001      // the field runs to the end of the text (any of the low 16 bits)
#define STRFIELD_EMPTY  0x10000     // a missing field is the empty text instead of NULL

// Tag for the constructor that only sets the granule: STRING s(STRINGBLOCKSIZE(16384)).
// (STRING(int) gives the decimal text of the number.)
struct STRINGBLOCKSIZE
{
    int Size;
    explicit STRINGBLOCKSIZE(int size) : Size(size) {}
};

// Packed to 4-byte alignment: 20 bytes in both builds (records hold two per entry).
#pragma pack(push, 4)
class STRING
{
public:
    char*    Buffer;        // NULL for a NULL string
    int      StrLen;        // bytes held; 0 for a NULL string
    int      BufLen;        // allocated size of Buffer; 0 for a NULL string
    int      BlockSize;     // allocation granule
    unsigned Flags;         // STRINGFLAG_*

    enum { DEFAULTBLOCK = 96 };

    // Construction, assignment, release
    STRING();                                       // NULL, granule 96
    STRING(STRINGBLOCKSIZE blocksize);              // NULL with the given granule
    STRING(const char* text);                       // NULL text gives a NULL string
    STRING(const void* data, int len, int blocksize = DEFAULTBLOCK);   // exactly len bytes
    STRING(const STRING& other);                    // granule, flags and all StrLen bytes
    explicit STRING(int number);                    // decimal text
    ~STRING();

    STRING& operator=(const STRING& other);         // NULL source frees; flags copied, granule stays
    STRING& operator=(const char* text);            // text: the raw-bytes flag goes (also Format)
    STRING& SetIfNull(const char* other);           // assigns when this is NULL and other is not
    void Free();                                    // back to NULL; granule and flags stay
    void Make(int l, const void* src = NULL);       // the allocator; without src only resizes
    void SetFlags(unsigned bits) { Flags |= bits; }
    void Swap(STRING& other);                       // exchanges the contents, copying no bytes

    // Reading
    int Length() const { return Buffer ? StrLen : 0; }
    int IsNull() const { return Buffer == NULL; }
    int NotNull() const { return Buffer != NULL; }
    operator const char*() const { return Buffer; }
    int AsInt() const;                              // decimal; NULL reads through SafeStr("atoi")
    char* operator[](int i);                        // 0 <= i < StrLen, else a static 0 byte
    const char* operator[](int i) const;
    char* CharAt(int i);                            // 0 <= i <= StrLen (terminator included)

    // Appending
    STRING& AppendBytes(const void* data, int len); // exactly len bytes; 0 bytes makes NULL empty
    STRING& Append(const void* data, int len = -1); // -1: up to the NUL; NULL appends SafeStr
    STRING& operator+=(const STRING& other);        // all StrLen bytes
    STRING& operator+=(const char* text);           // up to the NUL; NULL appends SafeStr

    // Parts and searching; a returned part is never NULL
    STRING Mid(int pos, int len = -1) const;
    STRING Left(int n) const;
    STRING Right(int n) const;
    STRING MidUntil(int pos, const char* stops) const;
    int Pos(const char* text, int start = 0) const;     // -1 when not found
    int iPos(const char* text, int start = 0) const;    // ASCII case folded
    int Find(const char* text, int* pos = NULL, int start = 0) const;   // 1 when found
    int iFind(const char* text, int* pos = NULL, int start = 0) const;
    int IndexOfByte(int c) const;                       // over all StrLen bytes
    int FindChar(int c, int* pos = NULL) const;

    // Changing in place
    STRING& Truncate(int newlength);
    STRING& CutLeft(int howmany);
    STRING& CutRight(int howmany);
    int CutLeftIf(int c);                               // 1 when the first byte was c and went
    STRING& InsertFill(int howmany, int pos, int c);
    STRING& Insert(const char* text, int pos);
    STRING& Replace(const char* find, const char* with, int exact = 1);
    STRING& ToLower();
    STRING& ToUpper();
    STRING& Strip(int how, const char* chars = " \t"); // how: 'L', 'R' or 'B'

    // Fields and numbers. Flags: STRFIELD_REST runs the field to the end of the text;
    // STRFIELD_EMPTY makes a missing field an empty string instead of NULL.
    STRING Token(int n, const char* separators, int flags = 0) const;
    STRING Word(int n, int flags = 0) const;            // separator " "
    STRING Line(int n, int flags = 0) const;            // separator "\n"
    STRING TabField(int n, int flags = 0) const;        // separator "\t"
    int NumTokens(const char* separators) const;
    // printf-style; at most 2046 (Format) or 4094 (AppendFormat) characters, longer results
    // fail an assertion and keep that many. Return the formatter's count.
    int Format(const char* fmt, ...) __attribute__((format(gnu_printf, 2, 3)));
    int AppendFormat(const char* fmt, ...) __attribute__((format(gnu_printf, 2, 3)));

    // Files. Save: modes "w" (text: LF is CR LF on disk), "wb", "a"; a "w"/"wb" save writes a
    // temporary file beside the target and then replaces it, so the old file stays whole until
    // the new one is complete; an "a"/"ab" save appends the whole text or, when a write fails,
    // cuts the file back to its old length. Returns 1 only when every byte was written and the
    // file closed.
    // Load: "r" (text: CR LF reads as LF, 0x1A ends the text) or "rb"; 0 and the string
    // unchanged when the file cannot be opened; 0 and the string empty when a read fails
    // part-way.
    int Save(const char* path, const char* mode = "w") const;
    int Load(const char* path, const char* mode = "r");

    // Text conversions (strconv.cpp); each returns a new string, the source is unchanged.
    STRING Escape(const char* extra = "") const;        // one-line backslash form
    STRING Unescape(int lenient = 0) const;
    STRING ToHex() const;                               // "%02x" per byte; NULL for empty
    STRING ToBase64(int wrap = 0) const;                // wrap: 76-column lines, CR LF ended
    STRING FromBase64() const;
    STRING FromQuotedPrintable() const;
    unsigned Crc() const;                               // CRC32 register over all bytes

    // Block pool of recycled 96-byte buffers
    static char* AllocBlock(int size);
    static void FreeBlock(char* block, int size);
    static void ReleasePool();                          // frees the pool and closes it

    // Comparing a STRING with == would compare pointers: use strcmp or StrICmp.
    bool operator==(const char*) const = delete;
    bool operator!=(const char*) const = delete;
    bool operator==(const STRING&) const = delete;
    bool operator!=(const STRING&) const = delete;
};
#pragma pack(pop)

STRING operator+(const STRING& left, const char* right);
STRING operator+(const STRING& left, const STRING& right);
STRING operator+(const char* left, const STRING& right);

// Case-insensitive comparison (ASCII letters folded): <0, 0, >0. With nullaware, two NULL texts
// give 0 and one NULL text gives 1; otherwise NULL texts read through SafeStr.
int StrICmp(const char* a, const char* b, int nullaware = 0);

// As strstr (the text ends at its first NUL); our own loop, as the runtime's strstr under Wine
// is many times slower.
const char* FindText(const char* text, const char* what);
// As memchr, and the first c or NUL of a text (strchrnul): a machine word at a time, as the
// runtime's are byte loops under Wine.
const char* FindByte(const char* p, int c, size_t n);
const char* FindByteOrNul(const char* p, int c);

// 0 when s starts with prefix, ASCII letters folded; else <0 or >0 as the first difference.
int PrefixICmp(const char* s, const char* prefix);

// The value of a hex digit of either case, -1 for any other byte.
int HexValue(unsigned char c);

// An outside value bound for a header or a command line, with every CR, LF and NUL taken out,
// so it can neither end its line nor start one of its own. NULL gives the empty text.
STRING OneLine(const STRING& value);

// An outside value bound for display markup or a message text, with every control byte (below
// 32, and 127) taken out, so it can start no code of its own. NULL gives the empty text.
STRING NoControls(const STRING& value);

// The NULL guard: p when it is not NULL; for NULL, by "HARVOFAILONNULL" (re-read at every
// NULL): default "<NULL>"; bit 0 gives NULL; bits 0 and 1 together also fail "p!=NULL"
// with tag as the assertion's info.
const char* SafeStr(const char* p, const char* tag);

// Writes len bytes to a temporary file in path's folder (fopen mode "w" text or "wb" binary,
// no sharing) and then replaces path with it; on any failure the temporary file is removed,
// path is left as it was, and the result is 0. Every settings and list file is saved this way.
int SaveFileReplace(const char* path, const void* data, int len, const char* mode = "w");
