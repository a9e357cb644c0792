// The build's real package installed by the real setup.exe, driven from outside through its
// windows with real clicks and keys: the install mode a registered version gives, the licence
// that cannot be passed without its accept box (and its printout on the run's PDF printer),
// the install folder; the files equal what unzip extracts from setup.fil, the registration
// reads back, and the installed vorlithane starts from the install folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "tests/probe/probe.h"
#include "tests/support/childprocess.h"
#include "tests/support/dialogdrive.h"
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

    // The whole package in pkg (with licence, when not empty, as its LICENSE.TXT) and its
    // setup.exe started as a user starts it; the frame, NULL when none showed.
    HWND StartSetup(testutil::CHILDPROCESS& setup, testutil::TempDir& pkg, std::string& hooklog,
                    const std::string& licence = "")
    {
        if (!Package(pkg, true, hooklog) ||
            (!licence.empty() && !testutil::WriteBytes(pkg.Path("LICENSE.TXT"), licence)) || !setup.Start("\"" + pkg.Path("setup.exe") + "\" /AUTODIR /NOASSERT", "C:\\"))
            return NULL;
        return probe::FindTop("Setup", "#32770", 30000, setup.pi.dwProcessId);
    }

    // The product registered anew as installed in folder with version.
    void Register(const std::string& folder, const char* version)
    {
        testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
        HKEY k = NULL;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL);
        RegSetValueExA(k, "UninstallPath", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
        RegSetValueExA(k, "DisplayVersion", 0, REG_SZ, (const BYTE*)version, (DWORD)strlen(version) + 1);
        RegCloseKey(k);
    }

    // What the drive does on the wizard's pages, and what it saw there.
    struct WIZARDRUN
    {
        bool License = true;            // the licence page shows (else it is skipped both ways)
        std::string TypeFolder;         // typed into the folder edit ("" keeps it)
        bool PrintAndCancel = false;    // prints the licence and cancels the wizard there
        std::string Shots;              // the screenshots' name prefix

        std::string Title, Subtitle, Mode, ModeStates, LicenseText, Folder, FolderStates;
        std::vector<std::string> Faults;
    };

    // The welcome and directory pages as the drive saw them: the checked mode, the modes'
    // enabled states, the folder and its edit's and browse button's states.
    std::string Pages(const WIZARDRUN& run)
    {
        return run.Mode + " | " + run.ModeStates + "| " + run.Folder + " | " + run.FolderStates;
    }

    // Drives the wizard of the setup.exe whose frame is shown, page by page to the finish
    // button, with real clicks and keys (it holds the input lock). On the licence page Enter
    // (the focus in the agreement) and a Next that something else enabled must both leave the
    // page on show; the accept box enables and disables Next. With PrintAndCancel it prints
    // from the licence page through the print dialog and then cancels the wizard.
    bool DriveWizard(HWND frame, DWORD pid, WIZARDRUN& run)
    {
        probe::INPUTLOCK input;
        auto fault = [&](const std::string& what) {
            run.Faults.push_back(what);
            return false;
        };
        auto title = [&] { return probe::ItemText(frame, 10782); };
        HWND page = NULL;
        auto step = [&](const std::string& prefix) {
            return probe::WaitFor([&] {
                page = testutil::ShownPage(frame);
                return page && title().rfind(prefix, 0) == 0;
            }, 30000);
        };
        auto next = [&] { return testutil::XClickControl(frame, 10781); };
        auto shot = [&](const char* name, const char* caption = "Setup") {
            if (!run.Shots.empty())
                testutil::Shot(caption, run.Shots + "-" + name);
        };

        if (!step("Welcome to the setup of "))
            return fault("no welcome page: " + title());
        run.Title = title();
        run.Subtitle = probe::ItemText(frame, 10783);
        for (int id : { 221, 222, 223 })
            if (probe::Checked(page, id))
                run.Mode += std::to_string(id);
        run.ModeStates = testutil::States(page, { 221, 222, 223 });
        if (!probe::Enabled(frame, 10781))
            return fault("welcome: Next disabled");
        shot("welcome");
        next();

        if (run.License) {
            if (!step("Licence"))
                return fault("no licence page: " + title());
            HWND licence = page;
            run.LicenseText = probe::ItemText(page, 201);
            if (probe::Enabled(frame, 10781))
                fault("licence: Next enabled before the agreement was accepted");
            // Enter in the agreement does nothing; the tick that follows it enables Next.
            testutil::XClickControl(page, 201);
            probe::XKeys("Setup", "Return");
            testutil::XClickControl(page, 241);
            if (!probe::WaitFor([&] { return probe::Enabled(frame, 10781); }))
                fault("licence: ticking the box did not enable Next");
            if (testutil::ShownPage(frame) != licence || title() != "Licence")
                return fault("licence: Enter left the page: " + title());
            testutil::XClickControl(page, 241);
            if (!probe::WaitFor([&] { return !probe::Enabled(frame, 10781); }))
                fault("licence: clearing the box left Next enabled");
            // A Next that something else enabled: the page shows itself again, Next disabled.
            EnableWindow(GetDlgItem(frame, 10781), TRUE);
            next();
            if (!probe::WaitFor([&] { return !probe::Enabled(frame, 10781); }) ||
                testutil::ShownPage(frame) != licence || title() != "Licence")
                return fault("licence: Next without the accepted agreement left the page: " + title());
            if (run.PrintAndCancel) {
                testutil::XClickControl(page, 101);
                HWND dialog = probe::FindTop("Print", "#32770", 20000, pid);
                if (!dialog)
                    return fault("licence: no print dialog");
                probe::WaitFor([&] { return GetForegroundWindow() == dialog && probe::Enabled(dialog, IDOK); });
                shot("print", "Print");
                testutil::XClickControl(dialog, IDOK);
                // The frame takes clicks again once the dialog's modal loop has let it go.
                if (!probe::WaitGone(dialog, 20000) || !probe::WaitFor([&] { return IsWindowEnabled(frame) != 0; }, 20000))
                    return fault("licence: the print dialog stayed");
                // The first click after the print may reach the frame before it takes clicks
                // again: clicked until the question shows.
                HWND question = NULL;
                for (int tries = 0; tries < 4 && !question; tries++) {
                    testutil::XClickControl(frame, IDCANCEL);
                    probe::WaitFor([&] {
                        for (HWND h = GetTopWindow(NULL); h && !question; h = GetWindow(h, GW_HWNDNEXT)) {
                            DWORD owner = 0;
                            GetWindowThreadProcessId(h, &owner);
                            if (h != frame && owner == pid && IsWindowVisible(h) && GetDlgItem(h, IDNO) &&
                                probe::Text(h) == "Setup")
                                question = h;
                        }
                        return question != NULL;
                    }, 5000);
                }
                if (!question) {
                    probe::XShotScreen(testutil::WinePath("/tmp") + "\\vlsetup-noquestion.png");
                    return fault("licence: no cancel question");
                }
                probe::Click(question, IDNO);
                return true;
            }
            testutil::XClickControl(page, 241);
            if (!probe::WaitFor([&] { return probe::Enabled(frame, 10781); }))
                return fault("licence: ticking the box again did not enable Next");
            shot("licence");
            next();
        }

        if (!step("Install folder"))
            return fault("no directory page: " + title());
        if (!run.License) {
            // Back and forth: the skipped licence page is passed both ways.
            testutil::XClickControl(frame, 10780);
            if (!step("Welcome to the setup of "))
                return fault("Back from the directory page: " + title());
            next();
            if (!step("Install folder"))
                return fault("Next from the welcome page again: " + title());
        }
        run.Folder = probe::ItemText(page, 201);
        run.FolderStates = testutil::States(page, { 201, 101 });
        if (!run.TypeFolder.empty()) {
            testutil::XReplaceText(page, "Setup", 201, run.TypeFolder);
            if (!probe::WaitFor([&] { return probe::ItemText(page, 201) == run.TypeFolder; }))
                return fault("the folder typed reads " + probe::ItemText(page, 201));
        }
        shot("folder");
        next();

        // The copy: done when its page says so.
        if (!probe::WaitFor([&] {
                HWND p = testutil::ShownPage(frame);
                return p && probe::ItemText(p, 201) == "All files have been copied. Click Next to go on." &&
                       probe::Enabled(frame, 10781);
            }, 60000))
            return fault("the copy did not end: " + title());
        std::string before = title();
        next();
        // The pages after the copy, each left with Next once it is shown and enabled.
        for (int s = 5; s <= 6; s++) {
            if (!probe::WaitFor([&] {
                    return title() != before && probe::Visible(frame, 10781) && probe::Enabled(frame, 10781);
                }, 30000))
                return fault("step " + std::to_string(s) + ": " + title());
            before = title();
            next();
        }
        if (!probe::WaitFor([&] { return probe::ItemText(frame, IDCANCEL) == "&Finish"; }, 30000))
            return fault("no finish button: " + title());
        testutil::XClickControl(frame, IDCANCEL);
        return true;
    }

    // The closing box, the end of setup and the hook's events (the language event N0 left
    // out); the runs below then read the registration and the files.
    std::vector<std::string> Finish(testutil::CHILDPROCESS& setup, const std::string& hooklog)
    {
        HWND done = probe::FindTop("Setup Vorlithane", "#32770", 30000, setup.pi.dwProcessId);
        EXPECT_TRUE(done != NULL);
        if (done) {
            EXPECT_EQ(probe::ItemText(done, 0xFFFF), "Vorlithane has been installed.");
            probe::Click(done, IDOK);
        }
        EXPECT_EQ(setup.Wait(30000), 0u);
        SetEnvironmentVariableA("SETUPHOOK_LOG", NULL);
        std::vector<std::string> events = testutil::SplitLines(ReadBytes(hooklog, ""));
        if (events.size() >= 2 && events[1].rfind("N0 ", 0) == 0)
            events.erase(events.begin() + 1);
        return events;
    }

    // The hook events of one showing of step id ending with result.
    std::vector<std::string> Step(int id, const char* result)
    {
        return { "N4 " + std::to_string(id) + " 00000000", "N5 " + std::to_string(id) + " " + result };
    }

    // The events of the copy step in mode, into folder, and of every step after it.
    std::vector<std::string> CopyAndAfter(int mode, const std::string& folder)
    {
        std::vector<std::string> e = { "N4 4 00000000", "N6 0 0000000" + std::to_string(mode), "S7 " + folder,
                                       "N7 0 00000000", "N5 4 00002a1d" };
        for (int s : { 5, 6 })
            for (auto& x : Step(s, "00002a1d"))
                e.push_back(x);
        for (auto& x : Step(7, "00000000"))
            e.push_back(x);
        e.insert(e.end(), { "S1 " + folder, "N1 1 00000000" });
        return e;
    }

    std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // The licence file of the package: "$PROGRAM" and lines, some ending with a bare "\n".
    std::string LicenseFile(int lines)
    {
        std::string t = "Licence agreement of $PROGRAM\r\n";
        for (int i = 1; i <= lines; i++)
            t += "Line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
        return t;
    }

    // A word of a PDF page as pdftotext -bbox gives it (points from the top left).
    struct PDFWORD
    {
        int Page;
        double X0, Y0, X1, Y1;
        std::string Text;
    };

    double Attribute(const std::string& tag, const char* name)
    {
        size_t at = tag.find(std::string(name) + "=\"");
        return at == std::string::npos ? -1 : atof(tag.c_str() + at + strlen(name) + 2);
    }

    std::vector<PDFWORD> PdfWords(const std::string& pdf, const std::string& out)
    {
        std::vector<PDFWORD> words;
        if (probe::RunUnix("/usr/bin/pdftotext -bbox " + pdf + " " + out) != 0)
            return words;
        std::string html = ReadBytes(testutil::WinePath(out), "");
        int page = 0;
        for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; at++) {
            if (html.compare(at, 6, "<page ") == 0)
                page++;
            else if (html.compare(at, 6, "<word ") == 0) {
                size_t close = html.find('>', at), end = html.find("</word>", at);
                std::string tag = html.substr(at, close - at);
                words.push_back({ page, Attribute(tag, "xMin"), Attribute(tag, "yMin"), Attribute(tag, "xMax"),
                                  Attribute(tag, "yMax"), html.substr(close + 1, end - close - 1) });
            }
        }
        return words;
    }
}

