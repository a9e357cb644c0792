// The stand-in MAPI32 (tests/standins/mapi32) from the test side: its controls, bound by name
// from the loaded "MAPI32" at run time (no test program links the stand-in), and a fixture
// that starts each test on an empty store, in the program folder, with a log of its own.
// Header only: only the tests that load the stand-in include it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <initializer_list>
#include <string>
#include "lib/core/harvo.h"
#include "tests/standins/mapi32/standin.h"
#include "tests/support/testutil.h"

namespace testutil
{
    // The stand-in's controls (standin.h).
    struct MAPISTANDIN
    {
        HMODULE Lib = NULL;
        STANDINRESET Reset = NULL;
        STANDINADDSTORE AddStore = NULL;
        STANDINADDFOLDER AddFolder = NULL;
        STANDINSETSPECIAL SetSpecial = NULL;
        STANDINADDMESSAGE AddMessage = NULL;
        STANDINFOLDERCOUNT FolderCount = NULL;
        STANDINFAIL Fail = NULL;
        STANDINNOTIFY Notify = NULL;
        STANDINJOURNAL JournalFn = NULL;
        STANDINLIVE LiveBuffers = NULL;
        STANDINLIVE LiveObjects = NULL;

        // False when the loaded MAPI32 is not the stand-in.
        bool Load()
        {
            Lib = LoadLibraryA("MAPI32");
            if (!Lib)
                return false;
#define BIND(field, name) field = (decltype(field))(void (*)())GetProcAddress(Lib, name)
            BIND(Reset, "StandinMapiReset");
            BIND(AddStore, "StandinMapiAddStore");
            BIND(AddFolder, "StandinMapiAddFolder");
            BIND(SetSpecial, "StandinMapiSetSpecial");
            BIND(AddMessage, "StandinMapiAddMessage");
            BIND(FolderCount, "StandinMapiFolderCount");
            BIND(Fail, "StandinMapiFail");
            BIND(Notify, "StandinMapiNotify");
            BIND(JournalFn, "StandinMapiJournal");
            BIND(LiveBuffers, "StandinMapiLiveBuffers");
            BIND(LiveObjects, "StandinMapiLiveObjects");
#undef BIND
            return Reset && AddStore && AddFolder && SetSpecial && AddMessage && FolderCount &&
                   Fail && Notify && JournalFn && LiveBuffers && LiveObjects;
        }

        // The calls the stand-in saw so far, one line each.
        std::string Journal()
        {
            int n = JournalFn(NULL, 0);
            std::string s(n + 1, '\0');
            JournalFn(&s[0], n + 1);
            s.resize(n);
            return s;
        }
    };

    // A folder below a store's personal folders: its path and container class.
    struct MAPIFOLDER
    {
        const char* Path;
        const char* Class;
    };

    // Each test starts on an empty store with the stand-in's counts of live buffers and
    // interfaces taken, in the program folder, logging to "<logPrefix><test name>_<pid>.log"
    // there; at its end the log is closed and deleted and the store emptied.
    class MapiStoreTest : public ::testing::Test
    {
    protected:
        explicit MapiStoreTest(const char* logPrefix) : LogPrefix(logPrefix) {}

        MAPISTANDIN St;
        std::string Home;       // the program folder
        std::string LogPath;
        long BaseObjects = 0, BaseBuffers = 0;

        void SetUp() override
        {
            ASSERT_TRUE(St.Load()) << "the stand-in MAPI32 is not the one loaded (WINEDLLOVERRIDES mapi32=n)";
            St.Reset();
            BaseObjects = St.LiveObjects();
            BaseBuffers = St.LiveBuffers();
            char exe[MAX_PATH];
            GetModuleFileNameA(NULL, exe, MAX_PATH);
            Home = exe;
            Home.resize(Home.rfind('\\'));
            SetCurrentDirectoryA(Home.c_str());
            const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
            LogPath = Home + "\\" + LogPrefix + t->name() + "_" + std::to_string(GetCurrentProcessId()) + ".log";
            for (char& c : LogPath)
                if (c == '/')
                    c = '_';
            ASSERT_EQ(1, ParseLogOption(("/LOGIT:" + LogPath).c_str()));
        }
        void TearDown() override
        {
            ParseLogOption("/LOGITCLOSE");
            DeleteFileA(LogPath.c_str());
            if (St.Reset)
                St.Reset();
        }

        // The log so far (closed first) without its time and thread prefixes, LF line ends.
        std::string Log()
        {
            ParseLogOption("/LOGITCLOSE");
            std::string out;
            for (std::string line : SplitLines(ReadBytes(LogPath, ""))) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                size_t close = line.find("] ");
                if (!line.empty() && line[0] == '[' && close != std::string::npos)
                    line = line.substr(close + 2);
                out += line + "\n";
            }
            return out;
        }

        // Store Mailbox (default): Inbox with Spam below it, Contacts (a contact folder), the
        // folders of more in their order, then Deleted Items; Inbox receives, Deleted Items is
        // the wastebasket.
        void Profile(std::initializer_list<MAPIFOLDER> more = {})
        {
            St.AddStore("Mailbox", 1);
            St.AddFolder("Mailbox", "Inbox", "IPF.Note");
            St.AddFolder("Mailbox", "Inbox/Spam", "IPF.Note");
            St.AddFolder("Mailbox", "Contacts", "IPF.Contact");
            for (const MAPIFOLDER& f : more)
                St.AddFolder("Mailbox", f.Path, f.Class);
            St.AddFolder("Mailbox", "Deleted Items", "IPF.Note");
            St.SetSpecial("Mailbox", "Inbox", "Deleted Items");
        }

        // Adds m to a folder of Mailbox; its entry id in hex.
        std::string Add(const STANDINMESSAGE& m, const char* folder = "Inbox")
        {
            char id[64] = "";
            EXPECT_EQ(1, St.AddMessage("Mailbox", folder, &m, id, sizeof id));
            return id;
        }

        void ExpectNothingLeft()
        {
            EXPECT_EQ(BaseObjects, St.LiveObjects()) << "interfaces not released";
            EXPECT_EQ(BaseBuffers, St.LiveBuffers()) << "MAPI buffers not freed";
        }

    private:
        const char* LogPrefix;
    };
}
