// The copy step's work: both archives into the install folder, "CopyToDest", the installed
// files list, the progress, the retry after a failed entry, and the uninstall registration.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "setup/copy.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "tests/support/testutil.h"
#include "tests/setup/uninstallkey.h"

using testutil::ReadBytes;
using testutil::WriteBytes;

namespace
{
    using setuptest::kUninstall;

    std::string Fixture(const char* name)
    {
        return testutil::WinePath(VL_UNZIP_FIXTURES) + "\\" + name;
    }

    class RECORDER : public COPYREPORT
    {
    public:
        std::vector<int> Steps;
        std::vector<std::string> Asked;
        std::vector<int> Replies;
        void Progress(int percent) override { Steps.push_back(percent); }
        int AskRetry(const char* entry) override
        {
            Asked.push_back(entry);
            int r = Replies.empty() ? 0 : Replies.front();
            if (!Replies.empty())
                Replies.erase(Replies.begin());
            return r;
        }
    };

    // A package folder as the current directory: setup.fil (and custom.fil) from fixtures.
    class PACKAGE
    {
    public:
        testutil::TempDir Tmp{ "vlcopy" };
        std::string Folder = Tmp.Path("Vt");
        STRING Before = OSYS::GetCurrentDirectory();
        PACKAGE(const char* setup, const char* custom)
        {
            if (setup) {
                EXPECT_TRUE(CopyFileA(Fixture(setup).c_str(), Tmp.Path("setup.fil").c_str(), FALSE));
            }
            if (custom) {
                EXPECT_TRUE(CopyFileA(Fixture(custom).c_str(), Tmp.Path("custom.fil").c_str(), FALSE));
            }
            EXPECT_TRUE(OSYS::SetCurrentDirectory(Tmp.Dir.c_str()));
        }
        ~PACKAGE() { OSYS::SetCurrentDirectory(Before); }
    };

    // setup's language library as gLangModule while the test runs.
    struct SETUPTEXTS
    {
        HMODULE Saved = gLangModule, Module = LoadLibraryA("setupenglish.dll");
        SETUPTEXTS() { gLangModule = Module; }
        ~SETUPTEXTS()
        {
            gLangModule = Saved;
            if (Module)
                FreeLibrary(Module);
        }
    };
}

