// The data-folder dialog, run for real and driven from another thread: the folder in use is
// shown, a new one chosen with OK is stored as pending (moved or not, as the user answers),
// Cancel stores nothing, the browse button opens the folder browser; the next start moves the
// data with its files.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "ids/ui.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/workdir.h"
#include "lib/ui/winmisc.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"

namespace
{
    // Each test stores a data folder under a registry key of its own, opens the real dialog on the
    // test thread and has a second thread type and click in it. Message boxes are routed to
    // RecordBox, which keeps their texts in gBoxes and answers with gAnswer, so a test sets the
    // answer before Run and looks at the texts after it. OK leaves only a pending value in the
    // registry; the files move when GetWorkDir is called on a fresh WORKDIR. SetUp and TearDown
    // swap the language module and the message box hook, which are globals, and put them back.
    std::vector<std::string> gBoxes;
    int gAnswer = IDYES;

    // The same answer goes to questions and plain notices alike, so one gAnswer serves a whole
    // dialog run.
    int WINAPI RecordBox(HWND, LPCSTR text, LPCSTR, UINT)
    {
        gBoxes.push_back(text ? text : "");
        return gAnswer;
    }

    class DataFolderDialogTest : public ::testing::Test
    {
    protected:
        // The language module in use before the test, put back by TearDown once the test's own is
        // freed.
        HMODULE Before = NULL;
        std::string Publisher, AppKey;
        testutil::TempDir Dir{"vlwdd"};
        void SetUp() override
        {
            Before = gLangModule;
            gLangModule = LoadLibraryA("vorlithaneenglish.dll");
            ASSERT_NE(gLangModule, (HMODULE)NULL);
            // The key name is a string of the language library, so the library has to be loaded
            // first.
            AppKey = (const char*)OSYS::GetStringFromResource(10002, gLangModule);
            // The process id keeps test programs that run side by side out of each other's keys:
            // process 1234 works under VlTestDlg1234.
            Publisher = "VlTestDlg" + std::to_string(GetCurrentProcessId());
            // Process ids come round again; values left by a run that broke off would otherwise
            // pass for stored ones.
            testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\" + Publisher);
            gBoxes.clear();
            gAnswer = IDYES;
            gMessageBoxProc = RecordBox;
            for (int i = 0; i < MAXPROGRAMARGS; i++)
                gProgramArgs[i] = (const char*)NULL;
            gProgramArgs[0] = "C:\\prog.exe";
        }
        void TearDown() override
        {
            gMessageBoxProc = MessageBoxA;
            testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\" + Publisher);
            FreeLibrary(gLangModule);
            gLangModule = Before;
        }
        // Opens the key afresh at each call, so it reads what the dialog's own objects have
        // stored. A value that does not exist comes back as "<null>", which differs from an empty
        // one.
        std::string Value(const char* name)
        {
            REGISTRY key(AppKey.c_str(), ("Software\\" + Publisher).c_str(), 1);
            return testutil::Bytes(key.Read(name));
        }
        void SetValue(const char* name, const std::string& v)
        {
            REGISTRY key(AppKey.c_str(), ("Software\\" + Publisher).c_str(), 1);
            key.Write(name, v.c_str());
        }
        // Runs the dialog; drive gets its window.
        template <class FN>
        int Run(FN drive)
        {
            // Built after the test has stored its values, with the test's publisher in place of
            // the program's.
            WORKDIR wd(NULL, Publisher.c_str());
            std::string caption = "Data Folder";
            // drv is declared last and so destroyed first: its destructor waits for the thread
            // while caption and drive still exist, and what drive wrote into the test's variables
            // is complete when Run returns.
            probe::DRIVER drv([&] {
                HWND h = probe::FindOwn(caption.c_str());
                if (h)
                    drive(h);
            });
            // Blocks in the dialog until drive ends it. The tests expect 1 after OK, even when
            // nothing changed, and 0 after Cancel.
            return wd.ChangeDirDialog(NULL);
        }
    };
}

