// The update check: the request and the rule file's version, one script line taken apart,
// the update host and rule-file tests, the signature check through the system's crypto
// interface; the script run by the application object from "UPDATEFILE" (boxes recorded,
// the shell's open recorded), when a check is due, one check at a time and its end with the
// object; and the real program against the update server on loopback (an nginx with rule
// files signed by openssl): the request in its access log, a signed rule file taken, and
// unsigned, forged, foreign-key, empty, HTML and other-host rule files refused with the old
// file intact.
#include <gtest/gtest.h>
#include "tests/support/peersock.h"
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/core/updatecheck.h"
#include "ids/appcore.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "tests/support/apptest.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

using testutil::Env;
using testutil::S;

namespace
{
    // Tests the update code on three levels: UPDATECHECK's functions fed from tables, an
    // application object in this process that runs a script file, and the started program, partly
    // against a server on loopback. In process, boxes and shell calls are mostly recorded, so the
    // effect of a script is read from those lists and from the setting "SpamCheckUpdatesLtime".
    // The started program is judged from outside by its boxes, log, settings and rule file.
    // Program arguments and gShell outlast a single check and must be reset where the next script
    // should not see them. Days are whole days, seconds divided by 86400.
    std::string Today()
    {
        return std::to_string((long)(OSYS::Time() / 86400));
    }

    // Each turn erases one CR and searches again from the start, so "\r\r\n" also ends as "\n". A
    // CR with no LF behind it stays.
    std::string Lf(std::string s)
    {
        for (size_t p; (p = s.find("\r\n")) != std::string::npos;)
            s.erase(p, 1);
        return s;
    }

    // A file of the update server's document folder, read through Wine's Z: drive.
    std::string ServerFile(const std::string& name)
    {
        return testutil::ReadBytes(testutil::WinePath(Env("VL_UPDATE_ROOT") + "/" + name), "");
    }

    struct SHELLCALL
    {
        std::string Verb, File;
    };
    // Filled on whichever thread runs the script and not locked: after StartUpdateCheck, read it
    // only when that thread has ended.
    std::vector<SHELLCALL> gShell;

    // ShellExecute reports success by a value above 32, so 42 makes the caller believe the page
    // was opened. NULL strings are recorded as empty ones, because a std::string must not be built
    // from NULL.
    HINSTANCE WINAPI RecordShell(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT)
    {
        gShell.push_back({verb ? verb : "", file ? file : ""});
        return (HINSTANCE)42;
    }
}

