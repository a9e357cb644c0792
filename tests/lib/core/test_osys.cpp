// OS services: texts by number, names, shell folders, unique ids across threads and
// processes, threads, autostart and the Scroll Lock light.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "ids/core.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace {

// Builds a name such as "vlosys_1234_TextsByNumber" from prefix, process id and running test. The
// process id keeps two runs of the program at the same time apart. It must be called from inside a
// test or fixture, because gtest has no current test outside of one and the pointer would be null.
std::string TestName(const char* prefix)
{
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(prefix) + "_" + std::to_string(GetCurrentProcessId()) + "_" + t->name();
}

// Creates a folder for the running test and returns its path without a trailing backslash.
// GetTempPathA already ends its result with one, so none is added in between. The caller has to
// empty and remove the folder.
std::string TempFolder()
{
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + TestName("vlosys");
    CreateDirectoryA(dir.c_str(), NULL);
    return dir;
}

} // namespace

// Texts by number -----------------------------------------------------------------------------

class ResourceTextTest : public ::testing::Test
{
protected:
    std::string Dir, Dll;
    // Stays NULL until the load succeeds; TearDown relies on this when SetUp stops early.
    HMODULE Module = NULL;

    // A copy of the language library with two more texts: 40000 of 300 characters and
    // 40001 empty.
    void SetUp() override
    {
        Dir = TempFolder();
        Dll = Dir + "\\lang.dll";
        // The source name is relative, so the tests need the language library in the current
        // directory. FALSE allows a copy left from an earlier run to be overwritten.
        ASSERT_TRUE(CopyFileA("vorlithaneenglish.dll", Dll.c_str(), FALSE));
        // Windows keeps string resources in blocks of 16. An entry is a WORD with its length
        // followed by that many UTF-16 characters, without a terminator. 40000 is divisible by 16,
        // so it is the first entry of its block and its length, 300, comes first.
        std::vector<WORD> block;
        block.push_back(300);
        for (int i = 0; i < 300; i++)
            block.push_back((WORD)('a' + i % 26));
        // The other 15 entries, 40001 to 40015, are zero lengths. A block needs all 16 entries,
        // because a reader finds one by stepping over those before it.
        for (int i = 1; i < 16; i++)
            block.push_back(0);
        // FALSE keeps the resources already in the file, so the product's own texts can still be
        // read from the copy.
        HANDLE update = BeginUpdateResourceA(Dll.c_str(), FALSE);
        ASSERT_NE(update, (HANDLE)NULL);
        // The resource name of a string block is id / 16 + 1, here 40000 / 16 + 1 = 2501.
        ASSERT_TRUE(UpdateResourceA(update, (LPCSTR)RT_STRING, MAKEINTRESOURCEA(40000 / 16 + 1),
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), block.data(),
                                    (DWORD)(block.size() * sizeof(WORD))));
        // FALSE means do not discard: the update is written to the file at this point, so the
        // library must be loaded after it.
        ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
        // Mapping the library as a data file is enough to read its resources and does not run its
        // code.
        Module = LoadLibraryExA(Dll.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(Module, (HMODULE)NULL);
    }
    // Runs even if an assertion in SetUp failed. The order matters: a loaded library cannot be
    // deleted, and a folder can be removed only once it is empty.
    void TearDown() override
    {
        if (Module)
            FreeLibrary(Module);
        DeleteFileA(Dll.c_str());
        RemoveDirectoryA(Dir.c_str());
    }
};

