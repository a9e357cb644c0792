// The build's real package installed by the real setup.exe, driven from outside through its
// windows: the files equal what unzip extracts from setup.fil, the registration reads back,
// and the installed vorlithane starts from the install folder.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "tests/probe/probe.h"
#include "tests/support/childprocess.h"
#include "tests/support/testutil.h"
#include "tests/setup/uninstallkey.h"

using testutil::ReadBytes;

namespace
{
    const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VorlithaneDesktop";

    std::string Registered(const char* value)
    {
        return setuptest::Registered("VorlithaneDesktop", value);
    }

    std::string ProgramFiles()
    {
        char buffer[MAX_PATH];
        DWORD size = sizeof buffer;
        RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     RRF_RT_REG_SZ, NULL, buffer, &size);
        return buffer;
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
}

TEST(SetupExe, InstallsTheRealPackage)
{
    std::string folder = ProgramFiles() + "\\Vorlithane Desktop";
    testutil::RemoveTree(folder);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    ASSERT_TRUE(Package(pkg, true, hooklog));
    testutil::CHILDPROCESS setup;
    ASSERT_TRUE(setup.Start("\"" + pkg.Path("setup.exe") + "\" /AUTODIR /NOASSERT", "C:\\"));
    HWND frame = probe::FindTop("Setup", "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(frame != NULL);
    std::string title;
    for (int step = 1; step <= 3; step++)
        ASSERT_TRUE(NextFrom(frame, title)) << "step " << step;
    // The copy: done when its page says so.
    ASSERT_TRUE(probe::WaitFor([&] {
        for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (probe::ClassOf(c) == "#32770" && probe::ItemText(c, 201) == "All files have been copied. Click Next to go on.")
                return probe::Enabled(frame, 10781);
        return false;
    }, 60000));
    title = probe::ItemText(frame, 10782);
    probe::Click(frame, 10781);
    for (int step = 5; step <= 6; step++)
        ASSERT_TRUE(NextFrom(frame, title)) << "step " << step;
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(frame, IDCANCEL) == "&Finish"; }));
    probe::Click(frame, IDCANCEL);
    HWND done = probe::FindTop("Setup Vorlithane", "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(done != NULL);
    EXPECT_EQ(probe::ItemText(done, 0xFFFF), "Vorlithane has been installed.");
    probe::Click(done, IDOK);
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

    EXPECT_EQ(Registered("DisplayName"), "Vorlithane Desktop");
    EXPECT_EQ(Registered("DisplayVersion"), "3.00");
    EXPECT_EQ(Registered("UninstallPath"), folder);
    EXPECT_EQ(Registered("UninstallString"), "\"" + folder + "\\Setup.exe\" -remove \"VorlithaneDesktop\"");
    EXPECT_EQ(Registered("DisplayIcon"), folder + "\\vorlithane.exe");
    EXPECT_EQ(Registered("UninstallFiles").rfind("vorlithane.exe|vorlithaneenglish.dll|def_", 0), 0u)
        << Registered("UninstallFiles");

    // The installed program starts from the install folder (no other test's main window may
    // count as its running copy meanwhile).
    testutil::MAINWINDOWLOCK lock;
    testutil::TempDir data("vlsetupdata");
    testutil::CHILDPROCESS prog;
    ASSERT_TRUE(prog.Start("\"" + folder + "\\vorlithane.exe\" /NOASSERT \"/WORKDIR:" + data.Dir + "\"", folder.c_str()));
    HWND main = prog.Window("HarvoVorlithaneWinClass", 60000);
    EXPECT_TRUE(main != NULL);
    if (main)
        PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    prog.Wait(30000);

    testutil::RemoveTree(folder);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
}

// Without setup.cfg: one error box and nothing else, no hook event.
TEST(SetupExe, MissingConfigurationShowsTheErrorOnly)
{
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