TEST(UpdateCheck, RuleFileVersionAndRequest)
{
    // The version is the text between "#V" and the next "#" with its dots dropped, so "#V2.301#"
    // gives 2301. Where no second "#" follows, the rest of the text is taken, words and blanks
    // included.
    struct { const char* text; const char* version; } cases[] = {
        {"#V2.301#\n# rules\n", "2301"},
        {"#V2.9.10 without an end", "2910 without an end"},
        {"#V2.30", ""},                     // not longer than 8 characters
        {"# V2.301#\nB|1|x\n", ""},         // "#V" must open it
        {"B|100|word\n#V2.301#\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(UPDATECHECK::RuleFileVersion(c.text)), c.version) << c.text;
    // The program version loses its dot as well, 3.00 becoming 300. An unknown rule version leaves
    // its parameter in place with an empty value.
    EXPECT_EQ(S(UPDATECHECK::Request("3.00", 9, "2301", "1")),
              "/kxq_update?kxq_version=300&lang=9&spamdefvers=2301&checkappvers=1");
    EXPECT_EQ(S(UPDATECHECK::Request("3.00", 14, "", "0")),
              "/kxq_update?kxq_version=300&lang=14&spamdefvers=&checkappvers=0");
}

TEST(UpdateCheck, ScriptLineTakenApart)
{
    struct { const char* line; const char* keyword; const char* argument; int hasCaption; const char* caption; } cases[] = {
        {"msg:Hello", "msg:", "Hello", 0, ""},
        {"msg:  A{cr}B|Title  \r", "msg:", "A\rB", 1, "Title"},
        {"msg:text|Caption|more", "msg:", "text", 1, "Caption"},
        {"question:Go on?|", "question:", "Go on?", 1, ""},
        {"ifyes:msg:Yes|Cap", "ifyes:", "msg:Yes", 1, "Cap"},
        {"browser: http://example.test/x ", "browser:", "http://example.test/x", 0, ""},
        {"break:   ", "break:", "", 0, ""},
        {"no keyword here", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        UPDATECHECK::LINE l = UPDATECHECK::ParseLine(c.line);
        EXPECT_EQ(S(l.Keyword), c.keyword) << c.line;
        EXPECT_EQ(S(l.Argument), c.argument) << c.line;
        EXPECT_EQ(l.HasCaption, c.hasCaption) << c.line;
        EXPECT_EQ(S(l.Caption), c.caption) << c.line;
    }
}

TEST(UpdateCheck, OnlyRuleFilesFromTheUpdateHost)
{
    // The host is compared as a whole, port included and case ignored, and ends at "/" or "?". A
    // host that only begins with the right name, has it in its path or carries a user name before
    // it does not match, and an empty update host matches nothing.
    struct { const char* url; const char* host; int from; } hosts[] = {
        {"http://upd.test:8080/rules/a.dat", "upd.test:8080", 1},
        {"HTTP://UPD.TEST:8080/a.dat", "upd.test:8080", 1},
        {"http://upd.test?x=1", "upd.test", 1},
        {"http://upd.test/a.dat", "upd.test:8080", 0},
        {"http://upd.test.evil.test/a.dat", "upd.test", 0},
        {"http://evil.test/upd.test/a.dat", "upd.test", 0},
        {"http://user:pw@upd.test/a.dat", "upd.test", 0},
        {"https://upd.test/a.dat", "upd.test", 0},      // the rule download speaks http only
        {"http://upd.test/a.dat", "", 0},
    };
    for (const auto& c : hosts)
        EXPECT_EQ(UPDATECHECK::FromUpdateHost(c.url, c.host), c.from) << c.url << " " << c.host;
    // A rule file must begin with "#V2.", in either case; "#V1.9#" is refused although it has the
    // same form.
    struct { const char* text; int rules; } files[] = {
        {"#V2.1#\nB|1|x\n", 1}, {"#v2.1#\n", 1}, {"", 0}, {"<html><body>moved</body></html>", 0}, {"#V1.9#\n", 0},
    };
    for (const auto& c : files)
        EXPECT_EQ(UPDATECHECK::IsRuleFile(c.text), c.rules) << c.text;
}

TEST(UpdateCheck, SignatureCheckedThroughCryptoApi)
{
    NEED_PEER("VL_UPDATE_PORT");
    STRING key = testutil::ReadBytes(testutil::WinePath(Env("VL_UPDATE_KEY")), "").c_str();
    std::string signedText = ServerFile("rules/signed.dat");
    ASSERT_FALSE(signedText.empty());
    // The signature file is base64 text that may be broken into lines, so the line ends are taken
    // out before decoding.
    auto Sig = [](const std::string& name) {
        std::string b64;
        for (char c : ServerFile(name))
            if (c != '\n' && c != '\r')
                b64 += c;
        return STRING(b64.c_str()).FromBase64();
    };
    STRING good = Sig("rules/signed.dat.sig");
    // The rows that expect 0 prove nothing if the good signature was not read, and Left(128) below
    // is a true cut only when the whole is longer.
    ASSERT_EQ(good.Length(), 256);
    std::string changed = signedText;
    // Flips the lowest bit of the last byte but one. The length stays the same, so only the
    // content can make the check fail. The text must have at least two bytes.
    changed[changed.size() - 2] ^= 1;
    // The first row is the only valid one. The others show that an unusable key or signature gives
    // the plain answer 0, just as a wrong one does.
    struct { const char* name; STRING key; std::string data; STRING sig; int valid; } cases[] = {
        {"signed", key, signedText, good, 1},
        {"one byte changed", key, changed, good, 0},
        {"signature of another text", key, ServerFile("rules/forged.dat"), Sig("rules/forged.dat.sig"), 0},
        {"signed by another key", key, ServerFile("rules/otherkey.dat"), Sig("rules/otherkey.dat.sig"), 0},
        {"signature cut short", key, signedText, good.Left(128), 0},
        {"no key", STRING(""), signedText, good, 0},
        {"no PEM key", STRING("-----BEGIN PUBLIC KEY-----\nnot base64 at all\n-----END PUBLIC KEY-----\n"), signedText, good, 0},
        {"no signature", key, signedText, STRING(""), 0},
    };
    for (auto& c : cases) {
        // Built with an explicit length, so the size does not depend on a terminating zero.
        STRING data(c.data.data(), (int)c.data.size());
        EXPECT_EQ(UPDATECHECK::VerifySignature(c.key, data, c.sig), c.valid) << c.name;
    }
}

namespace
{
    // The application object in this process with its boxes recorded and the shell's open
    // recorded; Script writes an update file and names it with "TESTUPDATEFEATURE".
    class UpdateScript : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlupdate"};
        APP* App = NULL;
        // Read while the fixture is constructed, before SetUp puts the recorder in its place.
        decltype(APP::pShellExecute) SavedShell = APP::pShellExecute;

        void SetUp() override
        {
            App = Folders.Start();
            ASSERT_TRUE(App != NULL);
            APP::pShellExecute = RecordShell;
            gShell.clear();
            // Day 0 lies far in the past, so a day stored by a check can be told from the starting
            // value.
            App->SetSetting("SpamCheckUpdatesLtime", "0");
        }
        void TearDown() override
        {
            // The object ends first: a check still running at this point must meet the recorder
            // and not the real shell.
            Folders.Stop();
            APP::pShellExecute = SavedShell;
        }
        // Arguments are added to those already there, so a test that calls this repeatedly has to
        // reset them in between. The file name is the same each time and the text is overwritten.
        // A failed write leaves only this helper, and the test goes on without the arguments.
        void Script(const std::string& text, bool forced = true)
        {
            std::string file = Folders.DataFile("script.txt");
            ASSERT_TRUE(testutil::WriteBytes(file, text));
            AddProgramArg(("/UPDATEFILE:" + file).c_str());
            if (forced)
                AddProgramArg("/TESTUPDATEFEATURE");
        }
        std::string Ltime() { return S(App->GetSetting("SpamCheckUpdatesLtime")); }
    };
}

TEST_F(UpdateScript, QuestionAnswerChoosesTheBranchAndMessagesEndIt)
{
    // Answered No, the script runs like this: the two unknown keywords are passed over, the
    // question is asked, "ifyes:" is skipped, and of the four "ifno:" addresses only the http and
    // https ones are opened. The empty "msg:" shows no box and does not end the script; the next
    // one shows "A", CR, "B" and does, so the last line is not reached.
    Script("nop:anything\r\n"
           "unknown:ignored\r\n"
           "question:Go on?|Asking\r\n"
           "ifyes:msg:Yes chosen\r\n"
           "ifno:browser:http://example.test/no\r\n"
           "ifno:browser:ftp://example.test/file\r\n"
           "ifno:browser:C:\\windows\\notepad.exe\r\n"
           "ifno:browser:https://example.test/secure\r\n"
           "msg:\r\n"
           "msg:A{cr}B|Title\r\n"
           "msg:never shown\r\n");
    {
        // The block ends this recorder before the one that answers Yes takes over.
        testutil::BOXRECORDER boxes(IDNO);
        EXPECT_EQ(App->CheckForUpdates(), 0);
        ASSERT_EQ(boxes.Boxes.size(), 2u);
        EXPECT_EQ(boxes.Boxes[0].Text, "Go on?");
        EXPECT_EQ(boxes.Boxes[0].Caption, "Asking");
        // The mask leaves only the button set, so an icon or default button in the style does not
        // matter.
        EXPECT_EQ(boxes.Boxes[0].Style & MB_TYPEMASK, (UINT)MB_YESNO);
        EXPECT_EQ(boxes.Boxes[1].Text, "A\rB");
        EXPECT_EQ(boxes.Boxes[1].Caption, "Title");
    }
    ASSERT_EQ(gShell.size(), 2u) << "web pages only";
    EXPECT_EQ(gShell[0].Verb + " " + gShell[0].File, "open http://example.test/no");
    EXPECT_EQ(gShell[1].File, "https://example.test/secure");
    EXPECT_EQ(Ltime(), Today());

    // Answered yes: the "ifyes:" message ends the script, captioned with the product name.
    gShell.clear();
    // The arguments are still set, so the same script runs again. "TESTUPDATEFEATURE" makes that
    // possible although today's day has just been stored.
    testutil::BOXRECORDER boxes(IDYES);
    App->CheckForUpdates();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, "Yes chosen");
    EXPECT_EQ(boxes.Boxes[1].Caption, "Vorlithane Desktop");
    EXPECT_TRUE(gShell.empty());
}

TEST_F(UpdateScript, AnEmptyLineOrBreakEndsTheScript)
{
    // In the first row the blank line stops the script before "Three". In the last row the line
    // has a keyword without an argument, which asks nothing but lets the script go on to "One".
    struct { const char* script; std::vector<std::string> asked; } cases[] = {
        {"question:One\nquestion:Two\n\nquestion:Three\n", {"One", "Two"}},
        {"question:One\nbreak:\nquestion:Two\n", {"One"}},
        {"question:\nquestion:One\n", {"One"}},         // an empty question asks nothing
    };
    for (const auto& c : cases) {
        Script(c.script);
        testutil::BOXRECORDER boxes(IDNO);
        App->CheckForUpdates();
        std::vector<std::string> asked;
        for (const auto& b : boxes.Boxes)
            asked.push_back(b.Text);
        EXPECT_EQ(asked, c.asked) << c.script;
        // Goes back to the data folder as the only argument, or the next case would still carry
        // this one's script.
        testutil::ClearAppArgs();
        testutil::SetAppArgs(Folders.Data.Dir);
    }
}

TEST_F(UpdateScript, RunsOnlyWhenDueOrForced)
{
    long today = (long)(OSYS::Time() / 86400);
    // With an interval of 10 days a check is due when the difference is 10 or more: 10 days ago
    // runs, 9 does not.
    struct { const char* on; long daysAgo; bool forced; bool runs; } cases[] = {
        {"7", 10, false, true},         // any number but 0 is on
        {"7", 9, false, false},
        {"1", 10000, false, true},
        {"0", 10000, false, false},
        {"0", 0, true, true},           // "TESTUPDATEFEATURE" runs it whatever the settings say
    };
    for (const auto& c : cases) {
        Script("question:Asked\n", c.forced);
        App->SetSetting("SpamDoCheckUpdates", c.on);
        App->SetSetting("SpamCheckUpdatesDays", "10");
        std::string before = std::to_string(today - c.daysAgo);
        App->SetSetting("SpamCheckUpdatesLtime", before.c_str());
        testutil::BOXRECORDER boxes(IDNO);
        App->CheckForUpdates();
        EXPECT_EQ(boxes.Boxes.size(), c.runs ? 1u : 0u) << c.on << " " << c.daysAgo;
        // A check that was not due must leave the stored day alone, or it would keep putting off
        // the next one.
        EXPECT_EQ(Ltime(), c.runs ? Today() : before) << c.on << " " << c.daysAgo;
        testutil::SetAppArgs(Folders.Data.Dir);
    }
    // Without an update host and without a file no check is made.
    AddProgramArg("/TESTUPDATEFEATURE");
    // Any old day will do: had a check been made, today's number would stand here.
    App->SetSetting("SpamCheckUpdatesLtime", "5");
    App->CheckForUpdates();
    EXPECT_EQ(Ltime(), "5");
    // A file that cannot be read is an empty answer: nothing happens, the day is stored.
    AddProgramArg(("/UPDATEFILE:" + Folders.DataFile("missing.txt")).c_str());
    testutil::BOXRECORDER boxes(IDNO);
    App->CheckForUpdates();
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(Ltime(), Today());
}

TEST_F(UpdateScript, RuleFileAskedForFirstWhenSetAndRefusedFromAnotherHost)
{
    std::string rules = S(App->GetSetting("SpamFilename"));
    std::string before = testutil::ReadBytes(rules);
    // With "1" the user is asked before the rule file is fetched, with "0" the question is left
    // out. The host is refused both times, and the script still goes on to "After".
    for (const char* confirm : {"1", "0"}) {
        Script("spamdef:http://elsewhere.test/rules/new.dat\nquestion:After\n");
        App->SetSetting("SpamDoConfirmSpamdef", confirm);
        App->SetSetting("UpdateHost", "upd.test");
        testutil::BOXRECORDER boxes(IDYES);
        App->CheckForUpdates();
        std::vector<std::string> asked;
        for (const auto& b : boxes.Boxes)
            asked.push_back(b.Text.substr(0, 20));
        std::vector<std::string> expected = {"A newer spam rule fi", "After"};
        if (confirm[0] == '0')
            expected.erase(expected.begin());
        EXPECT_EQ(asked, expected) << confirm;
        EXPECT_EQ(testutil::ReadBytes(rules), before) << "not from the update host";
        testutil::SetAppArgs(Folders.Data.Dir);
    }
}

TEST(UpdateCheck, WebAddressMadeSafeAsOneArgument)
{
    struct { const char* url, *safe; } cases[] = {
        {"http://example.test/news?a=1&b=%41#top", "http://example.test/news?a=1&b=%41#top"},
        {"http://example.test/a b\" --kiosk \"c", "http://example.test/a%20b%22%20--kiosk%20%22c"},
        {"https://x.test/<script>^`{}\\", "https://x.test/%3Cscript%3E%5E%60%7B%7D%5C"},
        {"http://x.test/\t\r\x7f\xe9", "http://x.test/%09%0D%7F%E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(UPDATECHECK::SafeWebAddress(c.url)), c.safe) << c.url;
}

TEST_F(UpdateScript, BrowserAddressWithAQuoteOrABlankOpensOnlyMadeSafe)
{
    // A bare quote could end the address on a browser's command line and turn the rest into
    // options. Encoded, the whole text stays one address.
    Script("browser:http://example.test/a b\" --new-window \"file:///C:/x\n"
           "browser:http://example.test/plain\n");
    App->CheckForUpdates();
    ASSERT_EQ(gShell.size(), 2u);
    EXPECT_EQ(gShell[0].File, "http://example.test/a%20b%22%20--new-window%20%22file:///C:/x");
    EXPECT_EQ(gShell[1].File, "http://example.test/plain");
}

// A check whose box is still open: no second one starts, and the object's end answers the
// box (No), so the rest of the script does not run, and waits for the thread.
TEST_F(UpdateScript, OneCheckAtATimeAndTheEndClosesItsBox)
{
    Script("question:Still there?\nifno:browser:http://example.test/after\n");
    MESSAGEBOXPROC before = gMessageBoxProc;
    // The real box is needed here, since a recorder would answer at once and the check would be
    // over before the second start.
    gMessageBoxProc = MessageBoxA;
    ASSERT_EQ(App->StartUpdateCheck(), 1);
    // Kept in a local variable because BoxOpen is used again after the object is gone.
    DWORD thread = App->UpdateThreadId;
    // Looks only at windows of the check's thread, so dialogs of other threads do not count.
    // "#32770" is the system's window class for dialogs and message boxes. Once the thread has
    // ended there is nothing to enumerate and the result is false.
    auto BoxOpen = [&] {
        HWND found = NULL;
        EnumThreadWindows(thread, [](HWND w, LPARAM lp) WINAPI -> BOOL {
            char cls[16] = "";
            GetClassNameA(w, cls, sizeof cls);
            if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(w))
                *(HWND*)lp = w;
            return TRUE;
        }, (LPARAM)&found);
        return found != NULL;
    };
    // Messages are pumped while waiting, so that windows of this thread keep responding while the
    // other thread opens its box.
    EXPECT_TRUE(testutil::PumpUntil(BoxOpen, 20000)) << "the question is shown";
    EXPECT_EQ(App->StartUpdateCheck(), 0) << "the last check still runs";
    DWORD start = GetTickCount();
    Folders.Stop();
    App = NULL;
    // Put back only after the stop, so the check's thread has the real box function for its whole
    // life.
    gMessageBoxProc = before;
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_FALSE(BoxOpen());
    EXPECT_TRUE(gShell.empty()) << "the script ended with the object";
}

// The real program runs a script from "UPDATEFILE" without any server: its boxes are owned
// by the main window and answered from outside.
TEST(UpdateProgram, ScriptFromAFileAsksAndAnswers)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("updfile");
    std::string script = in.Data + "\\script.txt";
    ASSERT_TRUE(testutil::WriteBytes(script, "question:Go on?|Asking\r\nifyes:msg:Yes chosen\r\n"
                                             "ifno:msg:No chosen\r\nmsg:never shown\r\n"));
    testutil::RUN run;
    // The option is quoted as a whole, because the path of the script may contain blanks.
    ASSERT_TRUE(run.Start(in, "/TESTUPDATEFEATURE \"/UPDATEFILE:" + script + "\""));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL);
    std::string text, caption;
    // Answering No skips the "ifyes:" line, so the next box must be the one from "ifno:". It has
    // no caption of its own and shows the product name.
    ASSERT_TRUE(run.AnswerBox(IDNO, text, caption)) << in.Log();
    EXPECT_EQ(text + "|" + caption, "Go on?|Asking");
    ASSERT_TRUE(run.AnswerBox(IDOK, text, caption)) << in.Log();
    EXPECT_EQ(text + "|" + caption, "No chosen|Vorlithane Desktop");
    // The end waits for the check, which stores its day after the script.
    EXPECT_EQ(run.Exit(), 0u);
    // The leading line end ties the key to the start of a line, and the trailing one makes sure
    // the number is complete.
    EXPECT_NE(in.Settings().find("\r\nSpamCheckUpdatesLtime=" + Today() + "\r\n"), std::string::npos);
    EXPECT_EQ(in.Log().find("WEBGET::Get"), std::string::npos) << "no network";
}

