// The real program run from a private copy of its folder (see programrun.h).
#include "tests/support/programrun.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "ids/appcore.h"
#include "tests/support/testutil.h"

namespace testutil
{
    INSTALL::INSTALL(const char* name, bool withlanguage)
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        Root = std::string(tmp) + "vlstart_" + name + "_" + std::to_string(GetCurrentProcessId());
        RemoveTree(Root);
        CreateDirectoryA(Root.c_str(), NULL);
        Prog = Root + "\\prog";
        Data = Root + "\\data";
        CreateDirectoryA(Prog.c_str(), NULL);
        CreateDirectoryA(Data.c_str(), NULL);
        EXPECT_TRUE(CopyFileA("vorlithane.exe", (Prog + "\\vorlithane.exe").c_str(), FALSE));
        CopyFileA("vorlithane.ids", (Prog + "\\vorlithane.ids").c_str(), FALSE);
        if (withlanguage) {
            EXPECT_TRUE(CopyFileA("vorlithaneenglish.dll", (Prog + "\\vorlithaneenglish.dll").c_str(), FALSE));
        }
    }

    INSTALL::~INSTALL() { RemoveTree(Root); }
    std::string INSTALL::Settings() const { return ReadBytes(Data + "\\vorlithane.ini", ""); }
    std::string INSTALL::Log() const { return ReadBytes(Prog + "\\logit.log", ""); }

    bool RUN::Start(const INSTALL& in, const std::string& args)
    {
        std::string cmd = "\"" + in.Prog + "\\vorlithane.exe\" /NOASSERT /LOGIT \"/WORKDIR:" + in.Data + "\" " + args;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        return CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, in.Prog.c_str(), &si, &pi) != 0;
    }

    HWND RUN::Window(const char* cls, int ms)
    {
        for (int t = 0; t < ms; t += 50) {
            HWND found = NULL;
            struct F { DWORD pid; const char* cls; HWND* out; } f = {pi.dwProcessId, cls, &found};
            EnumWindows([](HWND h, LPARAM lp) WINAPI -> BOOL {
                F* f = (F*)lp;
                DWORD pid = 0;
                char c[64] = "";
                GetWindowThreadProcessId(h, &pid);
                GetClassNameA(h, c, sizeof c);
                if (pid == f->pid && strcmp(c, f->cls) == 0) {
                    *f->out = h;
                    return FALSE;
                }
                return TRUE;
            }, (LPARAM)&f);
            if (found)
                return found;
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
                return NULL;
        }
        return NULL;
    }

    DWORD RUN::Wait(int ms)
    {
        if (!pi.hProcess)
            return (DWORD)-1;
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end";
            TerminateProcess(pi.hProcess, 1234);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pi = {};
        return code;
    }

    DWORD RUN::Exit()
    {
        HWND w = Window("HarvoVorlithaneWinClass", 1000);
        EXPECT_NE(w, (HWND)NULL);
        if (w)
            PostMessageA(w, WM_COMMAND, IDM_EXIT, 0);
        return Wait();
    }

    RUN::~RUN()
    {
        if (pi.hProcess)
            Wait(1);
    }
}
