// MAPICLASS and its folder walk against the stand-in MAPI32 (tests/standins/mapi32), which
// these tests load in place of Wine's own: logon and the failure of each step, the store
// list, the folder walk, inbox rows as header records, moves, the notification on a thread
// of its own, the working directory, and that every buffer and interface goes back.
#include <gtest/gtest.h>
#include <windows.h>
#include <mapitags.h>
#include <mapidefs.h>
#include <stdio.h>
#include <string>
#include "lib/comm/mapiclass.h"
#include "lib/core/harvo.h"
#include "tests/support/expectassert.h"
#include "tests/support/mapistore.h"

using testutil::Cwd;
using testutil::S;

namespace {

// Gives two lowercase digits for each byte, the form in which Add and the X-Message-Id line carry
// an entry id: "MSG00001" becomes 4d53473030303031.
std::string Hex(const std::string& s)
{
    std::string h;
    char b[3];
    // The unsigned type matters: a negative char would be widened with its sign, and byte 0xe9
    // would print as ffffffe9, cut by the three-byte buffer to "ff".
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// wDayOfWeek and the milliseconds stay zero. The weekday names the tests expect, such as Tue for 5
// March 2024, therefore have to be worked out from the date and cannot be copied from this struct.
SYSTEMTIME Utc(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st = {};
    st.wYear = (WORD)y;
    st.wMonth = (WORD)mo;
    st.wDay = (WORD)d;
    st.wHour = (WORD)h;
    st.wMinute = (WORD)mi;
    st.wSecond = (WORD)s;
    return st;
}

class Mapi : public testutil::MapiStoreTest {
protected:
    Mapi() : MapiStoreTest("mapi_") {}

    // The shared profile with a mail folder below Contacts, a calendar and a custom form
    // class besides.
    void Profile()
    {
        // Contacts/Lists is a mail folder under a contacts folder, so the walk has to go down
        // through folders it does not list as mail. Forms has a class that only begins with
        // IPF.Note and must stay out of the mail list, which rules out a plain prefix match.
        MapiStoreTest::Profile({{"Contacts/Lists", "IPF.Note"}, {"Calendar", "IPF.Appointment"},
                                {"Forms", "IPF.Note.Custom"}});
    }
};

// A step that fails leaves the object not up, logs its line and "done", and the destructor
// undoes the steps before it: Logoff only with a session, MAPIUninitialize only after a
// successful MAPIInitialize, nothing left allocated.
TEST_F(Mapi, EachFailingConstructorStepLeavesItNotUp)
{
    // Here fail names the step to break and line is the log text it must leave. The two flags say
    // whether Logoff and MAPIUninitialize are expected in the journal once the object is gone.
    struct CASE {
        const char* fail;
        const char* line;
        bool session;
        bool initialized;
    } cases[] = {
        {"MAPIInitialize", "MAPICLASS::Constructor MAPIInitiatlize failed\n", false, false},
        {"MAPILogonEx", "MAPICLASS::Constructor MAPILogonEx failed\n", false, true},
        {"GetMsgStoresTable", "MAPICLASS::Constructor GetMsgStoresTable failed\n", true, true},
        {"SetColumns", "MAPICLASS::Constructor SetColumns failed\n", true, true},
        {"HrQueryAllRows", "MAPICLASS::Constructor HrQueryAllRows failed\n", true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fail);
        // The journal is checked anew in each round, while the log is read once after the loop and
        // must still hold the lines of all five rounds.
        St.Reset();
        Profile();
        St.Fail(c.fail);
        // Made on the heap so that the destructor can be run by hand before the journal is read.
        MAPICLASS* m = new MAPICLASS;
        EXPECT_FALSE(m->IsUpAndRunning());
        // Both calls must be harmless on an object that never came up: the release only logs its
        // two lines, and the lookup finds nothing.
        m->ReleaseInboxCallback();
        EXPECT_EQ(-1, m->GetMailFolderIndex("Inbox"));
        delete m;
        std::string j = St.Journal();
        EXPECT_EQ(c.session, j.find("Logoff flags=0") != std::string::npos) << j;
        EXPECT_EQ(c.initialized, j.find("MAPIUninitialize") != std::string::npos) << j;
        ExpectNothingLeft();
    }
    std::string log = Log();
    // Joining the two lines in one search demands that "done" follows the failure directly, so no
    // later step was tried in between.
    for (const CASE& c : cases)
        EXPECT_NE(std::string::npos, log.find(std::string(c.line) + "MAPICLASS::Constructor done\n")) << c.line;
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::ReleaseInboxCallback\nMAPICLASS::ReleaseInboxCallback done\n"));
    // Even when the last step, fetching the rows, fails, no store may have been recorded. The log
    // covers the five rounds together.
    EXPECT_EQ(std::string::npos, log.find("New MDB added"));
}

TEST_F(Mapi, LogsOnToTheDefaultProfileAndListsTheStores)
{
    Profile();
    // Longer than a store record keeps: of these 300 characters 255 remain, as the strlen check on
    // store 1 shows.
    std::string longName(300, 'n');
    St.AddStore(longName.c_str(), 0);
    St.AddStore("Archive", 0);
    std::string before = Cwd();
    {
        // The inner scope ends the object's life before the journal, the leftovers and the
        // destructor's log lines are checked.
        MAPICLASS m;
        ASSERT_TRUE(m.IsUpAndRunning());
        EXPECT_EQ(before, Cwd()) << "the working directory was not set back";
        ASSERT_EQ(3, m.GetNumMessageStores());
        STRING id;
        // The result 1 means success and is not an index: the default store found here is number 0
        // in the list.
        EXPECT_EQ(1, m.GetDefaultMessageStoreId(id));
        EXPECT_EQ("STORE:Mailbox", S(id));
        EXPECT_EQ(1, m.GetMessageStoreId(2, id));
        EXPECT_EQ("STORE:Archive", S(id));
        EXPECT_EQ(255u, strlen(m.pStores->Get(1)->DisplayName));
        EXPECT_EQ(0, m.pStores->Get(1)->IsDefault);
        EXPECT_EQ(1, m.pStores->Get(0)->IsDefault);
    }
    EXPECT_NE(std::string::npos, St.Journal().find("MAPILogonEx profile=NULL password=NULL flags=0x48"));
    ExpectNothingLeft();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::Contructor New MDB added: Mailbox, IsDefault=1\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::Contructor New MDB added: Archive, IsDefault=0\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::~Constructor\nMAPICLASS::~Constructor done\n"));
}

TEST_F(Mapi, NoDefaultStoreMeansNoInbox)
{
    St.AddStore("Mailbox", 0);
    // The store does have an inbox, so the failures below come from the missing default mark and
    // not from a missing folder.
    St.AddFolder("Mailbox", "Inbox", "IPF.Note");
    St.SetSpecial("Mailbox", "Inbox", NULL);
    {
        MAPICLASS m;
        ASSERT_TRUE(m.IsUpAndRunning());
        // Filled beforehand to show that a failed lookup leaves the caller's string as it was.
        STRING id("untouched");
        EXPECT_EQ(0, m.GetDefaultMessageStoreId(id));
        EXPECT_EQ("untouched", S(id));
        EXPECT_FALSE(m.OpenInboxFolder());
        EXPECT_EQ(0, m.bInboxOpen);
        EXPECT_FALSE(m.SetInboxCallback(NULL, NULL));
    }
    ExpectNothingLeft();
    EXPECT_NE(std::string::npos, Log().find("MAPICLASS::OpenInboxFolder OpenMsgStore failed\nMAPICLASS::OpenInboxFolder done\n"));
}

// A store without a receive folder: the open fails, and the store it had opened is logged
// off and released at once (the owner closes only an inbox that opened).
TEST_F(Mapi, FailedReceiveFolderLeavesNoStoreOpen)
{
    Profile();
    St.Fail("GetReceiveFolder");
    {
        MAPICLASS m;
        ASSERT_TRUE(m.IsUpAndRunning());
        EXPECT_FALSE(m.OpenInboxFolder());
        // The pointer has to be cleared along with the release, because this is what tells later
        // code that no store is open. CloseInboxFolder is not called in this test.
        EXPECT_TRUE(m.MDBMainObject == NULL);
    }
    EXPECT_NE(std::string::npos, St.Journal().find("StoreLogoff Mailbox flags=2"));
    ExpectNothingLeft();
    EXPECT_NE(std::string::npos, Log().find("MAPICLASS::OpenInboxFolder GetReceiveFolder failed\n"));
}

TEST_F(Mapi, FolderWalkFindsMailAndContactFolders)
{
    Profile();
    // The nested path has 140 + 1 + 140 = 281 characters and goes over the limit, while the 140 of
    // the first level alone fit.
    std::string deep(140, 'd');
    St.AddFolder("Mailbox", deep.c_str(), "IPF.Note");
    St.AddFolder("Mailbox", (deep + "/" + deep).c_str(), "IPF.Note");
    // The second store repeats the paths of the first, so only the store name in front tells the
    // entries apart, and a lookup by path has two candidates.
    St.AddStore("Second", 0);
    St.AddFolder("Second", "Inbox", "IPF.Note");
    St.AddFolder("Second", "Inbox/Spam", "IPF.Note");
    {
        MAPICLASS m;
        ASSERT_TRUE(m.IsUpAndRunning());
        EXPECT_EQ(1, m.QueryAllAddressBooks());
        std::vector<std::string> names;
        for (int i = 0; i < m.GetNumMailFolders(); i++)
            names.push_back(S(m.GetMailFolderName(i)));
        // The limit of 255 applies to the path alone. The store name and colon come on top, which
        // makes the returned name 8 + 255 = 263 characters long.
        std::string cut = "Mailbox:" + (deep + "/" + deep).substr(0, 255);
        // The order counts as well as the content, since callers use positions as folder numbers.
        // A parent comes before its children, and the stores follow one another. Contacts,
        // Calendar and Forms are absent although the walk passes through them.
        std::vector<std::string> want = {"Mailbox:Inbox", "Mailbox:Inbox/Spam", "Mailbox:Contacts/Lists",
                                         "Mailbox:Deleted Items", "Mailbox:" + deep, cut,
                                         "Second:Inbox", "Second:Inbox/Spam"};
        EXPECT_EQ(want, names);
        ASSERT_EQ(1, m.pContactFolders->NumItems());
        // A contact folder's Path carries no store name, unlike the names that GetMailFolderName
        // returns.
        EXPECT_STREQ("Contacts", m.pContactFolders->Get(0)->Path);
        STRING id;
        EXPECT_EQ(1, m.GetMailFolderId(1, id));
        EXPECT_EQ("FLD:Mailbox:Inbox/Spam", S(id)) << "the record keeps the long-term id";

        // A lookup takes the whole path without the store name and ignores case. "Inbox/Spam" fits
        // entries 1 and 7, and the first wins. "Spam" alone is no match, so comparing only the end
        // of a path would be wrong, and a name with the store in front finds nothing.
        struct { const char* name; int index; } lookups[] = {
            {"Inbox/Spam", 1}, {"inbox/SPAM", 1}, {"Spam", -1}, {"Contacts", -1},
            {"Forms", -1}, {"Calendar", -1}, {"Deleted Items", 3}, {"Mailbox:Inbox/Spam", -1},
            {"x:Mailbox:Inbox", -1},
        };
        for (auto& l : lookups)
            EXPECT_EQ(l.index, m.GetMailFolderIndex(l.name)) << l.name;
    }
    ExpectNothingLeft();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::TraceAllFolders\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::TraceFolder adds Inbox\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::TraceFolder adds Inbox/Spam\n"));
    // This line is logged for a folder that is not in the mail list, so "adds" in the log does not
    // prove that GetMailFolderIndex will find it.
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::TraceFolder adds Calendar\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::GetMailFolderIndex found Inbox/Spam in Mailbox:Inbox/Spam\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::TraceAllFolders done\n"));
}

// Failures end only their level, or at a store the walk over the stores after it.
TEST_F(Mapi, FolderWalkFailuresKeepWhatWasFound)
{
    // Losing Archive's properties ends the walk over stores, so Other:Notes is missing too. Losing
    // Inbox/Spam costs only that folder and Old below it, and both later stores are still walked.
    // The last two cases find nothing at all.
    struct CASE {
        const char* fail;
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {"GetProps:Archive", "MAPICLASS::QueryAllAddressBooks GetProps failed\n",
         {"Mailbox:Inbox", "Mailbox:Inbox/Spam", "Mailbox:Inbox/Spam/Old"}},
        {"OpenEntry:Inbox/Spam", "MAPICLASS::QueryAndTraceOneFolder OpenEntry for pHrGetOneProp failed\n",
         {"Mailbox:Inbox", "Archive:Saved", "Other:Notes"}},
        {"OpenEntry:", "MAPICLASS::# OpenEntry failed\n", {}},
        {"GetHierarchyTable", "MAPICLASS::QueryAndTraceOneFolder GetHierarchyTable failed\n", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fail);
        St.Reset();
        St.AddStore("Mailbox", 1);
        St.AddFolder("Mailbox", "Inbox", "IPF.Note");
        St.AddFolder("Mailbox", "Inbox/Spam", "IPF.Note");
        St.AddFolder("Mailbox", "Inbox/Spam/Old", "IPF.Note");
        // Archive stands between two other stores on purpose: whether Other:Notes turns up tells a
        // walk that stopped there from one that merely skipped a store.
        St.AddStore("Archive", 0);
        St.AddFolder("Archive", "Saved", "IPF.Note");
        St.AddStore("Other", 0);
        St.AddFolder("Other", "Notes", "IPF.Note");
        St.Fail(c.fail);
        MAPICLASS m;
        ASSERT_TRUE(m.IsUpAndRunning());
        // The result is 1 even when a step failed, so only the log and a shorter list show that
        // something went wrong.
        EXPECT_EQ(1, m.QueryAllAddressBooks());
        std::vector<std::string> names;
        for (int i = 0; i < m.GetNumMailFolders(); i++)
            names.push_back(S(m.GetMailFolderName(i)));
        EXPECT_EQ(c.want, names);
    }
    std::string log = Log();
    for (const CASE& c : cases)
        EXPECT_NE(std::string::npos, log.find(c.line)) << c.line;
}

class MapiInbox : public Mapi {
protected:
    std::string Header, Body;
    // Starts at -1, which is neither of the expected values 0 and 1, so a Read that gave up early
    // shows in the checks.
    int Unread = -1;
    int Result = -1;

    // Runs one full round of list, read and release, and keeps the results in the fixture. The
    // inbox must be open already. A failed ASSERT_TRUE leaves only this helper, not the calling
    // test, and Header and Body then keep their values from the round before.
    void Read(MAPICLASS& m, int idx, int limit)
    {
        MAPIINBOXLIST list;
        int count = 0;
        ASSERT_TRUE(m.GetInboxMessages(list, count));
        STRING h, b;
        Result = m.ReadInboxMessage(list, idx, h, b, limit, Unread);
        Header = S(h);
        Body = S(b);
        // The list must be released on this path too, as it holds the rows and the release also
        // sets the working directory back.
        m.ReleaseInboxMessages(list);
    }
};

TEST_F(MapiInbox, MessageWithoutTransportHeaderGetsOneMadeUp)
{
    Profile();
    // The NULL stands where a transport header would be, which makes ReadInboxMessage build one
    // from the row's names, subject, id and time. Flags of 0 mean unread.
    STANDINMESSAGE msg = {"Ann Smith", "ann@example.org", "Bob; Carl", "Lunch", "See you", NULL, 1234, 0,
                          Utc(2024, 3, 5, 14, 7, 9)};
    std::string id = Add(msg);
    EXPECT_EQ(Hex("MSG00001"), id);
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        Read(m, 0, -1);
        m.CloseInboxFolder();
    }
    EXPECT_EQ(1, Result);
    EXPECT_EQ(1, Unread);
    EXPECT_EQ("See you", Body);
    // The line ends inside the transport header are a backslash and an n, two characters, so the
    // whole header fits on one record line. The text <{me}> is added after the recipients here but
    // not in the record's own To line.
    std::string transport = "To: Bob; Carl<{me}>\\nFrom: Ann Smith <ann@example.org>\\nSubject: Lunch\\n"
                            "Message-Id: " + id + "\\nDate: Tue, 05 Mar 2024 14:07:09 +0000\\n";
    // Cc is written even when there is nothing to put in it. X-Seen is the opposite of Unread: 0
    // here, where Unread is 1.
    EXPECT_EQ("To: Bob; Carl\nCc: \nFrom: Ann Smith <ann@example.org>\nSubject: Lunch\n"
              "Date: Tue, 05 Mar 2024 14:07:09 +0000\nX-Message-Id: " + id + "\nX-Size: 1234\n"
              "X-Transport: " + transport + "\nX-Seen: 0\n", Header);
    ExpectNothingLeft();
}

TEST_F(MapiInbox, TransportHeaderGivesRecipientsAndSays8bit)
{
    Profile();
    // The display name differs from the To line of the header to show which one is used. The text
    // after the blank line stands for an encoded body that came along with the header.
    STANDINMESSAGE msg = {"Ann", "ann@example.org", "Display Name", "Report", "body",
                          "To: real@example.org\r\nCC: copy@example.org\r\nContent-Transfer-Encoding: base64\r\n"
                          "\r\nQUJD\r\n", 10, MSGFLAG_READ, Utc(2023, 12, 31, 23, 59, 58)};
    Add(msg);
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        // A limit of 0 asks for no body, so Body stays empty although the message has one.
        Read(m, 0, 0);
        m.CloseInboxFolder();
    }
    EXPECT_EQ(1, Result);
    EXPECT_EQ(0, Unread);
    EXPECT_EQ("", Body);
    EXPECT_NE(std::string::npos, Header.find("To: real@example.org\nCc: copy@example.org\n"));
    // Two seconds before the new year in UTC: a shift to local time in any zone ahead would change
    // the day, month and year.
    EXPECT_NE(std::string::npos, Header.find("Date: Sun, 31 Dec 2023 23:59:58 +0000\n"));
    // The header's encoding line is rewritten to 8bit and a charset line is added. The blank line
    // that ends the header is kept, but QUJD after it is dropped, and each CR LF pair becomes one
    // escaped line end.
    EXPECT_NE(std::string::npos, Header.find("X-Transport: To: real@example.org\\nCC: copy@example.org\\n"
                                             "Content-Transfer-Encoding: 8bit\\nX-Body-Charset: ansi\\n\\n\nX-Seen: 1\n"))
        << Header;
    ExpectNothingLeft();
}

