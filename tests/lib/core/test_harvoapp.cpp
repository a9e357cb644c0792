// Application frame: splitting the command line with option files, option lookups, language
// numbers, the build-folder rule, the language library load and its failure, the banner and
// the message loop.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"

namespace
{
    // Writes gProgramArgs directly, so the lookup tests don't depend on how a command line is
    // split. The whole table is nulled first, because a shorter list would otherwise leave an
    // earlier test's entries behind it. The second loop is bounded by the list alone, so pass at
    // most MAXPROGRAMARGS entries.
    void SetArgs(const std::vector<const char*>& args)
    {
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = (const char*)NULL;
        for (size_t i = 0; i < args.size(); i++)
            gProgramArgs[i] = args[i];
    }

    // Stops at the first null slot, not at an empty string: the split of `prog.exe "" x` has to
    // show its empty argument here.
    std::vector<std::string> Table()
    {
        std::vector<std::string> out;
        for (int i = 0; i < MAXPROGRAMARGS && gProgramArgs[i].NotNull(); i++)
            out.push_back((const char*)gProgramArgs[i]);
        return out;
    }

    // The process id in the name keeps two test runs at the same time apart. The caller removes
    // the folder, and has to delete its files first because RemoveDirectory refuses a folder that
    // isn't empty.
    std::string TempDir(const char* name)
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        std::string d = std::string(tmp) + name + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(d.c_str(), NULL);
        return d;
    }

    // Binary mode keeps \r\n as it is in the file. A file that can't be opened reads as an empty
    // string.
    std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string gBoxText;
    UINT gExitCode;
    // Takes the place of MessageBoxA through HARVOAPP::pMessageBox, so no window waits for a
    // click. Caption and text are joined with "|" to be checked in one comparison.
    int WINAPI RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT)
    {
        gBoxText = std::string(caption) + "|" + text;
        return IDOK;
    }
    // Unlike ExitProcess this returns, so LoadLanguageDll runs on to its own return value, which
    // the test can then check.
    void WINAPI RecordExit(UINT code) { gExitCode = code; }
}

// Every case that splits runs in this one test: the option file beside the test program is
// read by every split.
TEST(HarvoApp, SplitArgumentsAndOptionFiles)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string own = exe;
    // Cuts the four characters of ".exe", so C:\t\tests.exe gives C:\t\tests_commandline.ini.
    own = own.substr(0, own.size() - 4) + "_commandline.ini";
    // SplitArguments makes the program folder the current directory, so the old one is kept here
    // and put back at the end for the tests that follow.
    STRING cwd = OSYS::GetCurrentDirectory();

    // The lists leave out the program path. A quote groups words only where an argument begins:
    // inside /WORKDIR:"C:\my data" it is an ordinary character, and the blank splits the argument.
    // A closing quote ends the argument even without a blank, so "a"b gives a and b, and an
    // unclosed one runs to the end of the line.
    struct { const char* line; std::vector<std::string> args; } cases[] = {
        {"prog.exe", {}},
        {"\"C:\\Program Files\\x\\prog.exe\" /MIN", {"/MIN"}},
        {"  prog.exe   /a  -b   c   ", {"/a", "-b", "c"}},
        {"prog.exe /WORKDIR:\"C:\\my data\"", {"/WORKDIR:\"C:\\my", "data\""}},
        {"prog.exe \"/WORKDIR:C:\\my data\"", {"/WORKDIR:C:\\my data"}},
        {"prog.exe \"a\"b \"unclosed rest", {"a", "b", "unclosed rest"}},
        {"prog.exe \"\" x", {"", "x"}},
    };
    // One slot more than MAXARGS, for the null pointer that ends the vector even when it is full.
    static char* argv[HARVOAPP::MAXARGS + 1];
    char path[256];
    for (const auto& c : cases) {
        // An option file left by an earlier run would add its lines to the table.
        DeleteFileA(own.c_str());
        std::vector<char> copy(c.line, c.line + strlen(c.line) + 1);
        int argc = HARVOAPP::SplitArguments(path, sizeof path, copy.data(), argv, GetModuleHandleA(NULL));
        EXPECT_EQ(argc, (int)c.args.size() + 1) << c.line;
        EXPECT_STREQ(argv[0], exe) << c.line;
        EXPECT_EQ(argv[argc], nullptr);
        std::vector<std::string> want = {exe};
        want.insert(want.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Table(), want) << c.line;
    }

    // Option-file lines are stripped and appended after the command line, empty ones skipped;
    // the command line's option is found first.
    {
        std::ofstream f(own, std::ios::binary);
        f << "  /LANG:GER\t\r\n\r\n-STARTDELAY\r\n3\r\n/LANG:FRENCH";
    }
    std::vector<char> copy{'p', ' ', '/', 'L', 'A', 'N', 'G', ':', '7', 0};
    int argc = HARVOAPP::SplitArguments(path, sizeof path, copy.data(), argv, GetModuleHandleA(NULL));
    DeleteFileA(own.c_str());
    // Option-file lines reach gProgramArgs but not argv: argc counts the path and /LANG:7, while
    // the table holds six entries.
    EXPECT_EQ(argc, 2);
    std::vector<std::string> want = {exe, "/LANG:7", "/LANG:GER", "-STARTDELAY", "3", "/LANG:FRENCH"};
    EXPECT_EQ(Table(), want);
    EXPECT_STREQ(GetArgValue("LANG", 0), "7");
    EXPECT_STREQ(GetArgValue("LANG", 1), "GER");
    // Nothing is attached to -STARTDELAY, so its value is the next table entry, here the next line
    // of the file.
    EXPECT_STREQ(GetArgValue("STARTDELAY", 0), "3");
    EXPECT_EQ(StrICmp(gProgramDir, GetPathDir(exe), 0), 0);
    EXPECT_EQ(StrICmp(OSYS::GetCurrentDirectory(), gProgramDir, 0), 0);

    // More arguments than the vector holds are dropped, never written past it.
    std::string many = "prog.exe";
    for (int i = 0; i < 200; i++)
        many += " /a" + std::to_string(i);
    std::vector<char> big(many.begin(), many.end());
    big.push_back(0);
    argc = HARVOAPP::SplitArguments(path, sizeof path, big.data(), argv, GetModuleHandleA(NULL));
    EXPECT_EQ(argc, HARVOAPP::MAXARGS);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ((int)Table().size(), HARVOAPP::MAXARGS);
    OSYS::SetCurrentDirectory(cwd);
}

