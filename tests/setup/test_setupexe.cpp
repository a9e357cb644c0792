// The build's real package installed by the real setup.exe into the test run's own fresh Wine
// prefix (VL_SETUP_PREFIX; wine-run runs these tests there), driven from outside through its
// windows with real clicks: the files equal what unzip extracts from setup.fil, the links read
// back with lnkinfo, the registration reads back through wine reg query, and the installed
// vorlithane starts from the install folder.
#include <gtest/gtest.h>
#include <string.h>
#include <map>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "ids/setupshortcuts.h"
#include "tests/probe/probe.h"
#include "tests/support/childprocess.h"
#include "tests/support/testutil.h"
#include "tests/setup/pagerun.h"

using testutil::ReadBytes;

namespace
{
    const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VorlithaneDesktop";

    // The product's uninstall registration as `wine reg query` lists it: value name to text.
    std::map<std::string, std::string> RegQuery()
    {
        std::string out;
        probe::RunUnixOutput("wine reg query 'HKLM\\" + std::string(kKey) + "' 2>/dev/null", out, 60000);
        std::map<std::string, std::string> values;
        for (const std::string& line : testutil::SplitLines(out)) {
            size_t type = line.find("    REG_SZ    ");
            if (type == std::string::npos)
                continue;
            std::string name = line.substr(line.find_first_not_of(' '), type - line.find_first_not_of(' '));
            std::string value = line.substr(type + 14);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.pop_back();
            values[name] = value;
        }
        return values;
    }

    // The package as a user gets it (without setup.cfg and setup.fil unless whole) in a folder
    // of its own, with the logging hook library beside setup as a product would ship its own;
    // SETUPHOOK_LOG names hooklog until the caller clears it.
    bool Package(testutil::TempDir& pkg, bool whole, std::string& hooklog)
    {
        std::string from = testutil::WinePath(VL_PACKAGE_DIR) + "\\";
        std::vector<const char*> files = { "setup.exe", "setupenglish.dll" };
        if (whole)
            files.insert(files.end(), { "setup.cfg", "setup.fil" });
        for (const char* f : files)
            if (!CopyFileA((from + f).c_str(), pkg.Path(f).c_str(), FALSE))
                return false;
        char self[MAX_PATH];
        GetModuleFileNameA(NULL, self, sizeof self);
        std::string bin(self, strrchr(self, '\\') - self);
        hooklog = pkg.Path("hook.log");
        SetEnvironmentVariableA("SETUPHOOK_LOG", hooklog.c_str());
        return CopyFileA((bin + "\\hook-full\\SETUPHOOK.dll").c_str(), pkg.Path("SETUPHOOK.dll").c_str(), FALSE);
    }

    // Clicks Next once it is shown and enabled, after the step's title changed from before.
    bool NextFrom(HWND frame, std::string& title)
    {
        bool ok = probe::WaitFor([&] {
            return probe::ItemText(frame, 10782) != title && probe::Visible(frame, 10781) &&
                   probe::Enabled(frame, 10781);
        }, 30000);
        title = probe::ItemText(frame, 10782);
        probe::Click(frame, 10781);
        return ok;
    }

    // How the user answers the wizard.
    struct CHOICES
    {
        int StartMenu = IDC_SHORTCUTS_OWN;  // radio of the shortcuts page
        bool Desktop = true;                // the desktop icon
    };

    std::string ShotPath(const char* name)
    {
        std::string shots = testutil::Env("VL_SHOTS");
        return (shots.empty() ? testutil::Cwd() : shots) + "\\" + name;
    }

