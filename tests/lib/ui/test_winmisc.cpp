// Message boxes (through the box seam, so none is shown), program start and the clipboard.
// The program starts use this test program itself: started with VL_WINMISC_RECORD set, it
// only writes down how it was started and ends.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "lib/ui/winmisc.h"
#include "lib/core/progstate.h"
#include "lib/core/harvo.h"
#include "ids/core.h"
#include "tests/support/testutil.h"

namespace {

// The constructor of the global gStartRecorder runs during static initialization, before main and
// so before any test. A copy started by the ProgramStart tests therefore writes its command line,
// module, directory, show state and title to the file named by the variable and leaves through
// ExitProcess, without ever running tests itself. Without the variable the constructor returns and
// the program runs normally.
struct STARTRECORDER
{
    STARTRECORDER()
    {
        char out[MAX_PATH];
        if (!GetEnvironmentVariableA("VL_WINMISC_RECORD", out, sizeof out))
            return;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        GetStartupInfoA(&si);
        char module[MAX_PATH] = {}, cwd[MAX_PATH] = {};
        GetModuleFileNameA(NULL, module, sizeof module);
        GetCurrentDirectoryA(sizeof cwd, cwd);
        FILE* f = fopen(out, "wb");
        if (f) {
            // ReadRecord takes these six values by line position, so a change of order or number
            // has to be made there too.
            fprintf(f, "%s\n%s\n%s\n%d\n%d\n%s\n", GetCommandLineA(), module, cwd,
                    (si.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, (int)si.wShowWindow,
                    si.lpTitle ? si.lpTitle : "");
            fclose(f);
        }
        // Reached even when the file could not be opened: the child must not go on into the tests.
        // The parent then notices through ReadRecord, which returns false.
        ExitProcess(0);
    }
} gStartRecorder;

struct STARTRECORD
{
    std::string CommandLine, Module, Directory, Title;
    // -1 can't come from a record: the flag is written as 0 or 1, and wShowWindow is an unsigned
    // word.
    int UsesShowWindow = -1, Show = -1;
};

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// Gives each test a directory of its own, named after the test and the process id, with a copy of
// this program in it as rec.exe. A test starts that copy with the wait flag and then calls
// ReadRecord to see what the child was given.
class ProgramStart : public ::testing::Test
{
protected:
    std::string Dir, Exe, Record;

