// DYNARRAY and STRINGARRAY: growth, ownership, bounds, splitting, searching, sorting, the
// line file reader, and copies and sorts while other threads work on arrays.
#include <gtest/gtest.h>
#include <process.h>
#include <string>
#include <vector>
#include "lib/core/stringarray.h"
#include "records_files.h"

using namespace records_test;

namespace
{
    // Takes each text by Buffer and Length, so NUL bytes inside an item survive. A NULL string
    // becomes "<null>" to keep it apart from an empty one; an item with that very text would look
    // the same.
    std::vector<std::string> Items(STRINGARRAY& a)
    {
        std::vector<std::string> v;
        for (int i = 0; i < a.NumItems(); i++) {
            STRING* s = a.Get(i);
            v.push_back(s->IsNull() ? "<null>" : std::string(s->Buffer, s->Length()));
        }
        return v;
    }

    // The items arrive as plain char pointers, so a text ends at its first NUL byte; an item with
    // a NUL inside has to be added with an explicit length.
    STRINGARRAY Make(std::initializer_list<const char*> items)
    {
        STRINGARRAY a;
        for (const char* s : items)
            a.Add(STRING(s));
        return a;
    }

    typedef std::vector<std::string> LIST;
}

// The table grows by 64 slots at a time and only when it is full: 64 adds fit in 64 slots, the
// 65th makes 128, and the 129th makes 192, where doubling would give 256.
TEST(DynArray, GrowsLinearlyByStep)
{
    struct { int adds, maxitems; } cases[] = { {64, 64}, {65, 128}, {128, 128}, {129, 192} };
    for (auto& c : cases) {
        STRINGARRAY a;
        for (int i = 0; i < c.adds; i++)
            a.Add(STRING(i));
        EXPECT_EQ(c.maxitems, a.MaxItems) << c.adds;
        EXPECT_EQ(c.adds, a.NumItems());
        EXPECT_STREQ("0", *a.Get(0));
        EXPECT_EQ(c.adds - 1, a.Get(c.adds - 1)->AsInt());
        // With 64 of 64 or 128 of 128 slots in use there is no free slot to look at, and reading
        // ppItems[adds] would run past the table.
        if (c.adds < a.MaxItems) {
            EXPECT_EQ(NULL, a.ppItems[c.adds]) << "slots past the items stay NULL";
        }
    }
}

// The array is exactly full, so Insert has to grow the table and shift all 64 items: "0" moves to
// index 1 and "63" to index 64. An index equal to NumItems() is still valid for Insert and
// appends.
TEST(DynArray, InsertAtFrontOfFullArrayGrowsIt)
{
    STRINGARRAY a;
    for (int i = 0; i < 64; i++)
        a.Add(STRING(i));
    a.Insert(0, STRING("first"));
    EXPECT_EQ(128, a.MaxItems);
    EXPECT_STREQ("first", *a.Get(0));
    EXPECT_STREQ("0", *a.Get(1));
    EXPECT_STREQ("63", *a.Get(64));
    a.Insert(a.NumItems(), STRING("last"));
    EXPECT_STREQ("last", *a.Get(65));
}

// 70 items need 128 slots. Clear drops the items but keeps those slots, while FreeItems gives up
// the table as well, leaving ppItems NULL; the next Add then starts again with 64 slots.
TEST(DynArray, ClearKeepsSlotsFreeItemsDropsThem)
{
    STRINGARRAY a;
    for (int i = 0; i < 70; i++)
        a.Add(STRING(i));
    a.Clear();
    EXPECT_EQ(0, a.NumItems());
    EXPECT_EQ(128, a.MaxItems);

    a.Add(STRING("x"));
    a.FreeItems();
    EXPECT_EQ(0, a.NumItems());
    EXPECT_EQ(0, a.MaxItems);
    EXPECT_EQ(NULL, a.ppItems);
    a.Add(STRING("y"));
    EXPECT_EQ(64, a.MaxItems);
    EXPECT_EQ(LIST({"y"}), Items(a));
}

