// The mail viewer as a user meets it: a real dialog under Wine, read and clicked from a
// thread of the test while the viewer runs its modal loop.
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>
#include "app/ui/showmessage.h"
#include "ids/core.h"
#include "ids/imap.h"
#include "ids/inbox.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::S;

    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    HASH Mail(const char* from, const char* email, const char* header, const char* body)
    {
        HASH m;
        m["From"] = from;
        m["FromEmail"] = email;
        m["Subject"] = "Hello there";
        m["To"] = "me@home.test";
        m["X-Transport"] = header;
        m["Body"] = body;
        return m;
    }

    // The viewer of this process, with a caption of its own (X tools find it by caption).
    HWND FindViewer(const std::string& caption)
    {
        HWND v = probe::FindOwn("Mail", "#32770");
        if (v)
            SetWindowTextA(v, caption.c_str());
        return v;
    }

    // Every viewer stores "ShowMsgHdr" when it ends: the tests that run one take turns.
    struct VIEWERTURN
    {
        HANDLE Mutex;
        VIEWERTURN() : Mutex(CreateMutexA(NULL, FALSE, "vl_test_showmessage")) { WaitForSingleObject(Mutex, 120000); }
        ~VIEWERTURN()
        {
            ReleaseMutex(Mutex);
            CloseHandle(Mutex);
        }
    };

    // Runs a viewer on mail while drive works it from a thread of its own; the result.
    int RunViewer(HASH& mail, const char* button1, const char* button2, const std::string& caption,
                  const std::function<void(HWND)>& drive)
    {
        HWND viewer = NULL;
        probe::DRIVER driver([&] {
            viewer = FindViewer(caption);
            if (viewer)
                drive(viewer);
        }, &viewer);
        SHOWMESSAGE dialog(mail, button1, button2, IDD_SHOWMESSAGE);
        return dialog.Run();
    }

    std::string Caption(const char* what)
    {
        return std::string("Viewer ") + what + " " + std::to_string(GetCurrentProcessId());
    }

    RECT ItemRect(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return r;
    }

    void SetHeaderSwitch(const char* value)
    {
        REGISTRY reg(S(OSYS::GetStringFromResource(IDS_APPKEY, gLangModule)).c_str(), "Software\\Harvo\\", 1);
        reg.Write("ShowMsgHdr", value);
    }
}

TEST(ShowMessage, HtmlOnlyMailShowsItsTextAndTheSourceOnRequest)
{
    testutil::LANGUAGELIB lang;
    VIEWERTURN turn;
    const char* html = "<html><body><p>Hello <b>world</b></p><p>Second line</p></body></html>";
    HASH mail = Mail("ann@good.test", "ann@good.test", "From: ann@good.test\nContent-Type: text/html\n", html);
    std::string from, readable, source, caption = Caption("html");
    bool boxShown = false, secondHidden = false;
    int rc = RunViewer(mail, "&Mark for deletion", NULL, caption, [&](HWND viewer) {
        from = probe::ItemText(viewer, IDC_MSGFROM);
        readable = probe::ItemText(viewer, IDC_MSGTEXT);
        boxShown = probe::Visible(viewer, IDC_MSGSHOWSOURCE);
        secondHidden = !probe::Visible(viewer, IDC_MSGBUTTON2);
        std::string shots = testutil::Env("VL_SHOTS");
        if (!shots.empty())
            probe::XShot(caption.c_str(), shots + "\\viewer-text.png");
        probe::Toggle(viewer, IDC_MSGSHOWSOURCE);
        source = probe::ItemText(viewer, IDC_MSGTEXT);
        if (!shots.empty())
            probe::XShot(caption.c_str(), shots + "\\viewer-source.png");
        probe::Click(viewer, IDC_MSGBUTTON1);
    });
    EXPECT_EQ(rc, IDC_MSGBUTTON1);
    EXPECT_EQ(from, "ann@good.test") << "the bare address once";
    EXPECT_NE(readable.find("Hello world"), std::string::npos) << readable;
    EXPECT_NE(readable.find("Second line"), std::string::npos) << readable;
    EXPECT_EQ(readable.find('<'), std::string::npos) << readable;
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(secondHidden) << "a button without a label is hidden";
    EXPECT_EQ(source, html);
}