namespace
{
    // The real program with the update server as its update host: its own rule file of a
    // version no other test uses (the server answers by it), the public key beside it, and
    // the update script the server gives for that version.
    struct UPDATERUN
    {
        // Declared before the installation, so it is taken first and released last, after the
        // installation has been destroyed.
        testutil::MAINWINDOWLOCK Lock;
        testutil::INSTALL In;
        std::string Version, Old;

        UPDATERUN(const char* name, int n, const std::string& script) : In(name)
        {
            // Process 480 with n = 1 gives "24801". The rule file then begins "#V2.4801#", which
            // RuleFileVersion turns back into 24801, the number the program sends and the script
            // file is named after.
            Version = "2" + std::to_string(GetCurrentProcessId()) + std::to_string(n);
            Old = "#V2." + Version.substr(1) + "#\n# the rules in use\nB|100/1|old word\n";
            // EXPECT is used throughout, because the fatal ASSERT forms return from the function
            // and cannot be used in a constructor.
            EXPECT_TRUE(testutil::WriteBytes(In.Data + "\\spamdef.dat", Old));
            EXPECT_TRUE(CopyFileA(testutil::WinePath(Env("VL_UPDATE_KEY")).c_str(),
                                  (In.Prog + "\\updatekey.pem").c_str(), FALSE));
            EXPECT_TRUE(testutil::WriteBytes(In.Data + "\\vorlithane.ini",
                                             "ConnectionType=0\r\nSpamCheckUpdatesLtime=0\r\nUpdateHost=127.0.0.1:" +
                                                 Env("VL_UPDATE_PORT") + "\r\n"));
            EXPECT_TRUE(testutil::WriteBytes(
                testutil::WinePath(Env("VL_UPDATE_ROOT") + "/scripts/" + Version + ".txt"), script));
        }
        ~UPDATERUN()
        {
            DeleteFileA(testutil::WinePath(Env("VL_UPDATE_ROOT") + "/scripts/" + Version + ".txt").c_str());
        }
        // Runs the program until its log holds count lines with text, then ends it.
        void Run(const std::string& text, size_t count)
        {
            testutil::RUN run;
            ASSERT_TRUE(run.Start(In, ""));
            ASSERT_NE(run.Window("HarvoVorlithaneWinClass"), (HWND)NULL);
            auto Count = [&] { return testutil::Occurrences(In.Log(), text); };
            // The time is counted in sleeps of 100 ms, so reading the log comes on top of the 30
            // seconds.
            for (int t = 0; t < 30000 && Count() < count; t += 100)
                Sleep(100);
            // The count must match exactly, so a line too many fails as well. It is no ASSERT, so
            // that the program is still ended below.
            EXPECT_EQ(Count(), count) << In.Log();
            EXPECT_EQ(run.Exit(), 0u);
        }
        std::string Rules() { return Lf(testutil::ReadBytes(In.Data + "\\spamdef.dat")); }
        // Gives the text between "=" and the line end. "<absent>" tells a missing key from one
        // with an empty value.
        std::string Setting(const std::string& key)
        {
            std::string s = In.Settings();
            size_t at = s.find("\r\n" + key + "=");
            if (at == std::string::npos)
                return "<absent>";
            // Steps over the two characters of the line end and the "=": for a key of 10
            // characters that is 13.
            at += key.size() + 3;
            return s.substr(at, s.find("\r\n", at) - at);
        }
    };

