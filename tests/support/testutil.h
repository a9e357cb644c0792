// Small helpers the tests share: environment and the "peer not running" skip, STRING to
// std::string, whole files, text split into lines, Linux paths as Wine sees them, temporary
// folders, registry trees, a time limit on a block, a watch on failed assertions and the lock
// of the tests that run a main window.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "lib/core/harvo.h"
#include "lib/core/strings.h"
#include "tests/support/expectassert.h"

namespace testutil
{
    // The variable's value, "" when it is not set (or longer than 1023 characters).
    std::string Env(const char* name);

    // Dispatches this thread's messages (keys translated) for ms milliseconds.
    void PumpMessages(int ms);
    // Whether the shell holds the tray icon id of owner: an empty change of a missing icon
    // fails, of a present one changes nothing.
    bool InTray(HWND owner, UINT id);

    // The bytes of s, "" for NULL; Bytes gives "<null>" for NULL, so the two can be told apart.
    std::string S(const STRING& s);
    std::string Bytes(const STRING& s);

    // The whole file byte for byte; missing when it can't be opened.
    std::string ReadBytes(const std::string& path, const std::string& missing = "<missing>");
    // The first of lines that the log text does not hold, after the one before it, as a log
    // line's text (after its "] "); empty when every line is there in this order.
    std::string MissingLogLine(const std::string& text, const std::vector<std::string>& lines);
    // How often what occurs in text (overlaps counted).
    size_t Occurrences(const std::string& text, const std::string& what);
    // The value of key of every record of the list file, each followed by ";".
    std::string ListValues(const std::string& path, const char* key);
    // Writes data as the whole file; false when it can't be created.
    bool WriteBytes(const std::string& path, const std::string& data);
    // Reads the whole file into data, then deletes it; false (data empty) when it can't be
    // opened.
    bool TakeFile(const std::string& path, std::string& data);

    // The pieces of text between the line ends (end LF unless given): a last piece without
    // its end counts, nothing after a final end does.
    std::vector<std::string> SplitLines(const std::string& text, const char* end = "\n");

    // The current directory.
    std::string Cwd();

    // A Linux path as Wine sees it: drive Z:, backslashes.
    std::string WinePath(const std::string& linux);
    // The folder (with its ending backslash) of a test source, as Wine sees it, from its
    // __FILE__: absolute, or relative to the build tree where the compiler was given one.
    std::string SourceFolder(const char* file);

    // Removes a folder with everything in it, read-only files too.
    void RemoveTree(const std::string& dir);
    // Removes a registry key with all its subkeys.
    void DeleteRegTree(HKEY root, const std::string& path);

    // A folder of its own under the temporary folder, removed with its contents at the end.
    class TempDir
    {
    public:
        std::string Dir;
        explicit TempDir(const char* prefix = "vltest");
        ~TempDir();
        std::string Path(const char* name) const { return Dir + "\\" + name; }
        // Names of the files in the folder, sorted, joined with "|".
        std::string Files() const;
        // Files and folders in the folder.
        int Count() const;

        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;
    };

    // Counts the failed assertions of its lifetime (excused) and keeps the last one's details.
    // Count: those that would show a box; Filed: quiet ones too.
    struct ASSERTWATCH
    {
        EXPECTASSERT Excused{0};
        long FiledStart = AssertFailureCount(1);
        long Count() const { return Excused.Raised(); }
        long Filed() const { return AssertFailureCount(1) - FiledStart; }
        std::string Details() const;
    };

    // Loads the language library as gLangModule for its lifetime; the module before comes back.
    struct LANGUAGELIB
    {
        HMODULE Before;
        LANGUAGELIB();
        ~LANGUAGELIB();
        LANGUAGELIB(const LANGUAGELIB&) = delete;
        LANGUAGELIB& operator=(const LANGUAGELIB&) = delete;
    };

    // Held by the tests that run a main window of the program's class. Exclusive: no other
    // test's main window exists meanwhile, so none counts as the running copy (tests that start
    // the real program, or look for the program's windows in every process). Shared: the test
    // looks only at its own process's windows, and any number of shared holders run at once.
    struct MAINWINDOWLOCK
    {
        static const int kSlots = 16;
        HANDLE Gate = NULL;
        HANDLE Slots[kSlots] = {};
        explicit MAINWINDOWLOCK(bool exclusive = true);
        ~MAINWINDOWLOCK();
        MAINWINDOWLOCK(const MAINWINDOWLOCK&) = delete;
        MAINWINDOWLOCK& operator=(const MAINWINDOWLOCK&) = delete;
    };

    // Runs fn on its own thread; true when it ended within ms (a hang fails, not blocks, the
    // test). A thread that did not end keeps its copy of fn.
    template <class FN>
    bool EndsWithin(int ms, FN fn)
    {
        struct BOX { FN f; static DWORD WINAPI Run(LPVOID p) { ((BOX*)p)->f(); return 0; } };
        BOX* box = new BOX{fn};
        HANDLE h = CreateThread(NULL, 0, BOX::Run, box, 0, NULL);
        bool ended = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
        CloseHandle(h);
        if (ended)
            delete box;
        return ended;
    }

    // The process's working set in bytes: now, or (peak 1) the most it has been so far;
    // 0 when the system does not tell.
    size_t WorkingSet(int peak);

    // A mail the test SMTP server received: its bytes and its envelope (JSON).
    struct SPOOLED
    {
        std::string Eml;
        std::string Json;
    };

    // The mail of the spool (a Linux folder named by env var spoolVar) whose text holds tag;
    // empty when none.
    SPOOLED FindSpooled(const char* spoolVar, const std::string& tag);
}

// The one guard for a test peer: when the variable naming where it listens is not set, the
// test is skipped, and under CI (CI=true) it fails, as a peer that did not start must not
// pass for a green run (CTest counts a skipped case as passed).
#define NEED_PEER(var)                                                              \
    do {                                                                            \
        if (::testutil::Env(var).empty()) {                                         \
            if (::testutil::Env("CI") == "true")                                    \
                FAIL() << var << " is not set: the test peer did not start";        \
            GTEST_SKIP() << var << " is not set: the test peer is not running";     \
        }                                                                           \
    } while (0)