TEST(SetupCopy, PercentIn64Bits)
{
    struct { long long done, total; int percent; } cases[] = {
        { 0, 0, 0 }, { 5, 0, 0 }, { 1, 3, 33 }, { 3, 3, 100 },
        { 0x7fffffffLL, 0x7fffffffLL, 100 }, { 0x40000000LL, 0x80000000LL, 50 },
        { 0xfffffffeLL, 0xffffffffLL, 99 },
    };
    for (auto& c : cases)
        EXPECT_EQ(SETUP::Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// setup.fil, then custom.fil, then CopyToDest: all listed; only setup.fil moves the bar; a
// protected file already present keeps its bytes and is listed all the same.
TEST(SetupCopy, ArchivesAndCopyToDest)
{
    PACKAGE pkg("plain.zip", "custom.zip");
    ASSERT_TRUE(WriteBytes(pkg.Tmp.Path("licence.txt"), "licence"));
    ASSERT_TRUE(OSYS::MakeDirectory(pkg.Folder.c_str()));
    ASSERT_TRUE(WriteBytes(pkg.Folder + "\\readme.txt", "edited by the user"));
    HASH cfg;
    cfg["ProtectedFiles"] = "readme.txt";
    cfg["CopyToDest"] = "licence.txt||missing.txt";
    RECORDER report;
    STRING files;
    ASSERT_EQ(SETUP::CopyArchives(cfg, pkg.Folder.c_str(), report, files), 1);
    EXPECT_EQ(testutil::S(files), "readme.txt|big.txt|sub/|sub/data.bin|sub/deeper/stored.bin|empty.txt|"
                                  "Name With Blanks [1].txt|extra.txt|sub/extra2.txt|licence.txt|missing.txt");
    EXPECT_EQ(ReadBytes(pkg.Folder + "\\readme.txt"), "edited by the user");
    EXPECT_EQ(ReadBytes(pkg.Folder + "\\sub\\extra2.txt"), "more\n");
    EXPECT_EQ(ReadBytes(pkg.Folder + "\\licence.txt"), "licence");
    // 14 + 100890 + 0 + 70000 + 5000 + 0 + 24 of 175928 bytes, then the final 100.
    EXPECT_EQ(report.Steps, (std::vector<int>{ 0, 57, 57, 97, 99, 99, 100, 100 }));
    EXPECT_TRUE(report.Asked.empty());
}

// A failed entry is asked about until the user stops; Yes tries it again.
TEST(SetupCopy, BadCrcAsksUntilNo)
{
    PACKAGE pkg("badcrc.zip", NULL);
    HASH cfg;
    RECORDER report;
    report.Replies = { 1, 0 };
    STRING files;
    EXPECT_EQ(SETUP::CopyArchives(cfg, pkg.Folder.c_str(), report, files), 0);
    EXPECT_EQ(report.Asked, (std::vector<std::string>{ "bad.txt", "bad.txt" }));
    EXPECT_EQ(ReadBytes(pkg.Folder + "\\good.txt"), "good bytes\n");
    EXPECT_EQ(ReadBytes(pkg.Folder + "\\bad.txt"), "<missing>");
}

TEST(SetupCopy, RegistrationValues)
{
    std::string key = "VlTestCopy" + std::to_string(GetCurrentProcessId());
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + key);
    HASH cfg;
    cfg["IniKey"] = key.c_str();
    cfg["StartmenuName"] = "Vorlithane Desktop";
    cfg["AppName"] = "Vorlithane";
    cfg["AppVersion"] = "3.00";
    cfg["UninstallIcon"] = "vorlithane.exe";
    cfg["ProtectedFiles"] = "def_userdef.dat";
    cfg["UninstallEmail"] = "a@b.c";
    ASSERT_EQ(SETUP::WriteRegistration(cfg, "C:\\Vt", "a.txt|sub/b.txt|licence.txt"), 1);
    struct { const char* name; std::string value; } values[] = {
        { "DisplayName", "Vorlithane Desktop" }, { "DisplayVersion", "3.00" },
        { "DisplayIcon", "C:\\Vt\\vorlithane.exe" }, { "AppName", "Vorlithane" }, { "Version", "3.00" },
        { "UninstallString", "\"C:\\Vt\\Setup.exe\" -remove \"" + key + "\"" },
        { "UninstallFiles", "a.txt|sub/b.txt|licence.txt" }, { "UninstallPath", "C:\\Vt" },
        { "UninstallProtect", "def_userdef.dat" }, { "UninstallEmail", "<none>" },
        { "UninstallPathCreated", "0" },
    };
    for (auto& v : values)
        EXPECT_EQ(setuptest::Registered(key, v.name), v.value) << v.name;
    EXPECT_NE(setuptest::Registered(key, "Publisher"), "<none>");
    EXPECT_NE(setuptest::Registered(key, "URLInfoAbout"), "<none>");

    cfg["UninstallEmail"] = "a@b.c;127.0.0.1";
    ASSERT_EQ(SETUP::WriteRegistration(cfg, "C:\\Vt", ""), 1);
    EXPECT_EQ(setuptest::Registered(key, "UninstallEmail"), "a@b.c;127.0.0.1");
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + key);

    // Whether the install made the folder: a missing folder it makes; one it finds it did not
    // make, unless its own earlier install registered so for that same folder.
    testutil::TempDir tmp("vlcopymade");
    std::string made = tmp.Path("Vt");
    EXPECT_EQ(SETUP::InstallMakesFolder(key.c_str(), made.c_str()), 1);
    EXPECT_EQ(SETUP::InstallMakesFolder(key.c_str(), tmp.Dir.c_str()), 0);
    CreateDirectoryA(made.c_str(), NULL);
    ASSERT_EQ(SETUP::WriteRegistration(cfg, made.c_str(), "", 1), 1);
    EXPECT_EQ(setuptest::Registered(key, "UninstallPathCreated"), "1");
    EXPECT_EQ(SETUP::InstallMakesFolder(key.c_str(), made.c_str()), 1);
    EXPECT_EQ(SETUP::InstallMakesFolder(("Other" + key).c_str(), made.c_str()), 0);
    ASSERT_EQ(SETUP::WriteRegistration(cfg, made.c_str(), "", 0), 1);
    EXPECT_EQ(SETUP::InstallMakesFolder(key.c_str(), made.c_str()), 0);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + key);

    // An empty or absent IniKey registers nothing, not even on the Uninstall key itself.
    cfg["IniKey"] = "";
    EXPECT_EQ(SETUP::WriteRegistration(cfg, "C:\\Vt", "a.txt"), 0);
    EXPECT_EQ(setuptest::Registered("", "UninstallPath"), "<none>");
}

