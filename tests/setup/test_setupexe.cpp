// The build's real package installed by the real setup.exe into the test run's own fresh Wine
// prefix (VL_SETUP_PREFIX; wine-run runs these tests there), driven from outside through its
// windows with real clicks and keys: the install mode a registered version gives, the licence
// that cannot be passed without its accept box (and its printout on the run's PDF printer),
// the install folder; the files equal what unzip extracts from setup.fil, the links read back
// with lnkinfo, the registration reads back through wine reg query, and the installed
// vorlithane starts from the install folder; the registered removal takes it away again.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "ids/setupshortcuts.h"
#include "tests/probe/probe.h"
#include "tests/support/childprocess.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/testutil.h"
#include "tests/setup/pagerun.h"

using testutil::ReadBytes;

namespace
{
    const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VorlithaneDesktop";

    // The product's uninstall registration as `wine reg query` lists it: value name to text.
    std::map<std::string, std::string> RegQuery(const std::string& key = kKey)
    {
        std::string out;
        probe::RunUnixOutput("\"${VL_WINELOADER:-wine}\" reg query 'HKLM\\" + key + "' 2>/dev/null", out, 60000);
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

    std::string ShotPath(const char* name)
    {
        std::string shots = testutil::Env("VL_SHOTS");
        return (shots.empty() ? testutil::Cwd() : shots) + "\\" + name;
    }

    // Every file and folder below dir with its size and last write time, a line each.
    std::string Tree(const std::string& dir, const std::string& prefix = "")
    {
        std::string out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return out;
        std::vector<std::string> lines;
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string line = prefix + name + " " + std::to_string(fd.nFileSizeLow) + " " +
                               std::to_string(fd.ftLastWriteTime.dwHighDateTime) + ":" +
                               std::to_string(fd.ftLastWriteTime.dwLowDateTime) + "\n";
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                line += Tree(dir + "\\" + name, prefix + name + "\\");
            lines.push_back(line);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        std::sort(lines.begin(), lines.end());
        for (auto& l : lines)
            out += l;
        return out;
    }

    // The visible top-level windows of process pid but the one given: class and caption.
    std::string OtherWindows(DWORD pid, HWND own)
    {
        std::string out;
        for (HWND h = GetTopWindow(NULL); h; h = GetWindow(h, GW_HWNDNEXT)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (h != own && owner == pid && IsWindowVisible(h))
                out += probe::ClassOf(h) + " \"" + probe::Text(h) + "\" " + probe::ItemText(h, 0xFFFF) + "\n";
        }
        return out;
    }

    // How the user answers the wizard.
    struct CHOICES
    {
        bool License = true;                // the licence page shows (else it is skipped both ways)
        std::string TypeFolder;             // typed into the folder edit ("" keeps it)
        bool PrintAndCancel = false;        // prints the licence and cancels the wizard there
        bool CopyFails = false;             // the copy ends not complete; the wizard is cancelled there
        int StartMenu = IDC_SHORTCUTS_OWN;  // radio of the shortcuts page
        bool Desktop = true;                // the desktop icon
        std::string Shots = "setupexe";     // the screenshots' name prefix
    };

    // What the welcome, licence and directory pages showed.
    struct SEEN
    {
        std::string Title, Subtitle, Mode, ModeStates, LicenseText, Folder, FolderStates;
        // A failed copy: the page's reason, the frame's Back, Next and Cancel, and any other
        // window of setup's then.
        std::string CopyProblem, CopyButtons, CopyOthers;
    };

    // The welcome and directory pages as the drive saw them: the checked mode, the modes'
    // enabled states, the folder and its edit's and browse button's states.
    std::string Pages(const SEEN& seen)
    {
        return seen.Mode + " | " + seen.ModeStates + "| " + seen.Folder + " | " + seen.FolderStates;
    }

    // The top-level window of process pid other than frame with the caption and a No button.
    HWND Question(HWND frame, DWORD pid, const char* caption)
    {
        for (HWND h = GetTopWindow(NULL); h; h = GetWindow(h, GW_HWNDNEXT)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (h != frame && owner == pid && IsWindowVisible(h) && GetDlgItem(h, IDNO) && probe::Text(h) == caption)
                return h;
        }
        return NULL;
    }

    // The install wizard worked through page by page as a user would, up to the closing box,
    // which is answered. Each page's own checks are here. On the licence page Enter (the
    // focus in the agreement) and a Next that something else enabled both leave the page on
    // show, and the accept box enables and disables Next; with PrintAndCancel the licence is
    // printed through the print dialog and the wizard cancelled there.
    void DriveInstall(HWND frame, DWORD pid, const CHOICES& choices, SEEN& seen)
    {
        probe::INPUTLOCK input;
        std::string caption = probe::Text(frame);
        auto title = [&] { return probe::ItemText(frame, 10782); };
        HWND page = NULL;
        auto step = [&](const std::string& prefix) {
            return probe::WaitFor([&] {
                page = testutil::ShownPage(frame);
                return page && title().rfind(prefix, 0) == 0;
            }, 30000);
        };
        auto shot = [&](const char* name) {
            probe::XShot(caption.c_str(), ShotPath((choices.Shots + "-" + name + ".png").c_str()));
        };
        // A frame button clicked until the step's title changes: under load Wine now and then
        // loses a real click on a window that has just been raised (three tries at most).
        auto press = [&](int id) {
            std::string was = title();
            for (int tries = 0; tries < 3; tries++) {
                if (!setuptest::RealClick(frame, id))
                    return false;
                if (probe::WaitFor([&] { return !IsWindow(frame) || title() != was; }, 10000) ||
                    !probe::Enabled(frame, id))
                    return true;
            }
            return true;
        };
        auto next = [&] { return press(10781); };
        // Cancel clicked until the cancel question shows, which No answers: the wizard ends.
        auto cancel = [&] {
            HWND question = NULL;
            for (int tries = 0; tries < 4 && !question; tries++) {
                setuptest::RealClick(frame, IDCANCEL);
                probe::WaitFor([&] { return (question = Question(frame, pid, caption.c_str())) != NULL; }, 5000);
            }
            EXPECT_TRUE(question != NULL) << "no cancel question";
            if (question)
                probe::Click(question, IDNO);
        };

        ASSERT_TRUE(step("Welcome to the setup of ")) << title();
        seen.Title = title();
        seen.Subtitle = probe::ItemText(frame, 10783);
        for (int id : { 221, 222, 223 })
            if (probe::Checked(page, id))
                seen.Mode += std::to_string(id);
        seen.ModeStates = testutil::States(page, { 221, 222, 223 });
        ASSERT_TRUE(probe::Enabled(frame, 10781));
        shot("welcome");
        ASSERT_TRUE(next());

        if (choices.License) {
            ASSERT_TRUE(step("Licence")) << title();
            HWND licence = page;
            seen.LicenseText = probe::ItemText(page, 201);
            EXPECT_FALSE(probe::Enabled(frame, 10781)) << "Next before the agreement was accepted";
            // Enter in the agreement does nothing; the tick that follows it enables Next.
            ASSERT_TRUE(setuptest::RealClick(page, 201));
            ASSERT_TRUE(probe::XKeys(caption.c_str(), "Return"));
            ASSERT_TRUE(setuptest::RealClick(page, 241));
            EXPECT_TRUE(probe::WaitFor([&] { return probe::Enabled(frame, 10781); })) << "ticked";
            ASSERT_EQ(testutil::ShownPage(frame), licence) << "Enter left the licence page: " << title();
            ASSERT_TRUE(setuptest::RealClick(page, 241));
            EXPECT_TRUE(probe::WaitFor([&] { return !probe::Enabled(frame, 10781); })) << "cleared";
            // Enter on the cleared box; then a Next that something else enabled: the page
            // shows itself again, Next disabled.
            ASSERT_TRUE(probe::XKeys(caption.c_str(), "Return"));
            EnableWindow(GetDlgItem(frame, 10781), TRUE);
            ASSERT_TRUE(setuptest::RealClick(frame, 10781));
            EXPECT_TRUE(probe::WaitFor([&] { return !probe::Enabled(frame, 10781); })) << "Next without the agreement";
            ASSERT_EQ(testutil::ShownPage(frame), licence) << "Enter or Next without the agreement left the page: " << title();
            if (choices.PrintAndCancel) {
                ASSERT_TRUE(setuptest::RealClick(page, 101));
                HWND dialog = probe::FindTop("Print", "#32770", 20000, pid);
                ASSERT_TRUE(dialog != NULL);
                probe::WaitFor([&] { return GetForegroundWindow() == dialog && probe::Enabled(dialog, IDOK); });
                probe::XShot("Print", ShotPath((choices.Shots + "-print.png").c_str()));
                ASSERT_TRUE(setuptest::RealClick(dialog, IDOK));
                // The frame takes clicks again once the dialog's modal loop has let it go.
                ASSERT_TRUE(probe::WaitGone(dialog, 20000));
                ASSERT_TRUE(probe::WaitFor([&] { return IsWindowEnabled(frame) != 0; }, 20000));
                // The first click after the print may reach the frame before it takes clicks
                // again.
                cancel();
                return;
            }
            ASSERT_TRUE(setuptest::RealClick(page, 241));
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(frame, 10781); })) << "ticked again";
            shot("licence");
            ASSERT_TRUE(next());
        }

        ASSERT_TRUE(step("Install folder")) << title();
        if (!choices.License) {
            // Back and forth: the skipped licence page is passed both ways.
            ASSERT_TRUE(press(10780));
            ASSERT_TRUE(step("Welcome to the setup of ")) << title();
            ASSERT_TRUE(next());
            ASSERT_TRUE(step("Install folder")) << title();
        }
        seen.Folder = probe::ItemText(page, 201);
        seen.FolderStates = testutil::States(page, { 201, 101 });
        if (!choices.TypeFolder.empty()) {
            ASSERT_TRUE(testutil::XReplaceText(page, caption.c_str(), 201, choices.TypeFolder));
            ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(page, 201) == choices.TypeFolder; }))
                << probe::ItemText(page, 201);
        }
        shot("folder");
        ASSERT_TRUE(next());

        if (choices.CopyFails) {
            HWND copy = NULL;
            ASSERT_TRUE(probe::WaitFor([&] {
                for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (probe::ClassOf(c) == "#32770" && probe::ItemText(c, 201) == "The installation is not complete.")
                        copy = c;
                return copy && probe::Enabled(frame, IDCANCEL);
            }, 60000)) << probe::ItemText(testutil::ShownPage(frame), 201);
            seen.CopyProblem = probe::ItemText(copy, 202);
            seen.CopyButtons = testutil::States(frame, { 10780, 10781, IDCANCEL });
            seen.CopyOthers = OtherWindows(pid, frame);
            shot("copyfailed");
            cancel();
            return;
        }
        // The copy: done when its page says so.
        ASSERT_TRUE(probe::WaitFor([&] {
            for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (probe::ClassOf(c) == "#32770" && probe::ItemText(c, 201) == "All files have been copied. Click Next to go on.")
                    return probe::Enabled(frame, 10781);
            return false;
        }, 60000));
        ASSERT_TRUE(next());
        // Shortcuts: the user's own start menu offered (none when the same version is
        // installed), the desktop icon offered unticked.
        page = setuptest::PageWith(frame, IDC_SHORTCUTS_NONE);
        ASSERT_TRUE(page != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::Visible(frame, 10781) && probe::Enabled(frame, 10781); }));
        EXPECT_EQ(probe::Checked(page, seen.Mode == "222" ? IDC_SHORTCUTS_NONE : IDC_SHORTCUTS_OWN), 1);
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
        shot("shortcuts");
        ASSERT_TRUE(next());
        // No advertisement in the package: the finish page follows, its text from setup.cfg.
        page = setuptest::PageWith(frame, IDC_FINISH_PICTURE);
        ASSERT_TRUE(page != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(frame, IDCANCEL) == "&Finish"; }));
        EXPECT_EQ(probe::ItemText(page, IDC_FINISH_TEXT),
                  "Vorlithane Desktop is now installed.\r\n\r\nStart it from the Start menu or from its desktop icon.");
        EXPECT_EQ(probe::ItemText(frame, 10783), "Vorlithane is now installed on your computer.");
        shot("finish");
        ASSERT_TRUE(setuptest::RealClick(frame, IDCANCEL));
        HWND done = probe::FindTop("Setup Vorlithane", "#32770", 30000, pid);
        ASSERT_TRUE(done != NULL);
        EXPECT_EQ(probe::ItemText(done, 0xFFFF), "Vorlithane has been installed.");
        ASSERT_TRUE(probe::XKeys("Setup Vorlithane", "Return"));
        EXPECT_TRUE(probe::WaitGone(done));
    }

    // The hook's events once setup has ended, the language event N0 left out.
    std::vector<std::string> Events(testutil::CHILDPROCESS& setup, const std::string& hooklog)
    {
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

    // The names of the PDFs in pdfdir.
    std::vector<std::string> Pdfs(const std::string& pdfdir)
    {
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
    }

    // The PDF in pdfdir that is not among old, once cups-pdf has written it whole ("" when
    // none came).
    std::string NewPdf(const std::string& pdfdir, const std::vector<std::string>& old)
    {
        std::string pdf;
        probe::WaitFor([&] {
            for (auto& n : Pdfs(pdfdir))
                if (std::find(old.begin(), old.end(), n) == old.end() &&
                    probe::RunUnix("/usr/bin/pdfinfo " + pdfdir + "/" + n) == 0)
                    pdf = pdfdir + "/" + n;
            return !pdf.empty();
        }, 60000);
        return pdf;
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
    // Real input from before setup's windows show (they take the focus): another test's real
    // clicks and keys must not land on them.
    probe::INPUTLOCK input;
    testutil::CHILDPROCESS setup;
    HWND frame = StartSetup(setup, pkg, hooklog, LicenseFile(3));
    ASSERT_TRUE(frame != NULL);
    CHOICES choices;
    choices.TypeFolder = folder + "\\";     // stored without the trailing backslash
    SEEN seen;
    DriveInstall(frame, setup.pi.dwProcessId, choices, seen);
    if (HasFatalFailure())
        return;
    // A fresh machine: a new installation, the other modes disabled, the folder editable.
    EXPECT_EQ(seen.Title, "Welcome to the setup of Vorlithane 3.00");
    EXPECT_EQ(seen.Subtitle, "This program installs the product on your computer.");
    EXPECT_EQ(seen.LicenseText, "Licence agreement of Vorlithane 3.00\r\nLine 1\r\nLine 2\r\nLine 3\r\n");
    EXPECT_EQ(Pages(seen), "221 | 221+ 222- 223- | " + folder + " | 201+ 101+ ");
    // The shell shows the new start-menu folder; closed, so that nothing of the run stays.
    HWND shown = probe::FindTop("Vorlithane Desktop", NULL, 30000);
    EXPECT_TRUE(shown != NULL);
    if (shown) {
        probe::XShot("Vorlithane Desktop", ShotPath("setupexe-startmenu.png"));
        PostMessageA(shown, WM_CLOSE, 0, 0);
        EXPECT_TRUE(probe::WaitGone(shown));
    }
    // Every event in order: the run's, each step's around its page, the copy's.
    EXPECT_EQ(Events(setup, hooklog), Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "00002a1d"),
                                             Step(3, "00002a1d"), CopyAndAfter(0, folder) }));

    // Byte for byte what Debian's unzip extracts from the package's setup.fil.
    std::string ref = "/tmp/vlsetupref" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(probe::RunUnix("/usr/bin/unzip -qq -o " + std::string(VL_PACKAGE_DIR) + "/setup.fil -d " + ref), 0);
    std::vector<std::string> members = { "vorlithane.exe", "vorlithaneenglish.dll", "vorlithane.ids",
                                         "def_spamdef.dat", "def_types.ini", "vorlithane.tip",
                                         "setup.exe", "setupenglish.dll" };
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
    EXPECT_EQ(reg["UninstallFiles"].rfind("vorlithane.exe|vorlithaneenglish.dll|vorlithane.ids|def_", 0), 0u) << reg["UninstallFiles"];
    EXPECT_EQ(reg["UninstallStartmenu"], startmenu);
    EXPECT_EQ(reg["UninstallStartmenuFiles"], "Vorlithane Desktop|Vorlithane on the web|Uninstall Vorlithane");
    EXPECT_EQ(reg["UninstallDesktopFiles"], "Vorlithane Desktop");
    EXPECT_EQ(reg["UninstallPathCreated"], "1") << "the install made its folder";

    // The installed program started as its Start-menu link starts it, with no option of a test
    // (the prefix is this run's own: no other test's main window is there). Its data folder
    // is set beforehand as the first-run wizard leaves it (an account list, here empty, and
    // the way online chosen), so that the wizard does not come. Its main window is all it
    // shows (no assertion box comes before it), it writes no assert.log anywhere and nothing
    // into its install folder.
    testutil::TempDir data("vlsetupdata");
    ASSERT_TRUE(testutil::WriteBytes(data.Path("accounts.ini"), ""));
    ASSERT_TRUE(testutil::WriteBytes(data.Path("vorlithane.ini"), "ConnectionType=0\r\n"));
    HKEY product = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pellam\\VorlithaneDesktop", 0, NULL, 0, KEY_WRITE, NULL,
                              &product, NULL), ERROR_SUCCESS);
    RegSetValueExA(product, "ApplicationDataDir", 0, REG_SZ, (const BYTE*)data.Dir.c_str(), (DWORD)data.Dir.size() + 1);
    RegCloseKey(product);
    std::string installed = Tree(folder);
    std::string args = link["Command line arguments"];
    testutil::CHILDPROCESS prog;
    ASSERT_TRUE(prog.Start("\"" + link["Local path"] + "\"" + (args.empty() ? "" : " " + args), link["Working directory"].c_str()));
    HWND main = prog.Window("HarvoVorlithaneWinClass", 60000);
    ASSERT_TRUE(main != NULL) << OtherWindows(prog.pi.dwProcessId, NULL);
    EXPECT_EQ(OtherWindows(prog.pi.dwProcessId, main), "");
    probe::XShotScreen(ShotPath("setupexe-installed-start.png"));

    // The registered removal while the program runs: the package has one language library,
    // so it runs in place; before anything is removed it asks to end the program. No ends the
    // removal with everything in place; the second time Yes ends the program through its exit
    // command. Removing everything takes the links, the registration, the program's keys and
    // every file but the running setup and its library, which the last page names.
    testutil::CHILDPROCESS declined, removal;
    for (int answer : { IDNO, IDYES }) {
        testutil::CHILDPROCESS& run = answer == IDNO ? declined : removal;
        ASSERT_TRUE(run.Start(reg["UninstallString"], folder.c_str()));
        HWND question = probe::FindTop("Vorlithane Uninstall", "#32770", 30000, run.pi.dwProcessId);
        ASSERT_TRUE(question != NULL);
        probe::Click(question, IDYES);
        HWND local = probe::FindTop("Uninst", "#32770", 30000, run.pi.dwProcessId);
        ASSERT_TRUE(local != NULL);
        probe::Click(local, IDOK);
        ASSERT_TRUE(probe::WaitGone(local));
        HWND running = probe::FindTop("Vorlithane Uninstall", "#32770", 30000, run.pi.dwProcessId);
        ASSERT_TRUE(running != NULL);
        EXPECT_EQ(probe::ItemText(running, 0xFFFF), "Vorlithane is running and has to end before it is removed.\r\r"
                                                    "Shall the setup end it now?\r\r(No stops the removal; nothing is removed.)");
        EXPECT_TRUE(IsWindow(main)) << "asked before anything ended";
        EXPECT_EQ(Tree(folder), installed) << "asked before anything was removed";
        if (answer == IDNO) {
            probe::Click(running, IDNO);
            EXPECT_EQ(run.Wait(30000), 0u);
            EXPECT_TRUE(IsWindow(main)) << "No leaves the program running";
            EXPECT_EQ(RegQuery()["UninstallPath"], folder) << "and the registration in place";
            continue;
        }
        probe::XShot("Vorlithane Uninstall", ShotPath("setupexe-uninstall-running.png"));
        probe::Click(running, IDYES);
    }
    EXPECT_EQ(prog.Wait(30000), 0u) << "the program ends through its exit command";
    // Once it has ended: it wrote nothing into its folder and no assert.log anywhere.
    EXPECT_EQ(Tree(folder), installed) << "the program wrote into its install folder";
    std::string logs;
    probe::RunUnixOutput("find '" + testutil::Env("VL_SETUP_PREFIX") + "/drive_c' -iname assert.log", logs);
    EXPECT_EQ(logs, "");
    HWND uninstall = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        uninstall = probe::FindTop("Vorlithane Uninstall", "#32770", 0, removal.pi.dwProcessId);
        return uninstall && GetDlgItem(uninstall, 10782) && probe::Visible(uninstall, 10781);
    }, 30000));
    probe::Click(uninstall, 10781);
    HWND mode = setuptest::PageWith(uninstall, 222);
    ASSERT_TRUE(mode != NULL);
    probe::Toggle(mode, 222);
    probe::Click(uninstall, 10781);
    for (int answer : { IDYES, IDNO }) {      // remove everything: sure; tell why: no
        HWND box = NULL;
        ASSERT_TRUE(probe::WaitFor([&] {
            box = probe::FindTop("Vorlithane Uninstall", "#32770", 0, removal.pi.dwProcessId);
            return box && !GetDlgItem(box, 10782);
        }, 30000));
        probe::Click(box, answer);
        probe::WaitGone(box);
    }
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(uninstall, 10782) == "The removal is not complete" &&
                                            probe::Enabled(uninstall, IDCANCEL); }, 30000));
    HWND last = setuptest::PageWith(uninstall, 203);
    ASSERT_TRUE(last != NULL);
    std::string left = probe::ItemText(last, 203);
    EXPECT_EQ(left, folder + "\\setup.exe\r\n" + folder + "\\setupenglish.dll\r\n" + folder);
    EXPECT_FALSE(probe::Visible(last, 201));
    probe::XShot("Vorlithane Uninstall", ShotPath("setupexe-uninstall-left.png"));
    probe::Click(uninstall, IDCANCEL);
    EXPECT_EQ(removal.Wait(30000), 0u);
    // Nothing it did not name is left.
    std::vector<std::string> named = testutil::SplitLines(left, "\r\n");
    for (auto& m : members) {
        bool listed = std::find(named.begin(), named.end(), folder + "\\" + m) != named.end();
        EXPECT_EQ(ReadBytes(folder + "\\" + m) != "<missing>", listed) << m;
    }
    EXPECT_EQ(GetFileAttributesA(data.Dir.c_str()), INVALID_FILE_ATTRIBUTES) << "the data folder";
    EXPECT_EQ(GetFileAttributesA(startmenu.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadBytes(desktop + "\\Vorlithane Desktop.LNK"), "<missing>");
    EXPECT_TRUE(RegQuery().empty()) << "the uninstall registration is gone";
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Pellam\\VorlithaneDesktop", 0, KEY_READ, &product), ERROR_SUCCESS);
}

