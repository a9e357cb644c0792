// HASH: lookups in name order, the record's text form and its file.
#include "lib/core/hash.h"
#include "lib/core/assertbatch.h"
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    // The value handed out for a missing name; per thread, and emptied on every miss.
    STRING& Scratch()
    {
        // All misses of a thread share this one string. A reference to it holds only until the
        // thread's next miss, and what is written through it is lost.
        static thread_local STRING scratch;
        scratch.Free();
        return scratch;
    }

    // The names many records hold ("From", "Subject", ...), each kept once for all of them:
    // read only and never freed. Bounded: a longer name, or any name once the table is full,
    // gets a copy of its own in its record.
    class NAMETABLE
    {
    public:
        enum { NAMEMAX = 48, NAMESMAX = 2048 };

        // The shared string of text, NULL when it cannot be shared.
        const STRING* Find(const char* text, int len)
        {
            // Names are shared by exact bytes: "From" and "from" get an entry each, although a
            // record treats them as equal, so each record keeps its own spelling.
            if (!text || len <= 0 || len > NAMEMAX)
                return NULL;
            std::string_view key(text, (size_t)len);
            // Held over both the search and the insertion, so two threads cannot enter the same
            // name twice. Callers may already hold a record's lock; no record lock is taken in
            // here, so the order stays one way.
            Lock.Enter();
            const STRING* found = NULL;
            auto it = Names.find(key);
            if (it != Names.end()) {
                // A full table still serves the names it holds; only new ones are turned away.
                found = it->second;
            } else if (Names.size() < NAMESMAX) {
                char* bytes = (char*)malloc((size_t)len + 1);
                STRING* name = bytes ? new STRING : NULL;
                if (name) {
                    memcpy(bytes, text, (size_t)len);
                    bytes[len] = 0;
                    name->Buffer = bytes;
                    name->StrLen = len;
                    name->BufLen = len + 1;
                    name->Flags = STRINGFLAG_INBLOCK | STRINGFLAG_SHARED;
                    // The key views the shared string's own bytes, not the caller's text, which
                    // may be gone after the call. It stays valid because those bytes are never
                    // freed.
                    Names.emplace(std::string_view(bytes, (size_t)len), name);
                    found = name;
                } else {
                    free(bytes);
                }
            }
            Lock.Leave();
            return found;
        }

    private:
        CRITSECT Lock;
        std::unordered_map<std::string_view, const STRING*> Names;
    };

    // Never destroyed: records may outlive every static object.
    NAMETABLE& SharedNames()
    {
        // Made at the first use, so records built by static initialisers can already share names.
        static NAMETABLE* table = new NAMETABLE;
        return *table;
    }

    // The shared string for a record's name, NULL to keep a copy (a name with flags of its own
    // stays as it is).
    const STRING* ShareName(const STRING& name)
    {
        // An already shared string is passed on as it is, without the table's lock or a search.
        if (name.Flags & STRINGFLAG_SHARED)
            return &name;
        if (name.Flags || !name.Buffer)
            return NULL;
        return SharedNames().Find(name.Buffer, name.StrLen);
    }
}

HASH::HASH() : Handle(0), LockTable(0), UserData(NULL), Names(0, ENTRYSTEP), Values(0, ENTRYSTEP)
{
    // With one lock for both arrays, holding that of Names also covers Values, and a name and its
    // value can change together.
    Values.ShareLockOf(Names);
}

