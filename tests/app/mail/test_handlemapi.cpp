// HANDLEMAPIACCOUNT on the stand-in MAPI32 store (tests/standins/mapi32): a poll of the inbox
// (log on, listing, header, body limits, log off), MAPI not usable, deletes and moves with
// their progress and texts, and gMapiBusy around every move, failures and overlap included.
#include <gtest/gtest.h>
#include <windows.h>
#include <mapidefs.h>
#include <string>
#include <vector>
#include "app/mail/handlemapi.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "tests/support/mapistore.h"
#include "tests/support/testutil.h"

using testutil::Cwd;
using testutil::S;

namespace {

// What the progress callback saw: each text with gMapiBusy at that moment.
struct PROGRESSSEEN {
    // Texts and Busy grow together: the same index in both belongs to the same callback.
    std::vector<std::string> Texts;
    std::vector<LONG> Busy;
    void (*During)(int step) = NULL;    // run inside the callback, step from 0
};
// Where OnProgress records. NULL switches recording off, which is the state outside a test and
// during the nested delete of the overlap test.
PROGRESSSEEN* gSeen = NULL;

// Records first and runs During afterwards, so the step number is the index of the entry just
// added and gMapiBusy is noted before the nested code can change it. A null text is stored as
// "<null>", since a std::string cannot be made from a null pointer.
void OnProgress(MAILSERVICES*, int, const char* text)
{
    if (!gSeen)
        return;
    gSeen->Texts.push_back(text ? text : "<null>");
    gSeen->Busy.push_back((LONG)gMapiBusy);
    if (gSeen->During)
        gSeen->During((int)gSeen->Texts.size() - 1);
}

class HandleMapi : public testutil::MapiStoreTest {
protected:
    PROGRESSSEEN Seen;
    HMODULE SavedLang = NULL;

    HandleMapi() : MapiStoreTest("handlemapi_") {}

