// The handler factory, the poll of an account into its mail list, and the queued delete and
// move passes with the deletion log and trash copies: against the real Dovecot (users
// u41..u50) and, for a download the server refuses, the scripted POP3 peer.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/mail/handlefactory.h"
#include "app/mail/handlehotmail.h"
#include "app/mail/handleimap.h"
#include "app/mail/handlemapi.h"
#include "app/mail/handlepop.h"
#include "app/mail/mailops.h"
#include "lib/core/hashlist.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "tests/app/mail/pop3peers.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

using mailpeers::IMAPBOX;
using mailpeers::POPPEER;

namespace {

// The bytes of a STRING, "<null>" for NULL.
constexpr auto S = testutil::Bytes;

// Stands in for the program behind the handlers: settings come from a hash, and status texts and
// error boxes are recorded instead of shown. The tests also give the factory the address of
// Cancel, so the flag can be seen both there and through CancelRequested. An object of this class
// must outlive the factory built on it.
class FAKEAPP : public MAILSERVICES
{
public:
    HASH Settings;
    volatile int Cancel = 0;
    std::string CancelOn;       // a status text beginning with this sets the cancel flag
    std::vector<std::string> Status;
    // Runs inside the poll, on its thread, so a test can change the mail list between two steps.
    std::function<void(const std::string&)> OnStatus;   // called with each status text
    FAKEAPP()
    {
        Settings["DoHttpProxy"] = "0";
        Settings["HttpProxy"] = "";
        Settings["PopNoCramDomains"] = "";
        Settings["WebMailServiceName"] = WEBMAIL_SERVICENAME_DEFAULT;
        Settings["WebMailAltServiceName"] = WEBMAIL_ALTSERVICENAME_DEFAULT;
        Settings["WebMailAltAddressSuffix"] = WEBMAIL_ALTADDRESSSUFFIX_DEFAULT;
        Settings["WebMailEntryHost"] = "";
        Settings["WebMailAltEntryHost"] = "";
        Settings["WebMailNamespaceUrl"] = "";
        // The Dovecot fixture puts the path of its own log file here before a test runs.
        Settings["SpamDeletionLog"] = "";
    }
    STRING GetSetting(const char* key) override { return Settings[key]; }
    int GetSettingInt(const char* key) override { return Settings[key].AsInt(); }
    // The text is recorded first, then the cancel flag is set, then the hook is called, so a hook
    // sees both its own text and the flag as they stand.
    void ShowAccountStatus(int, const char* text) override
    {
        Status.push_back(text ? text : "");
        // Just the beginning is compared: "Downloading 1/" matches "Downloading 1/3" whatever the
        // total is.
        if (!CancelOn.empty() && Status.back().compare(0, CancelOn.size(), CancelOn) == 0)
            Cancel = 1;
        if (OnStatus)
            OnStatus(Status.back());
    }
    int CancelRequested() override { return Cancel; }
    std::vector<std::string> Errors;    // the error boxes
    void ShowError(const char* text) override { Errors.push_back(text ? text : ""); }
};

// The language library for the progress texts, loaded once for the whole program.
class LANGUAGEENV : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Before = gLangModule;
        // Loaded as a data file, the library gives access to its resources without running code of
        // its own.
        gLangModule = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    }
    void TearDown() override
    {
        if (gLangModule)
            FreeLibrary(gLangModule);
        // Put back after the library is freed, so the global does not keep a handle that is no
        // longer valid.
        gLangModule = Before;
    }
    HMODULE Before = NULL;
};
::testing::Environment* const gLanguageEnv = ::testing::AddGlobalTestEnvironment(new LANGUAGEENV);

// A handler whose last error is set by the test.
class ERRHANDLER : public HANDLEACCOUNT
{
public:
    // The overrides are there to make the class concrete. The test that uses it sets the last
    // error and passes the object to ErrorResult.
    ERRHANDLER() : HANDLEACCOUNT("x", 0, NULL) {}
    int Logon(int*) override { return 0; }
    int EnumMails(HASHLIST&) override { return 0; }
    int GetMessageHeader(int, STRING&) override { return 0; }
    int GetMessageBody(int, STRING&, int) override { return 0; }
    int Delete(const STRING&) override { return 0; }
    int MoveTo(const STRING&, const STRING&) override { return 0; }
    int Logoff() override { return 1; }
};

// Builds an account record as the factory reads it. "Source" joins server and user with a bar and
// "Source2" is the password. In these tests type 0 gives the MAPI handler, 1 POP3, 2 IMAP and 3
// web mail. "@Handle" turns up as the handler's AccountHandle, and "DownloadMailSize" counts in
// KB.
HASH Account(const char* type, const std::string& server, const std::string& user,
             const std::string& pass)
{
    HASH a;
    a["Name"] = "Box";
    a["Email"] = "u@home.test";
    a["Type"] = type;
    a["Source"] = (server + "|" + user).c_str();
    a["Source2"] = pass.c_str();
    a["@Handle"] = "7";
    a["DownloadMailTexts"] = "1";
    a["DownloadMailSize"] = "8";
    return a;
}

// The subject also forms the Message-Id, and tests find a mail by its subject, so subjects within
// one box should differ.
std::string Mail(const std::string& subject, const std::string& body)
{
    return "From: Sender <s@x.test>\nTo: u@home.test\nSubject: " + subject +
           "\nDate: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <" + subject + "@x.test>\n\n" +
           body + "\n";
}

// The mail list's record with that subject, or NULL.
HASH* BySubject(HASHLIST& list, const char* subject)
{
    int at = list.Find("Subject", subject, 1);
    return at >= 0 ? list.Get(at) : NULL;
}

std::string IdOf(HASHLIST& list, const char* subject)
{
    HASH* h = BySubject(list, subject);
    return h ? S(h->Get("X-Message-Id")) : std::string("<none>");
}

// ---- factory ----