// The entries are gathered in one buffer (names and decoded values, each with its NUL) and
// then packed in name order (equal names keep their order).
HASH::HASH(const STRING& text)
    : Handle(0), LockTable(0), UserData(NULL), Names(0, ENTRYSTEP), Values(0, ENTRYSTEP)
{
    Values.ShareLockOf(Names);
    ASSERTBATCH batch("record text");
    struct ENTRY
    {
        // Offsets rather than pointers, because texts may move to another place each time it
        // grows.
        size_t Name, Value;     // offsets in texts
        int NameLen, ValueLen, ValueBlock;
        unsigned ValueFlags;
        bool ValueNull;
    };
    std::vector<ENTRY> entries;
    std::string texts;
    const char* p = text.Buffer;
    const char* end = p + text.Length();
    while (p && p < end) {
        const char* nl = (const char*)memchr(p, '\n', end - p);
        int len = nl ? (int)(nl - p) : (int)(end - p);
        const char* line = p;
        // The last line counts even without a line end.
        p = nl ? nl + 1 : end;
        if (len == 0)
            continue;
        const char* eqp = (const char*)memchr(line, '=', len);
        if (!eqp) {
            // the line itself stays out of the assertion: it may be a secret's value
            char info[32];
            snprintf(info, sizeof info, "a line of %d bytes", len);
            ASSERTION(0, "item.Find(\"=\")", "stringarray.cpp", info);
            continue;
        }
        // The first "=" separates name and value, so a name cannot contain one, while a raw value
        // brings a second: "Pic=={{QUJD}}" has the name Pic and the raw text "={{QUJD}}".
        int eq = (int)(eqp - line);
        STRING raw(line + eq + 1, len - eq - 1);
        STRING value;
        int rl = raw.Length();
        // Five is the length of "={{}}", the shortest complete form; below that the opening and
        // closing marks would overlap. For "={{QUJD}}" of 9 bytes, Mid(3, 4) takes "QUJD", which
        // decodes to ABC.
        if (rl >= 5 && memcmp(raw.Buffer, "={{", 3) == 0 && memcmp(raw.Buffer + rl - 2, "}}", 2) == 0) {
            value = raw.Mid(3, rl - 5).FromBase64();
            // An empty raw value stays an empty text and does not turn into NULL.
            if (value.IsNull())
                value = "";
            // The flag makes ToString write the value as base64 again.
            value.SetFlags(STRINGFLAG_RAW);
        } else {
            value = raw.Unescape(0);
        }
        STRING name(line, eq);
        // These two lines fill the record's own fields and make no entry. Should one occur twice,
        // the later one counts.
        if (StrICmp(name, "#Handle") == 0) {
            Handle = (int)atol(value.Buffer ? value.Buffer : "");
        } else if (StrICmp(name, "#Key") == 0) {
            Key = value;
        } else {
            ENTRY e;
            e.Name = texts.size();
            e.NameLen = eq;
            texts.append(line, eq);
            // The NUL lets StrICmp work directly on the gathered names during the sort.
            texts.push_back(0);
            e.Value = texts.size();
            e.ValueLen = value.Length();
            e.ValueBlock = value.BlockSize;
            e.ValueFlags = value.Flags;
            // Kept apart, because in texts a NULL value looks the same as an empty one.
            e.ValueNull = value.IsNull();
            texts.append(value.Buffer ? value.Buffer : "", value.Length());
            texts.push_back(0);
            entries.push_back(e);
        }
    }
    int n = (int)entries.size();
    // Taken only now that texts has stopped growing.
    const char* base = texts.data();
    std::vector<int> order(n);
    for (int i = 0; i < n; i++)
        order[i] = i;
    // The indices are sorted, not the entries. "b=1" followed by "A=2" gives the order 1, 0.
    // Search relies on this ordering, and for equal names it finds the one that came first in the
    // text.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return StrICmp(base + entries[a].Name, base + entries[b].Name) < 0;
    });
    std::vector<const STRING*> shared(n);
    for (int i = 0; i < n; i++)
        shared[i] = SharedNames().Find(base + entries[order[i]].Name, entries[order[i]].NameLen);
    Names.Lock();
    Names.SetPacked(n, [&](int i) {
        const ENTRY& e = entries[order[i]];
        return STRINGPIECE{ base + e.Name, e.NameLen, STRING::DEFAULTBLOCK, 0, shared[i] };
    });
    // Goes through the same order as the names, which keeps value i with name i.
    Values.SetPacked(n, [&](int i) {
        const ENTRY& e = entries[order[i]];
        return STRINGPIECE{ e.ValueNull ? NULL : base + e.Value, e.ValueLen, e.ValueBlock,
                            e.ValueFlags, NULL };
    });
    Names.Unlock();
}

// Names first, then Values, as every writer of a record takes them.
HASH::HASH(const HASH& other)
    : Handle(0), LockTable(0), UserData(NULL), Names(0, ENTRYSTEP), Values(0, ENTRYSTEP)
{
    Values.ShareLockOf(Names);
    other.Names.Lock();
    // ShareName lets the copy use the shared name strings; names it returns NULL for are copied.
    Names.CopyPackedFitted(other.Names, ShareName);
    Values.CopyPackedFitted(other.Values);
    Handle = other.Handle;
    UserData = other.UserData;
    LockTable = other.LockTable;
    Key = other.Key;
    other.Names.Unlock();
}

