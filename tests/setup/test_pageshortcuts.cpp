// The shortcuts step in setup's frame, worked with real clicks: what the page offers for each
// "DesktopIcon" and install mode, the links and Internet shortcuts it makes (read back with
// lnkinfo and as INI text), and their uninstall registration.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "setup/pageshortcuts.h"
#include "lib/core/osys.h"
#include "lib/core/registry.h"
#include "lang/ids/setupshortcuts.h"
#include "tests/setup/pagerun.h"

using setuptest::PAGERUN;
using testutil::ReadBytes;

namespace
{
    // Step 5 is the table's only step and also the number the tests pass to Run, so Next on this
    // page ends the run, which then returns 1.
    const SETUPSTEP kSteps[] = {
        { 5, IDS_SETUP_SHORTCUTS_TITLE, IDS_SETUP_SHORTCUTS_SUBTITLE, IDD_SETUP_SHORTCUTS, 0, setuptest::Driven<SETUP::PageShortcuts>, 0 },
    };

    // True for a folder as well as a file, because only the attributes are asked for. A failed
    // query counts as absent.
    bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // One run of the page: the settings, the clicks, then the state and registration expected from
    // them. The rows of kCases fill it by position, so a field added or moved here means changing
    // the rows too.
    struct CASE
    {
        const char* Name;
        int Mode;                       // the install mode
        const char* DesktopIcon;        // NULL: not in setup.cfg
        int Uninstall;                  // "StartmenuUninstall"
        std::vector<int> Clicks;        // real clicks before Next
        int Offered;                    // 241 shown
        int CheckedBefore;              // 241 at the start
        int RadioBefore;                // the radio checked at the start
        const char* StartFiles;         // "UninstallStartmenuFiles" ($ID: the process id)
        const char* DesktopFiles;       // "UninstallDesktopFiles"
        int Common;                     // the folder under "Common Programs"
    };

    // The first row must stay first: the screenshot and the detailed link checks are tied to its
    // address. "DesktopIcon" 2 ticks the desktop box beforehand in mode 0 but not in mode 1, where
    // the page also starts on the radio for no start menu.
    const CASE kCases[] = {
        { "own start menu and the desktop", 0, NULL, 1, { IDC_SHORTCUTS_DESKTOP }, 1, 0, IDC_SHORTCUTS_OWN,
          "Vorlithane $ID|Read me|Web site|Tools $ID|Uninstall Vorlithane", "Tools $ID", 0 },
        { "no start menu, desktop only", 0, "2", 0, { IDC_SHORTCUTS_NONE }, 1, 1, IDC_SHORTCUTS_OWN,
          "<none>", "Tools $ID", 0 },
        { "DesktopIcon 0 offers no desktop icon", 0, "0", 0, {}, 0, 0, IDC_SHORTCUTS_OWN,
          "Vorlithane $ID|Read me|Web site|Tools $ID", "<none>", 0 },
        { "DesktopIcon 1, desktop not ticked", 0, "1", 0, {}, 1, 0, IDC_SHORTCUTS_OWN,
          "Vorlithane $ID|Read me|Web site|Tools $ID", "<none>", 0 },
        { "same version: nothing preselected", 1, "2", 1, {}, 1, 0, IDC_SHORTCUTS_NONE, "old", "<none>", 0 },
        { "all users' start menu", 0, "1", 0, { IDC_SHORTCUTS_COMMON }, 1, 0, IDC_SHORTCUTS_OWN,
          "Vorlithane $ID|Read me|Web site|Tools $ID", "<none>", 1 },
    };

    std::string WithId(std::string s, const std::string& id)
    {
        // Each pass searches from the start again, so the loop ends only because the inserted id
        // does not itself contain "$ID". With id 1234, "Tools $ID" becomes "Tools 1234".
        for (size_t at; (at = s.find("$ID")) != std::string::npos;)
            s.replace(at, 3, id);
        return s;
    }
}