TEST(HandleFactory, TypesGiveTheirHandlers)
{
    FAKEAPP app;
    HANDLEFACTORY f(&app, NULL, &app.Cancel);
    // The password holds a colon itself. In the joined "joe:pw:1" the user therefore ends at the
    // first colon, and the rest belongs to the password.
    HASH pop = Account("1", "pop.test:1110", "joe", "pw:1");
    pop["DoRelaxedTimeout"] = "1";
    HANDLEACCOUNT* h = f.MakeAccountHandler(pop);
    ASSERT_TRUE(dynamic_cast<HANDLEPOPACCOUNT*>(h) != NULL);
    EXPECT_EQ(S(h->GetServer()), "pop.test:1110");
    EXPECT_EQ(S(h->GetUserPass()), "joe:pw:1");
    EXPECT_EQ(h->RelaxedTimeout, 1);
    EXPECT_EQ(h->AccountHandle, 7);
    // A result of 1 means the handler was destroyed, so h must not be used until it is assigned
    // again. A result of 0 means that nothing was destroyed: the handler was kept, or there was
    // none.
    EXPECT_EQ(f.ReleaseAccountHandler(pop, h), 1);

    HASH imap = Account("2", "imap.test", "ann", "x");
    imap["DoAltFolder"] = "1";
    imap["AltFolder"] = "Lists/Work";
    h = f.MakeAccountHandler(imap);
    ASSERT_TRUE(dynamic_cast<HANDLEIMAPACCOUNT*>(h) != NULL);
    EXPECT_EQ(S(h->AltFolder), "Lists/Work");
    EXPECT_EQ(h->RelaxedTimeout, 0);
    EXPECT_EQ(f.ReleaseAccountHandler(imap, h), 1);
    // The folder name is still in the record. The switch alone decides, so a name left over from
    // earlier must not reach the handler.
    imap["DoAltFolder"] = "0";
    h = f.MakeAccountHandler(imap);
    EXPECT_TRUE(h->AltFolder.Length() == 0);
    f.ReleaseAccountHandler(imap, h);

    // no MAPI session: the MAPI handler cannot log on
    HASH mapi = Account("0", "", "", "");
    h = f.MakeAccountHandler(mapi);
    ASSERT_TRUE(dynamic_cast<HANDLEMAPIACCOUNT*>(h) != NULL);
    f.ReleaseAccountHandler(mapi, h);
    HASHLIST mapiMails;
    // GetMailbox finds the mail list through the account's user data, so the list has to be
    // attached before a poll.
    mapi.SetUserData(&mapiMails);
    STRING mapiResult;
    EXPECT_EQ(f.GetMailbox(mapi, mapiResult), 0);
    EXPECT_EQ(S(mapiResult), "-ERR Unknown error");

    EXPECT_EQ(f.ReleaseAccountHandler(pop, NULL), 0);
    // A type without a handler raises an assertion and gives NULL. GetMailbox has to turn that
    // into an error text and not use the pointer.
    HASH proxy = Account("5", "", "", "");
    {
        EXPECTASSERT expect(1);
        EXPECT_TRUE(f.MakeAccountHandler(proxy) == NULL);
    }
    HASHLIST mails;
    proxy.SetUserData(&mails);
    STRING result;
    {
        // A scope of its own for each call, so that one expected assertion is counted against one
        // call.
        EXPECTASSERT expect(1);
        EXPECT_EQ(f.GetMailbox(proxy, result), 0);
    }
    EXPECT_EQ(S(result), "-ERR bad account handler");
}

// The factory keeps at most one web mail handler. Making a handler takes it out of the cache if
// server and login match and destroys it if they do not; releasing puts a handler back if the
// place is free.
TEST(HandleFactory, WebMailHandlerIsKeptForTheSameLogin)
{
    FAKEAPP app;
    HANDLEFACTORY f(&app, NULL, &app.Cancel);
    HASH web = Account("3", "", "joe", "one");
    HANDLEACCOUNT* first = f.MakeAccountHandler(web);
    ASSERT_TRUE(dynamic_cast<HANDLEHOTMAILACCOUNT*>(first) != NULL);
    EXPECT_EQ(S(first->GetServer()), WEBMAIL_SERVICENAME_DEFAULT);
    EXPECT_EQ(f.ReleaseAccountHandler(web, first), 0);      // cached

    HASH other = Account("3", "", "ann", "two");
    // An address with the alternate suffix leads to the alternate service name, where the first
    // account got the default one.
    other["Email"] = "ann@EXAMPLE.NET";
    HANDLEACCOUNT* second = f.MakeAccountHandler(other);   // the cached one goes
    EXPECT_EQ(S(second->GetServer()), WEBMAIL_ALTSERVICENAME_DEFAULT);
    // A mark in the handler's state shows later whether the same object came back with its session
    // data or a new one was made.
    static_cast<HANDLEHOTMAILACCOUNT*>(second)->LoginName = "kept state";
    EXPECT_EQ(f.ReleaseAccountHandler(other, second), 0);
    HANDLEACCOUNT* again = f.MakeAccountHandler(other);
    EXPECT_EQ(again, second);                               // same server and login: reused
    EXPECT_EQ(S(static_cast<HANDLEHOTMAILACCOUNT*>(again)->LoginName), "kept state");
    // The kept handler is still in use here, so the cache has nothing to offer and a second object
    // must be made for the same login.
    HANDLEACCOUNT* extra = f.MakeAccountHandler(other);     // cache empty now: a new one
    EXPECT_NE(extra, second);
    // The order of the two releases matters: the first one fills the cache, so the extra handler
    // finds no place and is destroyed.
    EXPECT_EQ(f.ReleaseAccountHandler(other, again), 0);
    EXPECT_EQ(f.ReleaseAccountHandler(other, extra), 1);    // a second one is not kept

    other["Source2"] = "changed";
    // The changed password makes the cached login unfit. The test looks at the state and not at
    // the pointer, because a new object may well get the address of the destroyed one.
    HANDLEACCOUNT* fresh = f.MakeAccountHandler(other);    // the cached one is destroyed
    EXPECT_NE(S(static_cast<HANDLEHOTMAILACCOUNT*>(fresh)->LoginName), "kept state");
    EXPECT_EQ(S(fresh->GetUserPass()), "ann:changed");
    EXPECT_EQ(f.ReleaseAccountHandler(other, fresh), 0);
}

TEST(HandleFactory, ErrorResultShowsBangErrorsOnce)
{
    FAKEAPP app;
    HANDLEFACTORY f(&app, NULL, &app.Cancel);
    // A "!" right after -ERR asks for an error box. The box gets the text behind the mark, and in
    // the result a space takes the mark's place: "-ERR! Mailbox locked" becomes "-ERR  Mailbox
    // locked" with two spaces. Without the mark, box is NULL and none may appear.
    struct CASE { const char* error; const char* result; const char* box; } cases[] = {
        {"-ERR! Mailbox locked", "-ERR  Mailbox locked", " Mailbox locked"},
        {"-err!x", "-err x", "x"},
        {"-ERR plain", "-ERR plain", NULL},
        {"-ERR!", "-ERR ", ""},
    };
    for (const CASE& c : cases) {
        // The recorder lives through all rows, so it is emptied to count the boxes of this row
        // alone.
        app.Errors.clear();
        ERRHANDLER h;
        h.SetLastError(c.error);
        EXPECT_EQ(S(f.ErrorResult(&h)), c.result) << c.error;
        ASSERT_EQ(app.Errors.size(), c.box ? 1u : 0u) << c.error;
        if (c.box) {
            EXPECT_EQ(app.Errors[0], c.box);
        }
    }
}