TEST(HarvoApp, OptionLookups)
{
    SetArgs({"C:\\prog.exe", "/MIN", "/LANG:GER", "-lang", "ger", "/LANGUAGE:X", "/LANG:", "-WORKDIR"});
    // Names match as prefixes in either case, so LANG also finds /LANGUAGE:X and returns "UAGE:X".
    // "-lang" takes the following "ger". /MIN is followed by another option and has an empty
    // value, while -WORKDIR ends the table and has a null one. A null value therefore doesn't mean
    // that the option is absent; TestArgValue tells that.
    struct { const char* name; int n; int exists; const char* value; } values[] = {
        {"LANG", 0, 1, "GER"}, {"LANG", 1, 1, "ger"}, {"LANG", 2, 1, "UAGE:X"}, {"LANG", 3, 1, ""},
        {"LANG", 4, 0, NULL}, {"WORKDIR", 0, 1, NULL}, {"MIN", 0, 1, ""}, {"prog", 0, 0, NULL},
    };
    for (const auto& v : values) {
        STRING got = GetArgValue(v.name, v.n);
        if (v.value)
            EXPECT_STREQ(got, v.value) << v.name << " " << v.n;
        else
            EXPECT_TRUE(got.IsNull()) << v.name << " " << v.n;
        EXPECT_EQ(TestArgValue(v.name, v.n), v.exists) << v.name << " " << v.n;
    }
    EXPECT_EQ(TestArg("min"), 1);
    // TestArg compares the whole option, where GetArgValue would accept "MI" as the start of /MIN.
    EXPECT_EQ(TestArg("MI"), 0);
    EXPECT_EQ(TestArg("LANG"), 1);      // "-lang" is the whole option
    EXPECT_EQ(TestArg("prog.exe"), 0);
    SetArgs({"C:\\prog.exe"});
    EXPECT_EQ(TestArg("MIN"), 0);
    EXPECT_EQ(TestArgValue("LANG", 0), 0);
}

TEST(HarvoApp, LanguageNumbers)
{
    // Only certain spellings count as words: "GER" is known, "german" is not. Digits are taken as
    // they stand, without a check that the language exists. 0 means no language, for null and
    // empty input too.
    struct { const char* value; int number; } cases[] = {
        {"GER", 7}, {"ger", 7}, {"ENGL", 9}, {"french", 12}, {"Hungarian", 14}, {"7", 7},
        {"german", 0}, {"", 0}, {NULL, 0}, {"12", 12}, {"1031", 1031},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HARVOAPP::LanguageNumber(c.value), c.number) << (c.value ? c.value : "NULL");
}