TEST(SetupPageShortcuts, MakesAndRegistersWhatThePageChose)
{
    // Held through all the cases, since real clicks and the foreground window are shared by the
    // whole desktop.
    probe::INPUTLOCK input;
    std::string shots = testutil::Env("VL_SHOTS");
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.Name);
        PAGERUN run;
        std::string name = "Vl Shortcuts " + run.Id;
        std::string own = setuptest::ShellFolder(0) + "\\" + name, common = setuptest::ShellFolder(10) + "\\" + name;
        std::string desktop = setuptest::ShellFolder(8);
        std::string tools = desktop + "\\Tools " + run.Id + ".LNK";
        SETUP::Config["StartmenuName"] = name.c_str();
        // Entries are separated by "|", their fields by ";": name, target, arguments, icon file
        // with an index after ":". "Read me;readme.txt;;notes.ico:2" thus has no arguments and
        // takes icon 2 of notes.ico. A "*" before the target marks an entry for the desktop; two
        // carry it here, and only the last, Tools, may get a desktop link.
        SETUP::Config["StartmenuOpts"] = WithId("Vorlithane $ID;*vorlithane.exe;/MIN;vorlithane.exe:0|"
                                                "Read me;readme.txt;;notes.ico:2|Web site;https://vorlithane.invalid/news;;|"
                                                "Tools $ID;*tools.exe;-x", run.Id).c_str();
        // NULL leaves the key unset, which is a different case from "0": the desktop box is then
        // offered unticked, while "0" hides it.
        if (c.DesktopIcon)
            SETUP::Config["DesktopIcon"] = c.DesktopIcon;
        SETUP::Config["StartmenuUninstall"] = c.Uninstall ? "1" : "0";
        SETUP::InstallMode = c.Mode;
        if (c.Mode == 1) {
            // The registration of an earlier install's shortcuts.
            REGISTRY reg(HKEY_LOCAL_MACHINE, setuptest::kUninstall, run.Key.c_str(), REGISTRY::MODE_CREATE);
            // The same-version case expects this value back unchanged: choosing no start menu in
            // that mode must leave the earlier registration alone.
            reg.Write("UninstallStartmenuFiles", "old");
        }
        // Starting values that no row expects, so a driver that gives up early fails the
        // comparisons below. An ASSERT inside the lambda leaves only the lambda, and these checks
        // still run.
        int offered = -1, checked = -1, radio = 0;
        int finished = run.Run(kSteps, 5, [&](HWND f) {
            HWND page = setuptest::PageWith(f, IDC_SHORTCUTS_NONE);
            ASSERT_TRUE(page != NULL);
            ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(f) && probe::Visible(f, 10781); }));
            offered = probe::Visible(page, IDC_SHORTCUTS_DESKTOP);
            checked = probe::Checked(page, IDC_SHORTCUTS_DESKTOP);
            // Read before any click. The radios' ids must lie between these two; if none is
            // checked, radio stays 0.
            for (int id = IDC_SHORTCUTS_OWN; id <= IDC_SHORTCUTS_NONE; id++)
                if (probe::Checked(page, id))
                    radio = id;
            SetForegroundWindow(f);
            for (int id : c.Clicks) {
                // The wait is for a change from the earlier state, so Clicks may list only
                // controls that a click really changes. A radio that is already checked would run
                // into the timeout.
                int before = probe::Checked(page, id);
                ASSERT_TRUE(setuptest::RealClick(page, id));
                EXPECT_TRUE(probe::WaitFor([&] { return probe::Checked(page, id) != before; }, 5000)) << id;
            }
            if (&c == &kCases[0])
                probe::XShot(run.Caption.c_str(), (shots.empty() ? testutil::S(run.Before) : shots) + "\\setup-shortcuts.png");
            ASSERT_TRUE(setuptest::RealClick(f, 10781));
        });
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(offered, c.Offered);
        EXPECT_EQ(checked, c.CheckedBefore);
        EXPECT_EQ(radio, c.RadioBefore);

        std::string folder = c.Common ? common : own;
        std::string startfiles = WithId(c.StartFiles, run.Id);
        EXPECT_EQ(setuptest::Registered(run.Key, "UninstallStartmenuFiles"), startfiles);
        EXPECT_EQ(setuptest::Registered(run.Key, "UninstallDesktopFiles"), WithId(c.DesktopFiles, run.Id));
        // "old" is the earlier install's value, so it counts as nothing made: no folder is
        // registered and StartMenuFolder stays empty.
        bool made = startfiles != "<none>" && startfiles != "old";
        EXPECT_EQ(setuptest::Registered(run.Key, "UninstallStartmenu"), made ? folder : "<none>");
        EXPECT_EQ(testutil::S(SETUP::StartMenuFolder), made ? folder : "");
        // Every registered name is there, nothing else.
        if (made) {
            // The entry with a web address becomes an Internet shortcut with the extension .URL,
            // the others become .LNK files.
            for (const std::string& n : testutil::SplitLines(startfiles, "|"))
                EXPECT_TRUE(Exists(folder + "\\" + n + (n == "Web site" ? ".URL" : ".LNK"))) << n;
            EXPECT_FALSE(Exists(desktop + "\\Vorlithane " + run.Id + ".LNK")) << "only the last * entry";
        } else
            EXPECT_FALSE(Exists(own)) << "no start-menu folder";
        // Compares both ways: the desktop link must exist when it is registered and must be
        // missing when it is not.
        EXPECT_EQ(Exists(tools), WithId(c.DesktopFiles, run.Id) != "<none>");
        EXPECT_FALSE(Exists(desktop + "\\Web site.URL"));

        if (&c == &kCases[0]) {
            std::string vt = run.Folder();
            auto prog = setuptest::LinkInfo(own + "\\Vorlithane " + run.Id + ".LNK");
            EXPECT_EQ(prog["Local path"], vt + "\\vorlithane.exe") << prog["(all)"];
            EXPECT_EQ(prog["Command line arguments"], "/MIN");
            EXPECT_EQ(prog["Working directory"], vt);
            EXPECT_EQ(prog["Icon location"], vt + "\\vorlithane.exe");
            EXPECT_EQ(prog["Description"], "Vorlithane " + run.Id);
            auto readme = setuptest::LinkInfo(own + "\\Read me.LNK");
            EXPECT_EQ(readme["Icon location"], vt + "\\notes.ico") << readme["(all)"];
            EXPECT_EQ(readme["Icon index"], "2");
            auto remove = setuptest::LinkInfo(own + "\\Uninstall Vorlithane.LNK");
            EXPECT_EQ(remove["Local path"], vt + "\\setup.exe") << remove["(all)"];
            // The uninstall link starts the installed setup.exe with the registration key in
            // quotes, so a key with blanks stays one argument.
            EXPECT_EQ(remove["Command line arguments"], "-remove \"" + run.Key + "\"");
            EXPECT_EQ(remove["Icon location"], vt + "\\setup.exe");
            EXPECT_EQ(remove["Icon index"], "1");
            auto desk = setuptest::LinkInfo(tools);
            EXPECT_EQ(desk["Local path"], vt + "\\tools.exe") << desk["(all)"];
            EXPECT_EQ(desk["Command line arguments"], "-x");
            EXPECT_EQ(desk["Working directory"], vt);
            std::string url = ReadBytes(own + "\\Web site.URL");
            EXPECT_NE(url.find("[InternetShortcut]"), std::string::npos) << url;
            EXPECT_NE(url.find("URL=https://vorlithane.invalid/news"), std::string::npos) << url;
        }
        // The names contain only the process id and so repeat in each case. Links left here would
        // break the next case, which expects no start-menu folder, and a leftover Tools link would
        // break those that expect no desktop icon.
        testutil::RemoveTree(own);
        testutil::RemoveTree(common);
        DeleteFileA(tools.c_str());
    }
}