TEST_F(ResourceTextTest, TextsByNumber)
{
    // The expected text is the 300-character resource cut to 255 characters. Its last character
    // has index 254, and 254 % 26 = 20 makes that a 'u'.
    std::string first255;
    for (int i = 0; i < 255; i++)
        first255 += (char)('a' + i % 26);
    static const struct { int id; const char* expected; } fixed[] = {
        {IDS_APPKEY, "VorlithaneDesktop"},
        {IDS_PRODUCTNAME, "Vorlithane Desktop"},
        {40001, "<STR-ERR>"},       // empty text
        {40002, "<STR-ERR>"},       // missing in a block that exists
        {12345, "<STR-ERR>"},       // missing block
    };
    // The number is streamed into the message because three rows share the same expected text.
    // 12345 belongs to block 12345 / 16 + 1 = 772.
    for (const auto& c : fixed)
        EXPECT_STREQ(OSYS::GetStringFromResource(c.id, Module), c.expected) << c.id;
    STRING cut = OSYS::GetStringFromResource(40000, Module);
    EXPECT_EQ(cut.Length(), 255);
    EXPECT_STREQ(cut, first255.c_str());
}

TEST(ResourceText, LanguageLibraryAsLangModule)
{
    gLangModule = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(gLangModule, (HMODULE)NULL);
    EXPECT_STREQ(OSYS::GetStringFromResource(IDS_APPKEY, gLangModule), "VorlithaneDesktop");
    FreeLibrary(gLangModule);
    // The global outlives this test, so it must not keep a handle to a library that has been
    // freed.
    gLangModule = NULL;
}

// Names and folders -------------------------------------------------------------------------

TEST(SystemNames, UserAndComputer)
{
    STRING user = OSYS::GetUserName();
    ASSERT_TRUE(user.NotNull());
    EXPECT_GT(user.Length(), 0);
    const char* env = getenv("USERNAME");
    // The variable may be missing from the environment; then the name is checked only for not
    // being empty.
    if (env) {
        EXPECT_STREQ(user, env);
    }
    STRING computer = OSYS::GetComputerName();
    EXPECT_GT(computer.Length(), 0);
    EXPECT_STRNE(computer, "<N/A>");
}

TEST(SystemPaths, ShellFoldersEndWithBackslash)
{
    for (int type : {0, 1, 2, 5, 6, 8, 10, 11}) {
        STRING path = OSYS::GetWin32SystemPath(type);
        ASSERT_TRUE(path.NotNull()) << type;
        // A bare root such as "C:\" has 3 characters, so a real folder must be longer. This also
        // makes the index Length() - 2 below valid.
        ASSERT_GT(path.Length(), 3) << type;
        EXPECT_EQ(path.Buffer[path.Length() - 1], '\\') << type;
        EXPECT_NE(path.Buffer[path.Length() - 2], '\\') << type;
        // A percent sign would mean that a variable such as %APPDATA% was left unexpanded in the
        // path.
        EXPECT_EQ(strchr(path, '%'), (const char*)NULL) << type << " " << (const char*)path;
    }
    const char* appdata = getenv("APPDATA");
    ASSERT_NE(appdata, (const char*)NULL);
    // Type 5 is the application data folder. The comparison ignores case, as Windows paths do.
    EXPECT_EQ(_stricmp(OSYS::GetWin32SystemPath(5), (std::string(appdata) + "\\").c_str()), 0);
}

TEST(SystemPaths, UnknownTypesGiveNull)
{
    for (int type : {-1, 3, 4, 9, 12, 100}) {
        EXPECTASSERT fails;     // "FALSE"
        EXPECT_TRUE(OSYS::GetWin32SystemPath(type).IsNull()) << type;
    }
}

TEST(SystemVersion, WineReportsAnNtVersion)
{
    OSVERSIONINFOA vi = {};
    // Windows requires the size to be set before the call, since it tells which version of the
    // structure the caller passes.
    vi.dwOSVersionInfoSize = sizeof vi;
    ASSERT_TRUE(GetVersionExA(&vi));
    // Major version 5 must give 2 and other versions 1, so a system that reports 6 or 10 gives 1.
    EXPECT_EQ(OSYS::GetOsVersion(), vi.dwMajorVersion == 5 ? 2 : 1);
}

// Unique ids --------------------------------------------------------------------------------

