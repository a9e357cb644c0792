// Helpers the tests share (testutil.h).
#include "tests/support/testutil.h"
#include <gtest/gtest.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "lib/core/harvo.h"
#include "lib/core/hashlist.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincontrols.h"

namespace testutil
{
    // The API returns the length without the ending zero when the value fits, and the size needed
    // with it when not. A value of 1023 characters gives 1023 and is taken; one of 1024 gives 1025
    // and counts as not set.
    std::string Env(const char* name)
    {
        char buffer[1024];
        DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
        return n > 0 && n < sizeof(buffer) ? std::string(buffer) : std::string();
    }

    void PumpMessages(int ms)
    {
        // The signed difference of two tick counts stays right when the counter wraps: with until
        // at 5 and the count still at 0xFFFFFFFB, 10 ms are left. A plain "now < until" would end
        // the loop at once there.
        DWORD until = GetTickCount() + ms;
        MSG m;
        do {
            // A message that posts itself again must not keep this loop past its time.
            while ((LONG)(until - GetTickCount()) > 0 && PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            // Gives up the processor between rounds. With ms 0 no message is dispatched, only this
            // one sleep runs.
            Sleep(10);
        } while ((LONG)(until - GetTickCount()) > 0);
    }

    bool InTray(HWND owner, UINT id)
    {
        NOTIFYICONDATAA d = {};
        // uFlags stays 0, so the modify carries no icon, tip or callback; only its success counts.
        d.cbSize = TASKBARICON::ChangeSize;
        d.hWnd = owner;
        d.uID = id;
        return Shell_NotifyIconA(NIM_MODIFY, &d) != 0;
    }

    std::string S(const STRING& s)
    {
        // The length is passed along, so zero bytes inside the text survive.
        return s.Length() ? std::string((const char*)s, s.Length()) : std::string();
    }

    std::string Bytes(const STRING& s)
    {
        return s.IsNull() ? std::string("<null>") : std::string(s.Buffer, s.Length());
    }

    // The whole file into data; false when it can't be opened.
    static bool ReadWhole(const std::string& path, std::string& data)
    {
        data.clear();
        // Binary mode keeps CR LF as it is, so tests can compare the exact bytes.
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            data.append(buf, n);
        fclose(f);
        return true;
    }

    std::string MissingLogLine(const std::string& text, const std::vector<std::string>& lines)
    {
        size_t at = 0;
        for (const std::string& line : lines) {
            // The line only has to begin the log text after "] "; more may follow it. For "] b\n]
            // a\n" and the lines a, b, a is found at 4, the search for b goes on from 5 and fails,
            // so "b" is returned. A line listed twice must also be logged twice.
            size_t found = text.find("] " + line, at);
            if (found == std::string::npos)
                return line;
            at = found + line.size();
        }
        return "";
    }

    size_t Occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // Moving on by one character counts overlaps: "aa" occurs twice in "aaa". An empty what
        // would match at every position, so it counts as 0.
        for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    std::string ListValues(const std::string& path, const char* key)
    {
        HASHLIST list;
        list.Load(path.c_str());
        std::string out;
        // The ";" after every value keeps empty ones visible: 1, empty, 3 gives "1;;3;".
        for (int i = 0; i < list.NumItems(); i++)
            out += S(list.Get(i)->Value(key)) + ";";
        return out;
    }

    std::string ReadBytes(const std::string& path, const std::string& missing)
    {
        std::string data;
        // An empty file gives "", so it differs from one that can't be opened as long as missing
        // is not empty itself.
        return ReadWhole(path, data) ? data : missing;
    }

    bool WriteBytes(const std::string& path, const std::string& data)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose stands first so that the file is closed after a short write too. It also flushes
        // the buffer, so a full disk may show only here.
        return fclose(f) == 0 && ok;
    }

    bool TakeFile(const std::string& path, std::string& data)
    {
        if (!ReadWhole(path, data))
            return false;
        DeleteFileA(path.c_str());
        return true;
    }

    std::vector<std::string> SplitLines(const std::string& text, const char* end)
    {
        std::vector<std::string> lines;
        // end must not be empty, or it would match at start forever. Empty lines are kept:
        // "a\n\nb\n" gives "a", "" and "b".
        size_t endLength = strlen(end), start = 0, hit;
        while ((hit = text.find(end, start)) != std::string::npos) {
            lines.push_back(text.substr(start, hit - start));
            start = hit + endLength;
        }
        if (start < text.size())
            lines.push_back(text.substr(start));
        return lines;
    }

