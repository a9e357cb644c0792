// STRINGARRAY: splitting, searching, comparing and reading a text file line by line.
#include "lib/core/stringarray.h"
#include <share.h>
#include <stdio.h>
#include <string.h>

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
    for (int n = 0;; n++) {
        STRING field = text.Token(n, separators, 0);
        if (field.IsNull())
            break;
        Add(field);
    }
}

STRINGARRAY::STRINGARRAY(const STRINGARRAY& other) : DYNARRAY<STRING>(other)
{
}

STRINGARRAY& STRINGARRAY::operator=(const STRINGARRAY& other)
{
    DYNARRAY<STRING>::operator=(other);
    return *this;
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

int ReadTextLine(FILE* f, STRING& line)
{
    char piece[32767];
    line = "";
    int got = 0;
    while (fgets(piece, sizeof(piece), f)) {
        got = 1;
        int len = (int)strlen(piece);
        line.AppendBytes(piece, len);
        if (len > 0 && piece[len - 1] == '\n')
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
