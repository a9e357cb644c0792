// HASHLIST and KEYEDHASHLIST: the list text form against the golden files, the two readers
// and where they differ, searches, sorting, keyed access, safe saving and concurrent use.
#include <gtest/gtest.h>
#include <process.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/core/hashlist.h"
#include "records_files.h"

using namespace records_test;

namespace
{
    typedef std::vector<std::string> LIST;

    // A null STRING comes out as "<null>", so a failed comparison tells it apart from an empty
    // one. Length() rather than a terminator sets the size, so bytes behind a NUL would show too.
    std::string Bytes(const STRING& s)
    {
        return s.IsNull() ? "<null>" : std::string(s.Buffer, s.Length());
    }

    // Each record as its text form, with "|" for line ends.
    LIST Records(HASHLIST& list)
    {
        // A record without fields gives "", so it still takes a place in the result and its index
        // matches the list's.
        LIST v;
        for (int i = 0; i < list.NumItems(); i++) {
            std::string t = Bytes(list.Get(i)->ToString());
            for (char& c : t)
                if (c == '\n')
                    c = '|';
            v.push_back(t);
        }
        return v;
    }

    // Parses one "Name=value" line per field. Lines such as "#Handle=5" or "#Key=First" set the
    // record's handle and key, which the search test relies on.
    HASH Rec(const char* text)
    {
        return HASH(STRING(text));
    }

    // The same two records as in hashlist_two.ini. The first sets the Handle member, which is
    // written as "#Handle=3"; the second leaves it alone and gets no such line.
    void FillTwo(HASHLIST& list)
    {
        HASH first;
        first.Handle = 3;
        first["Name"] = "abc";
        list.Add(first);
        HASH second;
        second["Name"] = "def";
        list.Add(second);
    }

    // Reads a whole file into one string, so that FromString can be given the same golden file
    // that HASHLIST::Load opens itself.
    STRING FileText(const std::string& path)
    {
        STRING text;
        text.Load(path.c_str(), "r");
        return text;
    }
}

