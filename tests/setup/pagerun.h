// The setup page tests' frame: setup's language library, a configuration record, an install
// folder, an uninstall key of this process, recording hooks, and a SETUPDIALOG run on the
// test's thread while a driver thread works its pages as a user would.
#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "setup/hook.h"
#include "setup/install.h"
#include "setup/setupdialog.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lang/ids/setup.h"
#include "lang/ids/setupshortcuts.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"
#include "tests/setup/uninstallkey.h"

namespace setuptest
{
    // The hook events of a run, "N<event> <param> <value in hex>" and "S<event> <path>".
    inline std::vector<std::string> gPageEvents;
    inline CRITICAL_SECTION gPageEventsLock;

    inline void RecordEvent(const std::string& line)
    {
        EnterCriticalSection(&gPageEventsLock);
        gPageEvents.push_back(line);
        LeaveCriticalSection(&gPageEventsLock);
    }
    inline int PageRecorder(int event, int param, HWND, HWND, void*, int value)
    {
        char line[64];
        wsprintfA(line, "N%d %d %x", event, param, value);
        RecordEvent(line);
        return 1;
    }
    inline int PathRecorder(int event, const char* path)
    {
        RecordEvent("S" + std::to_string(event) + " " + (path ? path : "(null)"));
        return 1;
    }

    inline std::vector<std::string> PageEvents()
    {
        EnterCriticalSection(&gPageEventsLock);
        std::vector<std::string> copy = gPageEvents;
        LeaveCriticalSection(&gPageEventsLock);
        return copy;
    }

    // A page function whose page the driver failed to end (probe::DRIVER's -99) gives
    // failed instead: the run goes on to its end rather than showing the page again.
    template <SETUPPAGEFN PAGE, int failed = 0>
    int Driven(SETUPDIALOG* frame, DATADIALOG* page)
    {
        int r = PAGE(frame, page);
        return r == -99 ? failed : r;
    }

    class PAGERUN
    {
    public:
        testutil::TempDir Tmp{ "vlpages" };
        std::string Id = std::to_string(GetCurrentProcessId());
        std::string Key = "VlTestPages" + Id;
        std::string Caption = "Setup pages " + Id;
        HMODULE Saved = gLangModule, Lib = LoadLibraryA("setupenglish.dll");
        STRING Before = OSYS::GetCurrentDirectory();

        PAGERUN()
        {
            InitializeCriticalSection(&gPageEventsLock);
            gPageEvents.clear();
            gLangModule = Lib;
            OSYS::SetCurrentDirectory(Tmp.Dir.c_str());
            CreateDirectoryA(Tmp.Path("Vt").c_str(), NULL);
            SETUP::Config = HASH();
            SETUP::Config["IniKey"] = Key.c_str();
            SETUP::Config["AppName"] = "Vorlithane";
            SETUP::Config["AppVersion"] = "3.00";
            SETUP::InstallPath = Tmp.Path("Vt").c_str();
            SETUP::InstallMode = 0;
            SETUP::StartMenuFolder = "";
            SETUP::SetupHook = PathRecorder;
            SETUP::NewSetupHook = PageRecorder;
            testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + Key);
        }
        ~PAGERUN()
        {
            testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "\\" + Key);
            OSYS::SetCurrentDirectory(Before);
            gLangModule = Saved;
            SETUP::SetupHook = SETUP::SetupHookDummy;
            SETUP::NewSetupHook = SETUP::NewSetupHookDummy;
            FreeLibrary(Lib);
            DeleteCriticalSection(&gPageEventsLock);
        }
        std::string Folder() const { return Tmp.Path("Vt"); }
        std::vector<std::string> Events() { return PageEvents(); }
        // Runs the steps up to lastid in a frame of the run's caption while drive(frame) works
        // them; the wizard's result.
        template <class FN>
        int Run(const SETUPSTEP* steps, int lastid, FN drive)
        {
            SETUPDIALOG frame(Caption.c_str(), "Go on?", 0, -1);
            frame.StepHook = PageRecorder;
            HWND f = frame.hWnd;
            int finished = -1;
            {
                probe::DRIVER driver([&] { drive(f); }, &f);
                finished = frame.RunSteps(steps, lastid);
                ShowWindow(f, SW_HIDE);
            }
            return finished;
        }
    };

    // The frame's current page (the child dialog) once it holds control id; NULL when none
    // came within ms.
    inline HWND PageWith(HWND frame, int id, int ms = 10000)
    {
        HWND page = NULL;
        probe::WaitFor([&] {
            for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (probe::ClassOf(c) == "#32770" && IsWindowVisible(c) && GetDlgItem(c, id))
                    page = c;
            return page != NULL;
        }, ms);
        return page;
    }

    // A real click near the left end of control id (a button's box or text), never where the
    // pointer already is (xdotool's synced move would wait for a move that never comes). The
    // window is raised above those of other tests first (of other prefixes too), so that the
    // click lands on it.
    inline bool RealClick(HWND dialog, int id)
    {
        HWND control = GetDlgItem(dialog, id), top = GetAncestor(dialog, GA_ROOT);
        SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        probe::XRaise(probe::Text(top).c_str());
        RECT r;
        GetWindowRect(control, &r);
        POINT at = { r.left + 6, (r.top + r.bottom) / 2 }, now = {};
        probe::WaitFor([&] { return WindowFromPoint(at) == control; }, 5000);
        if (GetCursorPos(&now) && now.x == at.x && now.y == at.y)
            at.x++;
        return probe::XClick(at.x, at.y, 1);
    }

    // A shell folder of OSYS::GetWin32SystemPath without its trailing backslash.
    inline std::string ShellFolder(int type)
    {
        std::string f = testutil::S(OSYS::GetWin32SystemPath(type));
        return f.substr(0, f.size() - 1);
    }

    // lnkinfo's "name : value" lines of a link file ("Local path", "Command line arguments",
    // "Working directory", "Icon location", "Icon index", "Description"); "(all)" the output.
    inline std::map<std::string, std::string> LinkInfo(const std::string& file)
    {
        std::string out;
        probe::RunUnixOutput("lnkinfo " + probe::ShellQuoted(probe::UnixPath(file)), out);
        std::map<std::string, std::string> fields;
        auto trim = [](const std::string& t) {
            size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        for (const std::string& line : testutil::SplitLines(out)) {
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = trim(line.substr(0, colon));
            if (!name.empty())
                fields.emplace(name, trim(line.substr(colon + 1)));
        }
        fields["(all)"] = out;
        return fields;
    }
}
