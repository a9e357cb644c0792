// DYNARRAY<TYPE>: an array that owns copies of its items, guards every operation with its own
// re-entrant lock, grows by GrowBy slots when full and sorts through the virtual Compare.
// Get hands out the stored item itself; it stays valid until that item is deleted.
// Items are allocated one by one, or (a packed copy, see STRINGARRAY) together in Block: an
// item there is destroyed in place and the block freed once the array holds none of it. The
// slots of a packed copy may lie at the start of its block (ppItems == Block). Blocks come
// from PackedAlloc.
// Sort mode bits: DYNSORT_NUMERIC (honoured by the Compare of the subclasses) and
// DYNSORT_DESCENDING. Sorting takes the item type's static sort lock, then the array's lock.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include "lib/core/harvo.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"

// The heap of packed blocks and of records: apart from the heap of short-lived allocations,
// so the holes those leave never lie among the long-lived. PackedFree takes only what
// PackedAlloc gave.
void* PackedAlloc(size_t bytes);
void PackedFree(void* block);

// Items an array holds without owning them (a string of the shared name table): never
// destroyed by it.
template <class TYPE>
inline bool DynItemShared(const TYPE*)
{
    return false;
}
inline bool DynItemShared(const STRING* s)
{
    return (s->Flags & STRINGFLAG_SHARED) != 0;
}

enum { DYNSORT_NUMERIC = 1, DYNSORT_DESCENDING = 8 };

template <class TYPE>
class DYNARRAY
{
public:
    SLIMLOCK* pLock;        // &OwnLock, or another array's (ShareLockOf)
    TYPE**    ppItems;      // MaxItems slots; items in 0..ItemCount-1, NULL beyond
    int       ItemCount;
    int       MaxItems;
    int       GrowBy;
    int       LockShared;   // pLock belongs to another array (ShareLockOf)
    char*     Block;        // items made together in one allocation, or NULL
    unsigned  BlockBytes;
    unsigned  Changes;      // counts insertions, deletions and reorderings
    SLIMLOCK  OwnLock;

    static DYNARRAY<TYPE>* SortThis;    // the array being sorted, NULL otherwise
    static int             SortMode;
    static CRITSECT        SortLock;    // one per item type

    DYNARRAY(int initial = 64, int growby = 64)
        : pLock(&OwnLock), LockShared(0), Block(NULL), BlockBytes(0), Changes(0)
    {
        MaxItems = initial > 0 ? initial : 0;
        GrowBy = growby;
        ItemCount = 0;
        ppItems = NULL;
        if (MaxItems > 0) {
            ppItems = (TYPE**)calloc(MaxItems, sizeof(TYPE*));
            ASSERTION_ONCE(ppItems != NULL, "this->ppItems", "dynarray.h", "");
            if (!ppItems)
                MaxItems = 0;
        }
    }

    // Copies under the other array's lock, so a thread changing it cannot free items midway.
    DYNARRAY(const DYNARRAY<TYPE>& other)
        : pLock(&OwnLock), LockShared(0), Block(NULL), BlockBytes(0), Changes(0)
    {
        ppItems = NULL;
        ItemCount = MaxItems = 0;
        GrowBy = other.GrowBy;
        CopySlots(other);
    }

    DYNARRAY<TYPE>& operator=(const DYNARRAY<TYPE>& other)
    {
        if (this == &other)
            return *this;
        Lock();
        FreeItems();
        CopyFrom(other);
        Unlock();
        return *this;
    }

    virtual int Compare(TYPE* a, TYPE* b, int mode)
    {
        (void)a;
        (void)b;
        (void)mode;
        ASSERTION(0, "FALSE", "dynarray.h", "");
        return 0;
    }

    virtual ~DYNARRAY()
    {
        ReleaseSlots();
        pLock = NULL;
    }

    // Uses owner's lock from now on (owner must outlive this array): two arrays always
    // changed together then cost one lock. Called before the array is shared with threads.
    void ShareLockOf(DYNARRAY<TYPE>& owner)
    {
        if (&owner == this || owner.pLock == pLock)
            return;
        pLock = owner.pLock;
        LockShared = 1;
    }

    // Exchanges the items (slots, counts, step and block) of the two arrays, under both locks.
    void SwapItems(DYNARRAY<TYPE>& other)
    {
        if (&other == this)
            return;
        Lock();
        other.Lock();
        TYPE** items = ppItems;
        int count = ItemCount, max = MaxItems, grow = GrowBy;
        char* block = Block;
        unsigned bytes = BlockBytes;
        ppItems = other.ppItems;
        ItemCount = other.ItemCount;
        MaxItems = other.MaxItems;
        GrowBy = other.GrowBy;
        Block = other.Block;
        BlockBytes = other.BlockBytes;
        other.ppItems = items;
        other.ItemCount = count;
        other.MaxItems = max;
        other.GrowBy = grow;
        other.Block = block;
        other.BlockBytes = bytes;
        Changes++;
        other.Changes++;
        other.Unlock();
        Unlock();
    }

    void Lock() const { pLock->Enter(); }
    void Unlock() const { pLock->Leave(); }