TEST(MailOps, CleanIdList)
{
    // Empty lines go, at the start and at the end too, and the last line loses its line feed. The
    // marks behind the tab stay with their id. A list of nothing but line feeds becomes empty.
    struct CASE { const char* in; const char* out; } cases[] = {
        {"a\n\nb\n", "a\nb"},
        {"\n\n\na\t{TRASH}\n\n\n\nb\t{TRASH}{FULLBODY}\n\n", "a\t{TRASH}\nb\t{TRASH}{FULLBODY}"},
        {"\n\n", ""},
        {"", ""},
        {"one", "one"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(S(MAILOPS::CleanIdList(STRING(c.in))), c.out) << c.in;
}

TEST(MailOps, EmptyIdListDoesNothing)
{
    FAKEAPP app;
    HANDLEFACTORY f(&app, NULL, &app.Cancel);
    HASH account = Account("1", "127.0.0.1:1", "u", "p");     // nothing listens there
    HASHLIST mails, trash;
    STRING error("old");
    // After cleaning, one line with a mark but no id is left, and it counts as no mail. Nothing
    // may be sent to the server: a logon would fail at this address and leave an error text, while
    // the test wants the old one emptied.
    EXPECT_EQ(MAILOPS::DeleteMail(f, account, mails, STRING("\n\n\t{TRASH}\n"), NULL, error, trash), 0);
    EXPECT_EQ(S(error), "");
}

// A logged-on handler with a scripted listing and header records.
class SCRIPTHANDLER : public HANDLEACCOUNT
{
public:
    // When false, EnumMails fails with an error text of its own, which must then be what the
    // caller finds as the last error.
    bool Listed = true;
    std::vector<std::string> Ids;           // listed in this order, X-Idx = position
    // Must have as many entries as Ids, since GetMessageHeader uses one index for both.
    std::vector<std::string> Transports;    // per position; "" makes a record without one
    std::vector<int> Limits;                // of every GetMessageBody call
    SCRIPTHANDLER() : HANDLEACCOUNT("x", 0, NULL) {}
    int Logon(int*) override { return 1; }
    int EnumMails(HASHLIST& list) override
    {
        // The list may hold records of an earlier call, and a listing replaces them.
        list.Clear();
        if (!Listed) {
            SetLastError("-ERR listing refused");
            return 0;
        }
        for (size_t i = 0; i < Ids.size(); i++) {
            HASH r;
            r["X-Message-Id"] = Ids[i].c_str();
            r["X-Seen"] = "0";
            // The position stored here is the index by which Ids and Transports are read later.
            r["X-Idx"] = std::to_string(i).c_str();
            list.Add(r);
        }
        return 1;
    }
    int GetMessageHeader(int idx, STRING& header) override
    {
        header = ("X-Message-Id: " + Ids[idx] + "\n").c_str();
        // The mail's own header travels escaped inside a single X-Transport line. Leaving that
        // line out is what makes the record builder give up.
        if (!Transports[idx].empty())
            header += STRING("X-Transport: ") + STRING(Transports[idx].c_str()).Escape("") + "\n";
        return 1;
    }
    int GetMessageBody(int, STRING& body, int limit) override
    {
        // The limits are collected so that a test can see both how often a body was fetched and
        // whether it was asked for whole.
        Limits.push_back(limit);
        body = "the whole body";
        return 1;
    }
    int Delete(const STRING&) override { return 0; }
    int MoveTo(const STRING&, const STRING&) override { return 0; }
    int Logoff() override { return 1; }
};

// No trash copy that was asked for is skipped: without the listing, or with a header the
// builder makes no record of, the whole-mail line fails; copies of the list's records are
// made all the same.
TEST(MailOps, WholeMailCopiesFailWithoutListingOrRecord)
{
    FAKEAPP app;
    HANDLEFACTORY f(&app, NULL, &app.Cancel);
    HASH account = Account("1", "", "u", "p");
    HASHLIST mails;
    HASH known;
    known["X-Message-Id"] = "b";
    known["Subject"] = "copied";
    mails.Add(known);
    // The spam marks are known to the list's record alone and not to the server, so the whole copy
    // has to take them over from here.
    HASH spam;
    spam["X-Message-Id"] = "a";
    spam["X-SpamPoints"] = "12";
    spam["X-SpamReason"] = "why";
    mails.Add(spam);
    // Mail "a" needs a download of the whole mail, while "b" is copied from the list's record. The
    // failing rows below must therefore still end with one copy, that of "b".
    const STRING marked("a\t{TRASH}{FULLBODY}\nb\t{TRASH}");
    const std::string good = "From: s@x.test\nTo: u@home.test\nSubject: whole\n\n";
    struct CASE { const char* name; bool listed; std::string transport; int result;
                  const char* error; int trash; } cases[] = {
        {"listed and built", true, good, 1, "", 2},
        {"listing failed", false, good, 0, "-ERR listing refused", 1},
        {"no record made", true, "", 0, "Could not download full message", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SCRIPTHANDLER h;
        h.Listed = c.listed;
        // The listing runs opposite to the marked lines: "a" is named first there but stands at
        // position 1 here. Its header must be fetched by the position in the listing, or the
        // transport of "b" would be used.
        h.Ids = {"b", "a"};
        h.Transports = {good, c.transport};
        HASHLIST trash;
        EXPECT_EQ(MAILOPS::GetFullSizeMails(f, account, &h, marked, mails, trash), c.result);
        if (c.error[0]) {
            EXPECT_EQ(S(h.GetLastError()), c.error);
        }
        ASSERT_EQ(trash.NumItems(), c.trash);
        HASH* copied = BySubject(trash, "copied");
        ASSERT_TRUE(copied != NULL);
        EXPECT_EQ(S(copied->Value("X-TrashPartial")), "1") << "the poll's record, not the whole mail";
        HASH* whole = BySubject(trash, "whole");
        if (c.result) {
            ASSERT_TRUE(whole != NULL);
            // Just copies made from the list's record carry the partial mark. On a whole copy it
            // would wrongly say that text is missing.
            EXPECT_FALSE(whole->Exists("X-TrashPartial"));
            EXPECT_EQ(S(whole->Get("Body")), "the whole body");
            EXPECT_EQ(S(whole->Get("X-SpamPoints")), "12");
            EXPECT_EQ(S(whole->Get("X-SpamReason")), "why");
            // One entry proves that a single body was fetched, that of "a", and without a size
            // limit. The copy of "b" costs no download.
            EXPECT_EQ(h.Limits, std::vector<int>{MAILBODY_WHOLE});
        } else {
            EXPECT_TRUE(whole == NULL);
        }
    }
}

struct LOGWRITER
{
    std::string Path;
    int Blocks;
};

// Both threads get the same LOGWRITER and just read it, so it needs no lock, but it must live
// until they have ended. Results are not checked here, because a lost append shows up in the block
// count.
DWORD WINAPI WriteLogBlocks(void* p)
{
    LOGWRITER* w = (LOGWRITER*)p;
    for (int i = 0; i < w->Blocks; i++)
        MAILOPS::AppendDeletionLog(w->Path.c_str(), STRING("#\n# Auto Deleted Mail x\n#\n\nh\n\n\n"));
    return 0;
}

// Passes of two accounts appending at once both keep every block.
TEST(MailOps, ConcurrentDeletionLogAppendsLoseNothing)
{
    char tmp[MAX_PATH];
    GetTempPathA(sizeof(tmp), tmp);
    std::string path = std::string(tmp) + "vl_mailops_concurrent_log.txt";
    // A log left by an earlier run would add its blocks to the count.
    DeleteFileA(path.c_str());
    // Two threads with 60 blocks each make the 120 that are expected below.
    LOGWRITER w = {path, 60};
    HANDLE threads[2];
    for (HANDLE& t : threads)
        t = CreateThread(NULL, 0, WriteLogBlocks, &w, 0, NULL);
    // The threads use the local w, so the test waits for both before it goes on to read the log.
    WaitForMultipleObjects(2, threads, TRUE, 60000);
    for (HANDLE t : threads)
        CloseHandle(t);
    STRING log;
    // Read in binary, so the CR LF line ends that the append makes from plain line feeds are seen
    // as written.
    ASSERT_TRUE(log.Load(path.c_str(), "rb"));
    std::string s = S(log);
    size_t blocks = 0;
    // Stepping one byte past each hit finds the next title. A title torn apart by the other
    // thread's bytes would not match and would be missing from the count.
    for (size_t at = 0; (at = s.find("# Auto Deleted Mail x\r\n", at)) != std::string::npos; at++)
        blocks++;
    EXPECT_EQ(blocks, 120u);
    DeleteFileA(path.c_str());
}

// An append that does not fit the disk leaves no cut record: the file keeps its old bytes and
// the next record that fits follows them whole.
TEST(MailOps, DeletionLogAppendIsWholeOrNothing)
{
    // The variable names a folder on a disk too small for the large record below, but with room
    // for the two short ones.
    NEED_PEER("VL_SMALL_DIR");
    std::string path = testutil::WinePath(testutil::Env("VL_SMALL_DIR")) + "\\deleted.txt";
    DeleteFileA(path.c_str());
    const STRING first("#\n# Auto Deleted Mail 1\n#\n\nh\n\n\n");
    ASSERT_TRUE(MAILOPS::AppendDeletionLog(path.c_str(), first));
    std::string before = testutil::ReadBytes(path);

    // The record is over 200000 bytes. The disk must have less than that free, or the append
    // succeeds and the test fails.
    const std::string big = "#\n# Auto Deleted Mail 2\n#\n\n" + std::string(200000, 'x') + "\n\n\n";
    const STRING huge(big.c_str());
    EXPECT_FALSE(MAILOPS::AppendDeletionLog(path.c_str(), huge));
    // The file is compared byte for byte, since a part of the record left at its end would run
    // into the next block.
    EXPECT_EQ(testutil::ReadBytes(path), before);

    const STRING third("#\n# Auto Deleted Mail 3\n#\n\nh\n\n\n");
    ASSERT_TRUE(MAILOPS::AppendDeletionLog(path.c_str(), third));
    // The third record has to start right where the first one ended, with its line feeds written
    // as CR LF.
    EXPECT_EQ(testutil::ReadBytes(path),
              before + "#\r\n# Auto Deleted Mail 3\r\n#\r\n\r\nh\r\n\r\n\r\n");
    DeleteFileA(path.c_str());
}

// ---- Dovecot ----

class MAILDOVECOT : public ::testing::Test
{
protected:
    // Declared before Factory, which takes the address of App and of its Cancel flag. Members are
    // destroyed in reverse order, so App outlives the factory.
    FAKEAPP App;
    HANDLEFACTORY Factory{&App, NULL, &App.Cancel};
    HASHLIST Mails;
    std::string Dir;

    void SetUp() override
    {
        NEED_PEER("VL_POP3_PORT");
        NEED_PEER("VL_IMAP_PORT");
        char tmp[MAX_PATH];
        GetTempPathA(sizeof(tmp), tmp);
        // The test's name is part of the path, so two tests do not write into one log.
        Dir = std::string(tmp) + "vl_mailops_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(Dir.c_str(), NULL);
        DeleteFileA(Log().c_str());
        App.Settings["SpamDeletionLog"] = Log().c_str();
    }
    void TearDown() override
    {
        // The log goes first, because RemoveDirectoryA removes just an empty folder.
        DeleteFileA(Log().c_str());
        RemoveDirectoryA(Dir.c_str());
    }
    std::string Log() const { return Dir + "\\deletion_log.txt"; }
    // A log that does not exist reads as "", so a test can ask for "nothing written" without
    // looking for the file.
    std::string ReadLog(const char* mode = "rb")
    {
        STRING s;
        s.Load(Log().c_str(), mode);
        return S(s) == "<null>" ? "" : S(s);
    }
    static std::string Port(const char* type)
    {
        return "127.0.0.1:" + std::to_string(mailpeers::EnvPort(
                                  type[0] == '1' ? "VL_POP3_PORT" : "VL_IMAP_PORT"));
    }
    // The user number gives both name and password, as in u41 with pw41. The fixture's Mails is
    // attached as user data, so a poll of this account fills that list.
    HASH Box(const char* type, int user)
    {
        HASH a = Account(type, Port(type), "u" + std::to_string(user), "pw" + std::to_string(user));
        a.SetUserData(&Mails);
        return a;
    }
    // Puts the mails into the user's mailbox in the given order. The box keeps its content between
    // runs, so it is emptied first and the count is checked at the end.
    static void Fill(int user, const std::vector<std::string>& mails)
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        for (const std::string& m : mails)
            ASSERT_TRUE(box.Append(m));
        ASSERT_EQ(box.Count(), (int)mails.size());
    }
    // Joins the return value and the result text, so one comparison covers both: "1:3 total|..."
    // is a poll that worked, "0:-ERR ..." one that failed.
    std::string Poll(HASH& account)
    {
        STRING result;
        int ok = Factory.GetMailbox(account, result);
        return std::to_string(ok) + ":" + S(result);
    }
};

TEST_F(MAILDOVECOT, Pop3PollFillsTheListAndDropsMailsGoneFromTheServer)
{
    const int user = 41;
    std::string lines;
    // 400 lines of 49 letters and a line feed make 20000 bytes, well above the 8 KB limit of the
    // account.
    for (int i = 0; i < 400; i++)
        lines += std::string(49, 'b') + "\n";
    Fill(user, {Mail("one", "first text"), Mail("two", lines), Mail("three", "third")});
    HASH account = Box("1", user);
    // POP3 has no seen flag, so the unread number is the count of all mails and is marked with a
    // question mark.
    EXPECT_EQ(Poll(account), "1:3 total|3 ?unread|0 bytes\n");
    ASSERT_EQ(Mails.NumItems(), 3);
    HASH* two = BySubject(Mails, "two");
    ASSERT_TRUE(two != NULL);
    int bodyLen = two->Get("Body").Length();
    EXPECT_GT(bodyLen, 4000);                   // 8 KB asked for: cut well short of 20000
    EXPECT_LT(bodyLen, 20000);
    EXPECT_NE(S(BySubject(Mails, "one")->Get("Body")).find("first text"), std::string::npos);
    EXPECT_FALSE(App.Status.empty());
    EXPECT_EQ(App.Status.back(), "Downloading 3/3");

    (*BySubject(Mails, "one"))["X-SpamPoints"] = "42";    // a known mail is not fetched again
    {
        // The block ends the life of the IMAP helper before the mailbox is polled again.
        IMAPBOX box(user);
        ASSERT_TRUE(box.ExpungeSubject("three"));
    }
    EXPECT_EQ(Poll(account), "1:2 total|2 ?unread|0 bytes\n");
    ASSERT_EQ(Mails.NumItems(), 2);
    EXPECT_TRUE(BySubject(Mails, "three") == NULL);
    // The points were set by the test and not by the server, so they are still there just because
    // the poll kept the record and did not build a new one.
    EXPECT_EQ(S(BySubject(Mails, "one")->Get("X-SpamPoints")), "42");

    // header only without "DownloadMailTexts"; an empty box empties the list
    Mails.Clear();
    account["DownloadMailTexts"] = "0";
    EXPECT_EQ(Poll(account), "1:2 total|2 ?unread|0 bytes\n");
    EXPECT_EQ(S(BySubject(Mails, "one")->Get("Body")).find("first text"), std::string::npos);
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Empty());
    }
    EXPECT_EQ(Poll(account), "1:0 total|0 ?unread|0 bytes\n");
    EXPECT_EQ(Mails.NumItems(), 0);

    account["Source2"] = "wrong";
    std::string failed = Poll(account);
    // Only the beginning is fixed, because the rest is the server's own wording.
    EXPECT_EQ(failed.substr(0, 7), "0:-ERR ") << failed;
}

