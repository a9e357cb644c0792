// The file dialogs through Wine's common dialogs, driven from another thread: the filter list,
// the starting folder and name, a result past 127 characters, the trailing full stop, cancel.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "lib/ui/winfiledlg.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"

namespace
{
    // The file-name field of an explorer-style dialog: the combo box cmb13, or the edit edt1.
    HWND NameField(HWND dlg)
    {
        HWND h = GetDlgItem(dlg, 1148);
        return h ? h : GetDlgItem(dlg, 1152);
    }

    // What the save dialog offered: the number of file types, the first one, the name shown.
    struct OFFERED
    {
        int Types = 0;
        std::string First, Name;
    };

    // Runs the save dialog; another thread reads what it offers, enters chosen and presses OK.
    const char* SaveChoosing(const std::string& title, const std::string& start, const char* filter,
                             const std::string& chosen, OFFERED& offered)
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(title.c_str());
            if (!h)
                return;
            HWND types = GetDlgItem(h, 1136);
            offered.Types = (int)SendMessageA(types, CB_GETCOUNT, 0, 0);
            char buf[256] = "";
            SendMessageA(types, CB_GETLBTEXT, 0, (LPARAM)buf);
            offered.First = buf;
            offered.Name = probe::Text(NameField(h));
            SendMessageA(NameField(h), WM_SETTEXT, 0, (LPARAM)chosen.c_str());
            probe::Click(h, IDOK);
        });
        return FileSaveDialog(NULL, title.c_str(), start.c_str(), filter);
    }
}

TEST(FileDialog, FilterStartAndResult)
{
    testutil::TempDir dir;
    // A folder path well over 127 characters.
    std::string deep = dir.Dir;
    while (deep.size() < 180) {
        deep += "\\a-rather-long-folder-name";
        CreateDirectoryA(deep.c_str(), NULL);
    }
    std::string existing = deep + "\\start.txt";
    ASSERT_TRUE(testutil::WriteBytes(existing, "x"));

    std::string title = "VlFile " + std::to_string(GetCurrentProcessId());
    OFFERED offered;
    const char* got = SaveChoosing(title, existing, "\nText files|*.txt\n|*.skipped\nAll|*.*",
                                   deep + "\\chosen.", offered);
    EXPECT_EQ(offered.Types, 2) << "an entry without description is skipped";
    EXPECT_EQ(offered.First, "Text files (*.txt)");
    EXPECT_EQ(offered.Name, "start.txt") << "the name of the given file";
    ASSERT_NE(got, (const char*)NULL) << "a long path is no cancel";
    EXPECT_EQ(std::string(got), deep + "\\chosen") << "the trailing full stop removed";

    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(title.c_str());
            if (h)
                probe::Click(h, IDCANCEL);
        });
        got = FileOpenDialog(NULL, title.c_str(), dir.Dir.c_str(), NULL);
    }
    EXPECT_EQ(got, (const char*)NULL);
}

// Only a first line that begins with "." is the default extension; any other first line is an
// entry of its own.
TEST(FileDialog, FirstLineIsAnEntryUnlessItIsTheExtension)
{
    testutil::TempDir dir;
    std::string title = "VlFirst " + std::to_string(GetCurrentProcessId());
    struct CASE { const char* filter; int count; const char* first; const char* name; const char* result; };
    CASE cases[] = {
        {"Text files|*.txt\nAll|*.*", 2, "Text files (*.txt)", "plain", "plain"},
        {".log\nLogs|*.log\nAll|*.*", 2, "Logs (*.log)", "plain", "plain.log"},
    };
    for (const CASE& c : cases) {
        OFFERED offered;
        const char* got = SaveChoosing(title, dir.Dir, c.filter, dir.Dir + "\\" + c.name, offered);
        EXPECT_EQ(offered.Types, c.count) << c.filter;
        EXPECT_EQ(offered.First, c.first) << c.filter;
        ASSERT_NE(got, (const char*)NULL) << c.filter;
        EXPECT_EQ(std::string(got), dir.Dir + "\\" + c.result) << c.filter;
    }
}