namespace {

// FreshSecond() depends on this value. Ids can run ahead of the clock, so the time alone does not
// show which seconds are unused. Tests that get ids without TakeId() must raise it themselves.
unsigned long long gHighestId = 0;      // the highest id this process has seen

// Waits until a second begins that no id of this process has used yet; returns it.
unsigned long long FreshSecond()
{
    unsigned long long s0 = (unsigned long long)OSYS::Time();
    // An id holds the second above its low 16 bits and a counter in them. The loop waits for the
    // clock to leave the current second and to pass the highest id. If the highest id is (s + 5)
    // << 16, that second is already in use and the wait lasts until s + 6. Polling every 10 ms
    // leaves the caller nearly the whole second.
    while ((unsigned long long)OSYS::Time() == s0 || ((unsigned long long)OSYS::Time() << 16) <= gHighestId)
        Sleep(10);
    return (unsigned long long)OSYS::Time();
}

// Takes an id and records it for FreshSecond(). It is meant for the main thread, because
// gHighestId is updated without a lock.
unsigned long long TakeId()
{
    unsigned long long id = OSYS::GetUniqueId();
    gHighestId = std::max(gHighestId, id);
    return id;
}

// Points the id store at keys of the test: "machine" and "user" roots below one test key.
class UniqueIdTest : public ::testing::Test
{
protected:
    std::string Base;
    HKEY Machine = 0, User = 0;
    UNIQUEIDSTORE Saved;

    void SetUp() override
    {
        // The store settings are global, so they are saved before being pointed at the test keys;
        // later tests then find them as they were.
        Saved = gUniqueIdStore;
        Base = "Software\\" + TestName("VlTestUid");
        Machine = REGISTRY::CreateKey(HKEY_CURRENT_USER, Base.c_str(), "machine");
        User = REGISTRY::CreateKey(HKEY_CURRENT_USER, Base.c_str(), "user");
        ASSERT_NE(Machine, (HKEY)0);
        ASSERT_NE(User, (HKEY)0);
        gUniqueIdStore.MachineRoot = Machine;
        gUniqueIdStore.UserRoot = User;
        gUniqueIdStore.Path = "Software";
        gUniqueIdStore.Name = "Harvo";
    }
    void TearDown() override
    {
        // The settings go back first, so that they do not name keys closed below. The handles are
        // closed before the tree under Base is deleted.
        gUniqueIdStore = Saved;
        if (Machine)
            RegCloseKey(Machine);
        if (User)
            RegCloseKey(User);
        testutil::DeleteRegTree(HKEY_CURRENT_USER, Base);
    }
    // The stored counter and second under root, -1 when missing.
    static long long Stored(HKEY root, const char* value)
    {
        REGISTRY key(root, "Software", "Harvo", REGISTRY::MODE_READ);
        DWORD v = 0;
        int size = sizeof v;
        // A value of a size other than four bytes counts as missing, like one that cannot be read.
        if (!key.Read(value, &v, &size) || size != 4)
            return -1;
        // v is unsigned and widens to long long, so a stored 0xFFFFFFFF comes back as 4294967295
        // and is not mistaken for -1.
        return v;
    }
    static void Store(HKEY root, unsigned long long id)
    {
        REGISTRY key(root, "Software", "Harvo", REGISTRY::MODE_CREATE);
        // Splits an id the way the store keeps it. For second s and counter 9 the id is (s << 16)
        // + 9, which gives counter 9 and second s.
        DWORD counter = (DWORD)(id & 0xFFFF), second = (DWORD)(id >> 16);
        ASSERT_TRUE(key.Write("UniqueId", &counter, 4));
        ASSERT_TRUE(key.Write("UniqueIdTime", &second, 4));
    }
};

} // namespace