    std::string Url(const char* host, const char* file)
    {
        return std::string("spamdef:http://") + host + ":" + Env("VL_UPDATE_PORT") + "/rules/" + file + "\n";
    }
}

TEST(UpdateServer, RequestSeenAndASignedRuleFileTaken)
{
    NEED_PEER("VL_UPDATE_PORT");
    UPDATERUN r("updsigned", 1, Url("127.0.0.1", "signed.dat"));
    r.Run("APP::CheckForUpdates rule file", 1);
    // The rule file on disk is brought to LF line ends before the comparison; the server's copy is
    // compared as it is.
    EXPECT_EQ(r.Rules(), ServerFile("rules/signed.dat"));
    EXPECT_NE(r.In.Log().find("rule file " + r.In.Data + "\\spamdef.dat replaced"), std::string::npos);
    std::string access = testutil::ReadBytes(testutil::WinePath(Env("VL_UPDATE_ROOT") + "/../logs/access.log"), "");
    // The version belongs to this run alone, so the line cannot come from another test's request
    // in the same log.
    EXPECT_NE(access.find("\"GET /kxq_update?kxq_version=300&lang=9&spamdefvers=" + r.Version +
                          "&checkappvers=1 HTTP/1.0\" 200"),
              std::string::npos)
        << access;
    // The signature is fetched from the rule file's own address with ".sig" added.
    EXPECT_NE(access.find("\"GET /rules/signed.dat.sig HTTP/1.0\" 200"), std::string::npos);
    EXPECT_EQ(r.Setting("SpamCheckUpdatesLtime"), Today());
}

