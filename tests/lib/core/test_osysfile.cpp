// File and path helpers: path parts and joins, times, handles, and the tree helpers on a
// small folder fixture of their own per test.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "lib/core/osysfile.h"
#include "lib/core/stringarray.h"
#include "tests/support/testutil.h"

namespace {

// Copies by length, so zero bytes survive. A null STRING becomes an empty string, so tests that
// care about the difference must check IsNull() themselves.
std::string Str(const STRING& s)
{
    return s.IsNull() ? std::string() : std::string((const char*)s, s.Length());
}

// The assertion returns from this helper alone; the calling test is marked as failed but goes on.
// The name hides the Windows function within this file, which is why tests write ::WriteFile for
// the API call.
void WriteFile(const std::string& path, const std::string& data)
{
    ASSERT_TRUE(testutil::WriteBytes(path, data)) << path;
}

std::string ReadFile(const std::string& path)
{
    return testutil::ReadBytes(path);
}

bool IsDir(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first check a missing path
    // would pass for a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Not the opposite of IsDir(): for a missing path both give false.
bool IsFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

using testutil::RemoveTree;

std::vector<std::string> Items(STRINGARRAY& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.NumItems(); i++)
        out.push_back(Str(*a.Get(i)));
    return out;
}

// A folder of its own under the temp folder, named after the test, removed afterwards.
class OsysFile : public ::testing::Test
{
protected:
    std::string Dir;

    void SetUp() override
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = std::string(tmp) + "vlosf_" + info->name() + "_" + std::to_string(GetCurrentProcessId());
        // Clears what an aborted run may have left, since creating a folder that exists would fail
        // the assertion below.
        RemoveTree(Dir);
        ASSERT_TRUE(CreateDirectoryA(Dir.c_str(), NULL));
    }
    void TearDown() override { RemoveTree(Dir); }

    std::string P(const std::string& rel) const { return Dir + "\\" + rel; }

    // dir\x.ini and dir\sub\y.ini
    void MakeTree(const std::string& root)
    {
        // CreateDirectoryA makes one level at a time, so the root has to come before its contents.
        CreateDirectoryA(root.c_str(), NULL);
        WriteFile(root + "\\x.ini", "x");
        CreateDirectoryA((root + "\\sub").c_str(), NULL);
        WriteFile(root + "\\sub\\y.ini", "y");
    }
};

}  // namespace