TEST_F(UniqueIdTest, CountsWithinASecondAndRestartsInTheNext)
{
    unsigned long long s = FreshSecond();
    unsigned long long a = TakeId(), b = TakeId(), c = TakeId();
    // The exact values below hold only if the three ids were taken within one second, so the clock
    // is checked after taking them and the test stops if it has moved on.
    ASSERT_EQ((unsigned long long)OSYS::Time(), s) << "the machine is too slow for this test";
    EXPECT_EQ(a, s << 16);
    EXPECT_EQ(b, (s << 16) + 1);
    EXPECT_EQ(c, (s << 16) + 2);
    // The store keeps the last id given out and not the next free one: after counters 0, 1 and 2
    // it holds 2.
    EXPECT_EQ(Stored(Machine, "UniqueId"), 2);
    EXPECT_EQ(Stored(Machine, "UniqueIdTime"), (long long)s);
    // While the machine key works, the user key must stay untouched.
    EXPECT_EQ(Stored(User, "UniqueId"), -1);

    unsigned long long next = FreshSecond();
    // In a new second the counter starts again at 0, and the stored counter follows it down from
    // 2.
    EXPECT_EQ(TakeId(), next << 16);
    EXPECT_EQ(Stored(Machine, "UniqueId"), 0);
}

// A value stored by another process, or by an earlier run, is never handed out again.
TEST_F(UniqueIdTest, NeverAtOrBelowTheStoredValue)
{
    unsigned long long s = FreshSecond();
    static const struct { long long seconds; unsigned counter; } cases[] = {
        {-100, 7},      // an older value: time has moved on
        {0, 0},         // another process took the first id of this second
        {0, 41},
        {3, 9},         // a later value: the clock was set back since
        {4, 0xFFFF},    // the counter carries into the seconds
    };
    for (const auto& c : cases) {
        // For -100 the sum is computed in unsigned arithmetic and wraps to the right earlier
        // second. In the last row, adding 1 to the stored ((s + 4) << 16) + 0xFFFF carries and
        // gives (s + 5) << 16.
        unsigned long long stored = ((s + c.seconds) << 16) + c.counter;
        Store(Machine, stored);
        unsigned long long t0 = (unsigned long long)OSYS::Time();
        unsigned long long id = TakeId();
        unsigned long long t1 = (unsigned long long)OSYS::Time();
        // The id must be the larger of the stored id plus one and the first id of the current
        // second. With counter 41 stored for this second, 42 is next; with the value 100 seconds
        // old, the clock wins. The second may change during the call, so the times read before and
        // after it are both accepted.
        EXPECT_TRUE(id == std::max(stored + 1, t0 << 16) || id == std::max(stored + 1, t1 << 16))
            << c.seconds << "/" << c.counter << ": " << id;
        EXPECT_GT(id, stored);
    }
}

TEST_F(UniqueIdTest, FallsBackToTheUserKey)
{
    // This number is no open key, so opening the store below it fails and the ids have to be kept
    // under the user root.
    gUniqueIdStore.MachineRoot = (HKEY)(INT_PTR)0x5A5A0;   // cannot be opened
    unsigned long long a = TakeId(), b = TakeId();
    EXPECT_GT(b, a);
    // The user key must hold the last id, b, split into its second and its counter.
    EXPECT_EQ(Stored(User, "UniqueIdTime"), (long long)(b >> 16));
    EXPECT_EQ(Stored(User, "UniqueId"), (long long)(b & 0xFFFF));
    EXPECT_EQ(Stored(Machine, "UniqueId"), -1);

    gUniqueIdStore.UserRoot = (HKEY)(INT_PTR)0x5A5B0;      // nowhere to store: ids go on
    unsigned long long c = TakeId();
    // Neither root can be opened now, so b cannot be read back from the registry, yet the next id
    // must still be above it.
    EXPECT_GT(c, b);
}

namespace {

// Thread body: fills a vector that belongs to this thread alone, so no lock is needed. It calls
// GetUniqueId() directly because TakeId() would change gHighestId from several threads at once.
DWORD WINAPI TakeIds(LPVOID param)
{
    std::vector<unsigned long long>* out = (std::vector<unsigned long long>*)param;
    for (int i = 0; i < 400; i++)
        out->push_back(OSYS::GetUniqueId());
    return 0;
}

} // namespace

