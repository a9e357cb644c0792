// The real program run from a private copy of its folder (see programrun.h).
#include "tests/support/programrun.h"
#include <gtest/gtest.h>
#include "ids/appcore.h"
#include "tests/support/testutil.h"

namespace testutil
{
    INSTALL::INSTALL(const char* name, bool withlanguage, bool online, bool firstrun)
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        // The process id keeps test programs running at the same time apart; the removal below
        // clears what an earlier process with the same id left behind.
        Root = std::string(tmp) + "vlstart_" + name + "_" + std::to_string(GetCurrentProcessId());
        RemoveTree(Root);
        CreateDirectoryA(Root.c_str(), NULL);
        Prog = Root + "\\prog";
        Data = Root + "\\data";
        CreateDirectoryA(Prog.c_str(), NULL);
        CreateDirectoryA(Data.c_str(), NULL);
        // The sources are relative names, so the test has to run with the built program's folder
        // as its current directory.
        EXPECT_TRUE(CopyFileA("vorlithane.exe", (Prog + "\\vorlithane.exe").c_str(), FALSE));
        CopyFileA("vorlithane.ids", (Prog + "\\vorlithane.ids").c_str(), FALSE);
        if (withlanguage) {
            EXPECT_TRUE(CopyFileA("vorlithaneenglish.dll", (Prog + "\\vorlithaneenglish.dll").c_str(), FALSE));
        }
        if (online) {
            EXPECT_TRUE(WriteBytes(Data + "\\vorlithane.ini", "ConnectionType=0\r\n"));
        }
        if (!firstrun) {
            EXPECT_TRUE(WriteBytes(Data + "\\accounts.ini", ""));
        }
    }

    INSTALL::~INSTALL() { RemoveTree(Root); }
    std::string INSTALL::Settings() const { return ReadBytes(Data + "\\vorlithane.ini", ""); }
    std::string INSTALL::Log() const { return ReadBytes(Prog + "\\logit.log", ""); }

    std::string INSTALL::LogTail(size_t bytes) const
    {
        // The idle lines go before the cut, so bytes counts only text worth reading; the result
        // may begin in the middle of a line.
        std::string log = Log(), kept;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            // end lies just past the LF, and a last line without one runs to the end of the log:
            // "ab\ncd" is taken as 0 to 3, then 3 to 5.
            end = end == std::string::npos ? log.size() : end + 1;
            std::string line = log.substr(at, end - at);
            if (line.find("APP::WorkThread online= ok, do work") == std::string::npos &&
                line.find("APP::WorkThread do work after workloop") == std::string::npos)
                kept += line;
            at = end;
        }
        return kept.size() > bytes ? kept.substr(kept.size() - bytes) : kept;
    }

    HWND RUN::AccountList(HWND main, int ms)
    {
        // The wait on the process doubles as the pause between looks, so a program that ends early
        // stops the search at once. The default 20000 ms allows 400 looks.
        for (int t = 0; t < ms; t += 50) {
            if (HWND list = GetDlgItem(GetDlgItem(main, IDW_CLIENT), IDW_LISTVIEW))
                return list;
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
                break;
        }
        return NULL;
    }

    bool RUN::Start(const INSTALL& in, const std::string& args)
    {
        // The whole /WORKDIR option stands in quotes, so a data folder with spaces in its path
        // stays one argument.
        return CHILDPROCESS::Start("\"" + in.Prog + "\\vorlithane.exe\" /NOASSERT /LOGIT \"/WORKDIR:" +
                                       in.Data + "\" " + args,
                                   in.Prog.c_str());
    }

    DWORD RUN::Exit()
    {
        HWND w = Window("HarvoVorlithaneWinClass", 1000);
        EXPECT_NE(w, (HWND)NULL);
        // Posted, not sent, so this thread does not block inside the program's exit handling;
        // without a window, Wait still runs and gives the result.
        if (w)
            PostMessageA(w, WM_COMMAND, IDM_EXIT, 0);
        return Wait();
    }

    bool RUN::AnswerBox(int button, std::string& text, std::string& caption)
    {
        // "#32770" is the window class of standard Windows dialogs, message boxes included.
        HWND box = Window("#32770");
        if (!box)
            return false;
        // The text lies in a static control of the box (its id differs between systems); the
        // box may still be setting up when it is found.
        char t[512] = "", c[128] = "";
        for (int i = 0; i < 200 && !t[0]; i++) {
            // The lambda captures nothing, as a plain callback pointer requires, so t travels
            // through lp and 512 must match its size. FALSE stops at the first static with text,
            // which passes over one without, such as an icon.
            EnumChildWindows(box, [](HWND h, LPARAM lp) WINAPI -> BOOL {
                char cls[32] = "";
                GetClassNameA(h, cls, sizeof cls);
                if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextLengthA(h) > 0) {
                    GetWindowTextA(h, (char*)lp, 512);
                    return FALSE;
                }
                return TRUE;
            }, (LPARAM)t);
            GetWindowTextA(box, c, sizeof c);
            if (!t[0])
                Sleep(50);
        }
        // A box button reports itself as WM_COMMAND with its id, so this acts like a click; the
        // loop below then gives the box up to 200 * 50 ms = 10 s to go.
        PostMessageA(box, WM_COMMAND, button, 0);
        for (int i = 0; i < 200 && IsWindow(box); i++)
            Sleep(50);
        text = t;
        caption = c;
        return true;
    }
}