TEST_F(DataFolderDialogTest, MovedThroughTheDialogWithItsFiles)
{
    std::string old = Dir.Path("old"), moved = Dir.Path("new");
    CreateDirectoryA(old.c_str(), NULL);
    CreateDirectoryA((old + "\\trash").c_str(), NULL);
    ASSERT_TRUE(testutil::WriteBytes(old + "\\vorlithane.ini", "A=1\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(old + "\\trash\\1.txt", "mail"));
    SetValue("ApplicationDataDir", old);

    std::string shown;
    int rc = Run([&](HWND h) {
        // Read before the next line overwrites the field. The new text is sent and the click
        // posted, so OK finds the text in place.
        shown = probe::ItemText(h, IDC_DATAFOLDER);
        probe::SetItemText(h, IDC_DATAFOLDER, moved.c_str());
        probe::Click(h, IDOK);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(shown, old);
    // An ASSERT, as the next lines index both entries and must not run on a shorter list.
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_EQ(gBoxes[0], (const char*)OSYS::GetStringFromResource(IDS_MOVEDATAQUESTION, gLangModule));
    EXPECT_EQ(gBoxes[1], (const char*)OSYS::GetStringFromResource(IDS_DATAFOLDERNEXTSTART, gLangModule));
    // The leading "*" records the Yes to moving the files; after a No the bare path is stored.
    EXPECT_EQ(Value("ApplicationDataDir.New"), "*" + moved);
    EXPECT_EQ(Value("ApplicationDataDir"), old) << "nothing moves while the program runs";
    EXPECT_EQ(testutil::ReadBytes(old + "\\vorlithane.ini"), "A=1\r\n");

    // The next start carries the move out.
    WORKDIR next(NULL, Publisher.c_str());
    STRING folder, previous;
    EXPECT_EQ(next.GetWorkDir(folder, previous), 1);
    EXPECT_STREQ(folder, moved.c_str());
    EXPECT_STREQ(previous, old.c_str());
    EXPECT_EQ(testutil::ReadBytes(moved + "\\vorlithane.ini"), "A=1\r\n");
    EXPECT_EQ(testutil::ReadBytes(moved + "\\trash\\1.txt"), "mail");
    EXPECT_EQ(testutil::ReadBytes(old + "\\vorlithane.ini"), "<missing>");
    EXPECT_EQ(Value("ApplicationDataDir"), moved);
    // The pending value is used up, so a further start has no move to repeat.
    EXPECT_EQ(Value("ApplicationDataDir.New"), "<null>");
}

// The cases share one registry key and one gBoxes, and their order matters: the No case stores a
// value and raises a box, so it has to follow the checks that find neither.
TEST_F(DataFolderDialogTest, CancelNoMoveAndSameFolder)
{
    std::string old = Dir.Path("old"), other = Dir.Path("other");
    CreateDirectoryA(old.c_str(), NULL);
    SetValue("ApplicationDataDir", old);

    // Cancel: nothing asked, nothing stored.
    EXPECT_EQ(Run([&](HWND h) {
        probe::SetItemText(h, IDC_DATAFOLDER, other.c_str());
        probe::Click(h, IDCANCEL);
    }), 0);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(Value("ApplicationDataDir.New"), "<null>");

    // The same folder in another case, or an emptied field: no change.
    std::string upper = old;
    // The cast keeps letters beyond ASCII from reaching toupper as negative numbers, for which it
    // is undefined.
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);
    for (const std::string& typed : {upper, std::string()}) {
        EXPECT_EQ(Run([&](HWND h) {
            probe::SetItemText(h, IDC_DATAFOLDER, typed.c_str());
            probe::Click(h, IDOK);
        }), 1);
        EXPECT_TRUE(gBoxes.empty()) << typed;
        EXPECT_EQ(Value("ApplicationDataDir.New"), "<null>") << typed;
    }

    // No: the new folder is only taken into use, without "*"; the close box stores as OK.
    gAnswer = IDNO;
    EXPECT_EQ(Run([&](HWND h) {
        probe::SetItemText(h, IDC_DATAFOLDER, other.c_str());
        probe::Click(h, IDOK);
    }), 1);
    EXPECT_EQ(Value("ApplicationDataDir.New"), other);
}

TEST_F(DataFolderDialogTest, BrowseButtonOpensTheFolderBrowser)
{
    // Wine's browser does not always open a start folder under the user's Temp folder: the
    // folder lies on the drive's top level.
    std::string top = "C:\\vlwddbrowse_" + std::to_string(GetCurrentProcessId());
    std::string old = top + "\\old";
    // The outer folder comes first, since CreateDirectoryA makes only the last part of a path.
    CreateDirectoryA(top.c_str(), NULL);
    CreateDirectoryA(old.c_str(), NULL);
    SetValue("ApplicationDataDir", old);
    bool browserSeen = false, titleSeen = false;
    std::string after;
    std::string title = (const char*)OSYS::GetStringFromResource(IDS_DATAFOLDERBROWSE, gLangModule);
    Run([&](HWND h) {
        // The click is posted, so this thread runs on while the dialog's thread sits in the
        // browser's modal loop.
        probe::Click(h, IDC_DATAFOLDERBROWSE);
        HWND browser = NULL;
        probe::WaitFor([&] {
            HWND w = NULL;
            // Passing the last window found as the starting point makes each call continue behind
            // it; NULL ends the round.
            while ((w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                // "#32770" is the class of all standard dialogs, so the data folder dialog itself
                // and those of other processes are ruled out here.
                if (w != h && pid == GetCurrentProcessId() && IsWindowVisible(w)) {
                    browser = w;
                    return true;
                }
            }
            return false;
        });
        browserSeen = browser != NULL;
        if (!browser)
            return;
        // The callback cannot capture anything, so the title and the flag travel through its
        // LPARAM. The pair may lie on the stack because EnumChildWindows returns only after the
        // last callback.
        std::pair<const std::string*, bool*> look(&title, &titleSeen);
        EnumChildWindows(browser, [](HWND c, LPARAM lp) WINAPI -> BOOL {
            auto* p = (std::pair<const std::string*, bool*>*)lp;
            if (probe::Text(c) == *p->first)
                *p->second = true;
            return TRUE;
        }, (LPARAM)&look);
        // The browser selects the start folder after it shows: wait until its tree has it.
        HWND tree = FindWindowExA(browser, NULL, "SysTreeView32", NULL);
        // An OK pressed too early would return whatever was selected then. The text is fetched
        // through a pointer, which works because the browser belongs to this process.
        probe::WaitFor([&] {
            HTREEITEM item = tree ? TreeView_GetSelection(tree) : NULL;
            char text[MAX_PATH] = "";
            TVITEMA tv = {};
            tv.mask = TVIF_TEXT;
            tv.hItem = item;
            tv.pszText = text;
            tv.cchTextMax = sizeof text;
            // Without a selection the item is NULL and no message is sent. A tree item carries
            // only the last part of the path, hence "old" alone.
            return item && SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv) &&
                   StrICmp(text, "old") == 0;
        }, 90000);      // the browser walks its drives first, slowly on a busy machine
        probe::Click(browser, IDOK);
        // The field is filled from the browser's result, so it is read only after the browser has
        // closed.
        probe::WaitGone(browser);
        after = probe::ItemText(h, IDC_DATAFOLDER);
        probe::Click(h, IDCANCEL);
    });
    EXPECT_TRUE(browserSeen);
    EXPECT_TRUE(titleSeen) << "titled with its text";
    EXPECT_EQ(StrICmp(after.c_str(), old.c_str()), 0) << after << ": the folder it started on";
    // RemoveDirectoryA takes only empty folders, so the inner one goes first.
    RemoveDirectoryA(old.c_str());
    RemoveDirectoryA(top.c_str());
}