TEST_F(UniqueIdTest, UniqueAcrossThreads)
{
    std::vector<unsigned long long> ids[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; i++) {
        threads[i] = OSYS::CreateThread(TakeIds, &ids[i]);
        ASSERT_NE(threads[i], (HANDLE)NULL);
    }
    // The vectors may be read only after their threads have ended, so a wait that times out stops
    // the test.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(OSYS::WaitThread(threads[i], 60000));
    std::set<unsigned long long> all;
    for (auto& v : ids) {
        // Within one thread the ids must rise. is_sorted would accept equal neighbours; those show
        // up in the size of the set instead.
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        all.insert(v.begin(), v.end());
        for (auto id : v)
            gHighestId = std::max(gHighestId, id);
    }
    // 4 threads with 400 ids make 1600, and a single duplicate would leave the set smaller.
    EXPECT_EQ(all.size(), 1600u);
}

// Child side of UniqueAcrossProcesses: takes ids from the key the parent names and writes
// them to its file. Does nothing when run on its own.
TEST(UniqueIdChild, TakeIds)
{
    const char* key = getenv("VL_UNIQUEID_KEY");
    const char* file = getenv("VL_UNIQUEID_OUT");
    if (!key || !file)
        GTEST_SKIP() << "runs only as a child of UniqueIdTest.UniqueAcrossProcesses";
    HKEY machine = REGISTRY::CreateKey(HKEY_CURRENT_USER, key, "machine");
    HKEY user = REGISTRY::CreateKey(HKEY_CURRENT_USER, key, "user");
    // The settings are not saved here, because the child process runs this one test and then ends.
    gUniqueIdStore.MachineRoot = machine;
    gUniqueIdStore.UserRoot = user;
    gUniqueIdStore.Path = "Software";
    gUniqueIdStore.Name = "Harvo";
    // Start together with the others: wait for the parent's signal.
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, getenv("VL_UNIQUEID_GO"));
    if (go) {
        // The limit lets a child go on and end by itself if the parent never gives the signal.
        WaitForSingleObject(go, 30000);
        CloseHandle(go);
    }
    FILE* f = fopen(file, "w");
    ASSERT_NE(f, (FILE*)NULL);
    // One decimal number per line, which the parent reads back with fscanf.
    for (int i = 0; i < 300; i++)
        fprintf(f, "%llu\n", OSYS::GetUniqueId());
    fclose(f);
    RegCloseKey(machine);
    RegCloseKey(user);
}