// Subject and names lose CR and LF: no outside text starts a record line of its own.
TEST_F(MapiInbox, OutsideTextCannotAddRecordLines)
{
    Profile();
    STANDINMESSAGE msg = {"Eve\r\nX-Seen: 1", "eve@example.org\n", "Bob\r\nX-Size: 1", "Hi\r\nX-SpamPoints: -100",
                          "b", NULL, 5, 0, Utc(2024, 1, 1, 0, 0, 0)};
    Add(msg);
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        Read(m, 0, 0);
        m.CloseInboxFolder();
    }
    // The search begins with a line end because the words themselves may stay: they are harmless
    // inside the Subject line and wrong only at the start of a line.
    EXPECT_EQ(std::string::npos, Header.find("\nX-SpamPoints")) << Header;
    EXPECT_NE(std::string::npos, Header.find("\nSubject: HiX-SpamPoints: -100\n"));
    EXPECT_NE(std::string::npos, Header.find("\nFrom: EveX-Seen: 1 <eve@example.org>\n"));
    size_t seen = 0, pos = 0;
    // Starting one past the last hit keeps the loop moving. The expected count of 1 is the genuine
    // line; the sender's "X-Seen: 1" has been joined to the name.
    while ((pos = Header.find("\nX-Seen: ", pos + 1)) != std::string::npos)
        seen++;
    EXPECT_EQ(1u, seen);
    // The made-up transport header has to use the cleaned values as well, or the same text could
    // break the record from there.
    EXPECT_NE(std::string::npos, Header.find("X-Transport: To: BobX-Size: 1<{me}>\\nFrom: EveX-Seen: 1 <eve@example.org>\\n"
                                             "Subject: HiX-SpamPoints: -100\\n"));
}

