// STRINGARRAY: the STRING form of DYNARRAY, with a splitting constructor, a search with four
// matching modes, a textual or numeric Compare and a line-per-item text file reader.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/dynarray.h"
#include <string.h>
#include <new>

// One item of a packed array: Text NULL for a NULL string, else Len bytes of it; or, with
// Shared set, that shared string itself (see STRINGFLAG_SHARED) in place of a copy.
struct STRINGPIECE
{
    const char*   Text;
    int           Len;
    int           BlockSize;
    unsigned      Flags;
    const STRING* Shared;
};

class STRINGARRAY : public DYNARRAY<STRING>
{
public:
    STRINGARRAY();
    STRINGARRAY(int initial, int growby);
    // One item per field of text split at every byte of separators; empty fields count,
    // an empty text gives one empty item, a NULL text none.
    STRINGARRAY(const STRING& text, const char* separators);
    // A copy is packed: its items and their texts lie in one block, each text fitted to its
    // length (a text that grows moves to a buffer of its own).
    STRINGARRAY(const STRINGARRAY& other);
    STRINGARRAY& operator=(const STRINGARRAY& other);
    ~STRINGARRAY() override;

    // Index of the first match, or -1. Modes: 0 equal, 1 begins with, 2 contains (all
    // ignoring case), 3 same decimal value; any other mode matches nothing.
    int Find(const char* text, int mode = 0);

    // Numeric (mode bit 1): atoi difference; else unsigned byte order, -1/0/1.
    int Compare(STRING* a, STRING* b, int mode) override;

    // Reads the text file (CR LF and LF line ends, 0x1A ends it) as one item per line, line
    // ends dropped, a last line without line end kept; line n goes in at index n, ahead of
    // any items already held. unescape != 0 decodes each line strictly. 0 when the file
    // cannot be opened (the array is unchanged).
    int Load(const char* path, int unescape = 0);

    // Replaces the items by n items made from piece(i) (a STRINGPIECE, asked twice per
    // item), packed as a copy is: slots slots (at least n), the STRING objects and every text
    // with its NUL in one block (PackedAlloc); a shared piece takes no room. The caller holds
    // the lock.
    template <class PIECE>
    void SetPacked(int n, PIECE piece, int slots = 0);
    // Copies of other's items (under its lock), packed, one slot per item; an item for which
    // share gives a shared string holds that one instead of a copy.
    void CopyPackedFitted(const STRINGARRAY& other, const STRING* (*share)(const STRING&) = NULL);

private:
    // A packed text's place: its bytes and NUL, and an empty one room for one byte more (a
    // record's flag set later then stays in place).
    static int PackedRoom(int len) { return len > 0 ? len + 1 : 2; }
    void CopyPacked(const STRINGARRAY& other, int fitted, const STRING* (*share)(const STRING&) = NULL);
};

// Reads one line of any length from a text-mode file into line, its "\n" kept when it has
// one. 0 at the end of the file (nothing read).
int ReadTextLine(FILE* f, STRING& line);

template <class PIECE>
void STRINGARRAY::SetPacked(int n, PIECE piece, int slots)
{
    ReleaseSlots();
    if (slots < n)
        slots = n;
    if (slots <= 0)
        return;
    size_t bytes = 0;
    int own = 0;        // items made here
    for (int i = 0; i < n; i++) {
        STRINGPIECE p = piece(i);
        if (p.Shared)
            continue;
        own++;
        if (p.Text)
            bytes += (size_t)PackedRoom(p.Len);
    }
    // the slots first, then the items, then their texts
    size_t slotBytes = (size_t)slots * sizeof(STRING*);
    bytes += slotBytes + (size_t)own * sizeof(STRING);
    char* block = bytes <= 0xFFFFFFFFu ? (char*)PackedAlloc(bytes) : NULL;
    if (block) {
        ppItems = (STRING**)block;
        memset(block, 0, slotBytes);
    } else {
        ppItems = (STRING**)calloc(slots, sizeof(STRING*));
        ASSERTION_ONCE(ppItems != NULL, "this->ppItems", "dynarray.h", "");
        if (!ppItems)
            return;
    }
    MaxItems = slots;
    char* objects = block ? block + slotBytes : NULL;
    char* text = block ? objects + (size_t)own * sizeof(STRING) : NULL;
    int made = 0;
    for (int i = 0; i < n; i++) {
        STRINGPIECE p = piece(i);
        if (p.Shared) {
            ppItems[i] = const_cast<STRING*>(p.Shared);
            continue;
        }
        if (!block) {
            // without the block, one by one
            STRING* item = new STRING(STRINGBLOCKSIZE(p.BlockSize));
            if (p.Text)
                item->AppendBytes(p.Text, p.Len);
            item->Flags = p.Flags & ~STRINGFLAG_PLACE;
            ppItems[i] = item;
            continue;
        }
        STRING* item = new (objects + (size_t)made++ * sizeof(STRING)) STRING(STRINGBLOCKSIZE(p.BlockSize));
        item->Flags = p.Flags & ~STRINGFLAG_PLACE;
        if (p.Text) {
            int room = PackedRoom(p.Len);
            memcpy(text, p.Text, p.Len);
            memset(text + p.Len, 0, (size_t)(room - p.Len));
            item->Buffer = text;
            item->StrLen = p.Len;
            item->BufLen = room;
            item->Flags |= STRINGFLAG_INBLOCK;
            text += room;
        }
        ppItems[i] = item;
    }
    ItemCount = n;
    Block = block;
    BlockBytes = block ? (unsigned)bytes : 0;
}
