// WINHELP: the id file, mappings, context lookup up the parent chain, the table limits and
// the WinHelp calls (recorded instead of made).
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include <fstream>
#include "lib/ui/windows.h"
#include "lib/ui/winhelp.h"
#include "tests/support/expectassert.h"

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
    EXPECTASSERT expected(300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS + 1);
    WINHELP help;
    help.SetHelpFile(file.c_str());
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1) << "the 256th id and every later one";
    EXPECT_EQ(help.NumHelpIds, WINHELP::MAXHELPIDS);
    EXPECT_EQ(help.HelpIds[WINHELP::MAXHELPIDS - 1], 1000 + WINHELP::MAXHELPIDS - 1);
    for (int i = 0; i < 200; i++)
        help.AddMapping(i, i + 1);
    EXPECT_EQ(help.NumMappings, WINHELP::MAXMAPPINGS);
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS);

    WINHELP missing;
    missing.SetHelpFile("C:\\no\\such\\help.hlp");     // the assertion, then no ids
    EXPECT_EQ(missing.IsAvailable(), 1);
    EXPECT_EQ(missing.NumHelpIds, 0);
    EXPECT_EQ(missing.ShowContext(2000), 0);
    EXPECT_EQ(expected.Raised(), 300 - WINHELP::MAXHELPIDS + 1 + 200 - WINHELP::MAXMAPPINGS + 1);
    DeleteFileA((file.substr(0, file.size() - 4) + ".ids").c_str());
}