TEST(HashList, WritesTheGoldenList)
{
    HASHLIST list;
    FillTwo(list);
    // A section is its number line, the fields and one blank line, and the last section ends with
    // the blank line as well.
    EXPECT_EQ("[#0]\n#Handle=3\nName=abc\n\n[#1]\nName=def\n\n", Bytes(list.ToString()));
    TempDir dir;
    EXPECT_EQ(2, list.Save(dir.Path("accounts.ini").c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hashlist_two.ini")), ReadBytes(dir.Path("accounts.ini")));
    EXPECT_EQ("accounts.ini", dir.Files()) << "no temporary file stays behind";

    HASHLIST empty;
    EXPECT_EQ("", Bytes(empty.ToString()));
    // Save returns the number of records, so 0 is right here, but a failed save gives 0 too.
    // Reading the file back shows that it was really written.
    EXPECT_EQ(0, empty.Save(dir.Path("empty.ini").c_str()));
    EXPECT_EQ("", ReadBytes(dir.Path("empty.ini")));
    EXPECT_EQ(0, empty.Load(dir.Path("empty.ini").c_str()));
    EXPECT_EQ(0, empty.NumItems());
}

TEST(HashList, LoadPutsTheFileAheadOfHeldRecords)
{
    HASHLIST list;
    list.Add(Rec("Name=held\n"));
    // The result counts the records read from the file, 2, not the 3 that the list then holds.
    EXPECT_EQ(2, list.Load(GoldenPath("hashlist_two.ini").c_str()));
    EXPECT_EQ(LIST({"#Handle=3|Name=abc|", "Name=def|", "Name=held|"}), Records(list));

    EXPECT_EQ(0, list.Load(GoldenPath("no-such.ini").c_str()));
    EXPECT_EQ(3, list.NumItems()) << "a missing file leaves the list as it was";
}

TEST(HashList, FromStringReplacesTheRecords)
{
    HASHLIST list;
    list.Add(Rec("Name=held\n"));
    // Unlike Load, FromString drops what the list held: "held" is gone afterwards.
    EXPECT_EQ(2, list.FromString(FileText(GoldenPath("hashlist_two.ini"))));
    EXPECT_EQ(LIST({"#Handle=3|Name=abc|", "Name=def|"}), Records(list));

    // Building from the list's own text must give equal records, so the writer and the
    // constructor's parser have to change together.
    HASHLIST built(list.ToString());
    EXPECT_EQ(Records(list), Records(built));
}

// Saving and reading back is not lossless. Four records are written, but an empty one at the very
// end is not restored by either reader, so both return 3. The empty record in the middle keeps its
// place, and "c" stays at index 2.
TEST(HashList, EmptyRecordsSurviveExceptTheLast)
{
    HASHLIST list;
    list.Add(Rec("Name=a\n"));
    list.Add(HASH());
    list.Add(Rec("Name=c\n"));
    list.Add(HASH());
    TempDir dir;
    EXPECT_EQ(4, list.Save(dir.Path("l.ini").c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hashlist_empty_records.ini")), ReadBytes(dir.Path("l.ini")));

    HASHLIST loaded;
    EXPECT_EQ(3, loaded.Load(GoldenPath("hashlist_empty_records.ini").c_str()));
    EXPECT_EQ(LIST({"Name=a|", "", "Name=c|"}), Records(loaded));
    HASHLIST parsed;
    EXPECT_EQ(3, parsed.FromString(list.ToString()));
    EXPECT_EQ(LIST({"Name=a|", "", "Name=c|"}), Records(parsed));
}

TEST(HashList, LoadKeepsTheLineAfterANulByte)
{
    TempDir dir;
    // The length is spelled out because the text holds a NUL, at which the plain constructor would
    // stop: 6 bytes for the section line, 7 for A, 5 for B and 2 for the blank line make 20.
    WriteBytes(dir.Path("zero.ini"), std::string("[#1]\r\nA=x\0y\r\nB=2\r\n\r\n", 20));
    HASHLIST loaded;
    ASSERT_EQ(1, loaded.Load(dir.Path("zero.ini").c_str()));
    EXPECT_EQ(std::string("2"), Bytes(loaded.Get(0)->Value("B")));
    // Only the first character is compared, which leaves open what becomes of the bytes from the
    // NUL on. The firm demand is that B on the next line is still read.
    EXPECT_EQ(0, strncmp(loaded.Get(0)->Value("A"), "x", 1));
}

// The golden file ends in "Type=1" with no line end. The two readers treat that line differently,
// and this test pins both results, so code moving from one reader to the other must expect the
// change.
TEST(HashList, LastLineWithoutLineEnd)
{
    HASHLIST loaded;
    EXPECT_EQ(2, loaded.Load(GoldenPath("hashlist_nolineend.ini").c_str()));
    EXPECT_EQ(LIST({"Name=abc|", "Name=def|"}), Records(loaded)) << "Load drops it";
    HASHLIST parsed;
    EXPECT_EQ(2, parsed.FromString(FileText(GoldenPath("hashlist_nolineend.ini"))));
    EXPECT_EQ(LIST({"Name=abc|", "Name=def|Type=1|"}), Records(parsed)) << "FromString keeps it";
}

TEST(HashList, SectionNumbers)
{
    HASHLIST loaded;
    EXPECT_EQ(2, loaded.Load(GoldenPath("hashlist_gaps.ini").c_str()));
    EXPECT_EQ(LIST({"Name=a|", "Name=b|"}), Records(loaded)) << "Load places by order";

    HASHLIST parsed;
    {
        // AssertCount keeps two figures. Faults in text from outside raise Filed() and leave
        // Count() at 0, while wrong use by the program, as in NumberTextGivesEmptyList, raises
        // Count().
        AssertCount asserts;
        EXPECT_EQ(0, parsed.FromString(FileText(GoldenPath("hashlist_gaps.ini"))));
        EXPECT_GE(asserts.Filed(), 1);
        EXPECT_EQ(0, asserts.Count()) << "outside data: filed quietly";
    }
    EXPECT_EQ(0, parsed.NumItems()) << "FromString places by number: index 4 of an empty list";

    HASHLIST reordered;
    // Numbers that start at 0 and rise by one match the next free index each time, so FromString
    // accepts both sections.
    EXPECT_EQ(2, reordered.FromString(STRING("[#0]\nName=a\n\n[#1]\nName=b\n\n")));
    EXPECT_EQ(LIST({"Name=a|", "Name=b|"}), Records(reordered));
}

TEST(HashList, MalformedSectionsAssertAndStillCount)
{
    // The cases are a section line without its "]", one with "x" in place of "#", and a field
    // ahead of the first section. That early field joins record 0. It shows behind A although it
    // was read first, because the text form does not keep the order of reading.
    struct { const char* text; LIST records; long asserts; } cases[] = {
        { "[#0\nA=1\n\n[#1]\nB=2\n", {"A=1|", "B=2|"}, 1 },
        { "[x0]\nA=1\n\n", {"A=1|"}, 1 },
        { "Lead=1\n[#0]\nA=1\n\n", {"A=1|Lead=1|"}, 1 },
    };
    TempDir dir;
    // Both readers get the same text, each with a counter of its own, so the expected single
    // report holds for each reader and not for their sum.
    for (auto& c : cases) {
        WriteBytes(dir.Path("m.ini"), c.text);
        {
            AssertCount asserts;
            HASHLIST loaded;
            loaded.Load(dir.Path("m.ini").c_str());
            EXPECT_EQ(c.records, Records(loaded)) << c.text;
            EXPECT_EQ(c.asserts, asserts.Filed()) << c.text;
            EXPECT_EQ(0, asserts.Count()) << c.text;
        }
        {
            AssertCount asserts;
            HASHLIST parsed;
            parsed.FromString(STRING(c.text));
            EXPECT_EQ(c.records, Records(parsed)) << c.text;
            EXPECT_EQ(c.asserts, asserts.Filed()) << c.text;
            EXPECT_EQ(0, asserts.Count()) << c.text;
        }
    }
}

// Fields with no section line at all form one record, in both readers and with either kind of line
// end.
TEST(HashList, TextWithoutSectionLineGivesOneRecord)
{
    TempDir dir;
    WriteBytes(dir.Path("plain.ini"), "A=1\r\nB=2\r\n");
    HASHLIST loaded;
    EXPECT_EQ(1, loaded.Load(dir.Path("plain.ini").c_str()));
    EXPECT_EQ(LIST({"A=1|B=2|"}), Records(loaded));
    HASHLIST parsed;
    EXPECT_EQ(1, parsed.FromString(STRING("A=1\nB=2\n")));
    EXPECT_EQ(LIST({"A=1|B=2|"}), Records(parsed));
}

TEST(HashList, NumberTextGivesEmptyList)
{
    AssertCount asserts;
    HASHLIST list{STRING("42")};
    EXPECT_EQ(0, list.NumItems());
    EXPECT_EQ(1, asserts.Count());
    // The braces matter: with round brackets this line would declare a function instead of a list.
    HASHLIST fromnull{STRING()};
    EXPECT_EQ(0, fromnull.NumItems());
    // The counter runs on from the list above, so a count still at 1 means that the null text
    // raised no assertion of its own.
    EXPECT_EQ(1, asserts.Count());
}

TEST(HashList, Searches)
{
    HASHLIST list;
    list.Add(Rec("#Handle=5\n#Key=First\nType=mail\n"));
    list.Add(Rec("#Handle=6\nName=ABC\nType=news\n"));
    list.Add(Rec("#Key=\nName=abd\n"));
    // Asking for a field by name creates it without a value. Record 2 can then be found by an
    // empty "Empty", while "Missing", which no record has, gives -1 even for empty text.
    list.Get(2)->operator[]("Empty");
    // Names and texts match without regard to case, and the lowest matching index wins: "ab" fits
    // both "ABC" and "abd" and gives 1. With exact set, "ab" fits neither. A longer text such as
    // "abcd" does not match a shorter value.
    struct { const char* name; const char* text; int exact; int index; } cases[] = {
        { "Name", "ab", 0, 1 }, { "Name", "ab", 1, -1 }, { "name", "abc", 1, 1 },
        { "Name", "ABD", 1, 2 }, { "Type", "NEWS", 1, 1 }, { "Missing", "", 0, -1 },
        { "Empty", "", 1, 2 }, { "Name", "abcd", 0, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.index, list.Find(c.name, c.text, c.exact)) << c.name << " " << c.text;
    EXPECT_EQ(1, list.FindHandle(6));
    EXPECT_EQ(-1, list.FindHandle(7));
    EXPECT_EQ(0, list.FindKey("FIRST"));
    // Record 1 has no key line and is passed over; record 2 has an empty key and is found. A
    // missing key and an empty key are therefore different things.
    EXPECT_EQ(2, list.FindKey(""));
    EXPECT_EQ(-1, list.FindKey("Second"));
}

TEST(HashList, AdoptKeepsHeldRecordsTakesNewOnesAndGrowsItsSlots)
{
    HASHLIST list;
    for (const char* text : {"N=0\n", "N=1\n", "N=2\n"})
        list.Add(Rec(text));
    // The pointers are kept to show that Adopt moves the held records themselves and does not copy
    // them.
    HASH* first = list.Get(0);
    HASH* last = list.Get(2);
    // The new order swaps the outer two records, puts a new one between them and leaves out N=1.
    // The test never deletes the new record, since the list takes it over.
    std::vector<HASH*> order = {last, new HASH(Rec("N=new\n")), first};
    list.Lock();
    EXPECT_EQ(1, list.Adopt(order.data(), (int)order.size()));
    list.Unlock();
    // The outer brackets keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((LIST{"N=2|", "N=new|", "N=0|"}), Records(list));
    EXPECT_EQ(last, list.Get(0));
    EXPECT_EQ(first, list.Get(2));

    // More records than the list has slots, then none; the list goes on taking records.
    std::vector<HASH*> many;
    for (int i = 0; i < 200; i++)
        many.push_back(i == 7 ? list.Get(1) : new HASH(Rec(("N=" + std::to_string(i) + "\n").c_str())));
    // Slot 7 carries the record already held at index 1 and the other 199 are new, so one call has
    // to reuse, take over and grow together.
    list.Adopt(many.data(), (int)many.size());
    ASSERT_EQ(200, list.NumItems());
    EXPECT_EQ(many[199], list.Get(199));
    EXPECT_EQ("N=new|", Records(list)[7]);
    list.Add(Rec("N=after\n"));
    EXPECT_EQ("N=after|", Records(list)[200]);
    // A null array is fine with a count of 0 and empties the list. The Add that follows proves
    // that the list still has usable storage.
    list.Adopt(NULL, 0);
    EXPECT_EQ(0, list.NumItems());
    list.Add(Rec("N=again\n"));
    EXPECT_EQ((LIST{"N=again|"}), Records(list));
}

TEST(HashList, SortsByNamesInTurn)
{
    // Names apply in turn: Type "a" comes first, then Name 0 goes before 1 within "b". Plain mode
    // compares text, so "10" comes before "9". Numeric mode gives 9 before 10 and puts "x", which
    // is no number, ahead of both. Case counts here, unlike in Find: descending order is a, B, A.
    struct { LIST in; LIST names; int mode; LIST out; } cases[] = {
        { {"Type=b|Name=1", "Type=a|Name=2", "Type=b|Name=0"}, {"Type", "Name"}, 0,
          {"Name=2|Type=a|", "Name=0|Type=b|", "Name=1|Type=b|"} },
        { {"N=10", "N=9", "N=x"}, {"N"}, DYNSORT_NUMERIC, {"N=x|", "N=9|", "N=10|"} },
        { {"N=10", "N=9", "N=x"}, {"N"}, 0, {"N=10|", "N=9|", "N=x|"} },
        { {"N=B", "N=A", "N=a"}, {"N"}, DYNSORT_DESCENDING, {"N=a|", "N=B|", "N=A|"} },
    };
    for (auto& c : cases) {
        HASHLIST list;
        for (auto& r : c.in) {
            std::string t = r;
            for (char& ch : t)
                if (ch == '|')
                    ch = '\n';
            list.Add(Rec(t.c_str()));
        }
        std::vector<const char*> names;
        for (auto& n : c.names)
            names.push_back(n.c_str());
        // A single name goes through SortBy and several through Sort, so the table covers both
        // entry points.
        if (names.size() == 1)
            list.SortBy(names[0], c.mode);
        else
            list.Sort(names.data(), (int)names.size(), c.mode);
        EXPECT_EQ(c.out, Records(list)) << c.names[0] << " mode " << c.mode;
    }

    HASHLIST lacking;
    lacking.Add(Rec("N=1\n"));
    lacking.Add(Rec("M=1\n"));
    AssertCount asserts;
    // The second record has no field N, so comparing the two asserts. How often depends on the
    // number of comparisons, hence "at least one" below.
    lacking.SortBy("N");
    EXPECT_GE(asserts.Count(), 1);
    // SortThis is shared by all DYNARRAY<HASH> objects, so it must be null again once a sort has
    // returned, even one that asserted.
    EXPECT_EQ(NULL, DYNARRAY<HASH>::SortThis);
}

// A plain DYNARRAY has no ordering of its own, and its compare asserts when it is called. Two
// records are needed so that a comparison takes place.
TEST(HashList, BaseCompareAsserts)
{
    DYNARRAY<HASH> plain(4, 4);
    plain.Add(Rec("A=1\n"));
    plain.Add(Rec("A=2\n"));
    AssertCount asserts;
    plain.Sort(0);
    EXPECT_GE(asserts.Count(), 1);
}

TEST(KeyedHashList, CreatesAndFindsByKey)
{
    KEYEDHASHLIST list;
    HASH& made = list["Key1"];
    EXPECT_EQ(1, list.NumItems());
    EXPECT_EQ("#Key=Key1\n", Bytes(made.ToString()));
    made["Count"] = "3";
    // Keys match without regard to case. The equal address proves that the record was found and
    // not added again, and the key keeps its first spelling, "Key1".
    HASH& again = list[STRING("KEY1")];
    EXPECT_EQ(&made, &again);
    EXPECT_EQ(1, list.NumItems());
    // The bare lookup is there for its side effect: an unknown key adds a record.
    list["Key2"];

    STRINGARRAY keys = list.GetKeys();
    ASSERT_EQ(2, keys.NumItems());
    EXPECT_STREQ("Key1", *keys.Get(0));
    EXPECT_STREQ("Key2", *keys.Get(1));
    // A record added without a key still gets an entry in GetKeys, a null one, so key positions
    // stay in step with record positions.
    list.Add(HASH());
    keys = list.GetKeys();
    EXPECT_TRUE(keys.Get(2)->IsNull());

    EXPECT_EQ("[#0]\n#Key=Key1\nCount=3\n\n[#1]\n#Key=Key2\n\n[#2]\n\n", Bytes(list.ToString()));
}

TEST(KeyedHashList, DeleteAndLockedKeys)
{
    KEYEDHASHLIST list;
    list["a"];
    list["b"];
    EXPECT_EQ(1, list.Delete("A"));
    EXPECT_EQ(1, list.NumItems());
    {
        AssertCount asserts;
        // An unknown key asserts and removes nothing, yet the result is 1 as for a real deletion.
        // Callers cannot tell the two apart by the return value.
        EXPECT_EQ(1, list.Delete("zz"));
        EXPECT_EQ(1, asserts.Count());
    }
    EXPECT_EQ(1, list.NumItems());
    EXPECT_EQ(1, list.Delete(0)) << "deleting by index still reaches the array";
    EXPECT_EQ(0, list.NumItems());

    // Clearing NewKeysAllowed does not block new keys. The lookup asserts once and still adds the
    // record.
    list.NewKeysAllowed = 0;
    AssertCount asserts;
    list["late"];
    EXPECT_EQ(1, asserts.Count());
    EXPECT_EQ(0, list.FindKey("late")) << "added all the same";
}

TEST(HashList, SaveFailureKeepsTheOldFile)
{
    TempDir dir;
    HASHLIST list;
    FillTwo(list);
    EXPECT_EQ(0, list.Save(dir.Path("no-such-dir\\accounts.ini").c_str()));

    std::string target = dir.Path("accounts.ini");
    WriteBytes(target, "[#0]\r\nName=old\r\n\r\n");
    // Share mode 0 keeps everyone else from opening the file, so Save cannot replace it while the
    // handle is open.
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(0, list.Save(target.c_str()));
    // The handle has to be closed before ReadBytes, which could not open the file either.
    CloseHandle(held);
    EXPECT_EQ("[#0]\r\nName=old\r\n\r\n", ReadBytes(target));
    EXPECT_EQ("accounts.ini", dir.Files());
    // The same call succeeds once the file is free, so the earlier failure left nothing behind in
    // the list or the directory.
    EXPECT_EQ(2, list.Save(target.c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hashlist_two.ini")), ReadBytes(target));
}

namespace
{
    struct KeyUser
    {
        KEYEDHASHLIST* List;
        HANDLE Go;
    };

    // Waits for the common start and then asks for k0 to k299. All the threads use the same order,
    // so they tend to meet on the same missing key, where a search and an add not done as one step
    // would add it twice.
    unsigned __stdcall KeyThread(void* arg)
    {
        KeyUser* u = (KeyUser*)arg;
        WaitForSingleObject(u->Go, INFINITE);
        char key[16];
        for (int i = 0; i < 300; i++) {
            snprintf(key, sizeof(key), "k%d", i);
            (*u->List)[key];
        }
        return 0;
    }

    // Each thread has its own ListSorter. Bad is raised by that thread alone and read after the
    // thread has ended, so it needs no lock.
    struct ListSorter
    {
        const char* Name;
        int Bad;
    };

    unsigned __stdcall ListSortThread(void* arg)
    {
        ListSorter* s = (ListSorter*)arg;
        // The seed comes from the field name, so the two threads work on different numbers, the
        // same ones in every run. The arithmetic is unsigned because it is meant to wrap around.
        unsigned r = (unsigned)(UINT_PTR)s->Name[0];
        for (int round = 0; round < 60; round++) {
            HASHLIST list;
            for (int i = 0; i < 40; i++) {
                HASH h;
                r = r * 1103515245 + 12345;
                // After the shift at most 24 bits are left, so the cast cannot turn negative and
                // the values lie between 0 and 999.
                h["A"] = STRING((int)(r >> 8) % 1000);
                r = r * 1103515245 + 12345;
                h["B"] = STRING((int)(r >> 8) % 1000);
                list.Add(h);
            }
            // The list belongs to this thread, so what the threads share is the sort's static
            // state. A and B are drawn separately; sorting by the other thread's field would leave
            // this one out of order and raise Bad.
            list.SortBy(s->Name, DYNSORT_NUMERIC);
            for (int i = 1; i < list.NumItems(); i++)
                if (list.Get(i - 1)->Get(s->Name).AsInt() > list.Get(i)->Get(s->Name).AsInt())
                    s->Bad++;
        }
        return 0;
    }
}

// Threads asking a keyed list for the same new keys add each key once.
TEST(KeyedHashList, ConcurrentNewKeysAddOnce)
{
    KEYEDHASHLIST list;
    // A manual-reset event, so one SetEvent releases all four threads; an auto-reset event would
    // let just one through.
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
    KeyUser users[4];
    HANDLE th[4];
    for (int i = 0; i < 4; i++) {
        users[i] = { &list, go };
        th[i] = (HANDLE)_beginthreadex(NULL, 0, KeyThread, &users[i], 0, NULL);
    }
    SetEvent(go);
    // The threads use the list and the users array on this stack frame, so both must stay until
    // every thread has ended.
    WaitForMultipleObjects(4, th, TRUE, INFINITE);
    for (int i = 0; i < 4; i++)
        CloseHandle(th[i]);
    CloseHandle(go);
    // The four threads make 1200 requests for 300 different keys.
    EXPECT_EQ(300, list.NumItems());
}

// Lists sorted at once by different names each sort by their own name.
TEST(HashList, ConcurrentSortsKeepTheirNames)
{
    ListSorter sorters[2] = { {"A", 0}, {"B", 0} };
    HANDLE th[2];
    for (int i = 0; i < 2; i++)
        th[i] = (HANDLE)_beginthreadex(NULL, 0, ListSortThread, &sorters[i], 0, NULL);
    WaitForMultipleObjects(2, th, TRUE, INFINITE);
    for (int i = 0; i < 2; i++) {
        CloseHandle(th[i]);
        EXPECT_EQ(0, sorters[i].Bad) << sorters[i].Name;
    }
}