TEST(SetupExe, InstallsTheRealPackage)
{
    std::string folder = ProgramFiles() + "\\Vorlithane Desktop";
    testutil::RemoveTree(folder);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    testutil::CHILDPROCESS setup;
    HWND frame = StartSetup(setup, pkg, hooklog, LicenseFile(3));
    ASSERT_TRUE(frame != NULL);
    WIZARDRUN run;
    run.TypeFolder = folder + "\\";       // stored without the trailing backslash
    run.Shots = "setup-fresh";
    EXPECT_TRUE(DriveWizard(frame, setup.pi.dwProcessId, run));
    EXPECT_EQ(run.Faults, std::vector<std::string>{});
    // A fresh machine: a new installation, the other modes disabled, the folder editable.
    EXPECT_EQ(run.Title, "Welcome to the setup of Vorlithane 3.00");
    EXPECT_EQ(run.Subtitle, "This program installs the product on your computer.");
    EXPECT_EQ(run.LicenseText, "Licence agreement of Vorlithane 3.00\r\nLine 1\r\nLine 2\r\nLine 3\r\n");
    EXPECT_EQ(Pages(run), "221 | 221+ 222- 223- | " + folder + " | 201+ 101+ ");
    std::vector<std::string> events = Finish(setup, hooklog);

    // Every event in order: the run's, each step's around its page, the copy's.
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "00002a1d"), Step(3, "00002a1d"),
                             CopyAndAfter(0, folder) }));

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