TEST_F(UniqueIdTest, UniqueAcrossProcesses)
{
    enum { CHILDREN = 3 };
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string dir = TempFolder();
    std::string goName = TestName("VlUidGo");
    // A manual-reset event that starts unsignalled: one SetEvent() releases all waiting children,
    // and a child that arrives late passes straight through.
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, goName.c_str());
    ASSERT_NE(go, (HANDLE)NULL);

    SetEnvironmentVariableA("VL_UNIQUEID_KEY", Base.c_str());
    SetEnvironmentVariableA("VL_UNIQUEID_GO", goName.c_str());
    PROCESS_INFORMATION pi[CHILDREN];
    std::string files[CHILDREN];
    for (int i = 0; i < CHILDREN; i++) {
        files[i] = dir + "\\ids" + std::to_string(i) + ".txt";
        // A child gets a copy of the environment when it is created, so changing this variable
        // before each start gives every child its own output file.
        SetEnvironmentVariableA("VL_UNIQUEID_OUT", files[i].c_str());
        std::string cmd = std::string("\"") + exe + "\" --gtest_filter=UniqueIdChild.TakeIds";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // CreateProcessA takes a writable command line, so the text is copied into a buffer and
        // terminated by hand.
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        ASSERT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi[i]));
    }
    // With the variables removed, UniqueIdChild.TakeIds skips itself again if it runs later in
    // this process.
    SetEnvironmentVariableA("VL_UNIQUEID_KEY", NULL);
    SetEnvironmentVariableA("VL_UNIQUEID_OUT", NULL);
    SetEnvironmentVariableA("VL_UNIQUEID_GO", NULL);
    Sleep(1500);    // let the children reach their wait
    SetEvent(go);
    std::vector<unsigned long long> mine;
    // The parent takes ids at the same time as the children, which makes it a fourth competitor
    // for the same store.
    for (int i = 0; i < 300; i++)
        mine.push_back(TakeId());
    for (int i = 0; i < CHILDREN; i++) {
        EXPECT_EQ(WaitForSingleObject(pi[i].hProcess, 90000), WAIT_OBJECT_0);
        // Starts as a failure, so that an exit code that could not be read does not pass for
        // success.
        DWORD code = 1;
        GetExitCodeProcess(pi[i].hProcess, &code);
        EXPECT_EQ(code, 0u) << "child " << i;
        CloseHandle(pi[i].hProcess);
        CloseHandle(pi[i].hThread);
    }
    CloseHandle(go);

    std::set<unsigned long long> all(mine.begin(), mine.end());
    // Compared with the size of the set at the end: 300 ids from here and 300 from each of 3
    // children make 1200, and any id handed out twice makes the set smaller.
    size_t total = mine.size();
    for (int i = 0; i < CHILDREN; i++) {
        FILE* f = fopen(files[i].c_str(), "r");
        ASSERT_NE(f, (FILE*)NULL) << files[i];
        unsigned long long id;
        size_t n = 0;
        while (fscanf(f, "%llu", &id) == 1) {
            all.insert(id);
            // Later tests in this process must not expect a second that a child has already used.
            gHighestId = std::max(gHighestId, id);
            n++;
        }
        fclose(f);
        DeleteFileA(files[i].c_str());
        EXPECT_EQ(n, 300u) << "child " << i;
        total += n;
    }
    RemoveDirectoryA(dir.c_str());
    EXPECT_EQ(all.size(), total);
}

// Threads -----------------------------------------------------------------------------------

namespace {

// Shared between a test and its thread. The thread sets Id at once but Ran only after Release is
// signalled, so the test decides how long it runs.
struct THREADPROBE
{
    HANDLE Release;
    DWORD Id;
    int Ran;
};

DWORD WINAPI Probe(LPVOID param)
{
    THREADPROBE* p = (THREADPROBE*)param;
    p->Id = GetCurrentThreadId();
    // The limit keeps a failed test from leaving the thread blocked forever.
    WaitForSingleObject(p->Release, 30000);
    p->Ran = 1;
    return 0;
}

// Asks Windows for the flags of the handle; the call fails for a handle that has been closed.
int HandleOpen(HANDLE h)
{
    DWORD flags;
    return GetHandleInformation(h, &flags) ? 1 : 0;
}

} // namespace

TEST(OsysThreads, WaitClosesTheHandleOnlyOnceEnded)
{
    THREADPROBE probe = {CreateEventA(NULL, TRUE, FALSE, NULL), 0, 0};
    DWORD id = 0;
    HANDLE h = OSYS::CreateThread(Probe, &probe, &id);
    ASSERT_NE(h, (HANDLE)NULL);
    EXPECT_EQ(OSYS::WaitThread(h, 0), 0);       // running: polled
    EXPECT_EQ(OSYS::WaitThread(h, 50), 0);      // running: timed out
    // A wait that times out must leave the handle open, since the caller needs it to wait again.
    EXPECT_TRUE(HandleOpen(h));
    SetEvent(probe.Release);
    EXPECT_EQ(OSYS::WaitThread(h, -1), 1);
    // This has to follow the wait directly: Windows reuses handle values, so a handle opened in
    // between could make the closed one look open.
    EXPECT_FALSE(HandleOpen(h));
    EXPECT_EQ(probe.Ran, 1);
    // The thread has ended, so its fields can be read without a lock.
    EXPECT_EQ(probe.Id, id);
    CloseHandle(probe.Release);

    {
        EXPECTASSERT fails;     // "hThread!=NULL"
        EXPECT_EQ(OSYS::WaitThread(NULL, 0), 0);
    }
}

