// HASHLIST: a DYNARRAY of HASH records with lookups by Handle, Key or an entry's value,
// sorting by a list of entry names, and the list text form: per record "[#i]" (i from 0),
// the record's HASH text form, an empty line. Insertions and deletions lock the list; the
// searches, ToString and Save do not: a caller racing other threads holds Lock around them.
// KEYEDHASHLIST finds its records by Key and creates them on first use.
#pragma once
#include "lib/core/hash.h"

class HASHLIST : public DYNARRAY<HASH>
{
public:
    const char* const* SortNames;   // the running sort's entry names
    int SortNameCount;

    HASHLIST();
    // Filled by FromString; a text that reads as a number other than 0 fails
    // "(int)data==0" and leaves the list empty.
    explicit HASHLIST(const STRING& text);
    HASHLIST(const HASHLIST& other);
    HASHLIST& operator=(const HASHLIST& other);
    ~HASHLIST() override;

    int FindHandle(int h);
    int FindKey(const char* key);               // ignoring case
    // First record holding entry name whose value equals text (exact != 0) or begins with
    // it (exact 0), ignoring case; records without the entry are passed over.
    int Find(const char* name, const char* text, int exact);

    // By the values of the named entries in turn; mode DYNSORT_NUMERIC / DYNSORT_DESCENDING.
    void Sort(const char* const* names, int count, int mode = 0);
    void SortBy(const char* name, int mode = 0);
    int Compare(HASH* a, HASH* b, int mode) override;

    // Holds records in this order from now on: each one this list holds or one made by new,
    // which it then owns; those it held that are not among them are destroyed. The caller
    // holds the lock. 0 (the list as it was) when the slots cannot grow.
    int Adopt(HASH* const* records, int count);

    STRING ToString();
    // Replaces the records by those of text, placed by their section numbers.
    int FromString(const STRING& text);
    // Writes the text form through a temporary file that then replaces path. Returns the
    // number of records written; 0 on any failure, the old file then stays as it was.
    int Save(const char* path);
    // Inserts the file's records at 0, 1, 2, ... ahead of those held (callers wanting the
    // file's list alone empty it first); a last line without line end is not used. A file
    // that cannot be opened gives 0 and leaves the list as it was.
    int Load(const char* path);
};

class KEYEDHASHLIST : public HASHLIST
{
public:
    int NewKeysAllowed;     // while 0, operator[] must not add records

    KEYEDHASHLIST();
    ~KEYEDHASHLIST() override;

    // The record with that Key, itself; a missing key appends a record holding only the Key.
    HASH& operator[](const char* key);
    HASH& operator[](const STRING& key);
    STRINGARRAY GetKeys();
    // Deletes the record with that key; a missing key fails "idx!=-1". Returns 1.
    int Delete(const char* key);
    using DYNARRAY<HASH>::Delete;
};