// The change count moves with every insertion, deletion and reordering, also one that puts a
// new item where a deleted one was; looking at items, or changing an item, leaves it.
TEST(DynArray, ChangeCountMovesWithEveryChangeOfItemsOrOrder)
{
    // The steps run in order on this one array, so each case starts from what the one before left.
    // When "sorted" runs the items already read a, bb, c, d, and the count must still move.
    STRINGARRAY a = Make({"b", "a", "c"});
    STRINGARRAY other = Make({"x"});
    struct CASE
    {
        const char* what;
        void (*step)(STRINGARRAY&, STRINGARRAY&);
        bool changes;
    } cases[] = {
        {"read", [](STRINGARRAY& s, STRINGARRAY&) { (void)s.Get(1); (void)s.NumItems(); }, false},
        {"item changed", [](STRINGARRAY& s, STRINGARRAY&) { *s.Get(0) = "bb"; }, false},
        {"added", [](STRINGARRAY& s, STRINGARRAY&) { s.Add(STRING("d")); }, true},
        {"deleted then put back",
         [](STRINGARRAY& s, STRINGARRAY&) { s.Delete(0); s.Insert(0, STRING("bb")); }, true},
        {"swapped", [](STRINGARRAY& s, STRINGARRAY&) { s.Swap(0, 1); }, true},
        {"sorted", [](STRINGARRAY& s, STRINGARRAY&) { s.Sort(); }, true},
        {"items exchanged", [](STRINGARRAY& s, STRINGARRAY& o) { s.SwapItems(o); }, true},
        {"assigned", [](STRINGARRAY& s, STRINGARRAY&) { s = Make({"q"}); }, true},
        {"freed", [](STRINGARRAY& s, STRINGARRAY&) { s.FreeItems(); }, true},
    };
    for (const CASE& c : cases) {
        // Only a difference is looked for, not its size, since a step such as Delete followed by
        // Insert may move the count more than once.
        unsigned before = a.ChangeCount();
        c.step(a, other);
        EXPECT_EQ(c.changes, a.ChangeCount() != before) << c.what;
    }
}

TEST(DynArray, OwnsCopiesAndItemsStayPut)
{
    STRING mine("abc");
    STRINGARRAY a;
    a.Add(mine);
    mine = "changed";
    EXPECT_STREQ("abc", *a.Get(0));

    for (int i = 1; i < 6; i++)
        a.Add(STRING(i));
    // The items are abc, 1, 2, 3, 4, 5. Delete(0) moves pointers and not the strings, so the
    // address taken at index 3 is found again at index 2, and slot 5 becomes NULL.
    STRING* third = a.Get(3);
    EXPECT_STREQ("3", *third);
    a.Delete(0);
    EXPECT_EQ(third, a.Get(2));
    EXPECT_STREQ("3", *third);
    EXPECT_EQ(NULL, a.ppItems[5]) << "the slot that fell free is NULL";

    a.Get(2)->Append("x");      // Get hands out the stored item itself
    EXPECT_STREQ("3x", *a.Get(2));
}

TEST(DynArray, OutOfRangeAssertsAndTouchesNothing)
{
    STRINGARRAY a = Make({"a", "b"});
    // One failed assertion is expected for each bad call: three Get, two Insert, two Delete and
    // one Swap make 8. Index 2 is just past the items, while 64 lies past the slots too. Insert
    // accepts 2 as an append, so the bad index there is 3.
    AssertCount asserts;
    EXPECT_EQ(NULL, a.Get(-1));
    EXPECT_EQ(NULL, a.Get(2));
    EXPECT_EQ(NULL, a.Get(64));
    EXPECT_EQ(0, a.Insert(3, STRING("x")));
    EXPECT_EQ(0, a.Insert(-1, STRING("x")));
    EXPECT_EQ(0, a.Delete(2));
    EXPECT_EQ(0, a.Delete(-1));
    a.Swap(0, 5);
    EXPECT_EQ(8, asserts.Count());
    EXPECT_EQ(LIST({"a", "b"}), Items(a));
}