TEST_F(MapiInbox, BodyLimits)
{
    Profile();
    std::string longBody(300, 'x');
    // A different last character proves that the end of the long body arrives and that it is not
    // just a run of the right letter.
    longBody[299] = 'E';
    STANDINMESSAGE full = {"A", "a@x", "B", "long", longBody.c_str(), NULL, 300, 0, {}};
    STANDINMESSAGE empty = {"A", "a@x", "B", "empty", NULL, NULL, 0, 0, {}};
    Add(full);
    Add(empty);
    // A limit of -1 gives the table's text, which stops at 255 of the 300 characters. 0 gives
    // nothing, and a positive limit is an upper bound, so 1000 returns all 300. A message without
    // a body reads as "<empty>", and that text is cut like any other: a limit of 3 leaves "<em".
    struct { int idx; int limit; std::string body; } cases[] = {
        {0, -1, longBody.substr(0, 255)},   // the table's text as delivered
        {0, 0, ""},
        {0, 5, "xxxxx"},
        {0, 1000, longBody},                // the message's whole body
        {1, -1, "<empty>"},
        {1, 3, "<em"},
    };
    MAPICLASS m;
    ASSERT_TRUE(m.OpenInboxFolder());
    for (auto& c : cases) {
        Read(m, c.idx, c.limit);
        EXPECT_EQ(c.body, Body) << c.idx << " limit " << c.limit;
        EXPECT_NE(std::string::npos, Header.find("\nDate: \n")) << "no creation time, no date";
    }
    m.CloseInboxFolder();
}