namespace
{
    // setup.exe started with licence as its LICENSE.TXT (the built-in one when empty), the
    // licence printed on the run's PDF printer and the wizard cancelled there: the job's PDF
    // ("" when none came), what the pages showed and the hook's events.
    std::string PrintLicence(const std::string& licence, const char* shots, SEEN& seen, std::vector<std::string>& events)
    {
        testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
        testutil::TempDir pkg("vlsetup");
        std::string hooklog, pdfdir = testutil::Env("VL_PDF_DIR");
        probe::INPUTLOCK input;
        testutil::CHILDPROCESS setup;
        HWND frame = StartSetup(setup, pkg, hooklog, licence);
        EXPECT_TRUE(frame != NULL);
        if (!frame)
            return "";
        std::vector<std::string> old = Pdfs(pdfdir);
        CHOICES choices;
        choices.PrintAndCancel = true;
        choices.Shots = shots;
        DriveInstall(frame, setup.pi.dwProcessId, choices, seen);
        if (testing::Test::HasFatalFailure())
            return "";
        events = Events(setup, hooklog);
        return NewPdf(pdfdir, old);
    }
}

// The licence printed from its page on the run's PDF printer (cups-pdf, A4, 300 dpi): the
// first line's start and baseline 25 mm from the left and top edges, Courier New 12 points
// (Wine's fixed-pitch stand-in: a 12-point cell), "$PROGRAM" replaced, and a text of
// 151 lines on three pages of 60 lines each with no form feed; then the wizard is cancelled.
TEST(SetupExe, PrintsTheLicence)
{
    NEED_PEER("VL_SETUP_PREFIX");
    NEED_PEER("VL_PDF_DIR");
    SEEN seen;
    std::vector<std::string> events;
    std::string pdf = PrintLicence(LicenseFile(150), "setupexe-print", seen, events);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "00000000"), { "N1 0 00000000" } }));
    EXPECT_EQ(RegQuery().count("UninstallPath"), 0u);
    ASSERT_FALSE(pdf.empty());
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