    std::string Cwd()
    {
        char b[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, b);
        return b;
    }

    size_t WorkingSet(int peak)
    {
        // through kernel32, so the tests need no import library for it
        typedef BOOL(WINAPI * INFO)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
        HMODULE k = GetModuleHandleA("kernel32.dll");
        // Looked up at run time; where the export is missing, the result is 0 instead of a program
        // that does not load.
        INFO info = k ? (INFO)(void*)GetProcAddress(k, "K32GetProcessMemoryInfo") : NULL;
        PROCESS_MEMORY_COUNTERS c = {};
        c.cb = sizeof(c);
        if (!info || !info(GetCurrentProcess(), &c, sizeof(c)))
            return 0;
        return peak ? c.PeakWorkingSetSize : c.WorkingSetSize;
    }

    std::string WinePath(const std::string& linux)
    {
        // Wine maps drive Z: to the root of the Linux file system, so "/tmp/a" becomes
        // "Z:\\tmp\\a". Only an absolute path gives a full Windows path.
        std::string p = "Z:" + linux;
        for (char& c : p)
            if (c == '/')
                c = '\\';
        return p;
    }

    std::string SourceFolder(const char* file)
    {
        std::string path = file;
        if (path.empty() || path[0] != '/')
            path = std::string(VL_BINARY_DIR) + "/" + path;
        // Folds "x/.." and "." so the path stays short and plain.
        std::vector<std::string> parts;
        // Starts behind the leading slash and takes one part per round. "/b/build/../tests/x.cpp"
        // leaves b, tests and x.cpp. The folding works on the text alone and follows no symbolic
        // links; a ".." at the root is dropped.
        size_t at = 1;
        while (at <= path.size()) {
            size_t end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            std::string part = path.substr(at, end - at);
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".")
                parts.push_back(part);
            at = end + 1;
        }
        std::string dir;
        // Leaves out the last part, the file's own name: the example ends as "Z:\\b\\tests\\".
        for (size_t i = 0; i + 1 < parts.size(); i++)
            dir += "/" + parts[i];
        return WinePath(dir + "/");
    }

    void RemoveTree(const std::string& dir)
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = fd.cFileName;
                // In a do loop, continue goes to the condition, so FindNextFileA still runs.
                // Without this test the recursion would enter the folder itself and its parent.
                if (n == "." || n == "..")
                    continue;
                std::string p = dir + "\\" + n;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(p);
                else {
                    // DeleteFileA fails on a read-only file, and the folder could then not be
                    // removed.
                    SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(p.c_str());
                }
            } while (FindNextFileA(h, &fd));
            // The search handle keeps the folder in use, so it is closed before RemoveDirectoryA.
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }

    void DeleteRegTree(HKEY root, const std::string& path)
    {
        HKEY hk;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &hk) != ERROR_SUCCESS)
            return;
        char name[256];
        for (;;) {
            // The call overwrites len with the length of the name found, so it is set anew each
            // round.
            DWORD len = sizeof name;
            // Index 0 each time: deleting a subkey moves the others up, and a counting index would
            // skip some.
            if (RegEnumKeyExA(hk, 0, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            DeleteRegTree(root, path + "\\" + name);
        }
        RegCloseKey(hk);
        // RegDeleteKeyA refuses a key that still has subkeys, so the children go first.
        RegDeleteKeyA(root, path.c_str());
    }

    // Before is set ahead of the body, which replaces gLangModule. The destructor frees whatever
    // gLangModule holds then, so code in between must not change it, and nested objects must end
    // in reverse order.
    LANGUAGELIB::LANGUAGELIB() : Before(gLangModule)
    {
        gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    }

    LANGUAGELIB::~LANGUAGELIB()
    {
        FreeLibrary(gLangModule);
        gLangModule = Before;
    }

    TempDir::TempDir(const char* prefix)
    {
        static LONG counter;
        char tmp[MAX_PATH];
        GetTempPathA(sizeof(tmp), tmp);
        // The process id keeps test processes running side by side apart, the counter the folders
        // within one process: prefix "vldemo" in process 1234 gives "vldemo_1234_1" first.
        // GetTempPathA ends its path with a backslash.
        Dir = std::string(tmp) + prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" +
              std::to_string(InterlockedIncrement(&counter));
        CreateDirectoryA(Dir.c_str(), NULL);
    }

    TempDir::~TempDir()
    {
        // A file still open would keep the folder alive. Objects declared after the TempDir are
        // destroyed before it and so close theirs in time.
        RemoveTree(Dir);
    }

    std::string TempDir::Files() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((Dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    names.push_back(fd.cFileName);
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        // The search order depends on the file system; sorting makes the result comparable with a
        // fixed text.
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& n : names)
            all += (all.empty() ? "" : "|") + n;
        return all;
    }

    int TempDir::Count() const
    {
        int n = 0;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((Dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, ".."))
                    n++;
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        return n;
    }

    // A gate mutex and kSlots slot mutexes (mutexes, so a test that dies gives its share back):
    // a shared holder passes the gate and holds any one slot; an exclusive holder keeps the gate
    // (no new shared holder gets in) and waits for every slot.
    MAINWINDOWLOCK::MAINWINDOWLOCK(bool exclusive)
    {
        // The names make these the same mutexes in every test process. A mutex belongs to the
        // thread that took it, so the lock must be destroyed on the thread that created it.
        Gate = CreateMutexA(NULL, FALSE, "VorlithaneTestMainWindowGate");
        for (int i = 0; i < kSlots; i++)
            Slots[i] = CreateMutexA(NULL, FALSE, ("VorlithaneTestMainWindowSlot" + std::to_string(i)).c_str());
        DWORD rc = WaitForSingleObject(Gate, 600000);
        // WAIT_ABANDONED means that the last owner ended without releasing; the mutex is owned all
        // the same. The wait lasts ten minutes at most.
        EXPECT_TRUE(rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) << "main-window gate";
        // exclusive serves as the "wait for all" flag: either all slots are taken together, or the
        // first free one. The result is the slot's index from WAIT_OBJECT_0 (0) or, abandoned,
        // from WAIT_ABANDONED_0 (128): 131 is slot 3. A time-out (258) lies outside both ranges.
        rc = WaitForMultipleObjects(kSlots, Slots, exclusive, 600000);
        bool got = rc < WAIT_OBJECT_0 + kSlots || (rc >= WAIT_ABANDONED_0 && rc < WAIT_ABANDONED_0 + kSlots);
        EXPECT_TRUE(got) << "main-window slots";
        if (exclusive)
            return;
        int mine = got ? (int)((rc >= WAIT_ABANDONED_0 ? rc - WAIT_ABANDONED_0 : rc - WAIT_OBJECT_0)) : -1;
        for (int i = 0; i < kSlots; i++) {
            // Only the slot held stays open; after a failed wait mine is -1 and all are closed.
            if (i != mine) {
                CloseHandle(Slots[i]);
                Slots[i] = NULL;
            }
        }
        // Released only once a slot is held, so an exclusive holder that gets the gate next has to
        // wait for this one.
        ReleaseMutex(Gate);
        CloseHandle(Gate);
        Gate = NULL;
    }

    MAINWINDOWLOCK::~MAINWINDOWLOCK()
    {
        // Fits both kinds: a shared holder has one slot left and no gate, an exclusive one has
        // them all.
        for (HANDLE& slot : Slots) {
            if (slot) {
                ReleaseMutex(slot);
                CloseHandle(slot);
            }
        }
        if (Gate) {
            ReleaseMutex(Gate);
            CloseHandle(Gate);
        }
    }

    std::string ASSERTWATCH::Details() const
    {
        char buf[1024] = {};
        LastAssertDetails(buf, sizeof(buf));
        return buf;
    }

    SPOOLED FindSpooled(const char* spoolVar, const std::string& tag)
    {
        std::string dir = WinePath(Env(spoolVar));
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*.eml").c_str(), &fd);
        SPOOLED found;
        if (h == INVALID_HANDLE_VALUE)
            return found;
        do {
            std::string eml = ReadBytes(dir + "\\" + fd.cFileName, "");
            // The first match in search order ends the loop, so tag should be unique to one mail.
            if (eml.find(tag) != std::string::npos) {
                std::string base(fd.cFileName);
                found.Eml = eml;
                // The envelope lies beside the mail under the same base name: "12.eml" has
                // "12.json". It stays empty when that file can't be opened.
                found.Json = ReadBytes(dir + "\\" + base.substr(0, base.size() - 4) + ".json", "");
                break;
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return found;
    }
}
