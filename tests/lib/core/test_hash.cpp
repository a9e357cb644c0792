// HASH: name order, lookups, the text form byte for byte against the golden files, the
// reading rules, safe saving, and copies taken while another thread changes the record.
#include <gtest/gtest.h>
#include <process.h>
#include <string>
#include <vector>
#include "lib/core/hash.h"
#include "records_files.h"
#include "tests/support/testutil.h"

using namespace records_test;

namespace
{
    // Shows null apart from empty, and takes the length from the string so that zero bytes inside
    // a value aren't cut off.
    std::string Bytes(const STRING& s)
    {
        return s.IsNull() ? "<null>" : std::string(s.Buffer, s.Length());
    }

    // "name=value" per entry, with the raw flag shown as "(raw)".
    std::vector<std::string> Entries(HASH& h)
    {
        std::vector<std::string> v;
        // Names and values are parallel: index i in one belongs to index i in the other, so the
        // list comes out in name order.
        for (int i = 0; i < h.Names.NumItems(); i++) {
            STRING& value = h.ValueAt(i);
            v.push_back(Bytes(*h.Names.Get(i)) + "=" + Bytes(value) +
                        ((value.Flags & STRINGFLAG_RAW) ? "(raw)" : ""));
        }
        return v;
    }

    typedef std::vector<std::string> LIST;

    // The record of hash_record.ini.
    void FillRecord(HASH& h)
    {
        h.Handle = 7;
        // An empty Key still writes a "#Key=" line, while a null one writes none.
        h.Key = "";
        h["a"] = "x=y";
        h["b"] = STRING("\x01\xff", 2);
        // The flag comes after the assignment, because assigning text takes the raw mark off a
        // value.
        h["b"].SetFlags(STRINGFLAG_RAW);
    }

    // The record of hash_escapes.ini.
    void FillEscapes(HASH& h)
    {
        h["plain"] = "Hello, World! ~";
        h["marks"] = "={}";
        h["hi"] = STRING("\x7f\x80\xe9\xff", 4);
        // The explicit length is needed because the value starts with a zero byte. The 0x1a in it
        // is Ctrl-Z, which would end the file on reading if it were written unescaped.
        h["ctl"] = STRING("\0\r\n\t\x1a\x01\x1f", 7);
        h["EmailDoPopup"] = "2";
        h["Email_X"] = "1";
        h["bs"] = "a\\b";
        // Indexing alone adds the name, with a null value.
        h["empty"];
        h["rawempty"].SetFlags(STRINGFLAG_RAW);
    }
}

TEST(Hash, KeepsNamesInFoldedOrder)
{
    HASH h;
    h["Zeta"] = "z";
    h["alpha"] = "a";
    h["Beta"] = "b";
    h["EmailDoPopup"] = "1";
    h["Email_X"] = "2";
    // Names compare as lower case: "_" is 0x5f, below "d" (0x64) but above "D" (0x44), so Email_X
    // comes before EmailDoPopup. Folding to upper case would swap the two, and a search that folds
    // differently from the sort would miss names.
    EXPECT_EQ(LIST({"alpha=a", "Beta=b", "Email_X=2", "EmailDoPopup=1", "Zeta=z"}), Entries(h));
    EXPECT_STREQ("b", h["BETA"]);
    EXPECT_STREQ("b", h.Get("beta"));
    EXPECT_EQ(5, h.Names.NumItems()) << "other case is the same name";
    EXPECT_EQ(1, h.Exists("ZETA"));
    EXPECT_EQ(0, h.Exists("Gamma"));
    EXPECT_EQ(4, h.IndexOf("zeta"));
    EXPECT_EQ(-1, h.IndexOf("Gamma"));
    EXPECT_EQ(LIST({"alpha", "Beta", "Email_X", "EmailDoPopup", "Zeta"}),
              [&] { STRINGARRAY n = h.GetNames(); LIST v;
                    for (int i = 0; i < n.NumItems(); i++) v.push_back(Bytes(*n.Get(i)));
                    return v; }());
}