// The licence printed from its page on the run's PDF printer (cups-pdf, A4, 300 dpi): the
// first line's start and baseline 25 mm from the left and top edges, Courier New 12 points
// (Wine's fixed-pitch stand-in: a 12-point cell), "$PROGRAM" replaced, and a text of
// 151 lines on three pages of 60 lines each with no form feed; then the wizard is cancelled.
TEST(SetupExe, PrintsTheLicence)
{
    NEED_PEER("VL_PDF_DIR");
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
    testutil::TempDir pkg("vlsetup");
    std::string hooklog, pdfdir = testutil::Env("VL_PDF_DIR");
    testutil::CHILDPROCESS setup;
    HWND frame = StartSetup(setup, pkg, hooklog, LicenseFile(150));
    ASSERT_TRUE(frame != NULL);
    auto pdfs = [&] {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((testutil::WinePath(pdfdir) + "\\*.pdf").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do
                names.push_back(fd.cFileName);
            while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        return names;
    };
    std::vector<std::string> old = pdfs();
    WIZARDRUN run;
    run.PrintAndCancel = true;
    run.Shots = "setup-print";
    EXPECT_TRUE(DriveWizard(frame, setup.pi.dwProcessId, run));
    EXPECT_EQ(run.Faults, std::vector<std::string>{});
    EXPECT_EQ(setup.Wait(30000), 0u);
    SetEnvironmentVariableA("SETUPHOOK_LOG", NULL);
    EXPECT_EQ(Registered("UninstallPath"), "<none>");

    // The job's PDF, once cups-pdf has written it whole.
    std::string pdf;
    ASSERT_TRUE(probe::WaitFor([&] {
        for (auto& n : pdfs())
            if (std::find(old.begin(), old.end(), n) == old.end() &&
                probe::RunUnix("/usr/bin/pdfinfo " + pdfdir + "/" + n) == 0)
                pdf = pdfdir + "/" + n;
        return !pdf.empty();
    }, 60000));
    std::vector<PDFWORD> words = PdfWords(pdf, "/tmp/vlsetupbbox" + std::to_string(GetCurrentProcessId()) + ".html");
    probe::RunUnix("/bin/rm -f /tmp/vlsetupbbox" + std::to_string(GetCurrentProcessId()) + ".html " + pdf);
    ASSERT_GT(words.size(), 4u);
    EXPECT_EQ(words[0].Text, "Licence");
    EXPECT_EQ(words[3].Text, "Vorlithane");
    EXPECT_EQ(words[4].Text, "3.00");
    const double mm25 = 295 * 72.0 / 300;       // 25 mm at 300 dpi, in points
    EXPECT_NEAR(words[0].X0, mm25, 1.5);
    EXPECT_LT(words[0].Y0, mm25);               // the baseline lies 25 mm down
    EXPECT_GT(words[0].Y1, mm25);
    // Fixed pitch: "Licence" and "agreement" take the same width a character.
    EXPECT_NEAR((words[0].X1 - words[0].X0) / 7, (words[1].X1 - words[1].X0) / 9, 0.1);
    // Sixty lines a page: 50 pixels a line from 25 mm down to 20 mm above the bottom.
    std::vector<std::string> firsts(4), lasts(4);
    int pages = 0;
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i].Text != "Line")
            continue;
        std::string line = "Line " + words[i + 1].Text;
        int p = words[i].Page;
        pages = p > pages ? p : pages;
        if (p < 4 && firsts[p].empty()) {
            firsts[p] = line;
            EXPECT_NEAR(words[i].X0, mm25, 1.5) << line;
            if (p > 1) {
                EXPECT_NEAR(words[i].Y1, words[0].Y1, 0.5) << line;     // at the top margin again
            }
        }
        if (p < 4)
            lasts[p] = line;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(firsts, (std::vector<std::string>{ "", "Line 1", "Line 60", "Line 120" }));
    EXPECT_EQ(lasts, (std::vector<std::string>{ "", "Line 59", "Line 119", "Line 150" }));
}