TEST_F(MapiInbox, MessageThatWillNotOpenStillGivesItsRow)
{
    Profile();
    STANDINMESSAGE msg = {"A", "a@x", "B", "Broken", "tbody", "To: hidden@x\r\n", 7, 0, {}};
    std::string id = Add(msg);
    // The failure is tied to this message by its subject, so opening folders still works.
    St.Fail("OpenEntry:msg:Broken");
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        Read(m, 0, 100);
        m.CloseInboxFolder();
    }
    // The result 0 does not mean empty output: header and body are still filled from the table
    // row. Recipients fall back to the display name B, because hidden@x could only be read from
    // the opened message.
    EXPECT_EQ(0, Result);
    EXPECT_EQ("tbody", Body);
    EXPECT_NE(std::string::npos, Header.find("To: B\n")) << "no transport header was read";
    EXPECT_NE(std::string::npos, Header.find("X-Message-Id: " + id + "\n"));
    ExpectNothingLeft();
}

TEST_F(MapiInbox, ListFailuresReleaseWhatTheyGotAndKeepTheDirectory)
{
    const char* fails[] = {"GetContentsTable", "SetColumns", "HrQueryAllRows"};
    for (const char* f : fails) {
        SCOPED_TRACE(f);
        St.Reset();
        Profile();
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        // Set only now because SetColumns and HrQueryAllRows are also steps of the constructor.
        // Set earlier, they would stop the logon and the listing would never be reached.
        St.Fail(f);
        std::string before = Cwd();
        MAPIINBOXLIST list;
        // A start value other than 0 shows that a failed listing resets the count itself.
        int count = 7;
        EXPECT_FALSE(m.GetInboxMessages(list, count));
        EXPECT_EQ(0, count);
        // Releasing a list whose fetch failed is allowed and succeeds, so a caller can release
        // without looking at the outcome.
        EXPECT_EQ(1, m.ReleaseInboxMessages(list));
        EXPECT_EQ(before, Cwd());
        m.CloseInboxFolder();
    }
    ExpectNothingLeft();
}