TEST(Hash, LargeRecordsFindEveryNameAndTheFirstOfEqualOnes)
{
    HASH h;
    std::vector<std::string> names;
    // 7919 and 300 share no factor, so each number from 0 to 299 comes up once but out of order:
    // Key0, Key119, Key238, Key57. The names are thus inserted all over the sorted list.
    for (int i = 0; i < 300; i++)
        names.push_back("Key" + std::to_string((i * 7919) % 300));
    for (const std::string& n : names)
        h[n.c_str()] = n.c_str();
    EXPECT_EQ(300, h.Names.NumItems());
    // Strictly less, so this rules out doubled names as well as wrong order.
    for (int i = 0; i < h.Names.NumItems() - 1; i++)
        EXPECT_LT(StrICmp(*h.Names.Get(i), *h.Names.Get(i + 1)), 0) << i;
    for (const std::string& n : names) {
        EXPECT_STREQ(n.c_str(), h.Get(n.c_str())) << n;
        EXPECT_EQ(1, h.Exists(("key" + n.substr(3)).c_str())) << n;
    }
    // Three kinds of miss: Key300 falls between Key30 and Key31, "A" lies before the first name
    // and "Z" after the last.
    EXPECT_EQ(0, h.Exists("Key300"));
    EXPECT_EQ(0, h.Exists("A"));
    EXPECT_EQ(0, h.Exists("Z"));
    // A hand-written record may hold one name in two cases: the first written is found.
    HASH twice(STRING("b=1\nName=first\nNAME=second\na=0\n"));
    EXPECT_STREQ("first", twice.Get("name"));
    EXPECT_STREQ("0", twice.Get("A"));
}

// A look-up with a hint gives what the plain one gives, whatever the hint: right, wrong, out
// of range, or on the second of two equal names.
TEST(Hash, IndexWithAHintIsTheIndex)
{
    // The sorted names are a, b, Name, NAME at 0 to 3, and the hints run from -2 to 5. Hint 3 is
    // itself an equal name, yet the answer has to stay 2, the first one.
    HASH twice(STRING("b=1\nName=first\nNAME=second\na=0\n"));
    const char* names[] = {"a", "B", "name", "NAME", "missing", ""};
    for (const char* name : names)
        for (int hint = -2; hint <= twice.Names.NumItems() + 1; hint++)
            EXPECT_EQ(twice.IndexOf(name), twice.IndexOf(name, hint)) << name << " " << hint;
}

TEST(Hash, GetNeverAdds)
{
    HASH h;
    h["a"] = "1";
    AssertCount asserts;
    // A missing name raises one assertion and yields an empty string that isn't part of the
    // record. Code that isn't sure of a name should ask Exists or use Value.
    STRING& missing = h.Get("nope");
    EXPECT_EQ(1, asserts.Count());
    EXPECT_EQ(0, missing.Length());
    EXPECT_EQ(1, h.Names.NumItems());
    EXPECT_EQ(0, h.Exists("nope"));
}

TEST(Hash, ValueIsACopyAndEmptyWhenMissing)
{
    HASH h;
    h["A"] = "1";
    h["Null"];
    AssertCount asserts;
    STRING a = h.Value("a");
    a = "changed";
    EXPECT_EQ(Bytes(h.Value("A")), "1");
    // Null and missing both come back as an empty string without an assertion, so Value can't tell
    // them apart.
    EXPECT_EQ(Bytes(h.Value("Null")), "");
    EXPECT_EQ(Bytes(h.Value("nope")), "");
    EXPECT_EQ(0, asserts.Count());
    EXPECT_EQ(2, h.Names.NumItems());
}

TEST(Hash, LockedRecordStillAddsButAsserts)
{
    HASH h;
    h["a"] = "1";
    // Returns the previous permission, 1 for a new record. LockTable holds the opposite: 1 while
    // new names are not allowed.
    EXPECT_EQ(1, h.AllowNewNames(0));
    AssertCount asserts;
    h["a"] = "2";
    EXPECT_EQ(0, asserts.Count()) << "existing names need no permission";
    // The assertion only reports the new name; the value is still stored, so no data is lost.
    h["b"] = "3";
    EXPECT_EQ(1, asserts.Count());
    EXPECT_EQ(LIST({"a=2", "b=3"}), Entries(h));

    // The way to open a locked record for a moment: keep the returned permission, add the names,
    // then hand it back.
    int kept = h.AllowNewNames(1);
    EXPECT_EQ(0, kept);
    h["c"];
    EXPECT_EQ(1, asserts.Count());
    EXPECT_EQ(1, h.AllowNewNames(kept));
    EXPECT_EQ(1, h.LockTable);
}