// Autostart ---------------------------------------------------------------------------------

namespace {

STRING RunValue(const char* name)
{
    REGISTRY run(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion", "Run", REGISTRY::MODE_READ);
    return run.Read(name);
}

} // namespace

TEST(AutoStart, WritesQuotedPathsAndDeletes)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string quotedSelf = std::string("\"") + self + "\"";
    // A name with the process id and test name keeps the test away from real autostart entries of
    // the user.
    std::string name = TestName("VlTestAuto");
    // NULL as the expected text stands for the quoted path of the running program.
    static const struct { const char* program; const char* expected; } cases[] = {
        {"<self>", NULL},
        {"<SELF>", NULL},
        {AUTOSTART_SELF, NULL},
        {"C:\\Program Files\\Vorlithane Desktop\\vorlithane.exe",
         "\"C:\\Program Files\\Vorlithane Desktop\\vorlithane.exe\""},
        {"C:\\t\\prog.exe", "\"C:\\t\\prog.exe\""},
        {"\"C:\\Program Files\\x.exe\"", "\"C:\\Program Files\\x.exe\""},   // already quoted
    };
    for (const auto& c : cases) {
        ASSERT_EQ(OSYS::SetAutoStart(name.c_str(), c.program), 1);
        // The cases overwrite one value in turn. The quotes matter because a command line is split
        // at spaces: without them, "C:\Program Files\..." could be taken for a program called
        // "C:\Program".
        EXPECT_STREQ(RunValue(name.c_str()), c.expected ? c.expected : quotedSelf.c_str());
    }
    EXPECT_EQ(OSYS::SetAutoStart(name.c_str(), NULL), 1);
    EXPECT_TRUE(RunValue(name.c_str()).IsNull());
    EXPECT_EQ(OSYS::SetAutoStart(name.c_str(), NULL), 0);   // nothing left to delete
}

// Scroll Lock -------------------------------------------------------------------------------

namespace {

// Removes and dispatches messages for 20 rounds of 10 ms, about 200 ms, before reading the key.
// GetKeyState() follows the messages this thread has taken from its queue, so an immediate read
// could give the old state. Its low bit is the toggle state.
int ScrollLockOn()
{
    // The key events arrive through the message queue of this thread.
    MSG msg;
    for (int i = 0; i < 20; i++) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(10);
    }
    return GetKeyState(VK_SCROLL) & 1;
}

} // namespace

TEST(ScrollLock, SetsAndTogglesTheLight)
{
    int initial = ScrollLockOn();

    // On NT the key is pressed (or left alone) and the result is always 0.
    EXPECT_EQ(OSYS::SetScrollLock(1), 0);
    EXPECT_EQ(ScrollLockOn(), 1);
    EXPECT_EQ(OSYS::SetScrollLock(1), 0);       // already on: stays on
    EXPECT_EQ(ScrollLockOn(), 1);
    // Mode 2 reverses the light, here from on to off, and from off to on below.
    EXPECT_EQ(OSYS::SetScrollLock(2), 0);
    EXPECT_EQ(ScrollLockOn(), 0);
    EXPECT_EQ(OSYS::SetScrollLock(0), 0);       // already off: stays off
    EXPECT_EQ(ScrollLockOn(), 0);
    EXPECT_EQ(OSYS::SetScrollLock(2), 0);
    EXPECT_EQ(ScrollLockOn(), 1);
    {
        EXPECTASSERT fails;     // "FALSE": no such mode
        EXPECT_EQ(OSYS::SetScrollLock(7), 0);
    }
    // The rejected mode must not have pressed the key, so the light is still on.
    EXPECT_EQ(ScrollLockOn(), 1);

    // The saved state is 0 or 1, the same numbers as the modes for off and on. The call after it
    // lets the key events drain from the queue.
    OSYS::SetScrollLock(initial);
    ScrollLockOn();
}