    // Changes as it stands: equal in two looks, the array held the same items in the same
    // order between them (read under the lock).
    unsigned ChangeCount() const
    {
        Lock();
        unsigned n = Changes;
        Unlock();
        return n;
    }

    int NumItems() const
    {
        Lock();
        int n = ItemCount;
        Unlock();
        return n;
    }

    // NULL (after a failed assertion) for an index outside 0..ItemCount-1.
    TYPE* Get(int i)
    {
        Lock();
        TYPE* p = NULL;
        if (CheckIndex(i))
            p = ppItems[i];
        Unlock();
        return p;
    }
    const TYPE* Get(int i) const { return const_cast<DYNARRAY<TYPE>*>(this)->Get(i); }

    // pos 0..ItemCount; ItemCount appends. Returns 1 when the copy was stored.
    int Insert(int pos, const TYPE& item) { return Place(pos, &item, NULL); }

    // As Insert, storing item itself, which the array then owns (or, a shared item, only
    // holds). Returns 1 when stored; else the caller keeps item.
    int InsertItself(int pos, TYPE* item) { return Place(pos, NULL, item); }

private:
    // Stores a copy of item, or itself.
    int Place(int pos, const TYPE* item, TYPE* itself)
    {
        Lock();
        if (!(pos >= 0 && pos <= ItemCount)) {
            char info[40];
            snprintf(info, sizeof(info), "%d/%d", pos, ItemCount);
            ASSERTION(0, "pos>=0 && pos<=this->ItemCount", "dynarray.h", info);
            Unlock();
            return 0;
        }
        if (ItemCount >= MaxItems) {
            // By GrowBy slots; past 4096 slots by half the array, so long lists fill in linear time.
            int step = GrowBy > 0 ? GrowBy : 0;
            if (step > 0 && MaxItems >= 4096 && MaxItems / 2 > step)
                step = MaxItems / 2;
            int grown = MaxItems + step;
            ASSERTION(ItemCount < grown, "this->ItemCount<this->MaxItems", "dynarray.h", "");
            TYPE** slots = grown > ItemCount ? (TYPE**)calloc(grown, sizeof(TYPE*)) : NULL;
            if (grown > ItemCount && !slots) {
                ASSERTION_ONCE(0, "slots", "dynarray.h", "");     // out of memory: no box
                Unlock();
                return 0;
            }
            if (slots) {
                for (int i = 0; i < ItemCount; i++)
                    slots[i] = ppItems[i];
                if (!SlotsInBlock())
                    free(ppItems);
                ppItems = slots;
                MaxItems = grown;
            }
        }
        if (!(ItemCount < MaxItems)) {
            ASSERTION(0, "this->ItemCount<this->MaxItems", "dynarray.h", "");
            Unlock();
            return 0;
        }
        TYPE* copy = itself ? itself : new TYPE(*item);
        for (int i = ItemCount; i > pos; i--)
            ppItems[i] = ppItems[i - 1];
        ppItems[pos] = copy;
        ItemCount++;
        Changes++;
        Unlock();
        return 1;
    }

public:

    int Add(const TYPE& item)
    {
        Lock();
        int rc = Insert(ItemCount, item);
        Unlock();
        return rc;
    }

    // Copies of the other array's items in order; its count is read anew before each item.
    void Append(const DYNARRAY<TYPE>& other)
    {
        if (&other == this) {
            Lock();
            for (int i = 0, n = ItemCount; i < n; i++)
                Add(*ppItems[i]);
            Unlock();
            return;
        }
        for (int i = 0;; i++) {
            other.Lock();
            if (i >= other.ItemCount) {
                other.Unlock();
                break;
            }
            TYPE copy(*other.ppItems[i]);
            other.Unlock();
            Add(copy);
        }
    }

    // Returns 1 when an item was deleted.
    int Delete(int pos)
    {
        Lock();
        if (!(pos >= 0 && pos < ItemCount)) {
            char info[40];
            snprintf(info, sizeof(info), "%d/%d", pos, ItemCount);
            ASSERTION(0, "pos>=0 && pos<this->ItemCount", "dynarray.h", info);
            Unlock();
            return 0;
        }
        DestroyItem(ppItems[pos]);
        for (int i = pos; i < ItemCount - 1; i++)
            ppItems[i] = ppItems[i + 1];
        ppItems[ItemCount - 1] = NULL;
        ItemCount--;
        Changes++;
        if (ItemCount == 0)
            ReleaseBlock();
        Unlock();
        return 1;
    }

    // Deletes, in one pass, every item for which drop(item) holds; the others keep their
    // order. Returns the number deleted.
    template <class PRED>
    int DeleteWhere(PRED drop)
    {
        Lock();
        int kept = 0;
        for (int i = 0; i < ItemCount; i++) {
            TYPE* p = ppItems[i];
            if (drop(*p))
                DestroyItem(p);
            else
                ppItems[kept++] = p;
        }
        int gone = ItemCount - kept;
        for (int i = kept; i < ItemCount; i++)
            ppItems[i] = NULL;
        ItemCount = kept;
        if (gone) {
            Changes++;
            if (ItemCount == 0)
                ReleaseBlock();
        }
        Unlock();
        return gone;
    }