TEST(ShowMessage, SenderShortBodiesAndHowTheViewerEnds)
{
    testutil::LANGUAGELIB lang;
    VIEWERTURN turn;
    struct CASE
    {
        const char* what;
        const char* from, *email, *body;
        const char* shownFrom;
        const char* text;       // the shown text; NULL: text 2993
        int end;                // 1 OK, 2 Escape (a real key), 102 the second button
        int result;
    } cases[] = {
        {"name and address", "Ann Smith", "ann@good.test", "Line one\nLine two\n", "Ann Smith <ann@good.test>",
         "Line one\r\nLine two\r\n", 1, 1},
        {"same address, other case", "ANN@good.test", "ann@good.test", "ab", "ANN@good.test", NULL, 102, 102},
        {"empty body, Escape", "Bob", "bob@good.test", "", "Bob <bob@good.test>", NULL, 2, 2},
    };
    probe::INPUTLOCK input;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        HASH mail = Mail(c.from, c.email, "From: x\n", c.body);
        std::string from, text, caption = Caption(c.what);
        bool htmlBox = true;
        int rc = RunViewer(mail, "One", "Two", caption, [&](HWND viewer) {
            from = probe::ItemText(viewer, IDC_MSGFROM);
            text = probe::ItemText(viewer, IDC_MSGTEXT);
            htmlBox = probe::Visible(viewer, IDC_MSGSHOWSOURCE);
            if (c.end == 2)
                probe::XKeys(caption.c_str(), "Escape");
            else
                probe::Click(viewer, c.end);
        });
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(from, c.shownFrom);
        EXPECT_EQ(text, c.text ? c.text : Text(IDS_MAIL_NOBODY));
        EXPECT_FALSE(htmlBox) << "a plain mail has no source switch";
    }
}

TEST(ShowMessage, HeaderSwitchIsKeptAndTheWindowStaysAtLeast400By350)
{
    testutil::LANGUAGELIB lang;
    VIEWERTURN turn;
    SetHeaderSwitch("0");
    HASH mail = Mail("Ann", "ann@good.test", "From: Ann <ann@good.test>\r\nSubject: Hello there\r\n\r\n", "Text body\n");
    bool startedOn[2] = {true, false};
    std::string header;
    RECT headerBox = {}, textBox = {};
    RECT sized[4] = {};
    for (int run = 0; run < 2; run++) {
        int rc = RunViewer(mail, NULL, NULL, Caption("header"), [&](HWND viewer) {
            startedOn[run] = probe::Checked(viewer, IDC_MSGSHOWHEADER) == 1;
            if (run == 0) {
                EXPECT_FALSE(probe::Visible(viewer, IDC_MSGHEADER));
                probe::Toggle(viewer, IDC_MSGSHOWHEADER);
                header = probe::ItemText(viewer, IDC_MSGHEADER);
                EXPECT_TRUE(probe::Visible(viewer, IDC_MSGHEADER));
                headerBox = ItemRect(viewer, IDC_MSGHEADER);
                textBox = ItemRect(viewer, IDC_MSGTEXT);
                // A drag below the minimum, at each kind of edge.
                const WPARAM edges[] = {WMSZ_LEFT, WMSZ_BOTTOMRIGHT, WMSZ_TOP, WMSZ_TOPLEFT};
                for (int i = 0; i < 4; i++) {
                    sized[i] = RECT{100, 100, 200, 200};
                    SendMessageA(viewer, WM_SIZING, edges[i], (LPARAM)&sized[i]);
                }
            }
            probe::CloseBox(viewer);
        });
        EXPECT_EQ(rc, 2);
    }
    EXPECT_FALSE(startedOn[0]);
    EXPECT_TRUE(startedOn[1]) << "ticked and closed: the next viewer starts with the header";
    EXPECT_EQ(header, "From: Ann <ann@good.test>\r\nSubject: Hello there");
    EXPECT_EQ(textBox.top, headerBox.bottom + 8);
    RECT expect[] = {{-200, 100, 200, 450}, {100, 100, 500, 450}, {100, -150, 500, 200}, {-200, -150, 200, 200}};
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(EqualRect(&sized[i], &expect[i])) << i << ": " << sized[i].left << "," << sized[i].top << "-"
                                                      << sized[i].right << "," << sized[i].bottom;
    }
    SetHeaderSwitch("0");
}