namespace
{
    // setup.exe run over the product registered in folder with version, every page left as it
    // comes and no shortcut made; the pages as seen and the hook's events.
    void RunOverRegistered(const std::string& folder, const char* version, CHOICES choices, SEEN& seen,
                           std::vector<std::string>& events)
    {
        Register(folder, version);
        testutil::TempDir pkg("vlsetup");
        std::string hooklog;
        probe::INPUTLOCK input;
        testutil::CHILDPROCESS setup;
        HWND frame = StartSetup(setup, pkg, hooklog);
        ASSERT_TRUE(frame != NULL);
        choices.StartMenu = IDC_SHORTCUTS_NONE;
        choices.Desktop = false;
        DriveInstall(frame, setup.pi.dwProcessId, choices, seen);
        if (!testing::Test::HasFatalFailure())
            events = Events(setup, hooklog);
    }
}

// The same version registered in a long folder: mode 1 preselected, the update disabled,
// the licence skipped both ways, the folder fixed and kept whole.
TEST(SetupExe, SameVersionReinstallsIntoItsLongFolder)
{
    NEED_PEER("VL_SETUP_PREFIX");
    testutil::TempDir root("vlsetuplong");
    std::string folder = root.Dir;
    while (folder.size() < 180)
        folder += "\\Vorlithane Desktop installed deep";
    ASSERT_EQ(SHCreateDirectoryExA(NULL, folder.c_str(), NULL), ERROR_SUCCESS);
    CHOICES choices;
    choices.License = false;
    choices.Shots = "setupexe-same";
    SEEN seen;
    std::vector<std::string> events;
    RunOverRegistered(folder, "3.00", choices, seen, events);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Pages(seen), "222 | 221+ 222+ 223- | " + folder + " | 201- 101- ");
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "ffffffff"), Step(3, "00002a1c"),
                             Step(2, "ffffffff"), Step(1, "00002a1d"), Step(2, "ffffffff"), Step(3, "00002a1d"),
                             CopyAndAfter(1, folder) }));
    EXPECT_EQ(RegQuery()["UninstallPath"], folder);
    EXPECT_GT(ReadBytes(folder + "\\vorlithane.exe").size(), 0u);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
}

