// STRINGARRAY: splitting, searching, comparing and reading a text file line by line.
#include "lib/core/stringarray.h"
#include "lib/core/assertbatch.h"
#include <share.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <new>

namespace
{
    // Never destroyed: records may outlive every static object. Without it, the C library's.
    HANDLE PackedHeap()
    {
        static HANDLE heap = HeapCreate(0, 0, 0);
        return heap;
    }
}

void* PackedAlloc(size_t bytes)
{
    HANDLE heap = PackedHeap();
    if (bytes == 0)
        bytes = 1;
    return heap ? HeapAlloc(heap, 0, bytes) : malloc(bytes);
}

void PackedFree(void* block)
{
    if (!block)
        return;
    HANDLE heap = PackedHeap();
    if (heap)
        HeapFree(heap, 0, block);
    else
        free(block);
}

namespace
{
    const char* Text(const STRING* s)
    {
        return (s && s->Buffer) ? s->Buffer : "";
    }
}

STRINGARRAY::STRINGARRAY() : DYNARRAY<STRING>(64, 64)
{
}

STRINGARRAY::STRINGARRAY(const STRING& text, const char* separators) : DYNARRAY<STRING>(64, 64)
{
    // The fields of text.Token(n, separators) for n = 0, 1, ..., found in one walk.
    if (!separators)
        separators = "";
    for (const char* p = text.Buffer; p;) {
        const char* q = strpbrk(p, separators);
        int len = q ? (int)(q - p) : (int)strlen(p);
        STRING field("");
        field.AppendBytes(p, len);
        Add(field);
        p = q ? q + 1 : NULL;
    }
}

STRINGARRAY::STRINGARRAY(int initial, int growby) : DYNARRAY<STRING>(initial, growby)
{
}

STRINGARRAY::STRINGARRAY(const STRINGARRAY& other) : DYNARRAY<STRING>(0, other.GrowBy)
{
    CopyPacked(other, 0);
}

STRINGARRAY& STRINGARRAY::operator=(const STRINGARRAY& other)
{
    if (this == &other)
        return *this;
    Lock();
    ReleaseSlots();
    CopyPacked(other, 0);
    Unlock();
    return *this;
}

// Step and copies of other's items (under its lock), packed; other's slot count unless fitted.
void STRINGARRAY::CopyPacked(const STRINGARRAY& other, int fitted,
                             const STRING* (*share)(const STRING&))
{
    other.Lock();
    GrowBy = other.GrowBy;
    STRING* const* from = other.ppItems;
    SetPacked(other.ItemCount, [from, share](int i) {
        const STRING* s = from[i];
        return STRINGPIECE{ s->Buffer, s->StrLen, s->BlockSize, s->Flags, share ? share(*s) : NULL };
    }, fitted ? 0 : other.MaxItems);
    other.Unlock();
}

void STRINGARRAY::CopyPackedFitted(const STRINGARRAY& other, const STRING* (*share)(const STRING&))
{
    if (this == &other)
        return;
    Lock();
    CopyPacked(other, 1, share);
    Unlock();
}

STRINGARRAY::~STRINGARRAY()
{
}

int STRINGARRAY::Find(const char* text, int mode)
{
    if (mode < 0 || mode > 3)
        return -1;
    const char* t = text ? text : "";
    int count = NumItems();
    for (int i = 0; i < count; i++) {
        STRING* item = Get(i);
        if (!item)
            continue;
        int match = 0;
        switch (mode) {
        case 0: match = StrICmp(Text(item), t) == 0; break;
        case 1: match = PrefixICmp(Text(item), t) == 0; break;
        case 2: match = item->iPos(t, 0) != -1; break;
        case 3: match = item->AsInt() == STRING(t).AsInt(); break;
        }
        if (match)
            return i;
    }
    return -1;
}

int STRINGARRAY::Compare(STRING* a, STRING* b, int mode)
{
    if (mode & DYNSORT_NUMERIC) {
        long long d = (long long)a->AsInt() - (long long)b->AsInt();
        return d > 0x7fffffff ? 0x7fffffff : (d < -0x7fffffff ? -0x7fffffff : (int)d);
    }
    int rc = strcmp(Text(a), Text(b));
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

// One line with its "\n" (none on a last line without one). A NUL byte inside the line is kept
// as a byte: it ends neither the line nor the piece read.
int ReadTextLine(FILE* f, STRING& line)
{
    char piece[32767];
    line = "";
    int got = 0;
    for (;;) {
        int len = 0;
        int c = 0;
        while (len < (int)sizeof(piece) && (c = getc(f)) != EOF) {
            piece[len++] = (char)c;
            if (c == '\n')
                break;
        }
        if (len > 0) {
            got = 1;
            line.AppendBytes(piece, len);
        }
        if (c == EOF || c == '\n')
            break;
    }
    return got;
}

int STRINGARRAY::Load(const char* path, int unescape)
{
    logit("STRINGARRAY::Load %s\n", SafeStr(path, "STRINGARRAY::Load"));
    FILE* f = path ? _fsopen(path, "rt", _SH_DENYWR) : NULL;
    if (!f) {
        logit("STRINGARRAY::Load returns %d\n", 0);
        return 0;
    }
    ASSERTBATCH batch(path);        // a bad escape on every line still files once
    int n = 0;
    STRING line;
    while (ReadTextLine(f, line)) {
        int len = line.Length();
        if (len > 0 && line.Buffer[len - 1] == '\n')
            line.Truncate(len - 1);
        if (unescape)
            line = line.Unescape(0);
        Insert(n, line);
        n++;
    }
    fclose(f);
    logit("STRINGARRAY::Load returns %d\n", n);
    return n;
}