TEST_F(MAILDOVECOT, ImapPollFollowsTheSeenFlagAndCancelStopsIt)
{
    const int user = 42;
    Fill(user, {Mail("red", "r"), Mail("green", "g"), Mail("blue", "b")});
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Command("STORE 1 +FLAGS.SILENT (\\Seen)"));
    }
    HASH account = Box("2", user);
    // IMAP knows which mails are seen: of three mails one has the flag, so two are unread, without
    // the question mark.
    EXPECT_EQ(Poll(account), "1:3 total|2 unread|0 bytes\n");
    ASSERT_EQ(Mails.NumItems(), 3);
    EXPECT_EQ(S(BySubject(Mails, "red")->Get("X-Seen")), "1");
    EXPECT_EQ(S(BySubject(Mails, "green")->Get("X-Seen")), "0");

    (*BySubject(Mails, "green"))["X-SpamPoints"] = "5";
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Command("STORE 2 +FLAGS.SILENT (\\Seen)"));
    }
    // The flag was changed on the server after the first poll. The known record takes it over, and
    // the points set by hand show that it was updated in place and not replaced.
    EXPECT_EQ(Poll(account), "1:3 total|1 unread|0 bytes\n");
    EXPECT_EQ(S(BySubject(Mails, "green")->Get("X-Seen")), "1");
    EXPECT_EQ(S(BySubject(Mails, "green")->Get("X-SpamPoints")), "5");

    // cancel given while the first mail is fetched: one record, nothing removed after it
    Mails.Clear();
    App.Status.clear();
    App.Cancel = 1;                 // a cancel from before the poll has no effect...
    App.CancelOn = "Downloading 1/";    // ...one given during it (with the first progress) has
    std::string r = Poll(account);
    EXPECT_EQ(r, "0:-ERR Cancelled by user");
    EXPECT_EQ(Mails.NumItems(), 1);
    EXPECT_EQ(App.Cancel, 0);       // cleared at the end
}