// Copied first under the other's lock, then swapped in under this one's: the two records'
// locks are never held together.
HASH& HASH::operator=(const HASH& other)
{
    if (this == &other)
        return *this;
    // Two threads running a = b and b = a therefore cannot block each other. After the swap the
    // copy holds the old items and frees them on return, so references obtained earlier from [] or
    // Get are no longer valid.
    HASH copy(other);
    Names.Lock();
    Names.SwapItems(copy.Names);
    Values.SwapItems(copy.Values);
    Handle = copy.Handle;
    UserData = copy.UserData;
    LockTable = copy.LockTable;
    Key = copy.Key;
    Names.Unlock();
    return *this;
}

HASH::~HASH()
{
}

void* HASH::operator new(size_t bytes)
{
    // The memory must go back through PackedFree, as the matching operator delete does. A failure
    // throws, so new does not give NULL.
    void* record = PackedAlloc(bytes);
    if (!record)
        throw std::bad_alloc();
    return record;
}

void HASH::operator delete(void* record)
{
    PackedFree(record);
}

int HASH::Search(const char* name, int* place)
{
    // The names are kept in StrICmp order: the first name not below name, by halving.
    int lo = 0, hi = Names.ItemCount;
    // The caller holds the lock of Names. In "Bcc", "From", "To", a search for "Cc" tests From and
    // then Bcc and ends at lo = 1, the place where Cc belongs. Among equal names it ends at the
    // first.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (StrICmp(Names.ppItems[mid]->Buffer, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < Names.ItemCount && StrICmp(Names.ppItems[lo]->Buffer, name) == 0)
        return lo;
    // Written only on a miss; after a hit the caller's variable is unchanged.
    if (place)
        *place = lo;
    return -1;
}

STRING& HASH::operator[](const char* name)
{
    Names.Lock();
    int place = 0;
    int idx = Search(name, &place);
    if (idx < 0) {
        ASSERTION(!LockTable, "!this->LockTable", "stringarray.cpp", name);
        const STRING* shared = name ? SharedNames().Find(name, (int)strlen(name)) : NULL;
        // A shared name goes in as the string itself, without a copy; the cast only satisfies the
        // parameter type, and the name must not be changed through the record.
        if (shared)
            Names.InsertItself(place, const_cast<STRING*>(shared));
        else
            Names.Insert(place, STRING(name));
        // Inserted at the same place as the name and under the same lock, or all later values
        // would belong to the wrong names.
        Values.Insert(place, STRING());
        idx = place;
    }
    STRING* v = Values.Get(idx);
    // The reference is used after the lock is released. Where other threads write the record,
    // Value and SetValue are the calls that do their copying under the lock.
    Names.Unlock();
    return v ? *v : Scratch();
}

STRING& HASH::Get(const char* name)
{
    Names.Lock();
    int rcidx = Search(name, NULL);
    ASSERTION(rcidx != -1, "rcidx!=-1", "stringarray.cpp", name);
    STRING* v = rcidx != -1 ? Values.Get(rcidx) : NULL;
    Names.Unlock();
    return v ? *v : Scratch();
}

int HASH::Exists(const char* name)
{
    return IndexOf(name) != -1;
}

STRING HASH::Value(const char* name)
{
    Names.Lock();
    int idx = Search(name, NULL);
    STRING v = idx != -1 ? *Values.Get(idx) : STRING();
    Names.Unlock();
    // Turning NULL into an empty text also lets Number hand the result straight to atoi.
    return v.NotNull() ? v : STRING("");
}

int HASH::Number(const char* name)
{
    return atoi(Value(name));
}

void HASH::SetValue(const char* name, const STRING& value)
{
    // Taken around both steps, so a thread calling Value cannot meet the new name while its value
    // is still NULL. The operator takes the lock a second time, so it must be re-entrant.
    Names.Lock();
    (*this)[name] = value;
    Names.Unlock();
}

