// The real program run from a private copy of its folder (see programrun.h).
#include "tests/support/programrun.h"
#include <gtest/gtest.h>
#include "ids/appcore.h"
#include "tests/support/testutil.h"

namespace testutil
{
    INSTALL::INSTALL(const char* name, bool withlanguage, bool online)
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
        if (online) {
            EXPECT_TRUE(WriteBytes(Data + "\\vorlithane.ini", "ConnectionType=0\r\n"));
        }
    }

    INSTALL::~INSTALL() { RemoveTree(Root); }
    std::string INSTALL::Settings() const { return ReadBytes(Data + "\\vorlithane.ini", ""); }
    std::string INSTALL::Log() const { return ReadBytes(Prog + "\\logit.log", ""); }

    bool RUN::Start(const INSTALL& in, const std::string& args)
    {
        return CHILDPROCESS::Start("\"" + in.Prog + "\\vorlithane.exe\" /NOASSERT /LOGIT \"/WORKDIR:" +
                                       in.Data + "\" " + args,
                                   in.Prog.c_str());
    }

    DWORD RUN::Exit()
    {
        HWND w = Window("HarvoVorlithaneWinClass", 1000);
        EXPECT_NE(w, (HWND)NULL);
        if (w)
            PostMessageA(w, WM_COMMAND, IDM_EXIT, 0);
        return Wait();
    }
}