TEST(UpdateServer, RuleFilesNotSignedByTheKeyOrNoRuleFilesAreRefused)
{
    NEED_PEER("VL_UPDATE_PORT");
    // Seven rule files, one refusal each: no refusal ends the script. The "localhost" one is
    // correctly signed, so only the host comparison can turn it down.
    UPDATERUN r("updrefused", 2,
                Url("127.0.0.1", "unsigned.dat") + Url("127.0.0.1", "forged.dat") + Url("127.0.0.1", "otherkey.dat") +
                    Url("127.0.0.1", "empty.dat") + Url("127.0.0.1", "page.dat") + Url("localhost", "signed.dat") +
                    Url("127.0.0.1", "missing.dat"));
    r.Run("APP::CheckForUpdates rule file", 7);
    EXPECT_EQ(r.Rules(), r.Old) << "the old rule file stays";
    std::string log = r.In.Log();
    // The lines follow the order of the script. The repeated one stands for "forged.dat" and
    // "otherkey.dat", which fail alike.
    EXPECT_EQ(testutil::MissingLogLine(log, {"APP::CheckForUpdates rule file refused: no signature (status 404)",
                                             "APP::CheckForUpdates rule file refused: the signature is not valid",
                                             "APP::CheckForUpdates rule file refused: the signature is not valid",
                                             "APP::CheckForUpdates rule file refused: it is empty, not a rule file",
                                             "APP::CheckForUpdates rule file refused: it does not begin #V2., not a rule file",
                                             "APP::CheckForUpdates rule file http://localhost:",
                                             "APP::CheckForUpdates rule file refused: status 404"}),
              "");
    EXPECT_NE(log.find("refused: not from the update host 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(r.Setting("SpamCheckUpdatesLtime"), Today());
}

// A "spamdef:" line that names no http address downloads nothing and says why in the log.
TEST(UpdateProgram, RuleFileThatIsNoHttpAddressIsRefusedWithALogLine)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("updnohttp");
    std::string script = in.Data + "\\script.txt";
    // The three addresses are an ftp one, a local path and an empty one. The closing message
    // proves that the script got past them all.
    ASSERT_TRUE(testutil::WriteBytes(script, "spamdef:ftp://upd.test/rules.dat\r\nspamdef:C:\\rules.dat\r\n"
                                             "spamdef:\r\nmsg:Done\r\n"));
    // Without the confirmation the "Done" box is the first to appear, which AnswerBox below relies
    // on.
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini", "ConnectionType=0\r\nSpamDoConfirmSpamdef=0\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/TESTUPDATEFEATURE \"/UPDATEFILE:" + script + "\""));
    std::string text, caption;
    ASSERT_TRUE(run.AnswerBox(IDOK, text, caption)) << in.LogTail();
    EXPECT_EQ(text, "Done");
    EXPECT_EQ(run.Exit(), 0u);
    // The third text has two blanks after "file" because the address between them is empty.
    EXPECT_EQ(testutil::MissingLogLine(in.Log(), {"APP::CheckForUpdates rule file ftp://upd.test/rules.dat refused: no http address",
                                                  "APP::CheckForUpdates rule file C:\\rules.dat refused: no http address",
                                                  "APP::CheckForUpdates rule file  refused: no http address"}),
              "");
    EXPECT_EQ(in.Log().find("WEBGET::Get"), std::string::npos);
}