int HASH::IndexOf(const char* name)
{
    Names.Lock();
    int idx = Search(name, NULL);
    // The index is exact only until the next insertion or deletion, which may come as soon as the
    // lock is released.
    Names.Unlock();
    return idx;
}

int HASH::IndexOf(const char* name, int hint)
{
    Names.Lock();
    // A right hint saves the halving search. With the hint at 4 and the name there, one more
    // comparison with item 3 settles it; a wrong or out-of-range hint merely leads to the search.
    int idx = hint >= 0 && hint < Names.ItemCount && name &&
                      StrICmp(Names.ppItems[hint]->Buffer, name) == 0
                  ? hint
                  : -1;
    // the first of equal names, as the search gives it
    if (idx > 0 && StrICmp(Names.ppItems[idx - 1]->Buffer, name) == 0)
        idx = -1;
    if (idx < 0)
        idx = Search(name, NULL);
    Names.Unlock();
    return idx;
}

STRING& HASH::ValueAt(int index)
{
    STRING* v = Values.Get(index);
    return v ? *v : Scratch();
}

int HASH::Delete(const char* name)
{
    Names.Lock();
    int rc = 0;
    for (int i = 0, n = Names.ItemCount; i < n; i++) {
        // Goes through the names one by one with its own comparison mode instead of using Search.
        // It stops after the first hit, so further equal names stay.
        if (StrICmp(Names.ppItems[i]->Buffer, name, 1) == 0) {
            Names.Delete(i);
            Values.Delete(i);
            rc = 1;
            break;
        }
    }
    Names.Unlock();
    return rc;
}

int HASH::AllowNewNames(int allow)
{
    // The result can be passed back to restore the earlier state: was = AllowNewNames(0), then
    // AllowNewNames(was). LockTable holds the opposite of allow.
    int before = LockTable == 0;
    LockTable = allow ? 0 : 1;
    return before;
}

STRINGARRAY HASH::GetNames()
{
    Names.Lock();
    STRINGARRAY copy(Names);
    Names.Unlock();
    return copy;
}

STRING HASH::ToString()
{
    // Starts as an empty text, so an empty record gives "" and not NULL.
    STRING text("");
    if (Handle != 0)
        text.AppendFormat("#Handle=%d\n", Handle);
    if (Key.NotNull()) {
        text.Append("#Key=", 5);
        text.AppendBytes(Key.Buffer, Key.Length());
        text.Append("\n", 1);
    }
    int n = Names.NumItems();
    for (int i = 0; i < n; i++) {
        STRING* value = Values.Get(i);
        STRING* name = Names.Get(i);
        // Stops at the first incomplete pair, so no name is written without its value.
        if (!value || !name)
            break;
        text.AppendBytes(name->Buffer, name->Length());
        text.Append("=", 1);
        if (value->Flags & STRINGFLAG_RAW) {
            // Base64 carries every byte value, including NUL and line ends, on one line of the
            // text form.
            STRING b64 = value->ToBase64(0);
            text.Append("={{", 3);
            text.AppendBytes(b64.Buffer, b64.Length());
            text.Append("}}", 2);
        } else {
            // Escaping "=" and the braces keeps a plain value from looking like a raw one: the
            // text "={{x}}" is written as \x3d\x7b\x7bx\x7d\x7d, which the constructor does not
            // take for base64.
            STRING esc = value->Escape("={}");
            text.AppendBytes(esc.Buffer, esc.Length());
        }
        text.Append("\n", 1);
    }
    return text;
}

int HASH::Save(const char* path)
{
    logit("HASH::Save %s\n", SafeStr(path, "HASH::Save"));
    STRING text = ToString();
    int rc = SaveFileReplace(path, text.Buffer ? text.Buffer : "", text.Length(), "w");
    logit("HASH::Save returns\n");
    return rc;
}

int HASH::Load(const char* path)
{
    logit("HASH::Load %s\n", SafeStr(path, "HASH::Load"));
    STRING text;
    // Text mode turns CR LF into the single line feed at which the constructor splits.
    int rc = text.Load(path, "r");
    if (rc) {
        // Parsed completely before the assignment swaps it in under the lock. A line without "="
        // is reported and left out, and Load still returns 1.
        HASH parsed(text);
        *this = parsed;
    }
    logit("HASH::Load returns\n");
    return rc;
}
