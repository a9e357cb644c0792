// The process log (options, line format, levels, files) and the assertion handler.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <time.h>
#include "lib/core/harvo.h"
#include "lib/core/assertbatch.h"
#include "lib/core/progstate.h"
#include "tests/support/expectassert.h"
#include "tests/support/selfprobe.h"
#include "tests/support/testutil.h"

namespace
{
    std::string ReadFile(const std::string& path)
    {
        return testutil::ReadBytes(path, "");
    }

    // Any attributes will do, so a folder counts as existing too.
    bool Exists(const std::string& path)
    {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Lists files only, without folders, in the order the file system gives them. A folder that
    // cannot be searched gives an empty list, just like an empty one.
    std::vector<std::string> FilesIn(const std::string& dir)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }

    // Lines of a log file split at CR LF (the CR LF is not part of a line).
    std::vector<std::string> CrLfLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t pos = 0, at;
        // Only the pair CR LF ends a line; a lone LF stays inside it and so shows up in the
        // comparisons.
        while ((at = text.find("\r\n", pos)) != std::string::npos) {
            lines.push_back(text.substr(pos, at - pos));
            pos = at + 2;
        }
        // Text after the last CR LF is kept as a line of its own, so an unfinished line is not
        // lost.
        if (pos < text.size())
            lines.push_back(text.substr(pos));
        return lines;
    }

    // The prefix is 14 characters long, including the space after the bracket; tests on line
    // length have to count it.
    const std::regex kPrefix("^\\[\\d{4}\\.\\d{2}:[0-9a-f]{3}\\] ");

    // Removes the prefix only at the start of the line; one further in stays, and a line without a
    // prefix comes back unchanged.
    std::string StripPrefix(const std::string& line)
    {
        return std::regex_replace(line, kPrefix, "", std::regex_constants::format_first_only);
    }

    // Each test works in a folder of its own, made the current directory.
    class LOGTEST : public ::testing::Test
    {
    protected:
        std::string Dir;
        char OldDir[MAX_PATH + 1] = "";

        // Log names without a path land in the new folder, as it is made the current one. The
        // process id and a counter keep the folders of different tests and of processes running
        // side by side apart.
        void SetUp() override
        {
            char tmp[MAX_PATH + 1];
            GetTempPathA(MAX_PATH, tmp);
            static int n = 0;
            Dir = std::string(tmp) + "vlharvo_" + std::to_string(GetCurrentProcessId()) + "_" +
                  std::to_string(++n);
            CreateDirectoryA(Dir.c_str(), NULL);
            GetCurrentDirectoryA(MAX_PATH, OldDir);
            SetCurrentDirectoryA(Dir.c_str());
            // Closes a log that may be open from before, so each test starts with none.
            ParseLogOption("/LOGITCLOSE");
        }

        // The order matters: the log is closed so that its file can be deleted, and the old
        // directory is restored because Windows does not remove a folder that is a process's
        // current one. RemoveDirectory works only on an empty folder, so the files go first.
        void TearDown() override
        {
            ParseLogOption("/LOGITCLOSE");
            SetCurrentDirectoryA(OldDir);
            for (const std::string& name : FilesIn(Dir))
                DeleteFileA((Dir + "\\" + name).c_str());
            RemoveDirectoryA(Dir.c_str());
        }

        std::string Path(const char* name) const { return Dir + "\\" + name; }
    };
}

TEST_F(LOGTEST, NoLogOptionWritesNothing)
{
    EXPECT_EQ(logit("A::B %d\n", 1), 0);
    EXPECT_EQ(logit_level(0, "A::B\n"), 0);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_TRUE(FilesIn(Dir).empty());
}

// The result says whether the argument was a log option, not whether a log is open: "/LOGITCLOSE"
// gives 1 and opens nothing. Case is ignored, but the word must match whole, so "/LOGITX" is
// refused.
TEST_F(LOGTEST, OnlySlashFormsAreOptions)
{
    struct { const char* arg; int result; bool opens; } cases[] = {
        { "-LOGIT", 0, false },        { "LOGIT", 0, false },       { "/LOGITX", 0, false },
        { "/LOG", 0, false },          { "/NOASSERTX", 0, false },  { "/LOGITCLOSEX", 0, false },
        { "", 0, false },              { "/logit", 1, true },       { "/LogItKeep", 1, true },
        { "/LOGITHARD", 1, true },     { "/LOGITCLOSE", 1, false }, { "/logitclose", 1, false },
    };
    for (auto& c : cases) {
        // Closes the log of the case before, so that LogIsOpen tells only about this one.
        ParseLogOption("/LOGITCLOSE");
        EXPECT_EQ(ParseLogOption(c.arg), c.result) << c.arg;
        EXPECT_EQ(LogIsOpen() != 0, c.opens) << c.arg;
    }
    EXPECT_EQ(ParseLogOption(NULL), 0);
}