TEST(HarvoApp, BuildFolderRule)
{
    std::string root = TempDir("vlbuild");
    std::string release = root + "\\Release", other = root + "\\Other", debug2 = root + "\\debug2";
    CreateDirectoryA(release.c_str(), NULL);
    CreateDirectoryA(other.c_str(), NULL);
    CreateDirectoryA(debug2.c_str(), NULL);
    // The folder's name alone isn't enough: without main.cpp in the parent, Release stays the
    // program folder.
    EXPECT_STREQ(HARVOAPP::ProgramFolder(release.c_str()), release.c_str()) << "no main.cpp yet";
    // The temporary stream closes at the end of the statement, so the empty file exists before the
    // next call.
    std::ofstream(root + "\\main.cpp") << "";
    EXPECT_STREQ(HARVOAPP::ProgramFolder(release.c_str()), root.c_str());
    EXPECT_STREQ(HARVOAPP::ProgramFolder(debug2.c_str()), root.c_str());
    EXPECT_STREQ(HARVOAPP::ProgramFolder(other.c_str()), other.c_str());
    DeleteFileA((root + "\\main.cpp").c_str());
    RemoveDirectoryA(release.c_str());
    RemoveDirectoryA(other.c_str());
    RemoveDirectoryA(debug2.c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(HarvoApp, LanguageLibraryFallsBackToEnglishThenEnds99)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    HMODULE before = gLangModule;
    HARVOAPP::pMessageBox = RecordBox;
    HARVOAPP::pExitProcess = RecordExit;

    gAppTitle = "Harvo Application";
    // The fallback also changes gLanguage, to 9, so later code sees the language really loaded.
    // The number 1031 below gets the English library as well but is kept.
    gLanguage = 7;                      // no German library: English is taken
    EXPECT_EQ(HARVOAPP::LoadLanguageDll(exe, "vorlithane", "3.00"), 1);
    EXPECT_EQ(gLanguage, 9);
    EXPECT_NE(gLangModule, before);
    EXPECT_NE(gLangModule, (HMODULE)NULL);
    EXPECT_STREQ(gAppTitle, "Harvo Application (Vorlithane 3.00)");

    gLangModule = before;
    gLanguage = 1031;                   // no language word: English, the number stays
    EXPECT_EQ(HARVOAPP::LoadLanguageDll(exe, "vorlithane", "3.00"), 1);
    EXPECT_EQ(gLanguage, 1031);

    gBoxText.clear();
    gExitCode = 0;
    std::string dir = TempDir("vlnolang");
    // The library is sought beside the given program, as program name plus language word: setup
    // and english give setupenglish.dll. The folder is empty, so the English fallback fails too.
    // The box shows the plain title, without the name and version added to gAppTitle above.
    EXPECT_EQ(HARVOAPP::LoadLanguageDll((dir + "\\setup.exe").c_str(), "setup", "1.0"), 0);
    EXPECT_EQ(gExitCode, 99u);
    EXPECT_EQ(gBoxText, "Harvo Application|DLL not found:\r" + dir + "\\setupenglish.dll");
    RemoveDirectoryA(dir.c_str());
    // The hooks are global, so later tests would go on using the recorders.
    HARVOAPP::pMessageBox = MessageBoxA;
    HARVOAPP::pExitProcess = ExitProcess;
}

TEST(HarvoApp, StartBannerAndFileHelpers)
{
    std::string dir = TempDir("vlbanner");
    std::string log = dir + "\\banner.log";
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    // The percent sign checks that the folder is logged as text and not read as a format.
    gWorkDir = "C:\\started%here";
    LogStartBanner("Vorlithane Desktop", "3.00d", "Jan  1 2026 10:00:00");
    // The log is closed before its content is read back.
    ParseLogOption("/LOGITCLOSE");
    std::string text = Read(log);
    const char* lines[] = {"Vorlithane Desktop Version 3.00d\r\n", "] Started 2", "] Compiled Jan  1 2026 10:00:00\r\n",
                           " (exe directory)\r\n", "] Working Directory: C:\\started%here (gWorkDir, program started from here)\r\n",
                           "] Running under \r\n", "] Windows"};
    // Each search starts at the previous hit, which checks the order too. After a miss the
    // position stays, so the remaining lines are still tested.
    size_t at = 0;
    for (const char* l : lines) {
        size_t p = text.find(l, at);
        EXPECT_NE(p, std::string::npos) << l << "\n" << text;
        if (p != std::string::npos)
            at = p;
    }

    std::string a = dir + "\\a.txt", b = dir + "\\b.txt";
    std::ofstream(a) << "a";
    EXPECT_EQ(FileExists(a.c_str()), 1);
    EXPECT_EQ(MoveFileIfAbsent(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(FileExists(a.c_str()), 0);
    // The new content differs from b.txt, so reading "a" from b.txt afterwards proves that the
    // refused move left the target alone.
    std::ofstream(a) << "a2";
    EXPECT_EQ(MoveFileIfAbsent(a.c_str(), b.c_str()), 0) << "target exists";
    EXPECT_EQ(Read(b), "a");
    EXPECT_EQ(MoveFileIfAbsent((dir + "\\none").c_str(), (dir + "\\c").c_str()), 0);
    DeleteFileA(a.c_str());
    DeleteFileA(b.c_str());
    DeleteFileA(log.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(HarvoApp, MainDispatchLoopRunsUntilQuit)
{
    // Static because a lambda that serves as a window procedure can't capture. It is reset for
    // runs that repeat the test in one process.
    static int seen;
    seen = 0;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) WINAPI -> LRESULT {
        if (m == WM_USER + 5)
            seen++;
        return DefWindowProcA(h, m, w, l);
    };
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VlLoopTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("VlLoopTest", "", 0, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
    ASSERT_NE(w, (HWND)NULL);
    // Everything is queued before the loop starts, with the quit last, so the loop has to deliver
    // both messages before it returns.
    PostMessageA(w, WM_USER + 5, 0, 0);
    PostMessageA(w, WM_USER + 5, 0, 0);
    PostQuitMessage(0);
    HARVOAPP::MainDispatchLoop(w, 0);
    EXPECT_EQ(seen, 2);
    DestroyWindow(w);
}