// The same version registered in a long folder: mode 1 preselected, the update disabled,
// the licence skipped both ways, the folder fixed and kept whole.
TEST(SetupExe, SameVersionReinstallsIntoItsLongFolder)
{
    testutil::TempDir root("vlsetuplong");
    std::string folder = root.Dir;
    while (folder.size() < 180)
        folder += "\\Vorlithane Desktop installed deep";
    ASSERT_EQ(SHCreateDirectoryExA(NULL, folder.c_str(), NULL), ERROR_SUCCESS);
    Register(folder, "3.00");
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    testutil::CHILDPROCESS setup;
    HWND frame = StartSetup(setup, pkg, hooklog);
    ASSERT_TRUE(frame != NULL);
    WIZARDRUN run;
    run.License = false;
    run.Shots = "setup-same";
    EXPECT_TRUE(DriveWizard(frame, setup.pi.dwProcessId, run));
    EXPECT_EQ(run.Faults, std::vector<std::string>{});
    EXPECT_EQ(Pages(run), "222 | 221+ 222+ 223- | " + folder + " | 201- 101- ");
    std::vector<std::string> events = Finish(setup, hooklog);
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "ffffffff"), Step(3, "00002a1c"),
                             Step(2, "ffffffff"), Step(1, "00002a1d"), Step(2, "ffffffff"), Step(3, "00002a1d"),
                             CopyAndAfter(1, folder) }));
    EXPECT_EQ(Registered("UninstallPath"), folder);
    EXPECT_GT(ReadBytes(folder + "\\vorlithane.exe").size(), 0u);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
}

