// The removal's rules apart from its page: installed-files entries kept inside the install
// folder, the protected files, the shared folders that never go whole, the company key, and
// the install folder removed whole only when the install made it.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <string>
#include "setup/remove.h"
#include "tests/support/testutil.h"

using testutil::ReadBytes;
using testutil::S;

TEST(SetupRemove, EntriesStayInsideTheFolder)
{
    struct { const char* entry; const char* inside; } cases[] = {
        { "prog.exe", "prog.exe" },
        { "sub/data.bin", "sub\\data.bin" },
        { "sub\\deeper\\x.txt", "sub\\deeper\\x.txt" },
        { "./sub//./x.txt", "sub\\x.txt" },
        { "sub/../prog.exe", "prog.exe" },
        { "sub/", "sub" },
        { "", "" },
        { "..", "" },
        { "../outside.txt", "" },
        { "sub/../../outside.txt", "" },
        { "/abs.txt", "" },
        { "\\abs.txt", "" },
        { "\\\\server\\share\\x", "" },
        { "C:\\Windows\\win.ini", "" },
        { "C:x.txt", "" },
        { "file.txt:stream", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(S(SETUP::EntryInFolder(c.entry)), c.inside) << c.entry;
}

TEST(SetupRemove, ProtectedByNameOrWholeEntry)
{
    const char* list = "user.ini;Your settings|data/rules.dat|Other.TXT";
    struct { const char* entry; int protect; } cases[] = {
        { "user.ini", 1 },              // the part before ";" counts, as at install
        { "USER.INI", 1 },
        { "conf/user.ini", 1 },         // by its file-name part
        { "data/rules.dat", 1 },        // a list entry with a folder part: the whole entry
        { "data\\rules.dat", 1 },
        { "rules.dat", 0 },
        { "other.txt", 1 },
        { "user.ini;Your settings", 0 },
        { "prog.exe", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(SETUP::IsProtected(c.entry, list), c.protect) << c.entry;
    EXPECT_EQ(SETUP::IsProtected("x", ""), 0);
    EXPECT_EQ(SETUP::IsProtected("x", "|;desc|"), 0);
}

TEST(SetupRemove, SharedFoldersAndCompanyKey)
{
    char windows[MAX_PATH], profile[MAX_PATH], docs[MAX_PATH], appdata[MAX_PATH], temp[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_WINDOWS, NULL, 0, windows), S_OK);
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_PROFILE, NULL, 0, profile), S_OK);
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, 0, docs), S_OK);
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, 0, appdata), S_OK);
    GetTempPathA(sizeof temp, temp);
    std::string users = std::string(profile).substr(0, std::string(profile).rfind('\\'));
    testutil::TempDir own("vlshared");
    struct { std::string folder; int shared; } cases[] = {
        { "C:\\", 1 }, { "C:", 1 }, { "D:\\", 1 }, { "\\\\server\\share", 1 },
        { windows, 1 }, { std::string(windows) + "\\", 1 }, { std::string(windows) + "\\system32", 1 },
        { profile, 1 }, { users, 1 }, { docs, 1 }, { appdata, 1 }, { temp, 1 },
        { "C:\\Program Files", 1 }, { "c:\\program files\\", 1 },
        { "C:\\Program Files\\Vorlithane Desktop", 0 },
        { std::string(appdata) + "\\Pellam\\Vorlithane Desktop", 0 },
        { std::string(docs) + "\\Mail data", 0 },
        { own.Dir, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(SETUP::IsSharedFolder(c.folder.c_str()), c.shared) << c.folder;

    EXPECT_STREQ(SETUP::CompanyKey("VorlithaneDesktop"), "Pellam");
    EXPECT_STREQ(SETUP::CompanyKey("vorlithane"), "Pellam");
    EXPECT_STREQ(SETUP::CompanyKey("Vorlithan"), "Harvo");
    EXPECT_STREQ(SETUP::CompanyKey("ORNEX"), "Harvo");
    EXPECT_EQ(SETUP::IsUninstallKey("Vt Key"), 1);
    EXPECT_EQ(SETUP::IsUninstallKey(""), 0);
    EXPECT_EQ(SETUP::IsUninstallKey("Vt\\..\\Other"), 0);
    EXPECT_EQ(SETUP::IsUninstallKey("Vt\" -x \""), 0);
}

// Remove everything: a folder the install made goes whole; one it found keeps what the
// install did not put there, and its emptied sub-folders go. Keep-data mode spares the
// protected file; an entry leading outside is never followed.
TEST(SetupRemove, InstallFolderByWhoMadeIt)
{
    for (int created = 0; created <= 1; created++) {
        for (int mode = 0; mode <= 1; mode++) {
            testutil::TempDir root("vlremove");
            std::string f = root.Path("Vt");
            CreateDirectoryA(f.c_str(), NULL);
            CreateDirectoryA((f + "\\sub").c_str(), NULL);
            CreateDirectoryA((f + "\\sub\\deeper").c_str(), NULL);
            for (const char* n : { "prog.exe", "sub\\data.bin", "sub\\deeper\\x.txt", "user.ini", "mine.txt" })
                testutil::WriteBytes(f + "\\" + n, n);
            testutil::WriteBytes(root.Path("outside.txt"), "keep");
            REMOVAL r;
            r.Folder = f.c_str();
            r.Files = "prog.exe|sub/|sub/data.bin|sub/deeper/x.txt|user.ini|../outside.txt|../Vt/../outside.txt";
            r.Protect = "user.ini;Your settings";
            r.CreatedFolder = created;
            SETUP::RemoveFiles(r, mode);
            if (mode == 1)
                SETUP::RemoveFolders(r);
            std::string at = "created " + std::to_string(created) + " mode " + std::to_string(mode);
            EXPECT_EQ(ReadBytes(root.Path("outside.txt")), "keep") << at;
            EXPECT_EQ(ReadBytes(f + "\\prog.exe"), "<missing>") << at;
            EXPECT_EQ(ReadBytes(f + "\\sub\\deeper\\x.txt"), "<missing>") << at;
            if (mode == 0) {
                EXPECT_EQ(ReadBytes(f + "\\user.ini"), "user.ini") << at;
                EXPECT_EQ(ReadBytes(f + "\\mine.txt"), "mine.txt") << at;
                EXPECT_TRUE(testutil::WriteBytes(f + "\\sub\\again", "")) << "folders stay: " << at;
            } else if (created) {
                EXPECT_EQ(GetFileAttributesA(f.c_str()), INVALID_FILE_ATTRIBUTES) << at;
            } else {
                EXPECT_EQ(ReadBytes(f + "\\user.ini"), "<missing>") << at;
                EXPECT_EQ(ReadBytes(f + "\\mine.txt"), "mine.txt") << at;
                EXPECT_EQ(GetFileAttributesA((f + "\\sub").c_str()), INVALID_FILE_ATTRIBUTES) << at;
            }
        }
    }
    // A folder the install made that is a shared one never goes whole.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    testutil::TempDir probe("vlremoveshared");
    REMOVAL r;
    r.Folder = temp;
    r.CreatedFolder = 1;
    SETUP::RemoveFolders(r);
    EXPECT_NE(GetFileAttributesA(probe.Dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

// What the removal could not take is named, and nothing else: a file held open, and in mode 1
// the install folder it holds up and a data folder still there; protected files in mode 0,
// folder entries and entries leading outside are never named.
TEST(SetupRemove, LeftoversNameWhatStays)
{
    for (int mode = 0; mode <= 1; mode++) {
        testutil::TempDir root("vlleft");
        std::string f = root.Path("Vt"), data = root.Path("data");
        CreateDirectoryA(f.c_str(), NULL);
        CreateDirectoryA((f + "\\sub").c_str(), NULL);
        CreateDirectoryA(data.c_str(), NULL);
        for (const char* n : { "prog.exe", "held.dll", "sub\\data.bin", "user.ini" })
            testutil::WriteBytes(f + "\\" + n, n);
        testutil::WriteBytes(data + "\\accounts.ini", "");
        testutil::WriteBytes(root.Path("outside.txt"), "keep");
        REMOVAL r;
        r.Folder = f.c_str();
        r.Files = "prog.exe|held.dll|sub/|sub/data.bin|user.ini|../outside.txt";
        r.Protect = "user.ini";
        r.CreatedFolder = 1;
        HANDLE held = CreateFileA((f + "\\held.dll").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        SETUP::RemoveFiles(r, mode);
        if (mode == 1)
            SETUP::RemoveFolders(r);
        std::string left = S(SETUP::Leftovers(r, mode, mode == 1 ? data.c_str() : ""));
        CloseHandle(held);
        std::string want = f + "\\held.dll";
        if (mode == 1)
            want += "\r\n" + f + "\r\n" + data;     // the data folder was not removed here
        EXPECT_EQ(left, want) << "mode " << mode;
    }
    REMOVAL none;
    EXPECT_EQ(S(SETUP::Leftovers(none, 1, "")), "");
}