    // Deletes from the last item to the first; the slots stay.
    void Clear()
    {
        Lock();
        while (ItemCount > 0)
            Delete(ItemCount - 1);
        Unlock();
    }

    // Destroys every item and the slot array; the next insertion allocates GrowBy slots.
    void FreeItems()
    {
        Lock();
        ReleaseSlots();
        Unlock();
    }

    // Takes size, step and copies of the items of other, under both locks. Meant for an
    // array without items (after FreeItems); items still held are freed first.
    void CopyFrom(const DYNARRAY<TYPE>& other)
    {
        if (&other == this)
            return;
        Lock();
        ReleaseSlots();
        GrowBy = other.GrowBy;
        CopySlots(other);
        Unlock();
    }

    void Swap(int pos1, int pos2)
    {
        Lock();
        int ok1 = pos1 >= 0 && pos1 < ItemCount;
        int ok2 = pos2 >= 0 && pos2 < ItemCount;
        ASSERTION(ok1, "pos1>=0 && pos1<this->ItemCount", "dynarray.h", "");
        ASSERTION(ok2, "pos2>=0 && pos2<this->ItemCount", "dynarray.h", "");
        if (ok1 && ok2) {
            TYPE* t = ppItems[pos1];
            ppItems[pos1] = ppItems[pos2];
            ppItems[pos2] = t;
            Changes++;
        }
        Unlock();
    }

    void Sort(int mode = 0)
    {
        SortLock.Enter();
        ASSERTION(SortThis == NULL, "DYNARRAY<TYPE>::SortThis==NULL", "dynarray.h", "");
        DYNARRAY<TYPE>* outer = SortThis;
        int outermode = SortMode;
        SortThis = this;
        SortMode = mode;
        Lock();
        if (ItemCount > 1)
            qsort(ppItems, ItemCount, sizeof(TYPE*), SortCompare);
        Changes++;
        Unlock();
        SortThis = outer;
        SortMode = outermode;
        SortLock.Leave();
    }

protected:
    int InBlock(const TYPE* p) const
    {
        return Block && (const char*)p >= Block && (const char*)p < Block + BlockBytes;
    }

    void DestroyItem(TYPE* p)
    {
        if (!p || DynItemShared(p))
            return;
        if (InBlock(p))
            p->~TYPE();
        else
            delete p;
    }

    int SlotsInBlock() const { return Block && (const char*)ppItems == Block; }

    // Frees the block; its items must all be destroyed. Slots in it go with it.
    void ReleaseBlock()
    {
        if (SlotsInBlock()) {
            ppItems = NULL;
            MaxItems = 0;
        }
        PackedFree(Block);
        Block = NULL;
        BlockBytes = 0;
    }

    // Destroys every item and the slot array; the caller holds the lock.
    void ReleaseSlots()
    {
        Changes++;
        if (ppItems) {
            for (int i = 0; i < MaxItems; i++)
                DestroyItem(ppItems[i]);
            if (!SlotsInBlock())
                free(ppItems);
        }
        ppItems = NULL;
        MaxItems = 0;
        ItemCount = 0;
        ReleaseBlock();
    }

private:
    int CheckIndex(int i) const
    {
        if (i >= 0 && i < MaxItems && i < ItemCount)
            return 1;
        char info[32];
        snprintf(info, sizeof(info), "i==%d", i);
        if (!(i >= 0 && i < MaxItems))
            ASSERTION(0, "i>=0 && i<this->MaxItems", "dynarray.h", info);
        else
            ASSERTION(0, "i<this->ItemCount", "dynarray.h", info);
        return 0;
    }

    // Fills empty slots with copies of other's items, holding other's lock.
    void CopySlots(const DYNARRAY<TYPE>& other)
    {
        other.Lock();
        int slots = other.MaxItems > other.ItemCount ? other.MaxItems : other.ItemCount;
        if (slots > 0) {
            ppItems = (TYPE**)calloc(slots, sizeof(TYPE*));
            ASSERTION_ONCE(ppItems != NULL, "this->ppItems", "dynarray.h", "");
        }
        if (ppItems) {
            MaxItems = slots;
            for (int i = 0; i < other.ItemCount; i++)
                ppItems[i] = new TYPE(*other.ppItems[i]);
            ItemCount = other.ItemCount;
        }
        other.Unlock();
    }

    static int SortCompare(const void* a, const void* b)
    {
        TYPE* x = *(TYPE* const*)a;
        TYPE* y = *(TYPE* const*)b;
        int rc = SortThis->Compare(x, y, SortMode);
        if (SortMode & DYNSORT_DESCENDING)
            rc = rc > 0 ? -1 : (rc < 0 ? 1 : 0);
        return rc;
    }
};

template <class TYPE> DYNARRAY<TYPE>* DYNARRAY<TYPE>::SortThis = NULL;
template <class TYPE> int DYNARRAY<TYPE>::SortMode = 0;
template <class TYPE> CRITSECT DYNARRAY<TYPE>::SortLock;
