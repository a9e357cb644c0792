// The application object's MAPI session on the stand-in MAPI32 store (tests/standins/mapi32):
// opened once, shared with the MAPI account handler so a MAPI account polls like any other,
// the store's new-mail notification marking only the MAPI accounts (not while a MAPI handler
// moves), and its release at the end.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/mail/handlemapi.h"
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "tests/support/mapistore.h"
#include "tests/support/testutil.h"

using testutil::MAINWINDOWLOCK;
using testutil::S;

namespace {

HASH Account(const char* name, const char* type, int handle)
{
    HASH a;
    a["Name"] = name;
    a["Type"] = type;
    a["Email"] = "me@home.test";
    a["Source"] = "mapi|";
    a["Source2"] = "";
    a["@Handle"] = STRING(std::to_string(handle).c_str());
    a["DownloadMailTexts"] = "1";
    a["DownloadMailSize"] = "8";
    a["@ForceRefresh"] = "0";
    a["@ForcePopup"] = "0";
    return a;
}

std::string Value(HASH& record, const char* key)
{
    record.Names.Lock();
    std::string v = record.Exists(key) ? S(record.Get(key)) : "<none>";
    record.Names.Unlock();
    return v;
}

class AppMapi : public testutil::MapiStoreTest {
protected:
    AppMapi() : MapiStoreTest("appmapi_") {}

    MAINWINDOWLOCK WindowLock;
    testutil::TempDir Data{"vlappmapi"};
    HMODULE SavedLang = NULL;
    HASHLIST MapiMails;
    APP* App = NULL;