TEST_F(MAILDOVECOT, DeletePassLogsKeepsTrashCopiesAndDeletesExactlyThoseIds)
{
    const int user = 43;
    // Long enough that a body cut at the account's limit would be noticed in the trash copy.
    std::string big = std::string(30000, 'z');
    Fill(user, {Mail("keep", "stays"), Mail("full", big), Mail("copy", "copied text"),
                Mail("plain", "gone")});
    HASH account = Box("1", user);
    // With headers alone in the list, a copy of the record has no text. That tells it apart from a
    // downloaded mail further down.
    account["DownloadMailTexts"] = "0";
    ASSERT_EQ(Poll(account), "1:4 total|4 ?unread|0 bytes\n");
    (*BySubject(Mails, "full"))["X-SpamPoints"] = "9";
    (*BySubject(Mails, "full"))["X-SpamReason"] = "too long";
    (*BySubject(Mails, "full"))["X-Ignore"] = "1";
    (*BySubject(Mails, "full"))["X-MoveDel"] = "2";

    // The three lines cover the three ways to delete: with a whole copy in the trash, with a copy
    // of the record, and with no copy. The empty line between them must be skipped.
    std::string ids = IdOf(Mails, "full") + "\t{TRASH}{FULLBODY}\n\n" + IdOf(Mails, "copy") +
                      "\t{TRASH}\n" + IdOf(Mails, "plain") + "\n";
    HASHLIST trash;
    STRING error;
    // A result of 2 means that the mails are deleted and also gone from the list. 1 means deleted,
    // but the clean-up of the list stopped early, and 0 that nothing was deleted.
    EXPECT_EQ(MAILOPS::DeleteMail(Factory, account, Mails, STRING(ids.c_str()), NULL, error, trash), 2)
        << S(error);
    EXPECT_EQ(S(error), "");
    ASSERT_EQ(Mails.NumItems(), 1);
    EXPECT_TRUE(BySubject(Mails, "keep") != NULL);

    ASSERT_EQ(trash.NumItems(), 2);
    HASH* full = BySubject(trash, "full");
    ASSERT_TRUE(full != NULL);
    std::string fullBody = S(full->Get("Body"));
    EXPECT_EQ(std::count(fullBody.begin(), fullBody.end(), 'z'), 30000);   // whole, not cut
    EXPECT_EQ(S(full->Get("X-SpamPoints")), "9");
    EXPECT_EQ(S(full->Get("X-SpamReason")), "too long");
    EXPECT_EQ(S(full->Get("X-Ignore")), "1") << "the whole copy keeps the mail's marks";
    EXPECT_EQ(S(full->Get("X-MoveDel")), "2");
    HASH* copy = BySubject(trash, "copy");
    ASSERT_TRUE(copy != NULL);
    EXPECT_EQ(S(copy->Get("Body")).find("copied text"), std::string::npos);   // the record, no download

    std::string log = ReadLog();
    // A CR before another CR would mean that line ends were converted twice.
    EXPECT_EQ(log.find('\r' + std::string("\r")), std::string::npos);
    size_t blocks = 0;
    // Each of the three deleted mails has its block, whether or not a trash copy was asked for.
    for (size_t at = 0; (at = log.find("#\r\n# Auto Deleted Mail ", at)) != std::string::npos; at++)
        blocks++;
    EXPECT_EQ(blocks, 3u);
    // The log begins with the title itself: 3 bytes for "#" and its line end, and 20 for the start
    // of the title line.
    EXPECT_EQ(log.substr(0, 23), "#\r\n# Auto Deleted Mail ");
    // After the title come the closing "#", an empty line and then the mail's header from its
    // first line on.
    EXPECT_NE(log.find("\r\n#\r\n\r\nFrom: Sender <s@x.test>\r\nTo: u@home.test\r\nSubject: full\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Subject: plain"), std::string::npos);
    EXPECT_EQ(log.find("Subject: keep"), std::string::npos);
    // Two empty lines close a block, so the next title always stands apart from the mail before
    // it.
    EXPECT_NE(log.find("\r\n\r\n\r\n#\r\n# Auto Deleted Mail "), std::string::npos);

    // The server is asked directly, since the list alone could not show that the right mails were
    // deleted there.
    IMAPBOX box(user);
    ASSERT_TRUE(box.Ok);
    EXPECT_EQ(box.Count(), 1);
    EXPECT_TRUE(box.Command("SEARCH SUBJECT \"keep\""));
}

