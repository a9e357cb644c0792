// Data folder: first start, the older registry value, the WORKDIR option, pending changes with
// and without a move, the refused nested move, and RebasePath. Each test has a publisher word
// of its own, so its registry key and default folder are its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <fstream>
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/workdir.h"
#include "tests/support/testutil.h"

namespace
{
    std::string gBoxes;
    // Takes the place of the message box through WORKDIR::pMessageError, so a refused move does
    // not stop the run at a dialog and its text can be checked. Only the text is kept, one line
    // for each box.
    void RecordBox(HWND, const char*, const char* text)
    {
        gBoxes += std::string(text) + "\n";
    }

    using testutil::ReadBytes;
    using testutil::RemoveTree;

    int IsDir(const std::string& p)
    {
        DWORD a = GetFileAttributesA(p.c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the
        // first test a missing path would count as a folder.
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }

    // A publisher word, key, temporary folder and language library of one test.
    class WorkDirTest : public ::testing::Test
    {
    protected:
        std::string Publisher, Temp, AppKey;
        HMODULE Before;

        void SetUp() override
        {
            Before = gLangModule;
            // The language library must be loaded before AppKey is read from its string table. The
            // global module is put back in TearDown, after the library has been freed.
            gLangModule = LoadLibraryA("vorlithaneenglish.dll");
            ASSERT_NE(gLangModule, (HMODULE)NULL);
            AppKey = (const char*)OSYS::GetStringFromResource(10002, gLangModule);
            Publisher = std::string("VlTest_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
            char tmp[MAX_PATH];
            GetTempPathA(sizeof tmp, tmp);
            // GetTempPathA returns a path with a closing backslash, so the name is appended
            // directly. The folder and the key are cleared first, because a run that broke off may
            // have left them.
            Temp = std::string(tmp) + Publisher;
            RemoveTree(Temp);
            CreateDirectoryA(Temp.c_str(), NULL);
            DropKey();
            // The arguments are global, so an option set by an earlier test would otherwise still
            // be in force. Slot 0 stands for the program itself and a test puts its option in slot
            // 1.
            for (int i = 0; i < MAXPROGRAMARGS; i++)
                gProgramArgs[i] = (const char*)NULL;
            gProgramArgs[0] = "C:\\prog.exe";
            gBoxes.clear();
            WORKDIR::pMessageError = RecordBox;
        }
        void TearDown() override
        {
            DropKey();
            RemoveTree(Temp);
            STRING appdata = OSYS::GetWin32SystemPath(5);
            // The default folder lies outside Temp and has to be removed separately. The test for
            // null comes first, because a std::string cannot be built from a null pointer.
            if (appdata.NotNull())
                RemoveTree(std::string(appdata) + Publisher);
            FreeLibrary(gLangModule);
            gLangModule = Before;
        }
        void DropKey()
        {
            // RegDeleteKeyA does not delete a key that still has subkeys, so the inner key has to
            // go before the publisher key.
            RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\" + Publisher + "\\" + AppKey).c_str());
            RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\" + Publisher).c_str());
        }
        STRING Value(const char* name)
        {
            REGISTRY key(AppKey.c_str(), ("Software\\" + Publisher).c_str(), 1);
            return key.Read(name);
        }
        void SetValue(const char* name, const std::string& v)
        {
            REGISTRY key(AppKey.c_str(), ("Software\\" + Publisher).c_str(), 1);
            key.Write(name, v.c_str());
        }
        std::string Folder(const char* name)
        {
            std::string d = Temp + "\\" + name;
            // Makes one level only, so a parent folder has to be made by an earlier call. For a
            // folder that exists the call fails without harm and the path is returned all the
            // same.
            CreateDirectoryA(d.c_str(), NULL);
            return d;
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a WORKDIR looks at it.
        void Put(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }
    };
}

TEST_F(WorkDirTest, FirstStartMakesAndStoresDefaultFolder)
{
    WORKDIR wd(NULL, Publisher.c_str());
    STRING folder, previous;
    // The result 0 means that no pending change was carried out; after a change it is 1 and
    // previous names the folder left behind.
    EXPECT_EQ(wd.GetWorkDir(folder, previous), 0);
    std::string expected = std::string(OSYS::GetWin32SystemPath(5)) + Publisher + "\\" + AppKey;
    EXPECT_STREQ(folder, expected.c_str());
    EXPECT_TRUE(IsDir(expected));
    EXPECT_STREQ(Value("ApplicationDataDir"), expected.c_str());
    EXPECT_TRUE(previous.IsNull());
}

TEST_F(WorkDirTest, OlderValueIsTakenOverAndMissingFolderMade)
{
    // Neither of the two levels exists, so both must be made. The value is then found under the
    // newer name and the older one is gone.
    std::string old = Temp + "\\older\\deeper";
    SetValue("FilesDir", old);
    WORKDIR wd(NULL, Publisher.c_str());
    STRING pending;
    EXPECT_STREQ(wd.WorkDirInit(pending), old.c_str());
    EXPECT_TRUE(IsDir(old));
    EXPECT_STREQ(Value("ApplicationDataDir"), old.c_str());
    EXPECT_TRUE(Value("FilesDir").IsNull());
    EXPECT_TRUE(pending.IsNull());
}

TEST_F(WorkDirTest, OptionWinsAndLeavesRegistryAlone)
{
    std::string stored = Folder("stored"), opt = Temp + "\\option";
    SetValue("ApplicationDataDir", stored);
    // The pending move is one that could be carried out, with a target that exists, so an
    // unchanged value afterwards shows that the option kept it from being touched.
    SetValue("ApplicationDataDir.New", "*" + Folder("elsewhere"));
    gProgramArgs[1] = ("/WORKDIR:" + opt).c_str();
    WORKDIR wd(NULL, Publisher.c_str());
    STRING folder, previous;
    EXPECT_EQ(wd.GetWorkDir(folder, previous), 0);
    EXPECT_STREQ(folder, opt.c_str());
    EXPECT_TRUE(IsDir(opt));
    EXPECT_STREQ(Value("ApplicationDataDir"), stored.c_str());
    EXPECT_STREQ(Value("ApplicationDataDir.New"), ("*" + Temp + "\\elsewhere").c_str());
}

TEST_F(WorkDirTest, PendingChanges)
{
    // A move copies the tree and removes the old one; a change without "*" takes the new
    // folder as it is (made when missing); a pending value equal to the folder is ignored.
    std::string old = Folder("old"), moved = Temp + "\\moved";
    // Needs the folder old from above. The file put in it shows that a move takes subfolders
    // along.
    Folder("old\\trash");
    Put(old + "\\vorlithane.ini", "A=1\r\n");
    Put(old + "\\trash\\1.ini", "X=1\r\n");
    SetValue("ApplicationDataDir", old);
    SetValue("ApplicationDataDir.New", "*" + moved);
    {
        // A new object for each step acts as another program start, and the steps pass their state
        // on through the registry and the folders only.
        WORKDIR wd(NULL, Publisher.c_str());
        STRING folder, previous;
        EXPECT_EQ(wd.GetWorkDir(folder, previous), 1);
        EXPECT_STREQ(folder, moved.c_str());
        EXPECT_STREQ(previous, old.c_str());
        EXPECT_EQ(ReadBytes(moved + "\\vorlithane.ini", ""), "A=1\r\n");
        EXPECT_EQ(ReadBytes(moved + "\\trash\\1.ini", ""), "X=1\r\n");
        EXPECT_FALSE(IsDir(old));
        EXPECT_STREQ(Value("ApplicationDataDir"), moved.c_str());
        EXPECT_TRUE(Value("ApplicationDataDir.New").IsNull());
    }
    std::string fresh = Temp + "\\fresh\\sub";
    // Without "*" nothing is copied: the two missing levels are made, the folder moved stays, and
    // its ini file does not turn up in the new folder.
    SetValue("ApplicationDataDir.New", fresh);
    {
        WORKDIR wd(NULL, Publisher.c_str());
        STRING folder, previous;
        EXPECT_EQ(wd.GetWorkDir(folder, previous), 1);
        EXPECT_STREQ(folder, fresh.c_str());
        EXPECT_TRUE(IsDir(fresh));
        EXPECT_TRUE(IsDir(moved)) << "nothing moved";
        EXPECT_EQ(ReadBytes(fresh + "\\vorlithane.ini", ""), "");
    }
    std::string upper = fresh;
    // The same folder in capitals must count as no change even with "*", and the stored spelling
    // is kept. The cast is needed because toupper is undefined for negative char values.
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);
    SetValue("ApplicationDataDir.New", "*" + upper);
    {
        WORKDIR wd(NULL, Publisher.c_str());
        STRING folder, previous;
        EXPECT_EQ(wd.GetWorkDir(folder, previous), 0);
        EXPECT_STREQ(folder, fresh.c_str());
    }
    EXPECT_EQ(gBoxes, "");
}

TEST_F(WorkDirTest, NestedMoveIsRefusedAndDataKept)
{
    struct { const char* from; const char* to; } cases[] = {
        {"data", "data\\inner"},        // into a folder inside the current one
        {"outer\\data", "outer"},       // the current one lies inside the new one
    };
    for (const auto& c : cases) {
        std::string from = Temp + "\\" + c.from, to = Temp + "\\" + c.to;
        // Makes the whole path, as outer\data needs two new levels.
        OSYS::MakeDirectory(from.c_str());
        Put(from + "\\vorlithane.ini", "A=1\r\n");
        SetValue("ApplicationDataDir", from);
        // The closing backslash checks that nesting is recognised in spite of it.
        SetValue("ApplicationDataDir.New", "*" + to + "\\");
        // SetUp clears this once for the whole test, so without clearing it here the second case
        // could pass on the message of the first.
        gBoxes.clear();
        WORKDIR wd(NULL, Publisher.c_str());
        STRING folder, previous;
        EXPECT_EQ(wd.GetWorkDir(folder, previous), 0) << c.to;
        EXPECT_STREQ(folder, from.c_str());
        EXPECT_EQ(ReadBytes(from + "\\vorlithane.ini", ""), "A=1\r\n") << c.to;
        EXPECT_NE(gBoxes.find(": some copy failed!\r\nWill keep original data directory!"), std::string::npos) << gBoxes;
        EXPECT_TRUE(Value("ApplicationDataDir.New").IsNull()) << "a failed move is not retried";
        EXPECT_STREQ(Value("ApplicationDataDir"), from.c_str());
    }
}

TEST(WorkDir, RebaseAndNesting)
{
    // RebasePath changes the path in place. A file directly in the old folder goes to the new one
    // whatever its case, so e:\old\spamdef.dat becomes D:\New\spamdef.dat. A file in a subfolder
    // or in another folder stays as it is.
    struct { const char* path; const char* result; } cases[] = {
        {"E:\\Old\\deletion_log.txt", "D:\\New\\deletion_log.txt"},
        {"e:\\old\\spamdef.dat", "D:\\New\\spamdef.dat"},
        {"E:\\Old\\sub\\file.txt", "E:\\Old\\sub\\file.txt"},
        {"C:\\Mine\\friends.ini", "C:\\Mine\\friends.ini"},
    };
    for (const auto& c : cases) {
        STRING p(c.path);
        WORKDIR::RebasePath("E:\\Old", "D:\\New", p);
        EXPECT_STREQ(p, c.result);
    }
    // Either folder may be the outer one, and case and a closing backslash do not count. The same
    // folder twice is nested too. C:\Data2 begins with the text C:\Data, but the next character is
    // no backslash, so the result is 0.
    struct { const char* a; const char* b; int nested; } nest[] = {
        {"C:\\Data", "C:\\Data\\New", 1}, {"C:\\Data\\New\\", "c:\\data", 1}, {"C:\\Data", "C:\\DATA", 1},
        {"C:\\Data", "C:\\Data2", 0}, {"C:\\Data2", "C:\\Data", 0}, {"C:\\A\\x", "C:\\B\\x", 0},
    };
    for (const auto& n : nest)
        EXPECT_EQ(WORKDIR::FoldersNested(n.a, n.b), n.nested) << n.a << " " << n.b;
}
