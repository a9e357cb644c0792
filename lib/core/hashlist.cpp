// HASHLIST and KEYEDHASHLIST: searches, sorting and the list text form and its file.
#include "lib/core/hashlist.h"
#include "lib/core/assertbatch.h"
#include <share.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <vector>

namespace
{
    const char* Text(const STRING& s)
    {
        return s.Buffer ? s.Buffer : "";
    }

    // Section line checks shared by both readers; the line holds its "\n".
    void CheckSectionLine(const STRING& buf)
    {
        int len = buf.Length();
        ASSERTION(len > 1 && buf.Buffer[1] == '#', "buf[1]=='#'", "stringarray.cpp", "");
        ASSERTION(len > 1 && buf.Buffer[len - 2] == ']', "buf[buf.Length()-2]==']'",
                  "stringarray.cpp", "");
    }

    // Inserts the record parsed from section at pos; 1 when it went in.
    int InsertSection(HASHLIST& list, const STRING& section, int pos)
    {
        HASH record(section);
        return list.Insert(pos, record);
    }
}

HASHLIST::HASHLIST() : DYNARRAY<HASH>(64, 64), SortNames(NULL), SortNameCount(0)
{
}

HASHLIST::HASHLIST(const STRING& text) : DYNARRAY<HASH>(64, 64), SortNames(NULL), SortNameCount(0)
{
    int data = text.AsInt();
    if (data != 0) {
        ASSERTION(0, "(int)data==0", "stringarray.cpp", "");
        return;
    }
    FromString(text);
}

HASHLIST::HASHLIST(const HASHLIST& other)
    : DYNARRAY<HASH>(other), SortNames(NULL), SortNameCount(0)
{
}

HASHLIST& HASHLIST::operator=(const HASHLIST& other)
{
    DYNARRAY<HASH>::operator=(other);
    return *this;
}

HASHLIST::~HASHLIST()
{
}

int HASHLIST::Adopt(HASH* const* records, int count)
{
    HASH** slots = NULL;
    if (count > MaxItems) {
        slots = (HASH**)calloc(count + GrowBy, sizeof(HASH*));
        if (!slots) {
            ASSERTION_ONCE(0, "slots", "hashlist.cpp", "");     // out of memory: no box
            return 0;
        }
    }
    std::vector<HASH*> kept(records, records + count);
    std::sort(kept.begin(), kept.end());
    for (int i = 0; i < ItemCount; i++)
        if (!std::binary_search(kept.begin(), kept.end(), ppItems[i]))
            DestroyItem(ppItems[i]);
    if (slots) {
        if (!SlotsInBlock())
            free(ppItems);
        ppItems = slots;
        MaxItems = count + GrowBy;
    }
    for (int i = 0; i < MaxItems; i++)
        ppItems[i] = i < count ? records[i] : NULL;
    ItemCount = count;
    Changes++;
    if (ItemCount == 0)
        ReleaseBlock();
    return 1;
}

int HASHLIST::FindHandle(int h)
{
    for (int i = 0; i < ItemCount; i++)
        if (ppItems[i]->Handle == h)
            return i;
    return -1;
}

int HASHLIST::FindKey(const char* key)
{
    for (int i = 0; i < ItemCount; i++)
        if (StrICmp(ppItems[i]->Key.Buffer, key, 1) == 0)
            return i;
    return -1;
}

int HASHLIST::Find(const char* name, const char* text, int exact)
{
    const char* t = text ? text : "";
    for (int i = 0; i < ItemCount; i++) {
        HASH* rec = ppItems[i];
        int idx = rec->IndexOf(name);
        if (idx == -1)
            continue;
        const char* v = Text(rec->ValueAt(idx));
        if (exact ? StrICmp(v, t) == 0 : PrefixICmp(v, t) == 0)
            return i;
    }
    return -1;
}

void HASHLIST::Sort(const char* const* names, int count, int mode)
{
    // The sort lock keeps SortNames to this sort: another sort of a HASHLIST waits for it.
    SortLock.Enter();
    const char* const* before = SortNames;
    int beforecount = SortNameCount;
    SortNames = names;
    SortNameCount = names ? count : 0;
    DYNARRAY<HASH>::Sort(mode);
    SortNames = before;
    SortNameCount = beforecount;
    SortLock.Leave();
}

void HASHLIST::SortBy(const char* name, int mode)
{
    const char* names[1] = { name };
    Sort(names, 1, mode);
}