TEST_F(MAILDOVECOT, NoMailIsDeletedWhoseTrashCopyFails)
{
    const int user = 44;
    Fill(user, {Mail("a", "1"), Mail("b", "2"), Mail("c", "3")});
    HASH account = Box("1", user);
    ASSERT_EQ(Poll(account), "1:3 total|3 ?unread|0 bytes\n");
    std::string a = IdOf(Mails, "a"), b = IdOf(Mails, "b");
    // In the first row the copy of "a" succeeds before the unknown id fails, so one copy exists,
    // yet nothing is deleted. In both rows "b" asks for no copy and still has to stay, because the
    // pass stops as a whole before deleting.
    struct CASE { std::string ids; const char* error; size_t trash; } cases[] = {
        {a + "\t{TRASH}{FULLBODY}\nno-such-id\t{TRASH}{FULLBODY}\n" + b,
         "Message to delete no longer there", 1},
        {"no-such-id\t{TRASH}\n" + b, "", 0},      // no record to copy: fails too
    };
    for (const CASE& c : cases) {
        HASHLIST trash;
        STRING error;
        EXPECT_EQ(MAILOPS::DeleteMail(Factory, account, Mails, STRING(c.ids.c_str()), NULL, error, trash), 0);
        if (c.error[0]) {
            EXPECT_EQ(S(error), c.error);
        }
        EXPECT_EQ((size_t)trash.NumItems(), c.trash);
        EXPECT_EQ(Mails.NumItems(), 3);
        // All three mails must still be on the server. The second row relies on this too, since
        // the box is not filled again.
        IMAPBOX box(user);
        EXPECT_EQ(box.Count(), 3) << c.ids;
    }
}

// A deletion log that cannot be written stops the deletion, and the pass reports it.
TEST_F(MAILDOVECOT, NoMailIsDeletedWithoutItsDeletionLogBlock)
{
    const int user = 47;
    Fill(user, {Mail("a", "1"), Mail("b", "2")});
    HASH account = Box("1", user);
    ASSERT_EQ(Poll(account), "1:2 total|2 ?unread|0 bytes\n");
    ASSERT_TRUE(CreateDirectoryA(Log().c_str(), NULL));     // the log's name is a folder
    std::string ids = IdOf(Mails, "a") + "\n" + IdOf(Mails, "b") + "\t{TRASH}\n";
    HASHLIST trash;
    STRING error;
    EXPECT_EQ(MAILOPS::DeleteMail(Factory, account, Mails, STRING(ids.c_str()), NULL, error, trash), 0);
    // Removed here because TearDown deletes a file of that name and not a folder, and the folder
    // would keep the test's directory from being removed.
    RemoveDirectoryA(Log().c_str());
    EXPECT_NE(S(error).find("Could not write the deletion log"), std::string::npos) << S(error);
    // The mail "b" asked for a trash copy, but a pass that failed on its log hands out none.
    EXPECT_EQ(trash.NumItems(), 0);
    EXPECT_EQ(Mails.NumItems(), 2);
    IMAPBOX box(user);
    EXPECT_EQ(box.Count(), 2);
}

TEST_F(MAILDOVECOT, IdMissingFromTheListStopsTheListCleanUp)
{
    const int user = 45;
    Fill(user, {Mail("x1", "1"), Mail("x2", "2"), Mail("x3", "3"), Mail("x4", "4")});
    HASH account = Box("1", user);
    ASSERT_EQ(Poll(account), "1:4 total|4 ?unread|0 bytes\n");
    std::string ids = IdOf(Mails, "x1") + "\n" + IdOf(Mails, "x2") + "\n" + IdOf(Mails, "x3");
    // Taken from the list but still on the server, as when the list changes after the ids were
    // queued.
    Mails.Delete(Mails.Find("Subject", "x2", 1));
    HASHLIST trash;
    STRING error;
    // The server deletes all three mails, but the list is cleaned in the order of the ids and the
    // clean-up ends at the missing x2. That gives 1 and not 2.
    EXPECT_EQ(MAILOPS::DeleteMail(Factory, account, Mails, STRING(ids.c_str()), NULL, error, trash), 1)
        << S(error);
    // Of the four records x2 was removed by hand and x1 by the pass, which leaves x3 and x4.
    EXPECT_EQ(Mails.NumItems(), 2);
    EXPECT_TRUE(BySubject(Mails, "x1") == NULL);
    EXPECT_TRUE(BySubject(Mails, "x3") != NULL);   // after the miss: left for the next poll
    IMAPBOX box(user);
    EXPECT_EQ(box.Count(), 1);
    // the two known mails have blocks, the one not in the list none
    std::string log = ReadLog();
    EXPECT_NE(log.find("Subject: x1"), std::string::npos);
    EXPECT_EQ(log.find("Subject: x2"), std::string::npos);
    EXPECT_NE(log.find("Subject: x3"), std::string::npos);
}