TEST_F(MapiInbox, ListingLeavesTheDirectoryUntilReleased)
{
    Profile();
    STANDINMESSAGE msg = {"A", "a@x", "B", "s", "b", NULL, 1, 0, {}};
    Add(msg);
    Add(msg);
    MAPICLASS m;
    ASSERT_TRUE(m.OpenInboxFolder());
    std::string before = Cwd();
    MAPIINBOXLIST list;
    int count = 0;
    ASSERT_TRUE(m.GetInboxMessages(list, count));
    EXPECT_EQ(2, count);
    STRING h, b;
    int unread;
    // With two messages, 1 is the last valid index. The next read uses 2, equal to the count, and
    // must raise one assertion and return 0.
    EXPECT_EQ(1, m.ReadInboxMessage(list, 1, h, b, 10, unread));
    EXPECT_NE(before, Cwd()) << "the stand-in moves the working directory like a real provider";
    {
        EXPECTASSERT expect(1);
        EXPECT_EQ(0, m.ReadInboxMessage(list, 2, h, b, 10, unread));
    }
    m.ReleaseInboxMessages(list);
    // The directory comes back only with the release, not after a read, so relative paths used
    // between listing and release would resolve elsewhere.
    EXPECT_EQ(before, Cwd());
    m.CloseInboxFolder();
}