    void SetUp() override
    {
        char tmp[MAX_PATH], self[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        GetModuleFileNameA(NULL, self, sizeof self);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = std::string(tmp) + "vlwm_" + info->name() + "_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(Dir.c_str(), NULL);
        Exe = Dir + "\\rec.exe";
        ASSERT_TRUE(CopyFileA(self, Exe.c_str(), FALSE));
        Record = Dir + "\\record.txt";
        // This process has long passed its own recorder, so the variable only affects children
        // started from here on, which inherit it.
        SetEnvironmentVariableA("VL_WINMISC_RECORD", Record.c_str());
    }

    void TearDown() override
    {
        SetEnvironmentVariableA("VL_WINMISC_RECORD", NULL);
        // The list covers the programs and records of all the tests; deleting a name that a test
        // never made merely fails. Files go first and the inner directory before the outer one,
        // because RemoveDirectoryA only removes empty directories.
        for (const char* f : { "\\rec.exe", "\\record.txt", "\\dir.exe", "\\dir with blanks\\rec.exe" })
            DeleteFileA((Dir + f).c_str());
        RemoveDirectoryA((Dir + "\\dir with blanks").c_str());
        RemoveDirectoryA(Dir.c_str());
    }

    bool ReadRecord(STARTRECORD& r)
    {
        FILE* f = fopen(Record.c_str(), "rb");
        if (!f)
            return false;
        std::vector<std::string> lines;
        char buf[1024];
        while (fgets(buf, sizeof buf, f)) {
            std::string l = buf;
            if (!l.empty() && l.back() == '\n')
                l.pop_back();
            lines.push_back(l);
        }
        fclose(f);
        // Tests that start several programs reuse the same file name. Deleting it here keeps a
        // start that wrote nothing from passing with the record of the one before.
        DeleteFileA(Record.c_str());
        // An empty title still counts as a sixth line, since its newline is written anyway. A line
        // of more than 1023 characters would be split by fgets and shift the values after it.
        if (lines.size() < 5)
            return false;
        r.CommandLine = lines[0];
        r.Module = lines[1];
        r.Directory = lines[2];
        r.UsesShowWindow = atoi(lines[3].c_str());
        r.Show = atoi(lines[4].c_str());
        r.Title = lines.size() > 5 ? lines[5] : "";
        return true;
    }
};

}  // namespace

TEST_F(ProgramStart, StarHidesAndParametersGetAQuotedProgram)
{
    std::string prog = "*" + Exe;
    EXPECT_NE(StartProgram(prog.c_str(), "x.txt", NULL, "VlTitle", 1), 0);
    STARTRECORD r;
    ASSERT_TRUE(ReadRecord(r)) << "the wait flag returns only after the program ended";
    EXPECT_EQ(r.CommandLine, "\"" + Exe + "\" x.txt");
    EXPECT_EQ(r.UsesShowWindow, 1);
    EXPECT_EQ(r.Show, SW_HIDE);
    EXPECT_EQ(r.Title, "VlTitle");
}

TEST_F(ProgramStart, TracesTheStart)
{
    std::string log = Dir + "\\trace.log";
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    StartProgram(("*" + Exe).c_str(), "x.txt", NULL, NULL, 1);
    StartProgram((Dir + "\\missing.exe").c_str(), NULL, NULL, NULL, 0);
    ParseLogOption("/LOGITCLOSE");

    std::string text;
    ASSERT_TRUE(testutil::TakeFile(log, text));
    // Each line is searched for anywhere in the log, so their order is not checked. The trace
    // names the program without star or quotes, and the blank after it stays even without
    // parameters, as for missing.exe.
    for (std::string line : { "START PROGRAM: " + Exe + " x.txt\r\n", std::string("START PROGRAM: rc= 1\r\n"),
                              "START PROGRAM: " + Dir + "\\missing.exe \r\n", std::string("START PROGRAM: rc= 0\r\n"),
                              std::string("START PROGRAM: return\r\n") })
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ProgramStart, CommandLineForms)
{
    // The bare Exe expected in the last two cases needs a temp path without blanks, since a path
    // with blanks is quoted even when there are no parameters.
    const struct { std::string program; const char* params; std::string commandline; } cases[] = {
        { "\"" + Exe + "\"", "a b", "\"" + Exe + "\" a b" },      // already quoted: no second pair
        { Exe, "", Exe },                                          // empty parameters: program alone
        { Exe, NULL, Exe },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_NE(StartProgram(c.program.c_str(), c.params, NULL, NULL, 1), 0);
        STARTRECORD r;
        ASSERT_TRUE(ReadRecord(r));
        EXPECT_EQ(r.CommandLine, c.commandline);
        EXPECT_EQ(r.UsesShowWindow, 0);
    }

    EXPECT_NE(StartProgramWithParams(Exe.c_str(), "p", NULL, 1), 0);
    STARTRECORD r;
    ASSERT_TRUE(ReadRecord(r));
    EXPECT_EQ(r.CommandLine, "\"" + Exe + "\" p");

    EXPECT_NE(StartProgramNoParams(("*" + Exe).c_str(), NULL, 1), 0);
    ASSERT_TRUE(ReadRecord(r));
    EXPECT_EQ(r.CommandLine, Exe);
    EXPECT_EQ(r.Show, SW_HIDE);
}

TEST_F(ProgramStart, PathWithBlanksStartsThatProgramNotAShorterOne)
{
    // Unquoted, "...\dir with blanks\rec.exe" would be searched as "...\dir.exe" first.
    std::string blanks = Dir + "\\dir with blanks";
    CreateDirectoryA(blanks.c_str(), NULL);
    std::string real = blanks + "\\rec.exe", decoy = Dir + "\\dir.exe";
    ASSERT_TRUE(CopyFileA(Exe.c_str(), real.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Exe.c_str(), decoy.c_str(), FALSE));

    EXPECT_NE(StartProgram(real.c_str(), NULL, NULL, NULL, 1), 0);
    STARTRECORD r;
    ASSERT_TRUE(ReadRecord(r));
    // The module path is what the child found out about itself, so it tells which of the two
    // copies really ran; the command line alone would not.
    EXPECT_EQ(Lower(r.Module), Lower(real));
    EXPECT_EQ(r.CommandLine, "\"" + real + "\"");
}

TEST_F(ProgramStart, StartsInTheGivenDirectory)
{
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, sizeof windir);
    // The child can still write its record from another directory because the variable holds a
    // full path.
    EXPECT_NE(StartProgram(Exe.c_str(), "d", windir, NULL, 1), 0);
    STARTRECORD r;
    ASSERT_TRUE(ReadRecord(r));
    EXPECT_EQ(Lower(r.Directory), Lower(windir));
}

TEST_F(ProgramStart, MissingProgramGivesZeroAndNoWait)
{
    std::string missing = Dir + "\\missing.exe";
    DWORD start = GetTickCount();
    EXPECT_EQ(StartProgram(missing.c_str(), "x", NULL, NULL, 1), 0);
    EXPECT_EQ(StartProgram(missing.c_str(), NULL, NULL, NULL, 1), 0);
    EXPECT_EQ(StartProgram(("*" + missing).c_str(), NULL, NULL, NULL, 0), 0);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    EXPECT_LT(GetTickCount() - start, 10000u);
}

namespace {

struct BOXCALL { HWND Owner; std::string Text, Caption; UINT Style; };
std::vector<BOXCALL> gBoxCalls;
// SetUp clears gBoxCalls but leaves this as the last test set it, so a test that depends on the
// answer sets it first.
int gBoxAnswer = IDOK;

int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    gBoxCalls.push_back({ owner, text ? text : "<null>", caption ? caption : "<null>", style });
    return gBoxAnswer;
}

// Puts RecordBox in place of the real message box and the English library in gLangModule, so a
// test can compare what would have been shown. Both globals are process-wide and are put back in
// TearDown.
class MessageBoxes : public ::testing::Test
{
protected:
    MESSAGEBOXPROC Saved;
    HMODULE SavedLang;
    HMODULE Lang;