    // The install wizard worked through page by page as a user would, up to the closing box,
    // which is answered. Each page's own checks are here.
    void DriveInstall(HWND frame, DWORD pid, const CHOICES& choices)
    {
        std::string caption = probe::Text(frame), title;
        for (int step = 1; step <= 3; step++)
            ASSERT_TRUE(NextFrom(frame, title)) << "step " << step;
        // The copy: done when its page says so.
        ASSERT_TRUE(probe::WaitFor([&] {
            for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (probe::ClassOf(c) == "#32770" && probe::ItemText(c, 201) == "All files have been copied. Click Next to go on.")
                    return probe::Enabled(frame, 10781);
            return false;
        }, 60000));
        probe::Click(frame, 10781);
        // Shortcuts: the user's own start menu offered, the desktop icon offered unticked.
        HWND page = setuptest::PageWith(frame, IDC_SHORTCUTS_NONE);
        ASSERT_TRUE(page != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::Visible(frame, 10781) && probe::Enabled(frame, 10781); }));
        EXPECT_EQ(probe::Checked(page, IDC_SHORTCUTS_OWN), 1);
        EXPECT_TRUE(probe::Visible(page, IDC_SHORTCUTS_DESKTOP));
        EXPECT_EQ(probe::Checked(page, IDC_SHORTCUTS_DESKTOP), 0);
        SetForegroundWindow(frame);
        if (!probe::Checked(page, choices.StartMenu)) {
            ASSERT_TRUE(setuptest::RealClick(page, choices.StartMenu));
            EXPECT_TRUE(probe::WaitFor([&] { return probe::Checked(page, choices.StartMenu) == 1; }, 5000));
        }
        if (choices.Desktop) {
            ASSERT_TRUE(setuptest::RealClick(page, IDC_SHORTCUTS_DESKTOP));
            EXPECT_TRUE(probe::WaitFor([&] { return probe::Checked(page, IDC_SHORTCUTS_DESKTOP) == 1; }, 5000));
        }
        probe::XShot(caption.c_str(), ShotPath("setupexe-shortcuts.png"));
        ASSERT_TRUE(setuptest::RealClick(frame, 10781));
        // No advertisement in the package: the finish page follows, its text from setup.cfg.
        page = setuptest::PageWith(frame, IDC_FINISH_PICTURE);
        ASSERT_TRUE(page != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(frame, IDCANCEL) == "&Finish"; }));
        EXPECT_EQ(probe::ItemText(page, IDC_FINISH_TEXT),
                  "Vorlithane Desktop is now installed.\r\n\r\nStart it from the Start menu or from its desktop icon.");
        EXPECT_EQ(probe::ItemText(frame, 10783), "Vorlithane is now installed on your computer.");
        probe::XShot(caption.c_str(), ShotPath("setupexe-finish.png"));
        ASSERT_TRUE(setuptest::RealClick(frame, IDCANCEL));
        HWND done = probe::FindTop("Setup Vorlithane", "#32770", 30000, pid);
        ASSERT_TRUE(done != NULL);
        EXPECT_EQ(probe::ItemText(done, 0xFFFF), "Vorlithane has been installed.");
        ASSERT_TRUE(probe::XKeys("Setup Vorlithane", "Return"));
        EXPECT_TRUE(probe::WaitGone(done));
    }
}