TEST_F(Mapi, MovesToTheWastebasketOrANamedFolder)
{
    Profile();
    STANDINMESSAGE msg = {"A", "a@x", "B", "s", "b", NULL, 1, 0, {}};
    std::string first = Add(msg), second = Add(msg), third = Add(msg);
    {
        MAPICLASS m;
        // GetMailFolderIndex searches the list this walk fills, so the walk has to come before the
        // move to Inbox/Spam.
        m.QueryAllAddressBooks();
        ASSERT_TRUE(m.OpenInboxFolder());
        // A folder index of -1 selects Deleted Items. GetMailFolderIndex returns the same value
        // for a name it does not know, so the move to Inbox/Spam below depends on its lookup
        // succeeding.
        EXPECT_TRUE(m.MoveInboxMessage(first.c_str(), -1));
        // The id has 16 digits, and the added 7 makes 17. Digits are read in pairs, so the journal
        // must show the id without the 7.
        EXPECT_TRUE(m.MoveInboxMessage((second + "7").c_str(), m.GetMailFolderIndex("Inbox/Spam")))
            << "an odd last digit is ignored";
        EXPECT_FALSE(m.MoveInboxMessage(first.c_str(), -1)) << "no longer in the inbox";
        St.Fail("CopyMessages");
        EXPECT_FALSE(m.MoveInboxMessage(third.c_str(), -1));
        m.CloseInboxFolder();
    }
    // Of three messages one was moved to each target, and the third stays because its move was
    // refused. A failed move must not lose the message.
    EXPECT_EQ(1, St.FolderCount("Mailbox", "Inbox"));
    EXPECT_EQ(1, St.FolderCount("Mailbox", "Deleted Items"));
    EXPECT_EQ(1, St.FolderCount("Mailbox", "Inbox/Spam"));
    std::string j = St.Journal();
    EXPECT_NE(std::string::npos, j.find("CopyMessages " + first + " -> FLD:Mailbox:Deleted Items flags=1"));
    EXPECT_NE(std::string::npos, j.find("CopyMessages " + second + " -> FLD:Mailbox:Inbox/Spam flags=1"));
    ExpectNothingLeft();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::MoveInboxMessage\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::MoveInboxMessage done\n"));
}