int HASHLIST::Compare(HASH* a, HASH* b, int mode)
{
    for (int i = 0; i < SortNameCount; i++) {
        const STRING& va = a->Get(SortNames[i]);
        const STRING& vb = b->Get(SortNames[i]);
        int rc;
        if (mode & DYNSORT_NUMERIC) {
            long long d = (long long)va.AsInt() - (long long)vb.AsInt();
            rc = d > 0x7fffffff ? 0x7fffffff : (d < -0x7fffffff ? -0x7fffffff : (int)d);
        } else {
            int c = strcmp(Text(va), Text(vb));
            rc = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

STRING HASHLIST::ToString()
{
    STRING text(STRINGBLOCKSIZE(0x4000));
    text.SetFlags(STRINGFLAG_DYNABLOCK);
    text = "";
    for (int i = 0; i < ItemCount; i++) {
        text.AppendFormat("[#%d]\n", i);
        text += ppItems[i]->ToString();
        text.Append("\n", 1);
    }
    return text;
}

int HASHLIST::FromString(const STRING& text)
{
    Lock();
    while (ItemCount > 0)
        DYNARRAY<HASH>::Delete(ItemCount - 1);
    Unlock();

    ASSERTBATCH batch("list text");
    STRINGARRAY lines(text, "\n");
    STRING section("");
    int inserted = 0;
    int n = 0;
    for (int i = 0, count = lines.NumItems(); i < count; i++) {
        STRING buf = *lines.Get(i);
        if (buf.Length() == 0)
            continue;
        buf.Append("\n", 1);
        if (buf.Buffer[0] != '[') {
            section += buf;
            continue;
        }
        CheckSectionLine(buf);
        n = atoi(buf.Buffer + 2);
        if (n < 1) {
            ASSERTION(section.Length() == 0, "Section.Length()==0", "stringarray.cpp", "");
        } else {
            inserted += InsertSection(*this, section, n - 1);
            section = "";
        }
    }
    if (section.Length() > 0)
        inserted += InsertSection(*this, section, n);
    return inserted;
}

int HASHLIST::Save(const char* path)
{
    logit("HASHLIST::Save %s\n", SafeStr(path, "HASHLIST::Save"));
    int count = ItemCount;
    STRING text = ToString();
    int rc = SaveFileReplace(path, text.Buffer ? text.Buffer : "", text.Length(), "w") ? count : 0;
    logit("HASHLIST::Save returns rc\n");
    return rc;
}

int HASHLIST::Load(const char* path)
{
    logit("HASHLIST::Load %s\n", SafeStr(path, "HASHLIST::Load"));
    FILE* f = path ? _fsopen(path, "rt", _SH_DENYWR) : NULL;
    if (!f) {
        logit("HASHLIST::Load returns %d\n", 0);
        return 0;
    }
    ASSERTBATCH batch(path);
    STRING section("");
    int index = -1;
    int inserted = 0;
    STRING buf;
    while (ReadTextLine(f, buf)) {
        int len = buf.Length();
        if (len == 0 || buf.Buffer[len - 1] != '\n')
            break;                              // a last line without line end
        if (len <= 1)
            continue;
        if (buf.Buffer[0] != '[') {
            section += buf;
            continue;
        }
        CheckSectionLine(buf);
        if (index == -1) {
            ASSERTION(section.Length() == 0, "Section.Length()==0", "stringarray.cpp", "");
        } else {
            inserted += InsertSection(*this, section, index);
            section = "";
        }
        index++;
    }
    // Text without any section line still makes one record, at the front.
    if (section.Length() > 0)
        inserted += InsertSection(*this, section, index < 0 ? 0 : index);
    fclose(f);
    logit("HASHLIST::Load returns %d\n", inserted);
    return inserted;
}

KEYEDHASHLIST::KEYEDHASHLIST() : NewKeysAllowed(1)
{
}

KEYEDHASHLIST::~KEYEDHASHLIST()
{
}

HASH& KEYEDHASHLIST::operator[](const char* key)
{
    // Held across search and insertion, so two threads asking for a new key add it once.
    Lock();
    int idx = FindKey(key);
    if (idx == -1) {
        ASSERTION(NewKeysAllowed, "this->NewKeysAllowed", "stringarray.cpp",
                  SafeStr(key, "KEYEDHASHLIST"));
        HASH record;
        record.Key = key;
        Add(record);
        idx = FindKey(key);
    }
    ASSERTION(idx != -1, "idx!=-1", "stringarray.cpp", "");
    HASH* rec = Get(idx);
    Unlock();
    return *rec;
}

HASH& KEYEDHASHLIST::operator[](const STRING& key)
{
    return (*this)[key.Buffer];
}

STRINGARRAY KEYEDHASHLIST::GetKeys()
{
    STRINGARRAY keys;
    Lock();
    for (int i = 0; i < ItemCount; i++)
        keys.Add(ppItems[i]->Key);
    Unlock();
    return keys;
}

int KEYEDHASHLIST::Delete(const char* key)
{
    Lock();
    int idx = FindKey(key);
    ASSERTION(idx != -1, "idx!=-1", "stringarray.cpp", SafeStr(key, "KEYEDHASHLIST"));
    if (idx != -1)
        DYNARRAY<HASH>::Delete(idx);
    Unlock();
    return 1;
}