    void SetUp() override
    {
        MapiStoreTest::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so the failure
        // has to be asked for here before going on without a usable store.
        if (HasFatalFailure())
            return;
        gSeen = &Seen;
        // Starts from a known state, so that a mark left by one failing test does not make the
        // following ones fail as well.
        gMapiBusy = 0;
        SavedLang = gLangModule;
        gLangModule = LoadLibraryA("vorlithaneenglish.dll");
        ASSERT_TRUE(gLangModule != NULL);
    }
    void TearDown() override
    {
        // The record is a member of this fixture, so the global pointer to it is cleared before
        // the object goes away. The base TearDown runs last, in reverse order of SetUp.
        gSeen = NULL;
        if (gLangModule && gLangModule != SavedLang)
            FreeLibrary(gLangModule);
        gLangModule = SavedLang;
        MapiStoreTest::TearDown();
    }
    // Puts one message into the store and returns its id as text, in the form that Delete and
    // MoveTo take and the listing reports as X-Message-Id.
    std::string Add(const char* subject, const char* body = "text", unsigned long flags = 0)
    {
        STANDINMESSAGE m = {"Ann", "ann@example.org", "Bob", subject, body, NULL, 100, flags, {}};
        return MapiStoreTest::Add(m);
    }
    int Count(const char* folder) { return St.FolderCount("Mailbox", folder); }
    // OnProgress ignores the other two values, so NULL and 7 only fill the parameters.
    void Attach(HANDLEMAPIACCOUNT& h) { h.SetCallback(OnProgress, NULL, 7); }
};

// Goes through all calls of a handler that cannot work, and checks that each one fails with its
// text, leaves its outputs alone and neither reports progress nor touches gMapiBusy.
TEST_F(HandleMapi, NotUsableFailsWithItsTexts)
{
    struct CASE {
        const char* name;
        bool haveMapi;
        bool defaultStore;
        bool openInbox;
    } cases[] = {
        {"no MAPI", false, true, false},
        {"no default store", true, false, false},
        {"inbox not open", true, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        St.Reset();
        if (c.defaultStore) {
            Profile();
            Add("one");
        } else
            St.AddStore("Mailbox", 0);
        MAPICLASS* m = c.haveMapi ? new MAPICLASS : NULL;
        if (m && c.openInbox)
            m->OpenInboxFolder();
        {
            // Lives in a block of its own: the handler is given a pointer to m, so it has to be
            // gone before m is deleted below.
            HANDLEMAPIACCOUNT h(m, 0, NULL);
            Attach(h);
            EXPECT_EQ("MAPI", S(h.GetServer()));
            // A value no real listing could give, so an untouched count can be told from a count
            // of zero.
            int count = -1;
            EXPECT_EQ(0, h.Logon(&count));
            EXPECT_EQ(-1, count) << "a refused logon leaves the count alone";
            EXPECT_EQ("Unknown error", S(h.GetLastError()));
            HASHLIST list;
            EXPECT_EQ(1, h.EnumMails(list)) << "no rows: nothing to list";
            EXPECT_EQ(0, list.NumItems());
            STRING header("untouched");
            EXPECT_EQ(0, h.GetMessageHeader(0, header));
            EXPECT_EQ("untouched", S(header));
            EXPECT_EQ(0, h.MoveTo(STRING("abc"), STRING("Spam")));
            EXPECT_EQ("Unknown error", S(h.GetLastError())) << "a move that cannot start keeps the text";
            EXPECT_EQ(0, h.Delete(STRING("abc")));
            // Unlike the move above, a delete that cannot start does replace the error text.
            EXPECT_EQ("MAPI delete error!", S(h.GetLastError()));
            EXPECT_EQ(1, h.Logoff());
        }
        delete m;
        if (c.defaultStore) {
            // The message is still in the inbox after the refused move and delete.
            EXPECT_EQ(1, Count("Inbox"));
        }
        EXPECT_TRUE(Seen.Texts.empty());
        EXPECT_EQ(0, (LONG)gMapiBusy);
    }
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Logon\nHANDLEMAPIACCOUNT::Logon done ok= 0\n"));
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Delete done MAPI delete error!\n"));
}

// One pass as the poll makes it: the rows in store order, their ids and seen marks, the
// header record, bodies by limit, and at Logoff every MAPI object back and the directory set.
TEST_F(HandleMapi, PollsTheInbox)
{
    Profile();
    // 300 characters with a different last one, so a body cut off at 255 bytes would differ in
    // length as well as in its end.
    std::string longBody(300, 'x');
    longBody[299] = 'E';
    std::string ids[3] = {Add("first", longBody.c_str()), Add("second", "two", MSGFLAG_READ), Add("third")};
    std::string before = Cwd();
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        // Counted after the inbox was opened. The handler must return to this number at Logoff,
        // while the inbox itself stays with m until CloseInboxFolder.
        long objectsOpen = St.LiveObjects();
        {
            HANDLEMAPIACCOUNT h(&m, 1, "proxy:8080");
            Attach(h);
            h.SetLogin("ignored", "ignored");
            int count = 0;
            ASSERT_EQ(1, h.Logon(&count));
            EXPECT_EQ(3, count);
            ASSERT_EQ(1u, Seen.Texts.size());
            EXPECT_EQ("Connecting to MAPI", Seen.Texts[0]);

            HASHLIST list;
            list.Add(HASH());   // emptied first
            ASSERT_EQ(1, h.EnumMails(list));
            ASSERT_EQ(3, list.NumItems());
            const char* seen[3] = {"0", "1", "0"};
            for (int i = 0; i < 3; i++) {
                HASH* r = list.Get(i);
                EXPECT_EQ(ids[i], S(r->Get("X-Message-Id"))) << i;
                EXPECT_EQ(seen[i], S(r->Get("X-Seen"))) << i;
                EXPECT_EQ(std::to_string(i), S(r->Get("X-Idx"))) << i;
                // Exactly the three fields checked above; the listing does not fetch header
                // fields, which come from GetMessageHeader.
                EXPECT_EQ(3, r->Names.NumItems()) << i;
            }

            STRING header;
            ASSERT_EQ(1, h.GetMessageHeader(1, header));
            std::string hs = S(header);
            EXPECT_NE(std::string::npos, hs.find("Subject: second\n")) << hs;
            EXPECT_NE(std::string::npos, hs.find("X-Message-Id: " + ids[1] + "\n")) << hs;
            EXPECT_NE(std::string::npos, hs.find("\nX-Transport: ")) << hs;

            struct { int limit; std::string body; } bodies[] = {
                {0, ""},
                {5, "xxxxx"},
                {MAILBODY_WHOLE, longBody},     // the whole body, not the table's 255 bytes
            };
            for (auto& b : bodies) {
                // Starts with old text, so the case with limit 0 shows that the body is replaced
                // by an empty one and the call still succeeds.
                STRING body("old");
                EXPECT_EQ(1, h.GetMessageBody(0, body, b.limit)) << b.limit;
                EXPECT_EQ(b.body, S(body)) << b.limit;
            }

            // Row 3 is one past the end and row -1 lies before the start. Both must be refused by
            // the handler's own check, without setting off an assertion further down.
            testutil::ASSERTWATCH watch;
            STRING untouched("keep");
            EXPECT_EQ(0, h.GetMessageHeader(3, untouched));
            EXPECT_EQ(0, h.GetMessageBody(-1, untouched, 10));
            EXPECT_EQ("keep", S(untouched));
            EXPECT_EQ(0, watch.Count()) << watch.Details();

            EXPECT_EQ(1, h.Logoff());
            EXPECT_EQ(objectsOpen, St.LiveObjects()) << "rows, table or folder kept after Logoff";
            EXPECT_EQ(before, Cwd());
            STRING after("keep");
            EXPECT_EQ(0, h.GetMessageHeader(0, after)) << "no rows after Logoff";
        }
        m.CloseInboxFolder();
    }
    // Compared with the state before the profile was used, and therefore only after m was closed
    // and destroyed.
    EXPECT_EQ(BaseObjects, St.LiveObjects());
    EXPECT_EQ(BaseBuffers, St.LiveBuffers());
    EXPECT_EQ(0, (LONG)gMapiBusy);
    std::string log = Log();
    for (const char* line : {"HANDLEMAPIACCOUNT::Logon done ok= 1\n", "HANDLEMAPIACCOUNT::EnumEmails\n",
                             "HANDLEMAPIACCOUNT::EnumEmails done ok= 1\n", "HANDLEMAPIACCOUNT::GetMessageHeader done ok= 1\n",
                             "HANDLEMAPIACCOUNT::GetMessageBody done ok= 1\n", "HANDLEMAPIACCOUNT::Logoff\n",
                             "HANDLEMAPIACCOUNT::Logoff done ok= 1\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
}

// A message that will not open ends the listing; the rows before it stay listed. An empty
// inbox lists nothing, successfully.
TEST_F(HandleMapi, ListingStopsAtAMessageThatWillNotOpen)
{
    Profile();
    std::string good = Add("good");
    Add("Broken");
    Add("after");
    // Makes the opening of the message with this subject fail, the second of three. The listing
    // then keeps row 0, returns 0 and does not reach "after".
    St.Fail("OpenEntry:msg:Broken");
    int count = 0;
    HASHLIST list;
    {
        // Gone before the store is reset: their objects are the store's.
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        HANDLEMAPIACCOUNT h(&m, 0, NULL);
        ASSERT_EQ(1, h.Logon(&count));
        EXPECT_EQ(0, h.EnumMails(list));
        ASSERT_EQ(1, list.NumItems());
        EXPECT_EQ(good, S(list.Get(0)->Get("X-Message-Id")));
        STRING header("untouched");
        // The logon saw the rows, but row 1 is the message that will not open, so its header fails
        // too and the output stays as it was.
        EXPECT_EQ(0, h.GetMessageHeader(1, header));
        EXPECT_EQ("untouched", S(header));
        h.Logoff();
        m.CloseInboxFolder();
    }

    St.Reset();
    Profile();
    MAPICLASS empty;
    ASSERT_TRUE(empty.OpenInboxFolder());
    HANDLEMAPIACCOUNT e(&empty, 0, NULL);
    ASSERT_EQ(1, e.Logon(&count));
    EXPECT_EQ(0, count);
    // The list still holds the row from the first half, so the count of 0 below also shows that it
    // is emptied when there is nothing to list.
    EXPECT_EQ(1, e.EnumMails(list));
    EXPECT_EQ(0, list.NumItems());
    e.Logoff();
    empty.CloseInboxFolder();
    EXPECT_NE(std::string::npos, Log().find("HANDLEMAPIACCOUNT::EnumEmails done ok= 0\n"));
}

// A logon whose listing fails gets no Logoff from the poll: it gives back what it opened and
// sets back the directory MAPI moved at once.
TEST_F(HandleMapi, FailedLogonSetsTheDirectoryBack)
{
    // The three steps of fetching the listing, failed one at a time, since each leaves a different
    // amount to give back.
    for (const char* f : {"GetContentsTable", "SetColumns", "HrQueryAllRows"}) {
        SCOPED_TRACE(f);
        St.Reset();
        Profile();
        Add("one");
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        long objectsOpen = St.LiveObjects();
        std::string before = Cwd();
        // Set after the inbox was opened, so the failure hits the logon and not the preparation.
        St.Fail(f);
        {
            HANDLEMAPIACCOUNT h(&m, 0, NULL);
            int count = -1;
            EXPECT_EQ(0, h.Logon(&count));
            EXPECT_EQ(-1, count) << "a refused logon leaves the count alone";
            EXPECT_EQ("Unknown error", S(h.GetLastError()));
            // Checked while the handler still exists: the directory must be back when Logon
            // returns, not only once the handler is destroyed. The check after the block covers
            // the destructor.
            EXPECT_EQ(before, Cwd());
            EXPECT_EQ(objectsOpen, St.LiveObjects());
        }
        EXPECT_EQ(before, Cwd());
        m.CloseInboxFolder();
    }
}

// Deletes go to the wastebasket, no Logon needed; empty lines are skipped but counted; the
// first failure ends the walk. gMapiBusy is set during every move and clear afterwards.
TEST_F(HandleMapi, DeleteMovesToTheWastebasket)
{
    Profile();
    std::string a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d");
    MAPICLASS m;
    ASSERT_TRUE(m.OpenInboxFolder());
    HANDLEMAPIACCOUNT h(&m, 0, NULL);
    Attach(h);

    // The empty line counts towards the total but gets no progress text or number of its own:
    // three lines give "Deleting 1/3" and "Deleting 2/3".
    ASSERT_EQ(1, h.Delete(STRING((a + "\n\n" + b).c_str())));
    EXPECT_EQ("OK", S(h.GetLastError()));
    EXPECT_EQ((std::vector<std::string>{"Deleting 1/3", "Deleting 2/3"}), Seen.Texts);
    EXPECT_EQ((std::vector<LONG>{1, 1}), Seen.Busy);
    EXPECT_EQ(0, (LONG)gMapiBusy);
    EXPECT_EQ(2, Count("Inbox"));
    EXPECT_EQ(2, Count("Deleted Items"));

    // Clears the record in place, so gSeen keeps pointing to the right object.
    Seen = PROGRESSSEEN();
    EXPECT_EQ(1, h.Delete(STRING(""))) << "nothing to delete";
    EXPECT_EQ("OK", S(h.GetLastError()));
    EXPECT_TRUE(Seen.Texts.empty());

    // a is gone already: the walk stops there, d is not tried.
    EXPECT_EQ(0, h.Delete(STRING((c + "\n" + a + "\n" + d).c_str())));
    EXPECT_EQ("MAPI delete error!", S(h.GetLastError()));
    EXPECT_EQ(0, (LONG)gMapiBusy) << "left set after a failure";
    // A failure does not undo earlier moves: c went to the wastebasket before the walk stopped at
    // a, so the inbox goes from 2 to 1 and the wastebasket from 2 to 3.
    EXPECT_EQ(1, Count("Inbox"));
    EXPECT_EQ(3, Count("Deleted Items"));

    // Here the message exists but the move itself fails, the other way out on which the mark has
    // to be cleared again.
    St.Fail("CopyMessages");
    EXPECT_EQ(0, h.Delete(STRING(d.c_str())));
    EXPECT_EQ(0, (LONG)gMapiBusy);
    EXPECT_EQ(1, Count("Inbox"));
    m.CloseInboxFolder();
    std::string log = Log();
    // Line ends in the id list are logged as a backslash and an n, so one call takes one line in
    // the log.
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Delete " + a + "\\n\\n" + b + "\n"))
        << "the ids on one line";
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Delete done OK\n"));
}

TEST_F(HandleMapi, MoveToAMailFolderByName)
{
    Profile();
    std::string a = Add("a"), b = Add("b");
    MAPICLASS m;
    m.QueryAllAddressBooks();
    ASSERT_TRUE(m.OpenInboxFolder());
    HANDLEMAPIACCOUNT h(&m, 0, NULL);
    Attach(h);

    EXPECT_EQ(0, h.MoveTo(STRING(a.c_str()), STRING("Contacts")));
    EXPECT_EQ("MAPI move: folder Contacts not found", S(h.GetLastError())) << "a contact folder is no mail folder";
    EXPECT_TRUE(Seen.Texts.empty());

    // The folder is given as a path and found regardless of letter case: INBOX/SPAM is the store's
    // Inbox/Spam.
    ASSERT_EQ(1, h.MoveTo(STRING(a.c_str()), STRING("INBOX/SPAM")));
    EXPECT_EQ("OK", S(h.GetLastError()));
    EXPECT_EQ((std::vector<std::string>{"Moving 1/1"}), Seen.Texts);
    EXPECT_EQ((std::vector<LONG>{1}), Seen.Busy);
    EXPECT_EQ(1, Count("Inbox/Spam"));

    // The first id was moved out of the inbox just above, so it fails at once and the walk ends
    // there.
    EXPECT_EQ(0, h.MoveTo(STRING((a + "\n" + b).c_str()), STRING("Inbox/Spam")));
    EXPECT_EQ("MAPI move error!", S(h.GetLastError()));
    EXPECT_EQ(0, (LONG)gMapiBusy);
    EXPECT_EQ(1, Count("Inbox")) << "b is not tried after a failed";
    m.CloseInboxFolder();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Move to INBOX/SPAM\n"));
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Move done ok= 1\n"));
    EXPECT_NE(std::string::npos, log.find("HANDLEMAPIACCOUNT::Move done ok= 0\n"));
}

// Two handlers moving at once: the one that ends first must not clear the mark the other
// still needs.
MAPICLASS* gOther = NULL;
// During is a plain function pointer and cannot carry data, so the second handler's folder, id and
// result pass through globals.
std::string gOtherId;
// Starts at -1, which neither success nor failure gives, so a nested delete that was not run is
// noticed.
int gOtherResult = -1;

// Runs a complete delete with a second handler inside the first one's progress callback, which
// makes the overlap happen at the same point each time without threads. Only step 0 does so; the
// later step is there to look at the mark.
void DeleteWithSecondHandler(int step)
{
    if (step != 0)
        return;
    // Recording is off during the nested delete, so Seen holds the first handler's two steps only
    // and their indexes stay valid.
    PROGRESSSEEN* outer = gSeen;
    gSeen = NULL;
    HANDLEMAPIACCOUNT second(gOther, 0, NULL);
    gOtherResult = second.Delete(STRING(gOtherId.c_str()));
    gSeen = outer;
}

TEST_F(HandleMapi, OverlappingMovesKeepTheMarkSet)
{
    Profile();
    std::string a = Add("a"), b = Add("b"), c = Add("c");
    MAPICLASS m;
    ASSERT_TRUE(m.OpenInboxFolder());
    gOther = &m;
    gOtherId = c;
    Seen.During = DeleteWithSecondHandler;
    HANDLEMAPIACCOUNT first(&m, 0, NULL);
    Attach(first);
    ASSERT_EQ(1, first.Delete(STRING((a + "\n" + b).c_str())));
    EXPECT_EQ(1, gOtherResult);
    ASSERT_EQ(2u, Seen.Busy.size());
    // Step 1 comes after the second handler has finished. A mark simply set to 0 at the end of a
    // move would read 0 here although the first handler is still moving, so each handler may take
    // back only its own share.
    EXPECT_NE(0, Seen.Busy[1]) << "the second handler's end cleared the first one's mark";
    EXPECT_EQ(0, (LONG)gMapiBusy);
    // All three messages are gone: two by the first handler and one by the second.
    EXPECT_EQ(0, Count("Inbox"));
    m.CloseInboxFolder();
    gOther = NULL;
}

} // namespace