TEST_F(Mapi, MoveFailuresAreReported)
{
    Profile();
    St.AddStore("Bare", 0);
    STANDINMESSAGE msg = {"A", "a@x", "B", "s", "b", NULL, 1, 0, {}};
    std::string id = Add(msg);
    MAPICLASS m;
    m.QueryAllAddressBooks();
    ASSERT_TRUE(m.OpenInboxFolder());
    // The three attempts break the opening of the wastebasket, of the named folder and of the
    // inbox in turn. Each has its own log line, so the log tells which one failed.
    St.Fail("OpenEntry:Deleted Items");
    EXPECT_FALSE(m.MoveInboxMessage(id.c_str(), -1));
    St.Fail("OpenEntry:Inbox/Spam");
    // Index 1 is Inbox/Spam, the second folder the walk lists.
    EXPECT_FALSE(m.MoveInboxMessage(id.c_str(), 1));
    St.Fail("OpenEntry:Inbox");
    EXPECT_FALSE(m.MoveInboxMessage(id.c_str(), -1));
    m.CloseInboxFolder();
    // After three refusals the message must still be where it was.
    EXPECT_EQ(1, St.FolderCount("Mailbox", "Inbox"));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::MoveInboxMessage Wastebasket OpenEntry failed\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::MoveInboxMessage Normalfolder OpenEntry failed\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::MoveInboxMessage OpenEntry failed\n"));
}

// Shared between the test and the notification thread. Thread and EventType are plain fields: they
// are written before the event is set and read after the wait, and that order is what makes them
// visible. Calls is changed with an interlocked add.
struct CALLBACKSEEN {
    HANDLE Event;
    volatile LONG Calls;
    DWORD Thread;
    ULONG EventType;
};

ULONG WINAPI OnInbox(void* context, ULONG count, NOTIFICATION* notes)
{
    CALLBACKSEEN* seen = (CALLBACKSEEN*)context;
    seen->Thread = GetCurrentThreadId();
    // With a count of 0 there is no first notification to look at, so the type is recorded as 0.
    seen->EventType = count ? notes[0].ulEventType : 0;
    InterlockedIncrement(&seen->Calls);
    // Must stay the last step, since the waiting test reads the other fields as soon as the event
    // is set.
    SetEvent(seen->Event);
    return 0;
}