    void SetUp() override
    {
        MapiStoreTest::SetUp();
        Profile();
        gMapiBusy = 0;
        SavedLang = gLangModule;
        gLangModule = LoadLibraryA("vorlithaneenglish.dll");
        ASSERT_TRUE(gLangModule != NULL);
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = (const char*)NULL;
        gProgramArgs[0] = "C:\\vorlithane.exe";
        gProgramArgs[1] = ("/WORKDIR:" + Data.Dir).c_str();
        // An empty account list: without one the start runs the first-run wizard.
        testutil::WriteBytes(Data.Path("accounts.ini"), "");
    }
    void TearDown() override
    {
        // The MAPI account's mail list is the test's own, not the record's to free.
        for (int i = 0; App && i < App->AccountList.NumItems(); i++)
            if (At(i).GetUserData() == &MapiMails)
                At(i).SetUserData(NULL);
        delete App;
        App = NULL;
        gFilesDir = ".";
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = (const char*)NULL;
        if (gLangModule && gLangModule != SavedLang)
            FreeLibrary(gLangModule);
        gLangModule = SavedLang;
        MapiStoreTest::TearDown();
    }
    void Add(const char* subject)
    {
        MapiStoreTest::Add(STANDINMESSAGE{"Ann", "ann@example.org", "Me", subject, "hello", NULL, 100, 0, {}});
    }
    // A MAPI account between two others, as the start-up would have loaded them.
    void Accounts()
    {
        App->AccountList.Add(Account("Pop", "1", 4096));
        HASH mapi = Account("Local", "0", 4097);
        mapi.SetUserData(&MapiMails);
        App->AccountList.Add(mapi);
        App->AccountList.Add(Account("Web", "3", 4098));
    }
    HASH& At(int i) { return *App->AccountList.ppItems[i]; }
    // The log so far; it is written unbuffered, so it is read while it stays open.
    std::string Trace() { return testutil::ReadBytes(LogPath, ""); }
    static size_t Occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(AppMapi, SessionPollsAndNotificationMarksMapiAccounts)
{
    Add("first");
    Add("second");
    APP::StartWorkThreadAtStart = 0;     // the test polls and marks the accounts itself
    App = new APP(1);
    Accounts();
    EXPECT_TRUE(App->hMapiClass == NULL) << "no MAPI account at start: no session";

    App->InitMapiNotify();
    MAPICLASS* session = App->hMapiClass;
    ASSERT_TRUE(session != NULL);
    EXPECT_TRUE(session->IsUpAndRunning());
    EXPECT_EQ(App->bMapiInboxOpen, 1);
    EXPECT_GE(session->GetNumMailFolders(), 2) << "the folder walk ran";
    EXPECT_EQ(App->MailFactory.Mapi, session) << "the handlers share the session";
    App->InitMapiNotify();
    EXPECT_EQ(App->hMapiClass, session) << "made once";

    // The MAPI account polls through the factory like any other.
    STRING result;
    EXPECT_EQ(App->GetMailbox(At(1), result), 1) << S(result);
    EXPECT_EQ(S(result), "2 total|2 unread|0 bytes\n");
    ASSERT_EQ(MapiMails.NumItems(), 2);
    EXPECT_EQ(S(MapiMails.ppItems[0]->Get("Subject")) + "," + S(MapiMails.ppItems[1]->Get("Subject")),
              "first,second");

    // New mail in the store: only the MAPI account becomes due, without a pop-up.
    EXPECT_EQ(St.Notify(), 1) << "one callback registered";
    EXPECT_TRUE(testutil::EndsWithin(20000, [&] {
        while (Value(At(1), "@ForceRefresh") != "1")
            Sleep(10);
    }));
    EXPECT_EQ(Value(At(1), "@ForcePopup"), "0");
    EXPECT_EQ(Value(At(0), "@ForceRefresh"), "0");
    EXPECT_EQ(Value(At(2), "@ForceRefresh"), "0");
    std::string log = Trace();
    EXPECT_NE(log.find("APP::MapiCallbackFunction reached"), std::string::npos);
    EXPECT_NE(log.find("APP::ForceRefresh  Local 0"), std::string::npos);

    // Back from standby: the MAPI account is due again.
    At(1)["@ForceRefresh"] = "0";
    SendMessageA(App->Hwnd(), WM_POWERBROADCAST, PBT_APMRESUMESTANDBY, 0);
    EXPECT_EQ(Value(At(1), "@ForceRefresh"), "1");
    EXPECT_EQ(Value(At(0), "@ForceRefresh"), "0");

    // While a MAPI handler moves, its own changes notify and are passed over.
    At(1)["@ForceRefresh"] = "0";
    gMapiBusy = 1;
    EXPECT_EQ(St.Notify(), 1);
    EXPECT_TRUE(testutil::EndsWithin(20000, [&] {
        while (Occurrences(Trace(), "APP::MapiCallbackFunction done") < 2)
            Sleep(10);
    }));
    gMapiBusy = 0;
    EXPECT_EQ(Value(At(1), "@ForceRefresh"), "0");

    // A delete pass moves the mail to the wastebasket; the next poll lists what is left.
    STRING error;
    HASHLIST trash;
    STRING first = MapiMails.ppItems[0]->Get("X-Message-Id");
    EXPECT_EQ(App->DeleteMail(At(1), MapiMails, first, NULL, error, trash), 2) << S(error);
    EXPECT_EQ(MapiMails.NumItems(), 1) << "taken out of the list";
    EXPECT_EQ(St.FolderCount("Mailbox", "Deleted Items"), 1);
    EXPECT_EQ(App->GetMailbox(At(1), result), 1) << S(result);
    EXPECT_EQ(S(result), "1 total|1 unread|0 bytes\n");
    ASSERT_EQ(MapiMails.NumItems(), 1);
    EXPECT_EQ(S(MapiMails.ppItems[0]->Get("Subject")), "second");

    delete App;
    App = NULL;
    EXPECT_EQ(St.Notify(), 0) << "the callback is released";
    ExpectNothingLeft();
    EXPECT_NE(Trace().find("APP::~APP hMapiClass completed"), std::string::npos);
}

TEST_F(AppMapi, SessionThatIsNotUpRegistersNothing)
{
    St.Fail("MAPILogonEx");
    APP::StartWorkThreadAtStart = 0;     // the test polls and marks the accounts itself
    App = new APP(1);
    Accounts();
    App->InitMapiNotify();
    ASSERT_TRUE(App->hMapiClass != NULL) << "kept, so it is not tried again";
    EXPECT_FALSE(App->hMapiClass->IsUpAndRunning());
    EXPECT_EQ(App->bMapiInboxOpen, 0);
    EXPECT_EQ(St.Notify(), 0);
    STRING result;
    EXPECT_EQ(App->GetMailbox(At(1), result), 0);
    EXPECT_EQ(S(result), "-ERR Unknown error");
    delete App;
    App = NULL;
    EXPECT_NE(Trace().find("APP::~APP hMapiClass completed"), std::string::npos);
}

// The DNS library is loaded at start; lookups go through the application object.
TEST_F(AppMapi, DnsLibraryIsLoadedAtStart)
{
    APP::StartWorkThreadAtStart = 0;     // the test polls and marks the accounts itself
    App = new APP(1);
    EXPECT_TRUE(App->hDnsApi != NULL);
    STRING best("x"), list("y");
    EXPECT_EQ(App->GetAddrViaDnsDLL(NULL, best, &list), 1);
    EXPECT_EQ(S(best) + S(list), "");
    STRING server, user, password;
    App->SetSetting("SpamDoDnxMX", "0");
    App->SetSetting("SpamSmtp", "smtp.home.test");
    App->SetSetting("SpamSmptpDoAuth", "0");
    EXPECT_EQ(App->GetMailServer("jo@far.test", server, user, password), 1);
    EXPECT_EQ(S(server), "smtp.home.test");
    EXPECT_NE(Trace().find("APP::GetAddrViaDnsDLL library "), std::string::npos);
}

} // namespace