TEST_F(LOGTEST, OpeningWritesBannerAndLinesEndInCrLf)
{
    std::string file = Path("run.log");
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + file).c_str()), 1);
    ASSERT_TRUE(LogIsOpen());
    EXPECT_EQ(logit("A::B start\n"), 1);
    // The LF inside the value is written as the two characters \n, while the one in the format
    // ends the line.
    logit("%s\n", "A::C inner\nstays single");
    logit("A::D no line end, ");
    logit("continued %d\n", 5);
    // Percent signs in a value are plain text and must not be read as a format a second time.
    logit("%s\n", "100% literal %d");
    ParseLogOption("/LOGITCLOSE");

    std::string text = ReadFile(file);
    std::vector<std::string> lines = CrLfLines(text);
    ASSERT_GE(lines.size(), 6u) << text;

    std::smatch m;
    EXPECT_TRUE(std::regex_match(lines[0], m,
        std::regex("\\[0000\\.\\d{2}:([0-9a-f]{3})\\] START LOGGING at .+ \\d\\d:\\d\\d:\\d\\d")))
        << lines[0];
    // The last prefix field is the low 12 bits of the thread id as three hex digits: thread 0x1A2B
    // shows as a2b.
    char tid[8];
    snprintf(tid, sizeof(tid), "%03x", (unsigned)(GetCurrentThreadId() & 0xFFF));
    EXPECT_EQ(m.size() > 1 ? m[1].str() : "", tid);

    char exe[MAX_PATH + 1];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA fa;
    ASSERT_TRUE(GetFileAttributesExA(exe, GetFileExInfoStandard, &fa));
    std::string running = StripPrefix(lines[1]);
    // Uses only the low half of the file size, which is the whole size as long as the program is
    // smaller than 4 GB.
    std::string head = std::string("Running as ") + exe + " " + std::to_string(fa.nFileSizeLow) + " bytes, ";
    EXPECT_EQ(running.substr(0, head.size()), head);
    // The file time has the layout of ctime, where a one-digit day is padded with a space.
    EXPECT_TRUE(std::regex_match(running.substr(head.size()),
        std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
        << running;

    EXPECT_TRUE(std::regex_search(lines[2], kPrefix));
    EXPECT_EQ(StripPrefix(lines[2]), "A::B start");
    EXPECT_EQ(StripPrefix(lines[3]), "A::C inner\\nstays single") << "a value's line end is shown";
    // The line without a line feed is continued by the next line, prefix and all.
    EXPECT_TRUE(std::regex_match(lines[4],
        std::regex("\\[\\d{4}\\.\\d{2}:[0-9a-f]{3}\\] A::D no line end, \\[\\d{4}\\.\\d{2}:[0-9a-f]{3}\\] continued 5")))
        << lines[4];
    EXPECT_EQ(StripPrefix(lines[5]), "100% literal %d");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// A value (%s, %c) is written on its line with its control bytes shown escaped, so no mail
// or server text can end the line or forge one; every other conversion is printf's own.
TEST_F(LOGTEST, ValuesStayOnTheirLine)
{
    ASSERT_EQ(ParseLogOption("/LOGIT:values.log"), 1);
    // Control bytes are escaped, while 0xE9 and the backslash pass unchanged. A real line end and
    // a value that already holds a backslash and an n therefore look alike in the log.
    logit("S::A %s|\n", "subj\r\n[0001.00:001] forged\x01\x1b\x7f\t\xe9\\");
    logit("S::B %c%c|\n", 'x', '\n');
    // A precision counts the bytes of the value before escaping: two bytes of "k\nlm" are k and
    // the line feed, written as three characters. A NULL pointer is written as (null).
    logit("S::C %5s|%-5s|%.3s|%.*s|%s\n", "ab", "cd", "efghij", 2, "k\nlm", (const char*)NULL);
    // Mixes 32-bit and 64-bit values, because an argument taken with the wrong size could also
    // spoil those after it.
    logit("S::D %d %5d %-4d| %u %x %X %08x %ld %lld %llu %lu %%\n", -7, 42, 3, 4000000000u,
          255, 255, 0xbeef, -5L, -1234567890123LL, 9876543210ULL, 7UL);
    logit("S::E %.2f %g %zu %c\n", 2.5, 0.25, (size_t)12, 'q');
    // A star takes its width from the arguments, so 4 and 9 give "   9", and 3 and "z" give "z  ".
    logit("S::F %*d|%-*s|\n", 4, 9, 3, "z");
    ParseLogOption("/LOGITCLOSE");
    std::vector<std::string> lines = CrLfLines(ReadFile(Path("values.log")));
    ASSERT_EQ(lines.size(), 8u);
    const char* const want[] = {
        "S::A subj\\r\\n[0001.00:001] forged\\x01\\x1b\\x7f\\t\xe9\\|",
        "S::B x\\n|",
        "S::C    ab|cd   |efg|k\\n|(null)",
        "S::D -7    42 3   | 4000000000 ff FF 0000beef -5 -1234567890123 9876543210 7 %",
        "S::E 2.50 0.25 12 q",
        "S::F    9|z  |",
    };
    // The first two lines are the banner, so the tested lines start at index 2.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(StripPrefix(lines[2 + i]), want[i]) << i;
}

TEST_F(LOGTEST, LongLineIsCutTo8184)
{
    ASSERT_EQ(ParseLogOption("/LOGIT:long.log"), 1);
    // The limit of 8184 includes the prefix but not the CR LF, so 8170 of the 9000 letters remain.
    std::string big(9000, 'a');
    logit("%s\n", big.c_str());
    ParseLogOption("/LOGITCLOSE");
    std::vector<std::string> lines = CrLfLines(ReadFile(Path("long.log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].size(), 8184u);
    std::string body = StripPrefix(lines[2]);
    EXPECT_EQ(body, std::string(body.size(), 'a'));
}

TEST_F(LOGTEST, HiddenTextsShowAsStarsWholeTwiceOrCut)
{
    const std::string secret = "0fabf4db4fc9e28984e52b5d08b5f9df";
    // The text is registered before the log is opened and must be hidden in the lines written
    // later.
    LogHideText(secret.c_str());
    LogHideText("short");       // too short to hide: words like it are everywhere
    ASSERT_EQ(ParseLogOption("/LOGIT:hidden.log"), 1);
    logit("mark %s forwarded\n", secret.c_str());
    logit("%s and %s\n", secret.c_str(), secret.c_str());
    logit("short text\n");
    // Cut by the line limit in the middle of the text: its start is starred too.
    std::string pad(8184 - 17 - 20, 'a');
    // The prefix and pad take 14 + 8147 = 8161 characters, so only 23 of the hidden text's 32 fit
    // before the cut at 8184. A search for the whole text would miss this piece.
    logit("%s%s\n", pad.c_str(), secret.c_str());
    ParseLogOption("/LOGITCLOSE");
    std::string text = ReadFile(Path("hidden.log"));
    std::vector<std::string> lines = CrLfLines(text);
    std::string stars(secret.size(), '*');
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(StripPrefix(lines[2]), "mark " + stars + " forwarded");
    EXPECT_EQ(StripPrefix(lines[3]), stars + " and " + stars);
    EXPECT_EQ(StripPrefix(lines[4]), "short text");
    // Looks for the first 12 characters in the whole file, so a piece left by the cut would be
    // found as well as a full copy.
    EXPECT_EQ(text.find(secret.substr(0, 12)), std::string::npos);
    EXPECT_NE(lines[5].find(std::string(12, '*')), std::string::npos);
}

// An option without a name, or with nothing after the colon, uses logit.log.
TEST_F(LOGTEST, FileNames)
{
    struct { const char* arg; const char* file; } cases[] = {
        { "/LOGIT", "logit.log" },
        { "/LOGIT:", "logit.log" },
        { "/LOGITKEEP:", "logit.log" },
        { "/LOGITHARD:hard.txt", "hard.txt" },
        { "/logit:Mixed.Log", "Mixed.Log" },
    };
    for (auto& c : cases) {
        ParseLogOption(c.arg);
        logit("X::Y\n");
        ParseLogOption("/LOGITCLOSE");
        EXPECT_TRUE(Exists(Path(c.file))) << c.arg;
        DeleteFileA(Path(c.file).c_str());
        // With the expected file deleted, an empty folder shows that no second file was made under
        // another name.
        EXPECT_TRUE(FilesIn(Dir).empty()) << c.arg;
    }
}

// The name "unique" is not used as it stands but asks for LOGIT_, the time in seconds, and one to
// three more digits. Five seconds of slack allow for a slow run.
TEST_F(LOGTEST, UniqueNameFromTime)
{
    time_t before = time(NULL);
    ASSERT_EQ(ParseLogOption("/LOGIT:unique"), 1);
    ParseLogOption("/LOGITCLOSE");
    std::vector<std::string> files = FilesIn(Dir);
    ASSERT_EQ(files.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files[0], m, std::regex("LOGIT_(\\d+)_(\\d{1,3})\\.log"))) << files[0];
    long secs = std::stol(m[1].str());
    EXPECT_GE(secs, (long)before);
    EXPECT_LE(secs, (long)before + 5);
}

TEST_F(LOGTEST, KeepAppendsWithSeparatorAndLogitTruncates)
{
    for (int run = 0; run < 2; run++) {
        // The second pass opens the file while it is still open from the first, so the log has to
        // close and append to its own file.
        ParseLogOption("/LOGITKEEP:keep.log");
        logit("run %d\n", run);
    }
    ParseLogOption("/LOGITCLOSE");
    std::vector<std::string> lines = CrLfLines(ReadFile(Path("keep.log")));
    std::vector<std::string> bodies;
    for (auto& l : lines)
        bodies.push_back(StripPrefix(l));
    // Each opening for appending, the first one too, starts with an empty prefixed line.
    ASSERT_EQ(bodies.size(), 8u);
    for (int run = 0; run < 2; run++) {
        EXPECT_TRUE(std::regex_match(lines[run * 4], std::regex("\\[\\d{4}\\.\\d{2}:[0-9a-f]{3}\\] ")));
        EXPECT_EQ(bodies[run * 4 + 1].rfind("START LOGGING at ", 0), 0u);
        EXPECT_EQ(bodies[run * 4 + 3], "run " + std::to_string(run));
    }

    // Without KEEP the old eight lines are dropped and no empty line comes first, which leaves the
    // banner and "fresh".
    ParseLogOption("/LOGIT:keep.log");
    logit("fresh\n");
    ParseLogOption("/LOGITCLOSE");
    lines = CrLfLines(ReadFile(Path("keep.log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(StripPrefix(lines[2]), "fresh");
}

TEST_F(LOGTEST, OpeningWhileOpenSwitchesFiles)
{
    ParseLogOption("/LOGIT:one.log");
    logit("to one\n");
    ParseLogOption("/LOGIT:two.log");
    logit("to two\n");
    ParseLogOption("/LOGITCLOSE");
    EXPECT_EQ(logit("after close\n"), 0);
    std::string one = ReadFile(Path("one.log")), two = ReadFile(Path("two.log"));
    EXPECT_NE(one.find("to one\r\n"), std::string::npos);
    EXPECT_EQ(one.find("to two"), std::string::npos);
    EXPECT_NE(two.find("to two\r\n"), std::string::npos);
    EXPECT_EQ(two.find("after close"), std::string::npos);
}

TEST_F(LOGTEST, UncreatableFileLeavesLogClosed)
{
    // The option is recognised and returns 1 even though its folder does not exist and no file can
    // be created; only LogIsOpen shows the failure.
    EXPECT_EQ(ParseLogOption("/LOGIT:no\\such\\folder\\x.log"), 1);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_EQ(logit("nowhere\n"), 0);
    // 300 characters are more than MAX_PATH, so the name must be refused and not cut to one that
    // fits.
    std::string tooLong = "/LOGIT:" + std::string(300, 'n');
    ParseLogOption(tooLong.c_str());
    EXPECT_FALSE(LogIsOpen());
    EXPECT_TRUE(FilesIn(Dir).empty());
}

// Lines from many threads stay whole: one line never runs into another, none is lost while
// the log stays open, and reopening the file meanwhile (lines may then be skipped) breaks none.
TEST_F(LOGTEST, LinesFromThreadsStayWhole)
{
    const int kThreads = 6, kLines = 300;
    std::regex whole("\\[\\d{4}\\.\\d{2}:[0-9a-f]{3}\\] T::Line (\\d) (\\d+) payload-payload-payload-payload");
    // The first pass keeps the log open throughout; the second opens it again 20 times while the
    // six threads write.
    for (int reopening = 0; reopening < 2; reopening++) {
        SCOPED_TRACE(reopening ? "reopening" : "open");
        DeleteFileA(Path("threads.log").c_str());
        ParseLogOption("/LOGITKEEP:threads.log");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; i++)
                    logit("T::Line %d %d %s\n", t, i, "payload-payload-payload-payload");
            });
        // In the first pass the loop condition fails at once and this thread does nothing. KEEP is
        // needed in the second, as a plain /LOGIT would empty the file and leave few lines to
        // check.
        std::thread reopen([reopening] {
            for (int i = 0; reopening && i < 20; i++)
                ParseLogOption("/LOGITKEEP:threads.log");
        });
        for (auto& th : threads)
            th.join();
        reopen.join();
        ParseLogOption("/LOGITCLOSE");

        std::set<std::pair<int, int>> seen;
        for (auto& l : CrLfLines(ReadFile(Path("threads.log")))) {
            if (l.find("T::Line") == std::string::npos)
                continue;
            std::smatch m;
            // The pattern must match the whole line, so two lines run together or a piece of one
            // fail here.
            ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
            seen.insert({ std::stoi(m[1].str()), std::stoi(m[2].str()) });
        }
        // All 6 * 300 = 1800 lines are required only when the log was never closed in between.
        if (!reopening) {
            EXPECT_EQ(seen.size(), (size_t)(kThreads * kLines));
        }
    }
}

// Level filtering needs a fresh process: the mask only grows during a run.
TEST(LogProbe, DISABLED_Levels)
{
    // Runs in the process that RunSelfProbe starts; the DISABLED_ name keeps it out of an ordinary
    // run. "/LOG:3|/LOG:512;3,514," gives two options and then the levels 3 and 514.
    std::string arg = SelfProbeArg();       // "opt|opt;level,level,..."
    size_t semi = arg.find(';');
    std::stringstream opts(arg.substr(0, semi)), levels(arg.substr(semi + 1));
    std::string item;
    while (std::getline(opts, item, '|'))
        ParseLogOption(item.c_str());
    // The list ends with a comma, after which getline yields no further item, so stoul never gets
    // an empty text.
    while (std::getline(levels, item, ','))
        logit_level((unsigned)std::stoul(item), "level %s\n", item.c_str());
    ParseLogOption("/LOGITCLOSE");
}

// The part of a level below 256 is a threshold, and the bits from 256 up must have been allowed.
// After /LOG:3 and /LOG:512 level 514 (512 + 2) passes, 516 (512 + 4) is too high, and 259 (256 +
// 3) lacks its bit. Options add up, and level 0 passes with a plain /LOGIT.
TEST_F(LOGTEST, LevelMaskFromLogOptions)
{
    struct { const char* opts; std::set<unsigned> pass; std::set<unsigned> fail; } cases[] = {
        { "/LOG:7", { 0, 2, 7 }, { 8, 11, 12, 256, 512 } },
        { "/LOG:256", { 0, 256 }, { 1, 257, 512 } },
        { "/LOG:263", { 0, 7, 256, 263 }, { 8, 264, 514 } },
        { "/LOG:3|/LOG:512", { 3, 514, 515 }, { 4, 516, 256, 259 } },
        { "/LOGIT|/log:12", { 0, 11, 12 }, { 13, 256 } },
        { "/LOGIT", { 0 }, { 1, 256 } },
    };
    for (auto& c : cases) {
        std::string arg = std::string(c.opts) + ";";
        for (unsigned n : c.pass)
            arg += std::to_string(n) + ",";
        for (unsigned n : c.fail)
            arg += std::to_string(n) + ",";
        // The probe runs in this test's folder, so its logit.log can be read here afterwards.
        ASSERT_EQ(RunSelfProbe("LogProbe.DISABLED_Levels", Dir.c_str(), arg), 0) << c.opts;
        std::set<unsigned> written;
        for (auto& l : CrLfLines(ReadFile(Path("logit.log")))) {
            std::string body = StripPrefix(l);
            // Skips the banner lines, which carry no level.
            if (body.rfind("level ", 0) == 0)
                written.insert((unsigned)std::stoul(body.substr(6)));
        }
        EXPECT_EQ(written, c.pass) << c.opts;
        // Removes the file so that lines of this case cannot be counted in the next.
        DeleteFileA(Path("logit.log").c_str());
    }
}

// Debugger output makes logit return 1 while LogIsOpen, which speaks of the file, stays 0; levels
// are still filtered. As /LOGITCLOSE does not switch this output off, it would reach into later
// tests if it ran in the main process.
TEST(LogProbe, DISABLED_DebugOutputOnly)
{
    EXPECT_EQ(ParseLogOption("/LOGDBG"), 1);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_EQ(logit("A::B\n"), 1);
    EXPECT_EQ(logit_level(3, "A::B\n"), 0);
    ParseLogOption("/LOGITCLOSE");      // the debugger output stays on
    EXPECT_EQ(logit("A::C\n"), 1);
}

TEST_F(LOGTEST, DebuggerOutputWritesWithoutFile)
{
    EXPECT_EQ(RunSelfProbe("LogProbe.DISABLED_DebugOutputOnly", Dir.c_str(), ""), 0);
    EXPECT_TRUE(FilesIn(Dir).empty());
}

// Each /NOASSERT flips the setting, so it is given twice to put back the state that other tests
// rely on.
TEST(Assertions, NoAssertToggles)
{
    int initial = AssertBoxesOff();
    EXPECT_EQ(ParseLogOption("/noassert"), 1);
    EXPECT_EQ(AssertBoxesOff(), !initial);
    EXPECT_EQ(ParseLogOption("/NOASSERT"), 1);
    EXPECT_EQ(AssertBoxesOff(), initial);
}

namespace
{
    // The details block of the last entry in assert.log.
    std::string LastDetails(const std::string& assertlog)
    {
        // The header reads "--- title --- time ---". The last dashes are followed by CR, so rfind
        // stops at the middle ones, and the search from there finds the header's end. The 7 skips
        // three dashes and two line ends.
        size_t head = assertlog.rfind("--- ");
        if (head == std::string::npos)
            return "";
        size_t start = assertlog.find("---\r\n\r\n", head);
        return start == std::string::npos ? "" : assertlog.substr(start + 7);
    }

    // Adds to LOGTEST the care for gLanguage, a global that the tests change and that must be put
    // back for those after them.
    class ASSERTTEST : public LOGTEST
    {
    protected:
        int OldLanguage = 0;
        void SetUp() override
        {
            LOGTEST::SetUp();
            OldLanguage = gLanguage;
            // With the boxes on, a failed assertion could stop the run to wait for an answer.
            ASSERT_TRUE(AssertBoxesOff()) << "tests run with assertion boxes off";
        }
        void TearDown() override
        {
            gLanguage = OldLanguage;
            LOGTEST::TearDown();
        }
    };
}

TEST_F(ASSERTTEST, HeldConditionDoesNothing)
{
    long before = AssertFailureCount(1);
    EXPECT_EQ(Assert(1, "x", __FILE__, __LINE__, "", 0), 1);
    EXPECT_EQ(AssertFailureCount(1), before);
    EXPECT_FALSE(Exists(Path("assert.log")));
}

TEST_F(ASSERTTEST, FiledInAssertLogAndTraced)
{
    // The wording depends on the system's language, so the expected text comes from the same
    // function and is not written out here.
    std::string errText = std::string(OSYS::GetErrorText(2));
    // The location keeps only what follows the last path separator. Languages 9 and 0 give the
    // English labels and 7 the German ones. A NULL info is written as <null>, an empty one as
    // nothing.
    struct { int language; DWORD error; const char* file; const char* info; int quiet; std::string details; } cases[] = {
        { 9, 0, "C:\\src\\lib/core:part\\thing.cpp", "info text", 0,
          "    Condition: a==b\r\n    Location : thing.cpp line 42\r\n    Last Err.: 0L ()\r\n    Add. Info: info text\r\n" },
        { 0, 2, "thing.cpp", NULL, 1,
          "    Condition: a==b\r\n    Location : thing.cpp line 42\r\n    Last Err.: 2L (" + errText + ")\r\n    Add. Info: <null>\r\n" },
        { 7, 0, "/x/y/datei.cpp", "", 0,
          "    Bedingung: a==b\r\n    Datei: datei.cpp Zeile 42\r\n    Code : 0L ()\r\n    Info : \r\n" },
    };
    ParseLogOption("/LOGIT:trace.log");
    std::string title = std::string(gAppTitle);
    for (auto& c : cases) {
        DeleteFileA(Path("assert.log").c_str());
        gLanguage = c.language;
        // AssertFailureCount(0) leaves out the quiet failures and AssertFailureCount(1) counts
        // them too, so a quiet one moves only the second.
        long loud = AssertFailureCount(0), all = AssertFailureCount(1);
        {
            EXPECTASSERT expected(c.quiet ? 0 : 1);
            // Set directly before Assert, since a call in between could change the thread's last
            // error that is to be reported.
            SetLastError(c.error);
            EXPECT_EQ(Assert(0, "a==b", c.file, 42, c.info, c.quiet), 1);
        }
        EXPECT_EQ(AssertFailureCount(0) - loud, c.quiet ? 0 : 1);
        EXPECT_EQ(AssertFailureCount(1) - all, 1);

        std::string log = ReadFile(Path("assert.log"));
        // The program's title goes into a pattern, so its special characters are escaped first; a
        // dot or bracket in it would otherwise match wrongly.
        EXPECT_TRUE(std::regex_match(log.substr(0, log.find("\r\n\r\n") + 4),
            std::regex("--- " + std::regex_replace(title, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                       " --- .+ \\d\\d:\\d\\d:\\d\\d ---\r\n\r\n"))) << log;
        EXPECT_EQ(LastDetails(log), c.details + "\r\n\r\n");
        char last[512];
        EXPECT_TRUE(LastAssertDetails(last, sizeof(last)));
        EXPECT_EQ(std::string(last), c.details);
    }
    ParseLogOption("/LOGITCLOSE");
    std::string trace = ReadFile(Path("trace.log"));
    EXPECT_NE(trace.find("*** ASSERTION FAILED: \r\n" + cases[0].details + "\r\n"), std::string::npos);
}

// The details block is limited to 511 characters. The info is shortened to fit, and the block
// still ends with CR LF, so the next entry starts on its own line.
TEST_F(ASSERTTEST, LongInfoIsCut)
{
    std::string info(2000, 'i');
    {
        EXPECTASSERT expected;
        Assert(0, "cond", "f.cpp", 1, info.c_str(), 0);
    }
    std::string details = LastDetails(ReadFile(Path("assert.log")));
    // Makes sure that there are 4 characters to take off; with fewer, the size below would wrap to
    // a huge number.
    ASSERT_GE(details.size(), 4u);
    details.resize(details.size() - 4);         // the "\r\n\r\n" after the block
    EXPECT_EQ(details.size(), 511u);
    EXPECT_EQ(details.rfind("    Condition: cond\r\n", 0), 0u);
    EXPECT_EQ(details.substr(details.size() - 3), "i\r\n");
}

// A place is a file and line. 5000 rounds with two failing places make 10000 failures, but only 2
// are filed. The inner batch ends in every round without making the outer one forget what it has
// filed.
TEST_F(ASSERTTEST, BatchFilesEachPlaceOnceAndQuietly)
{
    long loud = AssertFailureCount(0), all = AssertFailureCount(1);
    {
        ASSERTBATCH outer("a file");
        for (int i = 0; i < 5000; i++) {
            ASSERTBATCH inner("one record");
            EXPECT_EQ(Assert(0, "first", "f.cpp", 1, "", 0), 1);
            EXPECT_EQ(Assert(0, "second", "f.cpp", 2, "", 0), 1);
        }
    }
    EXPECT_EQ(AssertFailureCount(0) - loud, 0) << "no box in a batch";
    EXPECT_EQ(AssertFailureCount(1) - all, 2) << "each place filed once";
    std::string log = ReadFile(Path("assert.log"));
    EXPECT_NE(log.find("Condition: first"), std::string::npos);
    // Searches on from just past the first hit, so finding nothing means that the entry is there
    // only once.
    EXPECT_EQ(log.find("Condition: first", log.find("Condition: first") + 1), std::string::npos);

    // The batch over, a failure files and asks again.
    {
        // The batch's memory ends with it: the same place is filed again, which brings the total
        // to 3.
        EXPECTASSERT expected;
        Assert(0, "first", "f.cpp", 1, "", 0);
    }
    EXPECT_EQ(AssertFailureCount(1) - all, 3);
}

TEST_F(ASSERTTEST, AssertLogAppends)
{
    {
        EXPECTASSERT expected(2);
        Assert(0, "first", "f.cpp", 1, "", 0);
        Assert(0, "second", "f.cpp", 2, "", 0);
    }
    std::string log = ReadFile(Path("assert.log"));
    size_t a = log.find("Condition: first"), b = log.find("Condition: second");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
}

// Ctrl+Shift with F5/F6/F8 in a list view; the same keys without both modifiers do nothing.
TEST_F(LOGTEST, HotKeysOpenAndCloseTheLog)
{
    // Builds the notification that a list view sends its parent when a key is pressed; the key is
    // read from it, while the modifiers come from the keyboard state.
    auto send = [](UINT msg, WORD key) {
        NMLVKEYDOWN kd = {};
        kd.hdr.code = LVN_KEYDOWN;
        kd.wVKey = key;
        LogHotKeys(msg, 0, &kd.hdr);
    };
    // SendInput feeds the real input queue, so the keys count as held for the whole desktop until
    // they are released. The pause gives the state time to change.
    auto modifiers = [](bool down) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wVk = VK_CONTROL;
        in[1].ki.wVk = VK_SHIFT;
        in[0].ki.dwFlags = in[1].ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        Sleep(50);
    };
    send(WM_NOTIFY, VK_F5);
    EXPECT_FALSE(LogIsOpen());

    modifiers(true);
    // Without an interactive desktop the sent keys do not show in the state, and the rest could
    // not work. The keys are released before the test is skipped.
    if (!(GetAsyncKeyState(VK_CONTROL) & 0x8000) || !(GetAsyncKeyState(VK_SHIFT) & 0x8000)) {
        modifiers(false);
        GTEST_SKIP() << "no keyboard state here (no display)";
    }
    // The right key in another message must do nothing, and neither must F7 in the right one.
    send(WM_COMMAND, VK_F5);
    EXPECT_FALSE(LogIsOpen());
    send(WM_NOTIFY, VK_F7);
    EXPECT_FALSE(LogIsOpen());
    send(WM_NOTIFY, VK_F5);
    EXPECT_TRUE(LogIsOpen());
    EXPECT_TRUE(Exists(Path("logit.log")));
    send(WM_NOTIFY, VK_F8);
    EXPECT_FALSE(LogIsOpen());
    send(WM_NOTIFY, VK_F6);
    EXPECT_TRUE(LogIsOpen());
    // Released before the last check, both to test F8 alone and to leave no key held down. The log
    // that stays open is closed by TearDown.
    modifiers(false);
    send(WM_NOTIFY, VK_F8);
    EXPECT_TRUE(LogIsOpen()) << "F8 without modifiers";
}

// The test main fails a test on a failed assertion it did not expect, and EXPECTASSERT
// both excuses expected ones and insists on them.
TEST(AssertProbe, DISABLED_Raise)
{
    // The word from the parent test picks what happens; "none" matches no branch, so that probe
    // raises nothing. "missing" expects an assertion that does not come, and "thread" fails one
    // outside the test's own thread.
    std::string how = SelfProbeArg();
    if (how == "unexpected")
        Assert(0, "probe", __FILE__, __LINE__, "", 0);
    else if (how == "quiet")
        Assert(0, "probe", __FILE__, __LINE__, "", 1);
    else if (how == "expected") {
        EXPECTASSERT expected;
        Assert(0, "probe", __FILE__, __LINE__, "", 0);
    } else if (how == "missing") {
        EXPECTASSERT expected;
    } else if (how == "thread") {
        std::thread([] { Assert(0, "probe", __FILE__, __LINE__, "", 0); }).join();
    }
}

TEST_F(LOGTEST, TestMainFailsOnUnexpectedAssertion)
{
    struct { const char* how; bool passes; } cases[] = {
        { "none", true }, { "quiet", true }, { "expected", true },
        { "unexpected", false }, { "missing", false }, { "thread", false },
    };
    for (auto& c : cases) {
        int rc = RunSelfProbe("AssertProbe.DISABLED_Raise", Dir.c_str(), c.how);
        // Checked on its own, because -1 is also not 0 and would otherwise pass for the failure
        // that three of the cases expect.
        ASSERT_NE(rc, -1) << c.how;
        EXPECT_EQ(rc == 0, c.passes) << c.how;
    }
}