TEST(Hash, DeleteRemovesFirstEqualName)
{
    // Equal names keep the order of the text, so b=2 stands before b=3. Get finds that one and
    // Delete removes it, which leaves b=3 to be found next.
    HASH h(STRING("b=2\nA=1\nb=3\n"));
    EXPECT_EQ(LIST({"A=1", "b=2", "b=3"}), Entries(h));
    EXPECT_STREQ("2", h.Get("B"));
    EXPECT_EQ(1, h.Delete("B"));
    EXPECT_EQ(LIST({"A=1", "b=3"}), Entries(h));
    EXPECT_EQ(0, h.Delete("zz"));
}

TEST(Hash, WritesTheGoldenRecord)
{
    HASH h;
    FillRecord(h);
    // An "=" inside a value is written as \x3d. Raw bytes go out as base64 between ={{ and }}: 01
    // ff splits into the six-bit groups 0, 31 and 60, which are A, f and 8, padded with "=".
    EXPECT_EQ("#Handle=7\n#Key=\na=x\\x3dy\nb=={{Af8=}}\n", Bytes(h.ToString()));

    TempDir dir;
    ASSERT_EQ(1, h.Save(dir.Path("record.ini").c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hash_record.ini")), ReadBytes(dir.Path("record.ini")));
    EXPECT_EQ("record.ini", dir.Files()) << "no temporary file stays behind";

    HASH none;
    EXPECT_EQ("", Bytes(none.ToString())) << "no Handle, no Key, no entries: no line";
    none.Key = "k";
    EXPECT_EQ("#Key=k\n", Bytes(none.ToString()));
}

TEST(Hash, WritesTheGoldenEscapes)
{
    HASH h;
    FillEscapes(h);
    TempDir dir;
    ASSERT_EQ(1, h.Save(dir.Path("esc.ini").c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hash_escapes.ini")), ReadBytes(dir.Path("esc.ini")));
}

TEST(Hash, ReadsTheGoldenFilesByteForByte)
{
    // Both files have to read as the same record.
    struct { const char* file; } cases[] = { {"hash_record.ini"}, {"hash_record_lf.ini"} };
    for (auto& c : cases) {
        HASH h;
        ASSERT_EQ(1, h.Load(GoldenPath(c.file).c_str())) << c.file;
        EXPECT_EQ(7, h.Handle) << c.file;
        EXPECT_EQ("", Bytes(h.Key)) << c.file;
        EXPECT_EQ(LIST({"a=x=y", std::string("b=\x01\xff", 4) + "(raw)"}), Entries(h)) << c.file;
    }

    HASH esc;
    ASSERT_EQ(1, esc.Load(GoldenPath("hash_escapes.ini").c_str()));
    // The length 11 is "ctl=" plus seven bytes; without it the string would stop at the zero byte.
    // The entry saved with a null value comes back empty, since the text form has no null.
    EXPECT_EQ(LIST({"bs=a\\b", std::string("ctl=\0\r\n\t\x1a\x01\x1f", 11), "Email_X=1",
                    "EmailDoPopup=2", "empty=", "hi=\x7f\x80\xe9\xff", "marks=={}",
                    "plain=Hello, World! ~", "rawempty=(raw)"}),
              Entries(esc));
}

TEST(Hash, CtrlZEndsTheFile)
{
    HASH h;
    ASSERT_EQ(1, h.Load(GoldenPath("hash_eof.ini").c_str()));
    EXPECT_EQ(LIST({"a=1"}), Entries(h));
}

TEST(Hash, ReadingRules)
{
    // Header names are matched in either case, may stand anywhere, and the last one wins; another
    // "#" name such as #note is an ordinary entry. A line without "=" is dropped with an
    // assertion, and an unknown escape loses its backslash with one. Raw needs both ={{ and }},
    // otherwise the value is plain text. Empty lines are skipped silently, and a \r before the
    // line end stays in the value when the text comes from memory.
    struct { const char* text; int handle; const char* key; LIST entries; int asserts; } cases[] = {
        { "#HANDLE=12\n", 12, NULL, {}, 0 },
        { "#Handle=1\n#key=k1\nx=1\n#Handle=-5\n#Key=k2\n", -5, "k2", {"x=1"}, 0 },
        { "#note=x\n", 0, NULL, {"#note=x"}, 0 },
        { ";comment\nok=1\n", 0, NULL, {"ok=1"}, 1 },
        { "x=={{abc\n", 0, NULL, {"x=={{abc"}, 0 },
        { "x={{abc}}\n", 0, NULL, {"x={{abc}}"}, 0 },
        { "x=={{YWJj}}\n", 0, NULL, {"x=abc(raw)"}, 0 },
        { "n=a=b\n\n\nm=\\q\n", 0, NULL, {"m=q", "n=a=b"}, 1 },
        { "w=1\r\nv=2", 0, NULL, {"v=2", "w=1\r"}, 0 },
        { "", 0, NULL, {}, 0 },
    };
    for (auto& c : cases) {
        AssertCount asserts;
        HASH h{STRING(c.text)};
        EXPECT_EQ(c.handle, h.Handle) << c.text;
        EXPECT_EQ(c.key ? c.key : "<null>", Bytes(h.Key)) << c.text;
        EXPECT_EQ(c.entries, Entries(h)) << c.text;
        EXPECT_EQ(c.asserts, asserts.Filed()) << c.text;
        EXPECT_EQ(0, asserts.Count()) << "outside data: filed quietly";
    }
    // Braces, because with parentheses this line would declare a function. Null text gives an
    // empty record.
    HASH fromnull{STRING()};
    EXPECT_EQ(0, fromnull.Names.NumItems());
}

// A damaged line of a settings file may hold a password: its assertion says where, not what.
TEST(Hash, DamagedLinesStayOutOfTheAssertion)
{
    // Three kinds of damage: an unknown escape, a line without "=", and a backslash at the end of
    // the line.
    for (const char* text : {"SpamSmptpAuthPass=se\\cret7\n", "secret7\n",
                             "x=1\nSource2=secret7\\\n"}) {
        testutil::ASSERTWATCH w;
        HASH h{STRING(text)};
        ASSERT_EQ(w.Filed(), 1) << text;
        std::string details = w.Details();
        // Searches for "cret" and not "secret", because the backslash in the first text splits the
        // word; "cret" occurs in each of the three.
        EXPECT_EQ(details.find("cret"), std::string::npos) << details;
    }
}

TEST(Hash, ManyBadEscapesFileOnce)
{
    // Each of the 5000 lines has a bad escape, yet the whole read files one assertion, so a badly
    // damaged file can't flood the reports. The values are still read, as "badq".
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "n" + std::to_string(i) + "=bad\\q\n";
    AssertCount asserts;
    HASH h{STRING(text.c_str())};
    EXPECT_EQ(5000, h.Names.NumItems());
    EXPECT_EQ("badq", Bytes(h.Value("n4999")));
    EXPECT_EQ(1, asserts.Filed());
    EXPECT_EQ(0, asserts.Count());
}

// A value read as raw bytes and then given text is written as that text; raw bytes copied
// from another value stay raw bytes.
TEST(Hash, TextAssignedToARawValueIsWrittenAsText)
{
    HASH h{STRING("edited=={{YWJj}}\nformatted=={{YWJj}}\nkept=={{YWJj}}\n")};
    h["edited"] = "plain text";
    // Format has to drop the raw mark just as the assignment above does, or 42 would be written as
    // base64.
    h["formatted"].Format("%d", 42);
    HASH other;
    // Assigning from another value carries its raw mark along, into another record too.
    other["copy"] = h["kept"];
    EXPECT_EQ(LIST({"edited=plain text", "formatted=42", "kept=abc(raw)"}), Entries(h));
    EXPECT_EQ("edited=plain text\nformatted=42\nkept=={{YWJj}}\n", Bytes(h.ToString()));
    EXPECT_EQ("copy=={{YWJj}}\n", Bytes(other.ToString()));
}

TEST(Hash, UnencodedNamesReadBackCut)
{
    // Names are written without escapes and a line is split at its first "=", so "a=b" with value
    // "c" comes back as "a" with value "b=c". A name that equals a header in either case comes
    // back as that header, here as Handle 9.
    HASH h;
    h["a=b"] = "c";
    h["#HANDLE"] = "9";
    STRING text = h.ToString();
    EXPECT_EQ("#HANDLE=9\na=b=c\n", Bytes(text));
    HASH back(text);
    EXPECT_EQ(9, back.Handle);
    EXPECT_EQ(LIST({"a=b=c"}), Entries(back));
    EXPECT_STREQ("b=c", back.Get("a"));
}

TEST(Hash, LoadMissingChangesNothingLoadExistingResets)
{
    int owner = 0;
    HASH h;
    h.Handle = 4;
    h.Key = "mine";
    h.SetUserData(&owner);
    h["keep"] = "1";
    h.AllowNewNames(0);
    // A missing file returns 0 and leaves the record as it was, so defaults set before the call
    // survive.
    EXPECT_EQ(0, h.Load(GoldenPath("no-such.ini").c_str()));
    EXPECT_EQ(4, h.Handle);
    EXPECT_EQ("mine", Bytes(h.Key));
    EXPECT_EQ(&owner, h.GetUserData());
    EXPECT_EQ(LIST({"keep=1"}), Entries(h));
    EXPECT_EQ(1, h.LockTable);

    // A successful load replaces the whole record: entries, Handle and Key, but also the user data
    // pointer and the lock. A caller that needs those has to set them again.
    EXPECT_EQ(1, h.Load(GoldenPath("hash_record.ini").c_str()));
    EXPECT_EQ(7, h.Handle);
    EXPECT_EQ(NULL, h.GetUserData());
    EXPECT_EQ(0, h.LockTable);
    EXPECT_EQ(0, h.Exists("keep"));
}

TEST(Hash, CopySharesUserDataAndKeepsFlags)
{
    int owner = 0;
    HASH h;
    FillRecord(h);
    h.SetUserData(&owner);
    h.AllowNewNames(0);
    // The copy holds the same user data pointer, so both records refer to one object. The values
    // are separate, as the change to copy["a"] shows.
    HASH copy(h);
    EXPECT_EQ(Entries(h), Entries(copy));
    EXPECT_EQ(&owner, copy.GetUserData());
    EXPECT_EQ(7, copy.Handle);
    EXPECT_EQ("", Bytes(copy.Key));
    EXPECT_EQ(1, copy.LockTable);
    copy["a"] = "other";
    EXPECT_STREQ("x=y", h.Get("a"));
}

// Copies and records read from text pack their texts: a copy, a record assigned from one and
// one read from the text form take every change (new names, deletions, growing and raw
// values) and write the same text as a record built by hand.
TEST(Hash, PackedCopiesChangeLikeAnyRecord)
{
    HASH built;
    FillEscapes(built);
    HASH copy(built);
    HASH parsed(built.ToString());      // NULL values read back empty
    EXPECT_EQ(Bytes(built.ToString()), Bytes(parsed.ToString()));
    ASSERT_EQ(built.Names.NumItems(), parsed.Names.NumItems());
    for (int i = 0; i < parsed.Names.NumItems(); i++) {
        // Makes sure that the strings really are packed; otherwise the changes below would not
        // test packed ones.
        EXPECT_TRUE(parsed.Names.Get(i)->Flags & STRINGFLAG_INBLOCK) << i;
        EXPECT_TRUE(parsed.Values.Get(i)->Flags & STRINGFLAG_INBLOCK) << i;
    }
    HASH assigned;
    assigned["old"] = "gone";
    {
        // The source is gone before assigned is used, so assigned can't rely on text in the
        // source's memory.
        HASH transient(built);
        assigned = transient;
    }
    // The same changes go to all four records: a value that outgrows its text, new names, a
    // deletion, a value emptied and a raw mark added. The record built by hand is the measure for
    // the other three.
    for (HASH* h : {&built, &copy, &assigned, &parsed}) {
        (*h)["plain"] += " and a longer tail";
        (*h)["new"] = "n";
        for (int i = 0; i < 20; i++)
            (*h)[("more" + std::to_string(i)).c_str()] = STRING(i);
        h->Delete("marks");
        (*h)["hi"] = "";
        (*h)["ctl"].SetFlags(STRINGFLAG_RAW);
    }
    EXPECT_EQ(Entries(built), Entries(copy));
    EXPECT_EQ(Entries(built), Entries(assigned));
    EXPECT_EQ(Bytes(built.ToString()), Bytes(copy.ToString()));
    EXPECT_EQ(Bytes(built.ToString()), Bytes(assigned.ToString()));
    // Compared as text only: "empty" is null in built but an empty string in parsed, which Entries
    // would show as a difference.
    EXPECT_EQ(Bytes(built.ToString()), Bytes(parsed.ToString()));
    EXPECT_EQ(0, assigned.Exists("old"));
}

// A failed save reports 0 and leaves the old file whole, with no temporary file behind.
TEST(Hash, SaveFailureKeepsTheOldFile)
{
    TempDir dir;
    HASH h;
    FillRecord(h);
    EXPECT_EQ(0, h.Save(dir.Path("no-such-dir\\x.ini").c_str()));

    // Another program holds the file open without sharing: it cannot be replaced.
    std::string target = dir.Path("settings.ini");
    WriteBytes(target, "old=1\r\n");
    // Share mode 0 refuses every other open of the file, so the save can't put its new file in
    // place.
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(0, h.Save(target.c_str()));
    // Closed before the check, since ReadBytes couldn't open the file either while it is held.
    CloseHandle(held);
    EXPECT_EQ("old=1\r\n", ReadBytes(target));
    EXPECT_EQ("settings.ini", dir.Files());

    EXPECT_EQ(1, h.Save(target.c_str()));
    EXPECT_EQ(ReadBytes(GoldenPath("hash_record.ini")), ReadBytes(target));
}

namespace
{
    // Shared by the test and its thread: the test sets Stop, the thread counts Rounds, and each
    // reads the other's field without a lock.
    struct Writer
    {
        HASH* Record;
        volatile LONG Stop;
        volatile LONG Rounds;
    };

    unsigned __stdcall WriterThread(void* arg)
    {
        Writer* w = (Writer*)arg;
        char name[32];
        for (int round = 0; !w->Stop && round < 200000; round++) {
            // Each value equals its name, so a copy that pairs a name with the wrong value gives
            // itself away.
            snprintf(name, sizeof(name), "n%03d", round % 97);
            // The lock covers both adding the name and storing its value. Without it a copy could
            // be taken in between and see the name with no value yet.
            w->Record->Names.Lock();
            (*w->Record)[name] = name;
            w->Record->Names.Unlock();
            // The deletions run through the 97 names in steps of 7, round 1 adding n001 and
            // deleting n007, so entries shift at changing places.
            snprintf(name, sizeof(name), "n%03d", (round * 7) % 97);
            w->Record->Delete(name);
            InterlockedIncrement(&w->Rounds);
        }
        return 0;
    }
}

// Copies taken while another thread adds and deletes names pair every name with its value.
TEST(Hash, CopyWhileAnotherThreadChangesTheRecord)
{
    HASH shared;
    Writer w = { &shared, 0, 0 };
    HANDLE th = (HANDLE)_beginthreadex(NULL, 0, WriterThread, &w, 0, NULL);
    ASSERT_NE((HANDLE)0, th);
    // Waits until the writer is well under way, so that the copies overlap with its changes.
    while (w.Rounds < 100)
        Sleep(1);
    int bad = 0;
    DWORD start = GetTickCount();
    // Bounded by rounds and by 1.5 seconds. The unsigned difference stays right even if the tick
    // count wraps around.
    for (int round = 0; round < 100000 && GetTickCount() - start < 1500; round++) {
        HASH copy(shared);
        // Checked first, because the loop below reads Values up to the count of Names.
        if (copy.Names.ItemCount != copy.Values.ItemCount) {
            bad++;
            continue;
        }
        for (int i = 0; i < copy.Names.ItemCount; i++)
            if (strcmp(*copy.Names.ppItems[i], *copy.Values.ppItems[i]) != 0)
                bad++;
    }
    w.Stop = 1;
    // The thread uses shared and w, which live on this stack, so it has to end before the test
    // returns.
    WaitForSingleObject(th, INFINITE);
    CloseHandle(th);
    EXPECT_EQ(0, bad);
}

namespace
{
    struct Assigner
    {
        HASH* To;
        HASH* From;
    };

    unsigned __stdcall AssignThread(void* arg)
    {
        Assigner* a = (Assigner*)arg;
        for (int round = 0; round < 3000; round++)
            *a->To = *a->From;
        return 0;
    }
}

// a = b on one thread and b = a on another never wait on each other's locks.
TEST(Hash, CrossAssignmentDoesNotDeadlock)
{
    // The two threads assign in opposite directions. If an assignment held one record's lock while
    // waiting for the other's, each thread could end up waiting for the other.
    HASH a(STRING("x=1\ny=2\n")), b(STRING("x=3\n"));
    Assigner one = { &a, &b }, two = { &b, &a };
    HANDLE th[2];
    th[0] = (HANDLE)_beginthreadex(NULL, 0, AssignThread, &one, 0, NULL);
    th[1] = (HANDLE)_beginthreadex(NULL, 0, AssignThread, &two, 0, NULL);
    // The one-minute limit turns a deadlock into a failed test instead of a hanging run.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, th, TRUE, 60000));
    CloseHandle(th[0]);
    CloseHandle(th[1]);
    // Which record won depends on timing, so only the pairing of names and values is checked.
    EXPECT_EQ(a.Names.NumItems(), a.Values.NumItems());
    EXPECT_EQ(b.Names.NumItems(), b.Values.NumItems());
}

// A name held by many records is one string for all of them, whichever way the records were
// made; a record going away, a copy of the name being changed, or a name the table cannot
// hold (too long, or one of very many) changes no other record.
TEST(Hash, RecordsShareTheirNames)
{
    std::string longName(200, 'z');     // sorts last
    HASH built;
    built["From"] = "a";
    built["Subject"] = "b";
    built[longName.c_str()] = "c";
    HASH* copy = new HASH(built);
    HASH parsed(built.ToString());
    HASH other;
    other["from"] = "d";            // the same name in other letters keeps its own spelling
    for (HASH* h : {copy, &parsed}) {
        ASSERT_EQ(3, h->Names.NumItems());
        // Compares addresses, not texts: both records have to point to the same string object.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(built.Names.Get(i), h->Names.Get(i)) << i;
        EXPECT_NE(built.Names.Get(2), h->Names.Get(2)) << "a long name is a copy of its own";
        EXPECT_EQ(longName, Bytes(*h->Names.Get(2)));
    }
    EXPECT_EQ("from", Bytes(*other.Names.Get(0)));

    delete copy;
    EXPECT_EQ(LIST({"From=a", "Subject=b", longName + "=c"}), Entries(built));
    // A copy of a shared name must get its own text once it is changed, and GetNames must hand out
    // copies; otherwise these two edits would rename entries in other records.
    STRING name(*built.Names.Get(0));
    name += "X";
    STRINGARRAY names = built.GetNames();
    *names.Get(1) = "changed";
    // Deleting drops built's use of the shared name only; parsed still has to list Subject.
    built.Delete("subject");
    EXPECT_EQ(LIST({"From=a", longName + "=c"}), Entries(built));
    EXPECT_EQ(LIST({"From=a", "Subject=b", longName + "=c"}), Entries(parsed));

    // far more names than are shared: each record keeps every one of its own
    HASH many;
    for (int i = 0; i < 5000; i++)
        many[("name" + std::to_string(i)).c_str()] = STRING(i);
    HASH manyCopy(many);
    HASH manyParsed(many.ToString());
    // Every seventh name is looked up by value; the text comparison below covers the whole of
    // manyParsed.
    for (int i = 0; i < 5000; i += 7) {
        std::string n = "name" + std::to_string(i);
        EXPECT_EQ(i, manyCopy.Number(n.c_str())) << n;
        EXPECT_EQ(i, manyParsed.Number(n.c_str())) << n;
    }
    EXPECT_EQ(Bytes(many.ToString()), Bytes(manyParsed.ToString()));
}