TEST(SetupExe, InstallsTheRealPackage)
{
    NEED_PEER("VL_SETUP_PREFIX");
    std::string folder = setuptest::ShellFolder(2) + "\\Vorlithane Desktop";
    std::string startmenu = setuptest::ShellFolder(0) + "\\Vorlithane Desktop", desktop = setuptest::ShellFolder(8);
    // A second try of this test in the same run starts from a clean machine again.
    testutil::RemoveTree(folder);
    testutil::RemoveTree(startmenu);
    DeleteFileA((desktop + "\\Vorlithane Desktop.LNK").c_str());
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    ASSERT_TRUE(Package(pkg, true, hooklog));
    // Real input (the shortcuts page's clicks) from before setup's windows show: another
    // test's real clicks and keys must not land on them either.
    probe::INPUTLOCK input;
    testutil::CHILDPROCESS setup;
    ASSERT_TRUE(setup.Start("\"" + pkg.Path("setup.exe") + "\" /AUTODIR /NOASSERT", "C:\\"));
    HWND frame = probe::FindTop("Setup", "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(frame != NULL);
    DriveInstall(frame, setup.pi.dwProcessId, CHOICES());
    if (HasFatalFailure())
        return;
    // The shell shows the new start-menu folder; closed, so that nothing of the run stays.
    HWND shown = probe::FindTop("Vorlithane Desktop", NULL, 30000);
    EXPECT_TRUE(shown != NULL);
    if (shown) {
        probe::XShot("Vorlithane Desktop", ShotPath("setupexe-startmenu.png"));
        PostMessageA(shown, WM_CLOSE, 0, 0);
        EXPECT_TRUE(probe::WaitGone(shown));
    }
    EXPECT_EQ(setup.Wait(30000), 0u);
    SetEnvironmentVariableA("SETUPHOOK_LOG", NULL);

    // Every event in order: the run's, each step's around its page, the copy's.
    std::vector<std::string> events = testutil::SplitLines(ReadBytes(hooklog, ""));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].rfind("N0 ", 0), 0u) << events[1];
    events.erase(events.begin() + 1);
    std::vector<std::string> expected = { "S0 (null)" };
    for (int step = 1; step <= 7; step++) {
        expected.push_back("N4 " + std::to_string(step) + " 00000000");
        if (step == 4) {
            expected.insert(expected.end(), { "N6 0 00000000", "S7 " + folder, "N7 0 00000000" });
        }
        expected.push_back("N5 " + std::to_string(step) + (step == 7 ? " 00000000" : " 00002a1d"));
    }
    expected.insert(expected.end(), { "S1 " + folder, "N1 1 00000000" });
    EXPECT_EQ(events, expected);

    // Byte for byte what Debian's unzip extracts from the package's setup.fil.
    std::string ref = "/tmp/vlsetupref" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(probe::RunUnix("/usr/bin/unzip -qq -o " + std::string(VL_PACKAGE_DIR) + "/setup.fil -d " + ref), 0);
    std::vector<std::string> members = { "vorlithane.exe", "vorlithaneenglish.dll", "def_spamdef.dat",
                                         "def_types.ini", "setup.exe", "setupenglish.dll" };
    for (auto& m : members) {
        std::string got = ReadBytes(folder + "\\" + m);
        EXPECT_GT(got.size(), 0u) << m;
        EXPECT_TRUE(got == ReadBytes(testutil::WinePath(ref) + "\\" + m)) << m;
    }
    probe::RunUnix("/bin/rm -rf " + ref);

    // The links: the program (also on the desktop), the web site, the removal.
    auto link = setuptest::LinkInfo(startmenu + "\\Vorlithane Desktop.LNK");
    EXPECT_EQ(link["Local path"], folder + "\\vorlithane.exe");
    EXPECT_EQ(link["Working directory"], folder);
    EXPECT_EQ(link["Icon location"], folder + "\\vorlithane.exe");
    auto remove = setuptest::LinkInfo(startmenu + "\\Uninstall Vorlithane.LNK");
    EXPECT_EQ(remove["Local path"], folder + "\\setup.exe");
    EXPECT_EQ(remove["Command line arguments"], "-remove \"VorlithaneDesktop\"");
    EXPECT_EQ(remove["Icon location"], folder + "\\setup.exe");
    EXPECT_EQ(remove["Icon index"], "1");
    auto icon = setuptest::LinkInfo(desktop + "\\Vorlithane Desktop.LNK");
    EXPECT_EQ(icon["Local path"], folder + "\\vorlithane.exe");
    EXPECT_EQ(icon["Working directory"], folder);
    EXPECT_NE(ReadBytes(startmenu + "\\Vorlithane on the web.URL").find("URL=https://vorlithane.invalid/"), std::string::npos);

    std::map<std::string, std::string> reg = RegQuery();
    EXPECT_EQ(reg["DisplayName"], "Vorlithane Desktop");
    EXPECT_EQ(reg["DisplayVersion"], "3.00");
    EXPECT_EQ(reg["UninstallPath"], folder);
    EXPECT_EQ(reg["UninstallString"], "\"" + folder + "\\Setup.exe\" -remove \"VorlithaneDesktop\"");
    EXPECT_EQ(reg["DisplayIcon"], folder + "\\vorlithane.exe");
    EXPECT_EQ(reg["UninstallFiles"].rfind("vorlithane.exe|vorlithaneenglish.dll|def_", 0), 0u) << reg["UninstallFiles"];
    EXPECT_EQ(reg["UninstallStartmenu"], startmenu);
    EXPECT_EQ(reg["UninstallStartmenuFiles"], "Vorlithane Desktop|Vorlithane on the web|Uninstall Vorlithane");
    EXPECT_EQ(reg["UninstallDesktopFiles"], "Vorlithane Desktop");

    // The installed program starts from the install folder (the prefix is this run's own:
    // no other test's main window is there).
    testutil::TempDir data("vlsetupdata");
    // An empty account list: without one the start runs the first-run wizard.
    ASSERT_TRUE(testutil::WriteBytes(data.Path("accounts.ini"), ""));
    testutil::CHILDPROCESS prog;
    ASSERT_TRUE(prog.Start("\"" + folder + "\\vorlithane.exe\" /NOASSERT \"/WORKDIR:" + data.Dir + "\"", folder.c_str()));
    HWND main = prog.Window("HarvoVorlithaneWinClass", 60000);
    EXPECT_TRUE(main != NULL);
    if (main)
        PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    prog.Wait(30000);
}

// Without setup.cfg: one error box and nothing else, no hook event.
TEST(SetupExe, MissingConfigurationShowsTheErrorOnly)
{
    NEED_PEER("VL_SETUP_PREFIX");
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    ASSERT_TRUE(Package(pkg, false, hooklog));
    testutil::CHILDPROCESS setup;
    ASSERT_TRUE(setup.Start("\"" + pkg.Path("setup.exe") + "\" /AUTODIR", "C:\\"));
    SetEnvironmentVariableA("SETUPHOOK_LOG", NULL);
    HWND box = probe::FindTop("Setup", "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(box != NULL);
    EXPECT_EQ(probe::ItemText(box, 0xFFFF), "File SETUP.CFG not found.\r(Program already installed?)");
    probe::Click(box, IDOK);
    EXPECT_EQ(setup.Wait(30000), 0u);
    EXPECT_EQ(ReadBytes(hooklog, ""), "");
}