// A start-menu folder beyond 127 characters still gets its links; a link whose whole path
// would not fit a path is left out of the registration, the others are still made.
TEST(SetupPageShortcuts, WholePathsAndTheTooLongOne)
{
    probe::INPUTLOCK input;
    PAGERUN run;
    std::string name = "Vl Shortcuts " + run.Id + " " + std::string(100, 'x');
    std::string own = setuptest::ShellFolder(0) + "\\" + name;
    std::string longname(150, 'y');
    SETUP::Config["StartmenuName"] = name.c_str();
    SETUP::Config["StartmenuOpts"] = ("Vorlithane;vorlithane.exe;;|" + longname + ";readme.txt;;").c_str();
    // These two guards prove that the lengths really reach the limits, whatever the shell folder's
    // own length. The 16 is the backslash, "Vorlithane.LNK" and the terminating null; the 5 is the
    // backslash and ".LNK". The folder name alone has over 114 characters, and 114 + 150 + 5 = 269
    // already exceeds the 259 that fit in MAX_PATH with the null.
    ASSERT_GT(own.size() + 16, 127u);
    ASSERT_GT(own.size() + longname.size() + 5, (size_t)MAX_PATH - 1);
    int finished = run.Run(kSteps, 5, [&](HWND f) {
        ASSERT_TRUE(setuptest::PageWith(f, IDC_SHORTCUTS_NONE) != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(f) && probe::Visible(f, 10781); }));
        SetForegroundWindow(f);
        // Only Next is clicked, so the links go where the preselected radio puts them, the user's
        // own start menu.
        ASSERT_TRUE(setuptest::RealClick(f, 10781));
    });
    EXPECT_EQ(finished, 1);
    // The name of 150 characters must be missing here, although its entry was in the options.
    EXPECT_EQ(setuptest::Registered(run.Key, "UninstallStartmenuFiles"), "Vorlithane");
    EXPECT_EQ(setuptest::Registered(run.Key, "UninstallStartmenu"), own);
    EXPECT_EQ(setuptest::LinkInfo(own + "\\Vorlithane.LNK")["Local path"], run.Folder() + "\\vorlithane.exe");
    testutil::RemoveTree(own);
}