TEST(DynArray, CopyAssignAppend)
{
    STRINGARRAY a = Make({"1", "2", "3"});
    STRINGARRAY b(a);
    EXPECT_EQ(a.MaxItems, b.MaxItems);
    EXPECT_NE(a.Get(0), b.Get(0));
    EXPECT_EQ(Items(a), Items(b));

    STRINGARRAY c = Make({"old"});
    c = a;
    EXPECT_EQ(LIST({"1", "2", "3"}), Items(c));
    // An assignment that emptied the target before reading the source would lose the items here.
    c = c;
    EXPECT_EQ(LIST({"1", "2", "3"}), Items(c)) << "assigning an array to itself keeps it";

    c.Append(b);
    EXPECT_EQ(LIST({"1", "2", "3", "1", "2", "3"}), Items(c));
    // A loop that ran until the source's current count would never finish, because each appended
    // item makes the source longer.
    b.Append(b);
    EXPECT_EQ(LIST({"1", "2", "3", "1", "2", "3"}), Items(b)) << "appending to itself ends";

    STRINGARRAY d;
    // Leaves d without a table, so CopyFrom has to create one and not merely fill the slots it
    // finds.
    d.FreeItems();
    d.CopyFrom(a);
    EXPECT_EQ(Items(a), Items(d));
}

// A copy holds its items and texts in one block, each text fitted to its length (an empty one
// with room for one byte); every change to an item of the copy works as on any string, and
// leaves the source alone.
TEST(StringArray, PackedCopyItemsChangeLikeAnyString)
{
    // The source holds an ordinary text, an empty one, a NULL string and a text with a NUL byte
    // and the raw flag, so that one copy shows how each kind is packed.
    STRINGARRAY source = Make({"alpha", "", "gamma"});
    source.Insert(2, STRING());
    source.Add(STRING("bytes\0x", 7));
    source.Get(4)->SetFlags(STRINGFLAG_RAW);
    const LIST original = {"alpha", "", "<null>", "gamma", std::string("bytes\0x", 7)};
    ASSERT_EQ(original, Items(source));

    struct CASE
    {
        const char* what;
        void (*change)(STRINGARRAY&);
        LIST expect;
    } cases[] = {
        { "append grows out of the block", [](STRINGARRAY& a) { *a.Get(0) += " and more"; },
          {"alpha and more", "", "<null>", "gamma", std::string("bytes\0x", 7)} },
        { "shorter text in place", [](STRINGARRAY& a) { *a.Get(3) = "ga"; },
          {"alpha", "", "<null>", "ga", std::string("bytes\0x", 7)} },
        { "assigned NULL", [](STRINGARRAY& a) { *a.Get(0) = STRING(); },
          {"<null>", "", "<null>", "gamma", std::string("bytes\0x", 7)} },
        { "empty item takes one byte in place",
          [](STRINGARRAY& a) {
              *a.Get(1) = "1";
              // The flag still being set shows that "1" went into the spare byte of the block and
              // not into a buffer of its own.
              EXPECT_TRUE(a.Get(1)->Flags & STRINGFLAG_INBLOCK);
          },
          {"alpha", "1", "<null>", "gamma", std::string("bytes\0x", 7)} },
        { "NULL item assigned", [](STRINGARRAY& a) { *a.Get(2) = "new"; },
          {"alpha", "", "new", "gamma", std::string("bytes\0x", 7)} },
        { "deleted and inserted", [](STRINGARRAY& a) { a.Delete(0); a.Insert(1, STRING("in")); },
          {"", "in", "<null>", "gamma", std::string("bytes\0x", 7)} },
        { "cleared and refilled", [](STRINGARRAY& a) { a.Clear(); a.Add(STRING("z")); }, {"z"} },
        { "assigned a whole array", [](STRINGARRAY& a) { a = Make({"x", "y"}); }, {"x", "y"} },
    };
    for (const CASE& c : cases) {
        // Each case changes a fresh copy, so the cases do not depend on each other and the source
        // can be compared with its first state after each one.
        STRINGARRAY copy(source);
        for (int i = 0; i < copy.NumItems(); i++) {
            STRING* item = copy.Get(i);
            // A NULL string is skipped, as it has no buffer to measure. For the others BufLen
            // counts the terminator: "alpha" takes 6, the seven-byte text 8, and the empty one 2.
            if (item->NotNull()) {
                EXPECT_EQ(item->Length() ? item->Length() + 1 : 2, item->BufLen) << "fitted: " << i;
                EXPECT_TRUE(item->Flags & STRINGFLAG_INBLOCK) << i;
            }
        }
        EXPECT_TRUE(copy.Get(4)->Flags & STRINGFLAG_RAW) << "flags travel";
        c.change(copy);
        EXPECT_EQ(c.expect, Items(copy)) << c.what;
        // By now some items may sit in the block and others in buffers of their own; copying such
        // a mixture must give the same texts.
        STRINGARRAY again(copy);
        EXPECT_EQ(c.expect, Items(again)) << c.what << ": a copy of the copy";
        EXPECT_EQ(original, Items(source)) << c.what;
    }

    // Strings taken out of a copy outlive it and never take its block along.
    STRING taken, swapped("mine");
    {
        STRINGARRAY copy(source);
        taken = *copy.Get(0);
        // Swapping buffers as they are would leave swapped pointing into the copy's block, which
        // is gone when the scope ends.
        swapped.Swap(*copy.Get(3));
        EXPECT_STREQ("mine", *copy.Get(3));
        STRINGARRAY other = Make({"o"});
        // After SwapItems the packed items belong to other, so their block has to go with them and
        // not stay with copy.
        other.SwapItems(copy);
        EXPECT_EQ(LIST({"o"}), Items(copy));
        EXPECT_EQ("alpha", Items(other)[0]);
    }
    EXPECT_STREQ("alpha", taken);
    EXPECT_STREQ("gamma", swapped);
    EXPECT_FALSE((taken.Flags | swapped.Flags) & STRINGFLAG_INBLOCK);
    // Appending may move or release the old buffer, which would go wrong if taken still pointed
    // into the released block.
    taken += "!";
    EXPECT_STREQ("alpha!", taken);
}

