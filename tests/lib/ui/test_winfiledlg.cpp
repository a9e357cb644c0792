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
    std::string types0, name;
    int ntypes = 0;
    const char* got;
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(title.c_str());
            if (!h)
                return;
            HWND types = GetDlgItem(h, 1136);
            ntypes = (int)SendMessageA(types, CB_GETCOUNT, 0, 0);
            char buf[256] = "";
            SendMessageA(types, CB_GETLBTEXT, 0, (LPARAM)buf);
            types0 = buf;
            name = probe::Text(NameField(h));
            std::string chosen = deep + "\\chosen.";
            SendMessageA(NameField(h), WM_SETTEXT, 0, (LPARAM)chosen.c_str());
            probe::Click(h, IDOK);
        });
        got = FileSaveDialog(NULL, title.c_str(), existing.c_str(), "\nText files|*.txt\n|*.skipped\nAll|*.*");
    }
    EXPECT_EQ(ntypes, 2) << "an entry without description is skipped";
    EXPECT_EQ(types0, "Text files (*.txt)");
    EXPECT_EQ(name, "start.txt") << "the name of the given file";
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
        int ntypes = 0;
        std::string types0;
        const char* got;
        {
            probe::DRIVER drv([&] {
                HWND h = probe::FindOwn(title.c_str());
                if (!h)
                    return;
                HWND types = GetDlgItem(h, 1136);
                ntypes = (int)SendMessageA(types, CB_GETCOUNT, 0, 0);
                char buf[256] = "";
                SendMessageA(types, CB_GETLBTEXT, 0, (LPARAM)buf);
                types0 = buf;
                std::string chosen = dir.Dir + "\\" + c.name;
                SendMessageA(NameField(h), WM_SETTEXT, 0, (LPARAM)chosen.c_str());
                probe::Click(h, IDOK);
            });
            got = FileSaveDialog(NULL, title.c_str(), dir.Dir.c_str(), c.filter);
        }
        EXPECT_EQ(ntypes, c.count) << c.filter;
        EXPECT_EQ(types0, c.first) << c.filter;
        ASSERT_NE(got, (const char*)NULL) << c.filter;
        EXPECT_EQ(std::string(got), dir.Dir + "\\" + c.result) << c.filter;
    }
}