// An older version registered: mode 2 preselected, the repair disabled, the licence shown,
// the folder fixed; the registration then names the new version.
TEST(SetupExe, OlderVersionIsUpdatedInItsFolder)
{
    NEED_PEER("VL_SETUP_PREFIX");
    testutil::TempDir there("vlsetupold");
    CHOICES choices;
    choices.Shots = "setupexe-older";
    SEEN seen;
    std::vector<std::string> events;
    RunOverRegistered(there.Dir, "2.50", choices, seen, events);
    if (HasFatalFailure())
        return;
    // No licence file in the package: the built-in English agreement.
    EXPECT_EQ(seen.LicenseText.rfind("Licence agreement for Vorlithane 3.00\r\n\r\n", 0), 0u) << seen.LicenseText;
    EXPECT_EQ(Pages(seen), "223 | 221+ 222- 223+ | " + there.Dir + " | 201- 101- ");
    EXPECT_EQ(events, Join({ { "S0 (null)" }, Step(1, "00002a1d"), Step(2, "00002a1d"), Step(3, "00002a1d"),
                             CopyAndAfter(2, there.Dir) }));
    std::map<std::string, std::string> reg = RegQuery();
    EXPECT_EQ(reg["DisplayVersion"], "3.00");
    EXPECT_EQ(reg["UninstallPath"], there.Dir);
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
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

// The built-in licence printed: every word of it reaches the paper in order, none past the
// right margin (its long clauses go on at the next line).
TEST(SetupExe, PrintsEveryWordOfTheBuiltInLicence)
{
    NEED_PEER("VL_SETUP_PREFIX");
    NEED_PEER("VL_PDF_DIR");
    SEEN seen;
    std::vector<std::string> events;
    std::string pdf = PrintLicence("", "setupexe-printall", seen, events);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(pdf.empty());
    std::string html = "/tmp/vlsetupall" + std::to_string(GetCurrentProcessId()) + ".html";
    std::vector<PDFWORD> words = PdfWords(pdf, html);
    probe::RunUnix("/bin/rm -f " + html + " " + pdf);
    std::vector<std::string> printed, expected;
    const double right = 595.0 - 15 * 72 / 25.4;    // A4, 15 mm from the right edge
    for (auto& w : words) {
        std::string t = w.Text;
        for (auto& e : std::vector<std::pair<std::string, std::string>>{ { "&apos;", "'" }, { "&#39;", "'" },
                                                                         { "&quot;", "\"" }, { "&lt;", "<" },
                                                                         { "&gt;", ">" }, { "&amp;", "&" } })
            for (size_t at; (at = t.find(e.first)) != std::string::npos;)
                t.replace(at, e.first.size(), e.second);
        printed.push_back(t);
        EXPECT_LE(w.X1, right + 1) << t;
    }
    std::string text = seen.LicenseText;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of(" \r\n\t", at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            expected.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GT(expected.size(), 80u) << text;
    EXPECT_EQ(printed, expected);
}

// Archives the driver refuses (not there, no ZIP, cut short, 100,000 entries, an entry that
// leads outside the folder) and a registration the registry refuses (an "IniKey" of 300
// characters): the copy page says the install is not complete and why, Next stays off, no
// other window (no assertion box) comes, the copy's events are not raised, and nothing is
// registered.
TEST(SetupExe, FailedCopyEndsWithTheReasonAndNoRegistration)
{
    NEED_PEER("VL_SETUP_PREFIX");
    std::string longkey = "Vorlithane" + std::string(290, 'K');
    const char* refused = "\r\n\r\nNothing has been registered. Click Cancel to end the setup.";
    struct { const char* fil; bool longkey; std::string problem; } cases[] = {
        { NULL, false, "The archive setup.fil cannot be installed: the file is not there." + std::string(refused) },
        { "notzip.zip", false, "The archive setup.fil cannot be installed: it is no ZIP archive, or it is damaged." + std::string(refused) },
        { "truncated.zip", false, "The archive setup.fil cannot be installed: it is no ZIP archive, or it is damaged." + std::string(refused) },
        { "entries100k.zip", false, "The archive setup.fil cannot be installed: it holds more than 249 entries." + std::string(refused) },
        { "hostile0.zip", false, "The archive setup.fil cannot be installed: its entry \"../x.txt\" would be written "
                                 "outside the install folder." + std::string(refused) },
        { "", true, "The files have been copied, but the uninstall registration \"" + longkey + "\" could not be written: " },
    };
    int n = 0;
    for (auto& c : cases) {
        std::string at = c.fil ? (*c.fil ? c.fil : "long IniKey") : "no setup.fil";
        testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
        testutil::TempDir pkg("vlsetup"), root("vlsetupfail");
        std::string hooklog, folder = root.Path("Vt");
        ASSERT_TRUE(Package(pkg, true, hooklog));
        if (!c.fil) {
            DeleteFileA(pkg.Path("setup.fil").c_str());
        } else if (*c.fil) {
            ASSERT_TRUE(CopyFileA((testutil::WinePath(VL_UNZIP_FIXTURES) + "\\" + c.fil).c_str(), pkg.Path("setup.fil").c_str(), FALSE));
        }
        if (c.longkey) {
            std::string cfg = ReadBytes(pkg.Path("setup.cfg"));
            cfg.replace(cfg.find("IniKey=VorlithaneDesktop"), 24, "IniKey=" + longkey);
            ASSERT_TRUE(testutil::WriteBytes(pkg.Path("setup.cfg"), cfg));
        }
        probe::INPUTLOCK input;
        testutil::CHILDPROCESS setup;
        ASSERT_TRUE(setup.Start("\"" + pkg.Path("setup.exe") + "\" /AUTODIR", "C:\\"));
        HWND frame = probe::FindTop("Setup", "#32770", 30000, setup.pi.dwProcessId);
        ASSERT_TRUE(frame != NULL) << at;
        CHOICES choices;
        choices.TypeFolder = folder;
        choices.CopyFails = true;
        choices.Shots = "setupexe-fail" + std::to_string(++n);
        SEEN seen;
        DriveInstall(frame, setup.pi.dwProcessId, choices, seen);
        if (HasFatalFailure())
            return;
        if (c.longkey) {
            EXPECT_EQ(seen.CopyProblem.rfind(c.problem, 0), 0u) << seen.CopyProblem;
            EXPECT_GT(seen.CopyProblem.size(), c.problem.size() + 2) << "the system's reason";
        } else {
            EXPECT_EQ(seen.CopyProblem, c.problem) << at;
            EXPECT_EQ(ReadBytes(root.Path("x.txt")), "<missing>") << at;
        }
        EXPECT_EQ(seen.CopyButtons, "10780+ 10781- 2+ ") << at;
        EXPECT_EQ(seen.CopyOthers, "") << at;
        for (auto& e : Events(setup, hooklog))
            EXPECT_TRUE(e.rfind("S7", 0) != 0 && e.rfind("N7", 0) != 0) << at << ": " << e;
        EXPECT_TRUE(RegQuery().empty()) << at;
        EXPECT_TRUE(RegQuery(std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + longkey).empty()) << at;
    }
}