// A text with n separators gives n + 1 items, so "a," ends with an empty item and an empty text
// gives one empty item. Each character of seps separates by itself. A NULL string gives no items
// at all.
TEST(StringArray, SplitsEveryField)
{
    struct { const char* text; const char* seps; LIST items; } cases[] = {
        { "a,,b", ",", {"a", "", "b"} },
        { "a,", ",", {"a", ""} },
        { "", ",", {""} },
        { "a;b,c", ",;", {"a", "b", "c"} },
        { "one", ",", {"one"} },
    };
    for (auto& c : cases) {
        STRINGARRAY a(c.text, c.seps);
        EXPECT_EQ(c.items, Items(a)) << c.text;
    }
    STRINGARRAY none(STRING(), ",");
    EXPECT_EQ(0, none.NumItems());
}

// Mode 0 compares whole texts, 1 the start, 2 any part and 3 the number, with case ignored in the
// text modes. The first match wins: "bc" in mode 2 gives 1, although item 2 holds it too. In mode
// 3 "12abc" counts as 12 and "zero" as 0. The unknown modes 7 and -1 find nothing.
TEST(StringArray, FindModes)
{
    STRINGARRAY a = Make({"zero", "ABC", "xBCy", "12abc"});
    struct { const char* text; int mode; int index; } cases[] = {
        { "abc", 0, 1 }, { "ab", 0, -1 },
        { "ab", 1, 1 }, { "bc", 1, -1 },
        { "bc", 2, 1 }, { "cy", 2, 2 }, { "q", 2, -1 },
        { "12", 3, 3 }, { "0", 3, 0 },
        { "abc", 7, -1 }, { "abc", -1, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.index, a.Find(c.text, c.mode)) << c.text << " mode " << c.mode;
}

// Mode 0 compares bytes, so capitals come before small letters, and 0xE9 sorts after z as it would
// not if chars were taken as signed. In numeric mode "x" counts as 0. The last case has values
// 4000000000 apart, which overflows an int if the comparison subtracts.
TEST(StringArray, SortModes)
{
    struct { LIST in; int mode; LIST out; } cases[] = {
        { {"B", "A", "a"}, 0, {"A", "B", "a"} },
        { {"B", "A", "a"}, DYNSORT_DESCENDING, {"a", "B", "A"} },
        { {"10", "9", "x"}, DYNSORT_NUMERIC, {"x", "9", "10"} },
        { {"10", "9", "x"}, DYNSORT_NUMERIC | DYNSORT_DESCENDING, {"10", "9", "x"} },
        { {"10", "9", "x"}, 0, {"10", "9", "x"} },
        { {"b\xe9", "b", "bz"}, 0, {"b", "bz", "b\xe9"} },     // unsigned bytes
        { {"2000000000", "-2000000000", "0"}, DYNSORT_NUMERIC, {"-2000000000", "0", "2000000000"} },
    };
    for (auto& c : cases) {
        STRINGARRAY a;
        for (auto& s : c.in)
            a.Add(STRING(s.c_str()));
        a.Sort(c.mode);
        EXPECT_EQ(c.out, Items(a)) << "mode " << c.mode;
    }
    // The pointer is shared by all sorts of this item type, so it must be back to NULL once a sort
    // is over.
    EXPECT_EQ(NULL, DYNARRAY<STRING>::SortThis);
}

// DYNARRAY<int> has no comparison of its own here. Sort must assert, keep both items and still
// reset SortThis; the exact number of assertions is left open.
TEST(DynArray, SortWithoutCompareAsserts)
{
    DYNARRAY<int> a(4, 4);
    a.Add(2);
    a.Add(1);
    AssertCount asserts;
    a.Sort(0);
    EXPECT_GE(asserts.Count(), 1);
    EXPECT_EQ(2, a.NumItems());
    EXPECT_EQ(NULL, DYNARRAY<int>::SortThis);
}

// Load returns the number of lines read and puts them before the items already held. With the
// extra argument 1 the two characters \t in the file become a tab. A missing file returns 0 and
// leaves the array as it was.
TEST(StringArray, LoadReadsLinesInFileOrderAhead)
{
    STRINGARRAY plain;
    EXPECT_EQ(3, plain.Load(GoldenPath("stringarray_lines.txt").c_str()));
    EXPECT_EQ(LIST({"a", "", "b\\tc"}), Items(plain));

    STRINGARRAY decoded = Make({"held"});
    EXPECT_EQ(3, decoded.Load(GoldenPath("stringarray_lines.txt").c_str(), 1));
    EXPECT_EQ(LIST({"a", "", "b\tc", "held"}), Items(decoded));

    STRINGARRAY missing = Make({"held"});
    EXPECT_EQ(0, missing.Load(GoldenPath("no-such-file.txt").c_str()));
    EXPECT_EQ(LIST({"held"}), Items(missing));
}

TEST(StringArray, LoadJoinsLongLinesAndStopsAtCtrlZ)
{
    TempDir dir;
    std::string longline(70000, 'q');
    // Two different letters in a run of q show a byte lost, doubled or swapped at this spot, which
    // the q's alone could hide.
    longline[32765] = 'A';
    longline[32766] = 'B';
    // The literal is split after \x1a because the a and f of "after" are hex digits and would be
    // read as part of the escape. "last" has no line end before the Ctrl+Z but still counts as the
    // third line.
    WriteBytes(dir.Path("long.txt"), longline + "\r\nz\r\nlast\x1a" "after\r\n");
    STRINGARRAY a;
    EXPECT_EQ(3, a.Load(dir.Path("long.txt").c_str()));
    ASSERT_EQ(3, a.NumItems());
    EXPECT_EQ(longline, std::string(a.Get(0)->Buffer, a.Get(0)->Length()));
    LIST items = Items(a);
    EXPECT_EQ(LIST({"z", "last"}), LIST(items.begin() + 1, items.end()));
}

TEST(StringArray, LoadKeepsANulByteInsideItsLine)
{
    TempDir dir;
    // The explicit 22 covers the bytes after the first NUL. The third line holds only a NUL and
    // must come back as an item of length 1, not as an empty one.
    WriteBytes(dir.Path("zero.txt"), std::string("ab\0cd\r\nnext\r\n\0\r\nlast\r\n", 22));
    STRINGARRAY a;
    EXPECT_EQ(4, a.Load(dir.Path("zero.txt").c_str()));
    EXPECT_EQ(LIST({std::string("ab\0cd", 5), "next", std::string("\0", 1), "last"}), Items(a));
}

namespace
{
    // Shared by the test and its worker: the test sets Stop, and the worker counts Rounds.
    struct Churn
    {
        STRINGARRAY* Array;
        volatile LONG Stop;
        volatile LONG Rounds;
    };

    // Adds at the end and deletes at the front, so the item count swings between 40 and 41 while
    // pointers keep moving. The limit of 200000 rounds ends the thread even if Stop is never set.
    unsigned __stdcall ChurnThread(void* arg)
    {
        Churn* c = (Churn*)arg;
        for (int round = 0; !c->Stop && round < 200000; round++) {
            c->Array->Add(STRING("item-long-enough-to-be-allocated-on-its-own-block-of-memory"));
            c->Array->Delete(0);
            InterlockedIncrement(&c->Rounds);
            if (round % 50 == 0) {
                // Clear and the refill share one Lock, so a copy that takes the lock sees the
                // array before or after them and not half filled.
                c->Array->Lock();
                c->Array->Clear();
                for (int i = 0; i < 40; i++)
                    c->Array->Add(STRING("item-long-enough-to-be-allocated-on-its-own-block-of-memory"));
                c->Array->Unlock();
            }
        }
        return 0;
    }
}

// Copies taken while another thread adds and deletes are whole: every item intact.
TEST(DynArray, CopyHoldsTheSourceLock)
{
    STRINGARRAY shared;
    for (int i = 0; i < 40; i++)
        shared.Add(STRING("item-long-enough-to-be-allocated-on-its-own-block-of-memory"));
    Churn churn = { &shared, 0, 0 };
    HANDLE h = (HANDLE)_beginthreadex(NULL, 0, ChurnThread, &churn, 0, NULL);
    ASSERT_NE((HANDLE)0, h);
    // Waits until the worker is surely running, so that the copies overlap with its changes.
    while (churn.Rounds < 100)
        Sleep(1);
    int bad = 0;
    DWORD start = GetTickCount();
    // Ends after 20000 rounds or 1.5 seconds, whichever comes first. The unsigned difference stays
    // right when the tick count wraps to 0.
    for (int round = 0; round < 20000 && GetTickCount() - start < 1500; round++) {
        // The copy constructor and the assignment are tried separately, as each has to hold the
        // source's lock for itself.
        STRINGARRAY copy(shared);
        STRINGARRAY assigned;
        assigned = shared;
        for (STRINGARRAY* a : { &copy, &assigned }) {
            for (int i = 0; i < a->ItemCount; i++)
                if (!a->ppItems[i] || a->ppItems[i]->Length() != 59)
                    bad++;
            for (int i = a->ItemCount; i < a->MaxItems; i++)
                if (a->ppItems[i])
                    bad++;
        }
    }
    // The worker uses shared and churn, which live on this stack, so it must have ended before the
    // test returns.
    churn.Stop = 1;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    EXPECT_EQ(0, bad);
}

namespace
{
    struct Sorter
    {
        int Seed;
        int Bad;
    };

    // Sorts 150 arrays of 60 pseudo-random numbers from 0 to 999, descending in even rounds and
    // ascending in odd ones, so threads often sort in opposite directions at the same time. Equal
    // neighbours are fine in both.
    unsigned __stdcall SortThread(void* arg)
    {
        Sorter* s = (Sorter*)arg;
        unsigned r = s->Seed;
        for (int round = 0; round < 150; round++) {
            STRINGARRAY a;
            for (int i = 0; i < 60; i++) {
                r = r * 1103515245 + 12345;
                a.Add(STRING((int)(r >> 8) % 1000));
            }
            int mode = (round & 1) ? DYNSORT_NUMERIC : DYNSORT_NUMERIC | DYNSORT_DESCENDING;
            a.Sort(mode);
            for (int i = 1; i < a.NumItems(); i++) {
                int d = a.Get(i - 1)->AsInt() - a.Get(i)->AsInt();
                if ((mode & DYNSORT_DESCENDING) ? d < 0 : d > 0)
                    s->Bad++;
            }
        }
        return 0;
    }
}

// Sorts of one item type on several threads each get their own array and mode.
TEST(DynArray, ConcurrentSortsStayApart)
{
    // Different seeds give each thread different data, and each writes Bad only in its own
    // element, so the results can be read without a lock once all have ended.
    Sorter sorters[4] = { {1, 0}, {2, 0}, {3, 0}, {4, 0} };
    HANDLE h[4];
    for (int i = 0; i < 4; i++)
        h[i] = (HANDLE)_beginthreadex(NULL, 0, SortThread, &sorters[i], 0, NULL);
    WaitForMultipleObjects(4, h, TRUE, INFINITE);
    for (int i = 0; i < 4; i++) {
        CloseHandle(h[i]);
        EXPECT_EQ(0, sorters[i].Bad) << i;
    }
}