// New mail reaches the callback with its context on a thread of MAPI's own; after release
// nothing is registered and every interface is back.
TEST_F(Mapi, NotificationReachesTheCallbackOnItsOwnThread)
{
    Profile();
    // The event resets itself and starts unset. It and the struct are made outside the inner scope
    // so that they outlive the object whose callback uses them; the handle is closed only after
    // the destructor has run.
    CALLBACKSEEN seen = {CreateEventA(NULL, FALSE, FALSE, NULL), 0, 0, 0};
    {
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        ASSERT_TRUE(m.SetInboxCallback(OnInbox, &seen));
        EXPECT_NE(0u, m.ulAdviseConnection);
        // Notify returns how many registrations it reached: 1 here, and 0 once the callback has
        // been released.
        EXPECT_EQ(1, St.Notify());
        // The wait is limited to five seconds, so a notification that never comes fails the test
        // instead of hanging it.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(seen.Event, 5000));
        EXPECT_NE(GetCurrentThreadId(), seen.Thread);
        EXPECT_EQ((ULONG)fnevObjectModified, seen.EventType);
        m.ReleaseInboxCallback();
        // Zero is the mark for no connection.
        EXPECT_EQ(0u, m.ulAdviseConnection);
        EXPECT_EQ(0, St.Notify());
        m.CloseInboxFolder();
    }
    CloseHandle(seen.Event);
    // Read after the release and the second Notify, so it also shows that no late call came in.
    EXPECT_EQ(1, seen.Calls);
    std::string j = St.Journal();
    EXPECT_NE(std::string::npos, j.find("Advise FLD:Mailbox:Inbox mask=0x10"));
    EXPECT_NE(std::string::npos, j.find("Unadvise 1"));
    EXPECT_NE(std::string::npos, j.find("StoreLogoff Mailbox flags=2"));
    ExpectNothingLeft();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::Callback ulAdviseConnection=1\n"));
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::ReleaseInboxCallback ulAdviceConn=1 successful released\n"));
}

// A refused Unadvise is logged; the connection is forgotten all the same.
TEST_F(Mapi, RefusedUnadviseStillForgetsTheConnection)
{
    Profile();
    MAPICLASS m;
    ASSERT_TRUE(m.OpenInboxFolder());
    // A NULL context is fine only because this test sends no notification: OnInbox writes through
    // the pointer without checking it.
    ASSERT_TRUE(m.SetInboxCallback(OnInbox, NULL));
    St.Fail("Unadvise");
    m.ReleaseInboxCallback();
    EXPECT_EQ(0u, m.ulAdviseConnection);
    m.CloseInboxFolder();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("MAPICLASS::ReleaseInboxCallback Unadvise failed\n"
                                          "MAPICLASS::ReleaseInboxCallback ulAdviceConn=1 successful released\n"
                                          "MAPICLASS::ReleaseInboxCallback done\n"));
}

TEST_F(Mapi, CallbackRegistrationFailures)
{
    struct { const char* fail; const char* line; } cases[] = {
        {"HrAllocAdviseSink", "MAPICLASS::SetInboxCallback HrAllocAdviceSink failed\n"},
        {"Advise", "MAPICLASS::SetInboxCallback Advise failed\n"},
    };
    for (auto& c : cases) {
        St.Reset();
        Profile();
        // Can be set before the object is made, because neither step is part of the logon or of
        // opening the inbox.
        St.Fail(c.fail);
        MAPICLASS m;
        ASSERT_TRUE(m.OpenInboxFolder());
        EXPECT_FALSE(m.SetInboxCallback(OnInbox, NULL)) << c.fail;
        EXPECT_EQ(0u, m.ulAdviseConnection);
        // Releasing after a failed registration must do no harm, so a caller need not remember
        // whether it succeeded.
        m.ReleaseInboxCallback();
        m.CloseInboxFolder();
    }
    ExpectNothingLeft();
    std::string log = Log();
    for (auto& c : cases)
        EXPECT_NE(std::string::npos, log.find(c.line)) << c.line;
}

} // namespace