// An older version registered: mode 2 preselected, the repair disabled, the licence shown,
// the folder fixed; the registration then names the new version.
TEST(SetupExe, OlderVersionIsUpdatedInItsFolder)
{
    testutil::TempDir there("vlsetupold");
    Register(there.Dir, "2.50");
    testutil::TempDir pkg("vlsetup");
    std::string hooklog;
    testutil::CHILDPROCESS setup;
    HWND frame = StartSetup(setup, pkg, hooklog);
    ASSERT_TRUE(frame != NULL);
    WIZARDRUN run;
    run.Shots = "setup-older";
    EXPECT_TRUE(DriveWizard(frame, setup.pi.dwProcessId, run));
    EXPECT_EQ(run.Faults, std::vector<std::string>{});
    // No licence file in the package: the built-in English agreement.
    EXPECT_EQ(run.LicenseText.rfind("Licence agreement for Vorlithane 3.00\r\n\r\n", 0), 0u) << run.LicenseText;
    EXPECT_EQ(Pages(run), "223 | 221+ 222- 223+ | " + there.Dir + " | 201- 101- ");
    std::vector<std::string> events = Finish(setup, hooklog);
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "00002a1d"), Step(3, "00002a1d"),
                             CopyAndAfter(2, there.Dir) }));
    EXPECT_EQ(Registered("DisplayVersion"), "3.00");
    EXPECT_EQ(Registered("UninstallPath"), there.Dir);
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
