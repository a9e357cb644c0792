// WINHELP: the id file, mappings, context lookup up the parent chain, the table limits and
// the WinHelp calls (recorded instead of made); the real viewer call without a help file and
// with a viewer that hangs.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include <fstream>
#include "lib/ui/windows.h"
#include "lib/core/progstate.h"
#include "lib/ui/winhelp.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace
{
    struct CALL { UINT cmd; ULONG_PTR data; std::string file; };
    std::vector<CALL> gCalls;
    BOOL WINAPI RecordHelp(HWND, LPCSTR file, UINT cmd, ULONG_PTR data)
    {
        gCalls.push_back({cmd, data, file ? file : ""});
        return TRUE;
    }

    std::string HelpFile(const char* name, const std::string& ids, const char* ext = ".ids")
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        std::string base = std::string(tmp) + name + std::to_string(GetCurrentProcessId());
        std::ofstream(base + ext, std::ios::binary) << ids;
        return base + ".hlp";
    }

    class WinHelpTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gCalls.clear();
            WINHELP::pWinHelp = RecordHelp;
        }
    };
}

TEST_F(WinHelpTest, ContextIdsAndMappings)
{
    std::string file = HelpFile("vlhelp", "[MAP]\nIDH_OPTIONS=2015\nno equals here\nIDH_MAIN=2000\nX=abc\n");
    {
        WINHELP help;
        EXPECT_EQ(help.IsAvailable(), 0);
        help.SetHelpFile(file.c_str());
        EXPECT_EQ(help.IsAvailable(), 1);
        EXPECT_EQ(help.NumHelpIds, 3);
        help.AddMapping(2061, 2015);
        help.AddMapping(2062, 2033);
        struct { int id; int shown; ULONG_PTR topic; } cases[] = {
            {2061, 1, 2015}, {2000, 1, 2000}, {2033, 0, 0}, {2062, 0, 0}, {0, 1, 0}, {5, 0, 0},
        };
        for (const auto& c : cases) {
            gCalls.clear();
            EXPECT_EQ(help.ShowContext(c.id), c.shown) << c.id;
            ASSERT_EQ(gCalls.size(), (size_t)c.shown) << c.id;
            if (c.shown) {
                EXPECT_EQ(gCalls[0].cmd, (UINT)HELP_CONTEXT);
                EXPECT_EQ(gCalls[0].data, c.topic);
                EXPECT_EQ(gCalls[0].file, file);
            }
        }
        gCalls.clear();
    }
    ASSERT_EQ(gCalls.size(), 1u) << "the help quits with the object";
    EXPECT_EQ(gCalls[0].cmd, (UINT)HELP_QUIT);
    DeleteFileA((file.substr(0, file.size() - 4) + ".ids").c_str());
}

TEST_F(WinHelpTest, ContentsFileAndUpwardsSearch)
{
    std::string file = HelpFile("vlhelpcnt", "1 Topics\n2 Dialog=3000\n", ".cnt");
    WINHELP help;
    help.SetHelpFile(file.c_str());
    ASSERT_EQ(help.NumHelpIds, 1);

    // An edit control without a topic inside a window whose id has one: the window's topic.
    WINDOW dialog(WS_OVERLAPPEDWINDOW, "dlg", 0, 0, 200, 100, NULL, 3000);
    WINDOW edit(WS_CHILD, "", 0, 0, 50, 20, dialog.Hwnd(), 3001);
    EXPECT_EQ(help.ShowContextUpwards(edit), 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].data, 3000u);

    WINDOW lonely(WS_OVERLAPPEDWINDOW, "x", 0, 0, 20, 20, NULL, 3002);
    EXPECT_EQ(help.ShowContextUpwards(lonely), 0);
    help.ShowContents(1);
    EXPECT_EQ(gCalls.back().cmd, (UINT)HELP_FINDER);
    DeleteFileA((file.substr(0, file.size() - 4) + ".cnt").c_str());
}

TEST_F(WinHelpTest, TablesNeverOverflow)
{
    std::string ids;
    for (int i = 0; i < 300; i++)
        ids += "ID" + std::to_string(i) + "=" + std::to_string(1000 + i) + "\n";
    std::string file = HelpFile("vlhelpbig", ids);
    EXPECTASSERT expected(300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS);
    WINHELP help;
    help.SetHelpFile(file.c_str());
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1) << "the 256th id and every later one";
    EXPECT_EQ(help.NumHelpIds, WINHELP::MAXHELPIDS);
    EXPECT_EQ(help.HelpIds[WINHELP::MAXHELPIDS - 1], 1000 + WINHELP::MAXHELPIDS - 1);
    for (int i = 0; i < 200; i++)
        help.AddMapping(i, i + 1);
    EXPECT_EQ(help.NumMappings, WINHELP::MAXMAPPINGS);
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS);

    // No id file: no assertion and no ids; a context request asks for the contents.
    WINHELP missing;
    missing.SetHelpFile("C:\\no\\such\\help.hlp");
    EXPECT_EQ(missing.IsAvailable(), 1);
    EXPECT_EQ(missing.NumHelpIds, 0);
    gCalls.clear();
    EXPECT_EQ(missing.ShowContext(2000), 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].cmd, (UINT)HELP_CONTENTS);
    EXPECT_EQ(gCalls[0].file, "C:\\no\\such\\help.hlp");
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS);
    DeleteFileA((file.substr(0, file.size() - 4) + ".ids").c_str());
}