    void SetUp() override
    {
        Saved = gMessageBoxProc;
        gMessageBoxProc = RecordBox;
        gBoxCalls.clear();
        SavedLang = gLangModule;
        Lang = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
        // On failure SetUp ends here with gLangModule untouched, and TearDown still runs.
        ASSERT_NE(Lang, nullptr);
        gLangModule = Lang;
    }
    void TearDown() override
    {
        gMessageBoxProc = Saved;
        gLangModule = SavedLang;
        FreeLibrary(Lang);
    }
};

}  // namespace

TEST_F(MessageBoxes, StylesAndCaptions)
{
    char productname[256] = {};
    LoadStringA(Lang, IDS_PRODUCTNAME, productname, sizeof productname);
    // No such window is needed: RecordBox only stores the handle for comparison.
    HWND owner = (HWND)(INT_PTR)0x1234;

    MessageInfo(owner, NULL, "info");
    MessageError(NULL, "Own caption", "error");
    gBoxAnswer = IDYES;
    EXPECT_EQ(MessageYesNo(owner, NULL, "question"), 1);
    gBoxAnswer = IDNO;
    EXPECT_EQ(MessageYesNo(owner, "c", "question"), 0);

    // Has to stop the test on a mismatch, as the loop below indexes four calls.
    ASSERT_EQ(gBoxCalls.size(), 4u);
    const struct { HWND owner; const char* text; std::string caption; UINT style; } expect[] = {
        { owner, "info", productname, MB_ICONINFORMATION | MB_OK | MB_SETFOREGROUND },
        { NULL, "error", "Own caption", MB_ICONERROR | MB_OK | MB_SETFOREGROUND },
        { owner, "question", productname, MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND },
        { owner, "question", "c", MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND },
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gBoxCalls[i].Owner, expect[i].owner);
        EXPECT_EQ(gBoxCalls[i].Text, expect[i].text);
        EXPECT_EQ(gBoxCalls[i].Caption, expect[i].caption);
        EXPECT_EQ(gBoxCalls[i].Style, expect[i].style);
    }
}

namespace {

std::string ClipboardText()
{
    std::string out = "<none>";
    if (!OpenClipboard(NULL))
        return "<not opened>";
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
        const char* p = (const char*)GlobalLock(h);
        // Copied while the memory is locked and the clipboard open; the handle belongs to the
        // clipboard and is not freed here.
        if (p)
            out = p;
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

// Thread that keeps the clipboard open under a window of its own. It sets events[0] once it has
// tried to open it and holds on until events[1] is set, or 10 seconds at most.
DWORD WINAPI HoldClipboard(LPVOID arg)
{
    HANDLE* events = (HANDLE*)arg;
    HWND owner = CreateWindowA("STATIC", "holder", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    if (OpenClipboard(owner)) {
        SetEvent(events[0]);
        WaitForSingleObject(events[1], 10000);
        CloseClipboard();
    } else {
        // Signalled on failure too, so that the test does not sit out its whole wait.
        SetEvent(events[0]);
    }
    DestroyWindow(owner);
    return 0;
}

}  // namespace

TEST(Clipboard, TakesWindowsCodePageTextAndFailsWhileHeld)
{
    // The literal is split because "\xDFe" would be read as one longer hex escape, e being a hex
    // digit.
    const char* text = "Gr\xFC\xDF" "e \xE9t\xE9";      // "Grüße été" in code page 1252
    EXPECT_EQ(CopyToClipboard(text), 1);
    EXPECT_EQ(ClipboardText(), text);

    HANDLE events[2] = { CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL) };
    HANDLE thread = CreateThread(NULL, 0, HoldClipboard, events, 0, NULL);
    WaitForSingleObject(events[0], 10000);
    EXPECT_EQ(CopyToClipboard("other"), 0);
    SetEvent(events[1]);
    // The thread uses the events array on this stack and its handles, so it has to end before they
    // go. Its end also means the clipboard is closed again for the check below.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
    // The refused copy must have left the earlier text in place.
    EXPECT_EQ(ClipboardText(), text);
}