// An update server that takes the connection and never answers: the exit closes the
// check's connection and the program ends without waiting for the server's silence.
TEST(UpdateProgram, ExitClosesTheConnectionOfASilentUpdateServer)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::StartSockets();
    int port = 0;
    SOCKET listener = testutil::ListenLocal(&port);
    ASSERT_NE(listener, INVALID_SOCKET);
    testutil::INSTALL in("updsilent");
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini", "ConnectionType=0\r\nSpamCheckUpdatesLtime=0\r\n"
                                                                    "UpdateHost=127.0.0.1:" + std::to_string(port) + "\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL);
    // The exit may come only once the check is connected; earlier, the program could end without a
    // connection to close.
    ASSERT_TRUE(probe::WaitFor([&] { return in.Log().find("WEBGET::RealGet connected") != std::string::npos; }, 30000))
        << in.LogTail();
    // The system completes connections to a listening socket by itself, so the program can report
    // "connected" before this call.
    SOCKET peer = accept(listener, NULL, NULL);
    ASSERT_NE(peer, INVALID_SOCKET);
    // Posted, not sent, so this thread does not hang in the call while the program shuts down.
    PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    // The server stays silent for good, and a check that waited for it would hold the end for
    // the answer's whole time limit (30 s) and more: only a cancelled check ends within this.
    EXPECT_EQ(run.Wait(20000), 0u) << in.LogTail();
    // The request came; then the program closed its side.
    std::string heard;
    // Starts at 1 to enter the loop. A timeout leaves the last positive value standing and fails
    // the check below; 0 or an error from recv both mean that the connection is over.
    int got = 1;
    while (got > 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(peer, &readable);
        timeval tv = {10, 0};
        char piece[1024];
        // The first argument of select is ignored by Winsock.
        if (select(0, &readable, NULL, NULL, &tv) != 1)
            break;      // still open after ten seconds
        got = recv(peer, piece, sizeof piece, 0);
        if (got > 0)
            heard.append(piece, got);
    }
    EXPECT_LE(got, 0) << "the program closed its side";
    // rfind with position 0 can match only at the very start, so nothing may come before the
    // request.
    EXPECT_EQ(heard.rfind("GET /kxq_update?", 0), 0u) << heard;
    EXPECT_NE(in.Log().find("APP::CheckForUpdates cancelled, the connection closed"), std::string::npos) << in.LogTail();
    closesocket(peer);
    closesocket(listener);
}