TEST_F(MAILDOVECOT, MovePassMovesWithoutLogOrTrash)
{
    const int user = 46;
    Fill(user, {Mail("spam1", "s"), Mail("ham", "h")});
    {
        IMAPBOX box(user);
        // Mails moved by an earlier run would spoil the count at the end, so the target folder is
        // emptied first. The two commands after it are not checked, as a server may refuse the
        // range 1:* in an empty folder.
        ASSERT_TRUE(box.Command("SELECT Spam"));
        box.Command("STORE 1:* +FLAGS.SILENT (\\Deleted)");
        box.Command("EXPUNGE");
    }
    HASH account = Box("2", user);
    ASSERT_EQ(Poll(account), "1:2 total|2 unread|0 bytes\n");
    // The marks ask for a whole copy on purpose: in a move they must have no effect, since the
    // mail still exists in the other folder.
    std::string ids = IdOf(Mails, "spam1") + "\t{TRASH}{FULLBODY}\n";
    HASHLIST trash;
    STRING error;
    // The folder name in place of NULL turns the delete pass into a move.
    EXPECT_EQ(MAILOPS::DeleteMail(Factory, account, Mails, STRING(ids.c_str()), "Spam", error, trash), 2)
        << S(error);
    EXPECT_EQ(trash.NumItems(), 0);
    EXPECT_EQ(ReadLog(), "");
    ASSERT_EQ(Mails.NumItems(), 1);
    EXPECT_TRUE(BySubject(Mails, "ham") != NULL);
    IMAPBOX box(user);
    EXPECT_EQ(box.Count(), 1);
    // The number comes in an untagged line ahead of the tagged answer, so the collected lines are
    // searched for it.
    ASSERT_TRUE(box.Command("STATUS Spam (MESSAGES)"));
    bool one = false;
    for (const std::string& l : box.Untagged)
        one = one || l.find("MESSAGES 1)") != std::string::npos;
    EXPECT_TRUE(one);
}

// ---- the scripted POP3 peer ----

// Two mails, uid-1 and uid-2, on the scripted peer and a POP3 account on it; Start takes the
// replies a test changes (AUTH is refused, so the plain login is used).
class MailOpsPeer : public ::testing::Test
{
protected:
    POPPEER Peer;
    FAKEAPP App;
    HANDLEFACTORY Factory{&App, NULL, &App.Cancel};
    HASHLIST Mails;
    HASH Box;

    // The test's function sees each command except AUTH, with the number of its connection counted
    // from 0. An empty list from it means that the peer gives its normal answer.
    void Start(std::function<std::vector<std::string>(int, const std::string&)> reply)
    {
        Peer.Mails = {{"uid-1", "From: a@x.test\nSubject: s1\n\nbody one\n", false},
                      {"uid-2", "From: b@x.test\nSubject: s2\n\nbody two\n", false}};
        // The function is captured by value, because the peer calls it long after Start has
        // returned.
        Peer.Reply = [reply](int conn, const std::string& cmd) -> std::vector<std::string> {
            if (cmd.compare(0, 4, "AUTH") == 0)
                return {"-ERR no"};
            return reply(conn, cmd);
        };
        Peer.Start();
        Box = Account("1", Peer.Address(), "u", "p");
        Box.SetUserData(&Mails);
    }
    // A delete pass whose whole-mail copy cannot be made stops before any DELE.
    void ExpectWholeMailDeleteStops(const char* ids)
    {
        HASHLIST trash;
        STRING error;
        EXPECT_EQ(MAILOPS::DeleteMail(Factory, Box, Mails, STRING(ids), NULL, error, trash), 0);
        EXPECT_EQ(S(error), "Could not download full message");
        EXPECT_EQ(trash.NumItems(), 0);
        // All commands so far are checked, of the poll and of the pass, so not even a mail that
        // needed no copy may have been deleted.
        for (const std::string& c : Peer.Commands())
            EXPECT_NE(c.compare(0, 4, "DELE"), 0) << c;
    }
};

TEST_F(MailOpsPeer, RefusedDownloadKeepsTheMailOnTheServer)
{
    // Only RETR is refused. The poll reads with TOP and still succeeds, while the whole copy needs
    // RETR and fails.
    Start([](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 4, "RETR") == 0)
            return {"-ERR cannot read that mail now"};
        return {};
    });
    STRING result;
    ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
    ASSERT_EQ(Mails.NumItems(), 2);
    // The line for uid-2 has no mark and could be deleted, but it must wait as well when the copy
    // of uid-1 fails.
    ExpectWholeMailDeleteStops("uid-1\t{TRASH}{FULLBODY}\nuid-2");
    EXPECT_EQ(Mails.NumItems(), 2);
}

// A mail whose header the builder cannot use gets its record from what could be read: the
// poll succeeds, counts it, and does not fetch it again; a deletion that needs the whole mail
// still stops.
TEST_F(MailOpsPeer, UnusableMailIsListedOnceAndKept)
{
    // The answer is positive but its text ends at once, so the builder gets no header for the
    // second mail.
    Start([](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd == "TOP 2 30")
            return {"+OK", "."};            // no header at all
        return {};
    });
    STRING result;
    ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
    EXPECT_EQ(S(result), "2 total|2 ?unread|0 bytes\n");
    ASSERT_EQ(Mails.NumItems(), 2);
    // The mail is found by the id from the listing, the one thing known about it. Its subject is
    // there but empty.
    int at = Mails.Find("X-Message-Id", "uid-2", 1);
    ASSERT_GE(at, 0);
    EXPECT_EQ(S(Mails.Get(at)->Get("Subject")), "");
    ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
    EXPECT_EQ(Mails.NumItems(), 2);
    int headers = 0;
    // Counts the requests of both polls. A second one would mean that the mail was taken for
    // unknown again.
    for (const std::string& c : Peer.Commands())
        headers += c == "TOP 2 30";
    EXPECT_EQ(headers, 1) << "fetched again";
    ExpectWholeMailDeleteStops("uid-2\t{TRASH}{FULLBODY}");
}

// The detail text names the mails new in this poll, each followed by a line feed; a failed
// poll empties it. The two-argument form polls the same way.
TEST_F(MailOpsPeer, DetailNamesTheNewMails)
{
    // One connection is made per poll, numbered from 0, so 3 is the fourth poll of this test, the
    // one that must fail.
    Start([](int conn, const std::string& cmd) -> std::vector<std::string> {
        if (conn == 3 && cmd.compare(0, 4, "PASS") == 0)
            return {"-ERR wrong password"};
        return {};
    });
    STRING detail("stale"), result;
    // With uid-1 in the list beforehand, just uid-2 is new to the first poll, and to the second
    // poll nothing is.
    HASH known;
    known["X-Message-Id"] = "uid-1";
    Mails.Add(known);
    ASSERT_EQ(Factory.GetMailbox(Box, detail, result), 1) << S(result);
    EXPECT_EQ(S(detail), "uid-2\n");
    ASSERT_EQ(Factory.GetMailbox(Box, detail, result), 1) << S(result);
    EXPECT_EQ(S(detail), "");
    Mails.Clear();
    ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
    EXPECT_EQ(Mails.NumItems(), 2);
    // Filled again so that the failed poll has something to empty.
    detail = "stale";
    EXPECT_EQ(Factory.GetMailbox(Box, detail, result), 0);
    EXPECT_EQ(S(result).compare(0, 5, "-ERR "), 0) << S(result);
    EXPECT_EQ(S(detail), "");
}