// The path is split at its last separator, which belongs to neither part: "a/b\c/d" gives "a/b\c"
// and "d". A colon counts as well, so "C:file" gives the folder "C" without it. A path without a
// separator gets the folder ".".
TEST(PathParts, DirAndNameTreatSlashAndColonAsSeparators)
{
    const struct { const char* path; const char* dir; const char* name; } cases[] = {
        { "C:\\dir\\file", "C:\\dir", "file" },
        { "C:\\file", "C:", "file" },
        { "C:file", "C", "file" },
        { "\\file", "", "file" },
        { "file", ".", "file" },
        { "C:\\data\\", "C:\\data", "" },
        { "a/b\\c/d", "a/b\\c", "d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Str(GetPathDir(c.path)), c.dir);
        EXPECT_EQ(Str(GetPathName(c.path)), c.name);
        // The class must split a path exactly as the free functions do.
        FILENAME f(c.path);
        EXPECT_EQ(Str(f.GetDir()), c.dir);
        EXPECT_EQ(Str(f.GetName()), c.name);
    }
    EXPECT_TRUE(FILENAME((const char*)NULL).Path.IsNull());
}

TEST(PathParts, JoinAddsOneSeparatorAndEmptyDirMeansCurrent)
{
    EXPECT_EQ(Str(JoinPath("C:\\", "a.ini")), "C:\\a.ini");
    EXPECT_EQ(Str(JoinPath("C:\\data", "a.ini")), "C:\\data\\a.ini");

    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string expect = cwd;
    // Windows ends the current directory with a backslash only when it is a root such as "C:\", so
    // the expected text needs one added in the other cases.
    if (expect.back() != '\\')
        expect += "\\";
    expect += "a.ini";
    EXPECT_EQ(Str(JoinPath("", "a.ini")), expect);
    EXPECT_EQ(Str(JoinPath(NULL, "a.ini")), expect);
}

// The folder of a program path: drive and directory, a root keeps its "\".
TEST(PathParts, MakeFullPathGivesTheFolder)
{
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    // The first two characters of the current directory, such as "C:". A path that starts with a
    // backslash names no drive and is completed with this one, while "D:setup.exe" keeps its own
    // and gets no directory.
    std::string drive(cwd, 2);
    struct { const char* path; std::string folder; } cases[] = {
        { "setup.exe", cwd },
        { "", cwd },
        { "C:\\Vt\\setup.exe", "C:\\Vt" },
        { "C:\\Vt\\", "C:\\Vt" },
        { "C:\\setup.exe", "C:\\" },
        { "D:setup.exe", "D:" },
        { "\\Vt\\setup.exe", drive + "\\Vt" },
    };
    for (auto& c : cases)
        EXPECT_EQ(Str(FILENAME::MakeFullPath(c.path)), c.folder) << c.path;
}

TEST_F(OsysFile, CurrentDirectoryRoundTrip)
{
    STRING before = OSYS::GetCurrentDirectory();
    ASSERT_TRUE(OSYS::SetCurrentDirectory(Dir.c_str()));
    EXPECT_EQ(Str(OSYS::GetCurrentDirectory()), Dir);
    EXPECT_EQ(Str(JoinPath("", "f")), Dir + "\\f");
    // A change that fails must be reported, and the process stays in the folder it was in.
    EXPECT_FALSE(OSYS::SetCurrentDirectory(P("missing").c_str()));
    // Needed before TearDown, because Windows does not remove a folder that is the current
    // directory of a process.
    EXPECT_TRUE(OSYS::SetCurrentDirectory(before));
}

TEST_F(OsysFile, ExistsAndIsDirectory)
{
    WriteFile(P("f.txt"), "1");
    EXPECT_EQ(FILENAME(P("f.txt").c_str()).Exists(), 1);
    EXPECT_EQ(FILENAME(P("f.txt").c_str()).IsDirectory(), 0);
    EXPECT_EQ(FILENAME(Dir.c_str()).Exists(), 1);
    EXPECT_EQ(FILENAME(Dir.c_str()).IsDirectory(), 1);
    EXPECT_EQ(FILENAME(P("missing").c_str()).Exists(), 0);
    // IsDirectory() gives 0 for a missing path as well as for a file; Exists() tells the two
    // apart.
    EXPECT_EQ(FILENAME(P("missing").c_str()).IsDirectory(), 0);
}

TEST_F(OsysFile, TimeStringIsTheUtcWriteTime)
{
    std::string f = P("t.txt");
    WriteFile(f, "t");
    SYSTEMTIME st = {};
    st.wYear = 2003; st.wMonth = 5; st.wDay = 4; st.wHour = 14; st.wMinute = 5; st.wSecond = 9;
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The last argument is the write time, and file times are kept in UTC. The text must therefore
    // show 14:05:09 whatever the local time zone is.
    SetFileTime(h, NULL, NULL, &ft);
    // GetTimeString() opens the file without sharing, so this handle has to be closed first.
    CloseHandle(h);

    STRING out("old");
    EXPECT_EQ(FILENAME(f.c_str()).GetTimeString(out), 1);
    EXPECT_EQ(Str(out), "2003-05-04 14:05:09");

    out = "old";
    EXPECT_EQ(FILENAME(P("missing").c_str()).GetTimeString(out), 0);
    // A failed call leaves the caller's text as it was.
    EXPECT_EQ(Str(out), "old");

    // Opened without sharing: a file someone holds open gives no time.
    HANDLE held = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SYSTEMTIME got;
    EXPECT_EQ(FILENAME(f.c_str()).GetTime(got), 0);
    CloseHandle(held);
    EXPECT_EQ(FILENAME(f.c_str()).GetTime(got), 1);
    EXPECT_EQ(got.wHour, 14);
}

TEST_F(OsysFile, OpenHandleWritesWithoutTruncating)
{
    std::string f = P("h.txt");
    // With access and creation given by the caller, a missing file is not created. The calls below
    // pass 0 for both and leave the choice to the mode text.
    EXPECT_EQ(OSYS::OpenHandle(f.c_str(), "rb", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);

    HANDLE h = OSYS::OpenHandle(f.c_str(), "wb", 0, 0);        // creates the missing file
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, "abcdef", 6, &n, NULL);
    CloseHandle(h);

    // Unlike "w" in fopen(), this mode does not empty the file. Writing "XY" at the start of
    // "abcdef" therefore gives "XYcdef".
    h = OSYS::OpenHandle(f.c_str(), "w", 0, 0);                // keeps the contents
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::WriteFile(h, "XY", 2, &n, NULL);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(f), "XYcdef");

    h = OSYS::OpenHandle(f.c_str(), "r+b", 0, 0);              // reads and writes
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    EXPECT_TRUE(::ReadFile(h, buf, 2, &n, NULL));
    EXPECT_EQ(std::string(buf, n), "XY");
    // Reading and writing share one file position. The two bytes read moved it to 2, so "Z"
    // replaces the "c".
    EXPECT_TRUE(::WriteFile(h, "Z", 1, &n, NULL));
    CloseHandle(h);
    EXPECT_EQ(ReadFile(f), "XYZdef");

    h = OSYS::OpenHandle(f.c_str(), "rb", 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(::WriteFile(h, "Q", 1, &n, NULL));            // read only
    CloseHandle(h);
}

TEST_F(OsysFile, MakeDirectoryCreatesEveryLevel)
{
    EXPECT_EQ(OSYS::MakeDirectory(P("a\\b\\c").c_str()), 1);
    EXPECT_TRUE(IsDir(P("a\\b\\c")));
    // A folder that already exists counts as success, but a plain file in its place, or on the way
    // to it, does not.
    EXPECT_EQ(OSYS::MakeDirectory(P("a\\b\\c").c_str()), 1);   // already there

    WriteFile(P("plain"), "f");
    EXPECT_EQ(OSYS::MakeDirectory(P("plain\\x").c_str()), 0);
    EXPECT_EQ(OSYS::MakeDirectory(P("plain").c_str()), 0);
}

TEST_F(OsysFile, FindFileWalksEveryEntry)
{
    WriteFile(P("one.txt"), "1");
    STRING name;
    std::vector<std::string> names;
    {
        // The constructor already looks up the first entry and puts it into name, and Next()
        // replaces it with the following one. The loop therefore tests after its body, and a null
        // name marks the end.
        FINDFILE f(P("*").c_str(), name);
        if (name.NotNull()) {
            do {
                names.push_back(Str(name));
                if (Str(name) == "one.txt") {
                    EXPECT_FALSE(f.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY);
                }
            } while (f.Next());
        }
        EXPECT_TRUE(name.IsNull());
        // Asking again after the end must be harmless and give 0 once more.
        EXPECT_EQ(f.Next(), 0);
    }
    // The order of the entries depends on the file system, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{ ".", "..", "one.txt" }));

    FINDFILE none(P("*.nothing").c_str(), name);
    EXPECT_TRUE(name.IsNull());
    EXPECT_EQ(none.Next(), 0);
}

TEST_F(OsysFile, ListFilesPutsDirectoriesAfterTheirContents)
{
    std::string root = P("d");
    MakeTree(root);

    STRINGARRAY list;
    // The three entries are x.ini, sub and sub\y.ini; the root itself is not listed. In Windows
    // "*.*" also matches names without a dot, such as "sub".
    EXPECT_EQ(OSYS::ListFiles(root.c_str(), "*.*", &list, 1), 3);
    auto items = Items(list);
    ASSERT_EQ(items.size(), 3u);
    // Gives the position of a path in the list, or 3 if it is absent, which is why "less than 3"
    // below means that it was found.
    auto at = [&](const std::string& p) { return std::find(items.begin(), items.end(), p) - items.begin(); };
    EXPECT_LT(at(root + "\\x.ini"), 3);
    EXPECT_LT(at(root + "\\sub\\y.ini"), at(root + "\\sub"));
    EXPECT_LT(at(root + "\\sub"), 3);

    STRINGARRAY flat;
    // Without recursion the sub-directory is neither entered nor listed.
    EXPECT_EQ(OSYS::ListFiles(root.c_str(), "*.*", &flat, 0), 1);
    EXPECT_EQ(Items(flat), (std::vector<std::string>{ root + "\\x.ini" }));

    // Sub-directories are entered only when their names match the pattern.
    EXPECT_EQ(OSYS::ListFiles(root.c_str(), "*.ini", NULL, 1), 1);
}

TEST_F(OsysFile, ListFilesSkipsDotDirectoriesButNotDotFiles)
{
    std::string root = P("d");
    MakeTree(root);
    CreateDirectoryA((root + "\\.hidden").c_str(), NULL);
    WriteFile(root + "\\.hidden\\z.ini", "z");
    WriteFile(root + "\\.dotfile", "d");
    // Counted are x.ini, sub, sub\y.ini and .dotfile. The folder .hidden and the file in it are
    // left out.
    EXPECT_EQ(OSYS::ListFiles(root.c_str(), "*", NULL, 1), 4);
}

TEST_F(OsysFile, CopyFilesCopiesTheTree)
{
    std::string from = P("from"), to = P("to");
    MakeTree(from);
    // The last argument chooses what happens to existing files: 0 overwrites them, 1 keeps them
    // and reports a failure. The target folder does not exist yet and has to be created by the
    // call.
    EXPECT_EQ(OSYS::CopyFiles(from.c_str(), to.c_str(), "*.*", 1, 0), 1);
    EXPECT_EQ(ReadFile(to + "\\x.ini"), "x");
    EXPECT_EQ(ReadFile(to + "\\sub\\y.ini"), "y");
    EXPECT_TRUE(IsFile(from + "\\x.ini"));
}

TEST_F(OsysFile, CopyFilesGoesOnPastAFileThatExists)
{
    std::string from = P("from"), to = P("to");
    MakeTree(from);
    WriteFile(from + "\\z.ini", "z");
    CreateDirectoryA(to.c_str(), NULL);
    WriteFile(to + "\\x.ini", "old");

    // One file that could not be copied makes the result 0, but z.ini and the sub-folder must
    // still arrive.
    EXPECT_EQ(OSYS::CopyFiles(from.c_str(), to.c_str(), "*.*", 1, 1), 0);
    EXPECT_EQ(ReadFile(to + "\\x.ini"), "old");
    EXPECT_EQ(ReadFile(to + "\\z.ini"), "z");
    EXPECT_EQ(ReadFile(to + "\\sub\\y.ini"), "y");

    EXPECT_EQ(OSYS::CopyFiles(from.c_str(), to.c_str(), "*.*", 1, 0), 1);
    EXPECT_EQ(ReadFile(to + "\\x.ini"), "x");
}

TEST_F(OsysFile, DeleteFilesRemovesFilesThenFolders)
{
    std::string root = P("d");
    MakeTree(root);
    // Windows removes only empty folders, so the contents have to go before sub, and sub before d.
    EXPECT_EQ(OSYS::DeleteFiles(root.c_str(), "*.*", 1), 2);   // sub and d itself
    EXPECT_FALSE(FILENAME(root.c_str()).Exists());
}

TEST_F(OsysFile, DeleteFilesKeepsAFolderThatStillHoldsAFile)
{
    std::string root = P("d");
    MakeTree(root);
    WriteFile(root + "\\keep.txt", "k");
    EXPECT_EQ(OSYS::DeleteFiles(root.c_str(), "*.ini", 1), 1);
    EXPECT_FALSE(IsFile(root + "\\x.ini"));
    EXPECT_TRUE(IsFile(root + "\\keep.txt"));
    EXPECT_TRUE(IsFile(root + "\\sub\\y.ini"));                 // "sub" does not match
    // The folder stays because keep.txt and sub are still in it.
    EXPECT_TRUE(IsDir(root));
}
