// HASH: the record of the system, named STRING values kept in name order (ASCII letters
// folded, so "_" sorts before letters), with a Handle, a Key and an owner's UserData pointer.
// Text form, one line each: "#Handle=%d" when Handle is not 0, "#Key=%s" when Key is set
// (even empty; unencoded), then name=value in name order, the value escaped byte by byte
// ("={}" as \x3d \x7b \x7d) or, for a raw-bytes value, "={{" base64 "}}".
// No lock of its own: lookups and insertions hold the lock of Names, which Values shares.
// Names and Values start without slots and grow by ENTRYSTEP; a copy packs their texts.
// The items of Names are read only: a name is mostly one string shared by every record.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/stringarray.h"

class HASH
{
public:
    enum { ENTRYSTEP = 8 };

    int         Handle;     // 0 = none
    int         LockTable;  // while set, operator[] must not add names
    void*       UserData;   // the owner's; never freed, copied as the pointer
    STRINGARRAY Names;
    STRINGARRAY Values;     // Values item i belongs to Names item i
    STRING      Key;        // NULL when never set

    HASH();
    explicit HASH(const STRING& text);  // from the text form; NULL text gives an empty record
    HASH(const HASH& other);            // copied under other's Names lock
    HASH& operator=(const HASH& other);
    virtual ~HASH();
    // A record made with new lies in the packed heap (PackedAlloc), beside its packed texts.
    static void* operator new(size_t bytes);
    static void operator delete(void* record);

    // The stored value of name, added (as NULL, in name order) when missing; adding to a
    // locked record fails "!this->LockTable" and adds all the same.
    STRING& operator[](const char* name);
    // The stored value of an existing name; never adds. A missing name fails "rcidx!=-1"
    // and gives an empty scratch value that belongs to no entry.
    STRING& Get(const char* name);
    int Exists(const char* name);
    // A copy of name's value, taken under the lock; the empty text when name is missing or
    // its value NULL. Never adds.
    STRING Value(const char* name);
    // atoi of Value(name).
    int Number(const char* name);
    // Stores a copy of value as name's value under the lock (adding the name as [] does).
    void SetValue(const char* name, const STRING& value);
    int IndexOf(const char* name);      // -1 when missing
    // The same, looking at place hint first (records made alike hold their names alike).
    int IndexOf(const char* name, int hint);
    STRING& ValueAt(int index);
    int Delete(const char* name);       // 1 when an entry went
    // Returns the permission held before (1: new names were allowed); allow 0 locks.
    int AllowNewNames(int allow);
    STRINGARRAY GetNames();

    void* GetUserData() { return UserData; }
    void SetUserData(void* data) { UserData = data; }

    STRING ToString();
    // Writes the text form in text mode (CR LF) through a temporary file that then replaces
    // path; 1 only when the whole file was written, else 0 and the old file stays.
    int Save(const char* path);
    // 1 when the file was read: the record becomes the file's (UserData NULL, unlocked).
    // 0 and nothing changed when it cannot be opened.
    int Load(const char* path);

private:
    int Search(const char* name, int* place);
};