// A refused archive stops the copy with one message that names it and says why; a refused
// setup.fil extracts nothing, a refused custom.fil comes after setup.fil's files. Nothing
// asks.
TEST(SetupCopy, RefusedArchiveSaysWhichAndWhy)
{
    SETUPTEXTS texts;
    ASSERT_TRUE(texts.Module != NULL);
    struct { const char* setup; const char* custom; const char* message; bool extracted; } cases[] = {
        { NULL, NULL, "The archive setup.fil cannot be installed: the file is not there.", false },
        { "notzip.zip", NULL, "The archive setup.fil cannot be installed: it is no ZIP archive, or it is damaged.", false },
        { "truncated.zip", NULL, "The archive setup.fil cannot be installed: it is no ZIP archive, or it is damaged.", false },
        { "empty.zip", NULL, "The archive setup.fil cannot be installed: it holds no files.", false },
        { "entries100k.zip", NULL, "The archive setup.fil cannot be installed: it holds more than 249 entries.", false },
        { "name150.zip", NULL, "The archive setup.fil cannot be installed: it holds an entry name of more than 149 characters.", false },
        { "hostile0.zip", NULL, "The archive setup.fil cannot be installed: its entry \"../x.txt\" would be written outside the install folder.", false },
        { "plain.zip", "hostile4.zip", "The archive custom.fil cannot be installed: its entry \"a/../../x.txt\" would be written outside the install folder.", true },
    };
    for (auto& c : cases) {
        PACKAGE pkg(c.setup, c.custom);
        HASH cfg;
        RECORDER report;
        STRING files;
        EXPECT_EQ(SETUP::CopyArchives(cfg, pkg.Folder.c_str(), report, files), 0) << c.message;
        std::string problem = testutil::S(report.Problem);
        EXPECT_EQ(problem.substr(0, problem.find("\r")), c.message);
        EXPECT_NE(problem.find("Nothing has been registered."), std::string::npos) << problem;
        EXPECT_EQ(ReadBytes(pkg.Folder + "\\readme.txt") != "<missing>", c.extracted) << c.message;
        EXPECT_EQ(ReadBytes(pkg.Tmp.Path("x.txt")), "<missing>") << c.message;
        EXPECT_TRUE(report.Asked.empty()) << c.message;
    }
}

// A registration the registry refuses (a key name past its 255 characters) says why and
// leaves no key behind.
TEST(SetupCopy, RefusedRegistrationSaysWhy)
{
    std::string key = "VlTestLong" + std::to_string(GetCurrentProcessId()) + std::string(300, 'k');
    HASH cfg;
    cfg["IniKey"] = key.c_str();
    cfg["AppName"] = "Vorlithane";
    STRING why;
    EXPECT_EQ(SETUP::WriteRegistration(cfg, "C:\\Vt", "a.txt", 1, &why), 0);
    EXPECT_GT(why.Length(), 0);
    EXPECT_EQ(setuptest::Registered(key, "UninstallPath"), "<none>");
}