// A repeat poll fetches nothing: the first record of each listed id takes the listing's seen
// flag, a second record with that id stays as it is, records of ids no longer listed (or with
// no id) leave the list; the order stays. A second repeat poll changes nothing.
TEST_F(MailOpsPeer, RepeatPollMatchesTheFirstRecordOfEachIdAndDropsTheRest)
{
    Start([](int, const std::string&) -> std::vector<std::string> { return {}; });
    // A NULL id or seen flag leaves the field out of the record, which is not the same as an empty
    // value.
    struct REC { const char* id; const char* seen; const char* subject; } recs[] = {
        {"gone", "0", "gone"}, {"uid-1", "1", "first"}, {NULL, "0", "no id"},
        {"uid-1", NULL, "second"}, {"uid-2", "0", "two"},
    };
    for (const REC& r : recs) {
        HASH rec;
        // The extra fields make the id one among many, so it has to be found by its name and not
        // by its place in the record.
        for (int i = 0; i < 20; i++)    // names before and after the id's place
            rec[(std::string(i % 2 ? "A-" : "Z-") + std::to_string(i)).c_str()] = "x";
        if (r.id)
            rec["X-Message-Id"] = r.id;
        if (r.seen)
            rec["X-Seen"] = r.seen;
        rec["Subject"] = r.subject;
        Mails.Add(rec);
    }
    for (int round = 0; round < 2; round++) {
        STRING result;
        ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
        EXPECT_EQ(S(result), "2 total|2 ?unread|0 bytes\n");
        std::string kept;
        for (int i = 0; i < Mails.NumItems(); i++) {
            HASH* rec = Mails.Get(i);
            kept += S(rec->Get("Subject")) + ":" +
                    (rec->Exists("X-Seen") ? S(rec->Get("X-Seen")) : std::string("-")) + " ";
        }
        // The first uid-1 record goes from 1 to the listing's 0, while the second one stays
        // without a flag, shown as "-". "gone" and the record without an id have left. Both rounds
        // must give the same.
        EXPECT_EQ(kept, "first:0 second:- two:0 ") << round;
    }
    // All listed ids were known, so no header may have been requested in either round.
    for (const std::string& c : Peer.Commands())
        EXPECT_NE(c.compare(0, 3, "TOP"), 0) << c;
}

// The list changed between the poll's steps (as another thread may change it): the poll then
// takes the records as they are. A record now holding a listed id is not fetched again and
// gets its seen flag; a listed mail whose record went is fetched; a record put where a kept
// one was is judged by its own id.
TEST_F(MailOpsPeer, AListChangedDuringThePollIsTakenAsItIsThen)
{
    struct CASE
    {
        const char* name;
        // Called from the status hook at the first "Downloading 1/", when the poll has its listing
        // but has not fetched a mail yet.
        std::function<void(HASHLIST&)> change;
        // A flag of 0 comes from the listing for a record that was already there. A freshly
        // fetched mail has the field with an empty value, so "s1:" is followed by nothing, where a
        // missing field would show "-".
        const char* kept;       // subjects and seen flags after the poll
        int tops;               // mails fetched
    } cases[] = {
        {"a record holding uid-2 comes first, the gone one goes",
         [](HASHLIST& mails) {
             // Removes "gone" and puts a uid-2 record in front of uid-1. Both listed ids are then
             // present, so the download planned for uid-2 must be dropped and no TOP is sent.
             mails.Delete(1);
             HASH rec;
             rec["X-Message-Id"] = "uid-2";
             rec["Subject"] = "put";
             mails.Insert(0, rec);
         },
         "put:0 one:0 ", 0},
        {"uid-1's record is replaced by one no longer listed",
         [](HASHLIST& mails) {
             // Takes away the record of uid-1, which the poll had found and meant to keep. Now
             // both listed mails are missing and have to be fetched, and the two unlisted records
             // go.
             mails.Delete(0);
             HASH rec;
             rec["X-Message-Id"] = "stale";
             rec["Subject"] = "stale";
             mails.Insert(0, rec);
         },
         "s1: s2: ", 2},
    };
    Start([](int, const std::string&) -> std::vector<std::string> { return {}; });
    for (const CASE& c : cases) {
        Mails.Clear();
        const char* recs[][2] = {{"uid-1", "one"}, {"gone", "gone"}};
        for (auto& r : recs) {
            HASH rec;
            rec["X-Message-Id"] = r[0];
            rec["Subject"] = r[1];
            Mails.Add(rec);
        }
        bool changed = false;
        App.OnStatus = [&](const std::string& text) {
            // The change is made once per row, even if a status text with the same beginning comes
            // again.
            if (!changed && text.compare(0, 14, "Downloading 1/") == 0) {
                changed = true;
                c.change(Mails);
            }
        };
        // The peer collects commands over all rows, so the number so far marks where this row's
        // begin.
        size_t before = Peer.Commands().size();
        STRING result;
        ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
        // The hook refers to locals of this loop and is removed before they go out of scope.
        App.OnStatus = nullptr;
        EXPECT_TRUE(changed) << c.name;
        std::string kept;
        for (int i = 0; i < Mails.NumItems(); i++) {
            HASH* rec = Mails.Get(i);
            kept += S(rec->Get("Subject")) + ":" +
                    (rec->Exists("X-Seen") ? S(rec->Get("X-Seen")) : std::string("-")) + " ";
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        std::vector<std::string> commands = Peer.Commands();
        int tops = 0;
        for (size_t k = before; k < commands.size(); k++)
            tops += commands[k] == "TOP 1 30" || commands[k] == "TOP 2 30";
        EXPECT_EQ(tops, c.tops) << c.name;
    }
}

// Ids are case-sensitive: "uid-1" and "UID-1" are two mails, each fetched once. A STAT without
// a count fails the poll and leaves the list as it was.
TEST_F(MailOpsPeer, IdsDifferingInCaseAreTwoMailsAndABadCountKeepsTheList)
{
    // On the second connection the first STAT gets its normal answer and the second a bare +OK
    // without numbers. The failure thus comes after a good start, when the poll might already have
    // changed the list.
    Start([](int conn, const std::string& cmd) -> std::vector<std::string> {
        static int stats = 0;
        if (conn == 1 && cmd == "STAT" && ++stats == 2)
            return {"+OK"};
        return {};
    });
    // Changed before the first poll connects, so the peer lists two ids that differ just in case.
    Peer.Mails[1].Uid = "UID-1";
    STRING result;
    ASSERT_EQ(Factory.GetMailbox(Box, result), 1) << S(result);
    ASSERT_EQ(Mails.NumItems(), 2);
    EXPECT_EQ(S(Mails.Get(0)->Get("X-Message-Id")) + " " + S(Mails.Get(1)->Get("X-Message-Id")),
              "uid-1 UID-1");
    int tops = 0;
    for (const std::string& c : Peer.Commands())
        tops += c == "TOP 1 30" || c == "TOP 2 30";
    EXPECT_EQ(tops, 2);
    // An unreadable count must not be taken for an empty mailbox, which would clear the list; both
    // records have to stay.
    EXPECT_EQ(Factory.GetMailbox(Box, result), 0);
    EXPECT_EQ(Mails.NumItems(), 2);
}

}  // namespace