namespace
{
    // A stand-in for Wine's help viewer ("MS_WINHELP", which WinHelp finds and sends its
    // request to) on a thread that takes no messages until released: a viewer that hangs.
    struct HUNGVIEWER
    {
        HWND Window = NULL;
        HANDLE Made = CreateEventA(NULL, TRUE, FALSE, NULL), Release = CreateEventA(NULL, TRUE, FALSE, NULL);
        HANDLE Thread = NULL;
        std::vector<std::pair<WORD, LONG>> Requests;    // command, data
        std::string Files;

        static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
        {
            HUNGVIEWER* v = (HUNGVIEWER*)GetWindowLongPtrA(h, GWLP_USERDATA);
            if (msg == WM_COPYDATA && v) {
                const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
                const BYTE* b = (const BYTE*)cds->lpData;
                if (cds->dwData == 0xA1DE505 && cds->cbData >= 16) {
                    v->Requests.push_back({*(const WORD*)(b + 2), *(const LONG*)(b + 4)});
                    v->Files += (const char*)b + *(const WORD*)(b + 12);
                }
                return 1;
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        static DWORD WINAPI Run(LPVOID p)
        {
            HUNGVIEWER* v = (HUNGVIEWER*)p;
            WNDCLASSA wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.lpszClassName = "MS_WINHELP";
            RegisterClassA(&wc);
            v->Window = CreateWindowA("MS_WINHELP", "hung viewer", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
            SetWindowLongPtrA(v->Window, GWLP_USERDATA, (LONG_PTR)v);
            SetEvent(v->Made);
            WaitForSingleObject(v->Release, 60000);
            MSG msg;
            for (int i = 0; i < 50; i++) {      // serve what waited, then end
                while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                Sleep(20);
            }
            DestroyWindow(v->Window);
            return 0;
        }
        HUNGVIEWER() { Thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
        ~HUNGVIEWER()
        {
            SetEvent(Release);
            WaitForSingleObject(Thread, 10000);
            CloseHandle(Thread);
            CloseHandle(Made);
            CloseHandle(Release);
        }
    };

    struct LANGUAGE
    {
        HMODULE Before = gLangModule;
        LANGUAGE() { gLangModule = LoadLibraryA("vorlithaneenglish.dll"); }
        ~LANGUAGE()
        {
            FreeLibrary(gLangModule);
            gLangModule = Before;
        }
    };
}

// Through the real viewer call: a help file that is not there is said so in a box, and no
// viewer is started (Wine's would ask for the file while the window waits on it).
TEST(WinHelpViewer, MissingHelpFileIsSaidSoWithoutTheViewer)
{
    WINHELP::pWinHelp = WINHELP::ViewerHelp;
    LANGUAGE lang;
    ASSERT_NE(gLangModule, (HMODULE)NULL);
    std::string file = HelpFile("vlnohelp", "IDH_MAIN=2000\n");
    testutil::BOXRECORDER boxes;
    {
        WINHELP help;
        help.SetHelpFile(file.c_str());
        EXPECT_EQ(help.ShowContext(2000), 1);
        help.ShowContents(0);
    }
    // Neither help file nor id file, as in a package without them: no assertion box, and
    // help asked for says the help file is missing.
    std::string bare = file.substr(0, file.size() - 4) + "bare.hlp";
    {
        WINHELP help;
        help.SetHelpFile(bare.c_str());
        EXPECT_EQ(help.ShowContext(2000), 1);
    }
    ASSERT_EQ(boxes.Boxes.size(), 3u) << "the quit at the end shows nothing";
    for (size_t i = 0; i < boxes.Boxes.size(); i++)
        EXPECT_EQ(boxes.Boxes[i].Text, "The help file " + (i < 2 ? file : bare) + " is not installed, so there is no help to show.");
    EXPECT_EQ(FindWindowA("MS_WINHELP", NULL), (HWND)NULL);
    DeleteFileA((file.substr(0, file.size() - 4) + ".ids").c_str());
}

// A help file that is there goes to the viewer; a viewer that does not answer holds the
// caller up for the bound only, and the caller serves its messages meanwhile.
TEST(WinHelpViewer, HungViewerNeverHoldsTheCaller)
{
    WINHELP::pWinHelp = WINHELP::ViewerHelp;
    std::string file = HelpFile("vlhunghelp", "IDH_MAIN=2000\n");
    ASSERT_TRUE(testutil::WriteBytes(file, "not a real help file"));
    HUNGVIEWER viewer;
    ASSERT_EQ(WaitForSingleObject(viewer.Made, 10000), WAIT_OBJECT_0);
    WINDOW own(WS_OVERLAPPEDWINDOW, "own", 0, 0, 20, 20, NULL, 5);
    int served = 0;
    own.Hook = [](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
        if (msg == WM_USER + 9)
            ++*(int*)lp;
        return 0;
    };
    {
        WINHELP help;
        help.SetHelpFile(file.c_str());
        help.SetOwnerWindow(own.Hwnd());
        PostMessageA(own.Hwnd(), WM_USER + 9, 0, (LPARAM)&served);
        EXPECT_EQ(help.ShowContext(2000), 1) << "returned while the viewer hangs";
        EXPECT_EQ(served, 1) << "the caller's messages were served while it waited";
        SetEvent(viewer.Release);
        EXPECT_TRUE(probe::WaitFor([&] { return !viewer.Requests.empty(); }, 10000));
    }
    ASSERT_FALSE(viewer.Requests.empty());
    EXPECT_EQ(viewer.Requests[0].first, (WORD)HELP_CONTEXT);
    EXPECT_EQ(viewer.Requests[0].second, 2000);
    EXPECT_NE(viewer.Files.find(file), std::string::npos);
    DeleteFileA(file.c_str());
    DeleteFileA((file.substr(0, file.size() - 4) + ".ids").c_str());
}
