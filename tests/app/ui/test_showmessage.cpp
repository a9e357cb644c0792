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

    // The id is looked up in gLangModule at each call, so an expected text follows the language
    // module in use and not a literal kept here.
    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // Builds the mail as the keyed record the viewer takes. The raw header goes under
    // "X-Transport", apart from the body, and Subject and To are the same in every test.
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
        // Looks for the dialog by its common caption "Mail" and then renames it, so that the
        // screenshot and key helpers, which search by caption, hit this window and not a viewer of
        // another test process. NULL when none turned up.
        HWND v = probe::FindOwn("Mail", "#32770");
        if (v)
            SetWindowTextA(v, caption.c_str());
        return v;
    }

    // Every viewer stores "ShowMsgHdr" when it ends: the tests that run one take turns.
    struct VIEWERTURN
    {
        // The name makes this one mutex for test processes that run side by side. It is created
        // unowned; ownership comes from the wait, which lasts two minutes at most.
        HANDLE Mutex;
        VIEWERTURN() : Mutex(CreateMutexA(NULL, FALSE, "vl_test_showmessage")) { WaitForSingleObject(Mutex, 120000); }
        ~VIEWERTURN()
        {
            // Released before it is closed: closing a handle does not give up the ownership, and
            // the next test would go on waiting. A mutex belongs to its thread, so the object must
            // end on the thread that made it.
            ReleaseMutex(Mutex);
            CloseHandle(Mutex);
        }
    };

    // Runs a viewer on mail while drive works it from a thread of its own; the result.
    int RunViewer(HASH& mail, const char* button1, const char* button2, const std::string& caption,
                  const std::function<void(HWND)>& drive)
    {
        // Shared between two threads: the driver's function fills it in, and the driver holds its
        // address. It is declared first so that it outlives both the driver and the dialog.
        HWND viewer = NULL;
        // The driver has to exist before Run is called, because Run blocks this thread until the
        // dialog ends. When no viewer is found, drive is not called and the caller's variables
        // keep their starting values.
        probe::DRIVER driver([&] {
            viewer = FindViewer(caption);
            if (viewer)
                drive(viewer);
        }, &viewer);
        SHOWMESSAGE dialog(mail, button1, button2, IDD_SHOWMESSAGE);
        return dialog.Run();
    }

    // The process id keeps captions apart between test processes: "html" in process 4711 gives
    // "Viewer html 4711".
    std::string Caption(const char* what)
    {
        return std::string("Viewer ") + what + " " + std::to_string(GetCurrentProcessId());
    }

    // Screen coordinates, fit for comparing two controls of the same dialog but not for positions
    // inside it.
    RECT ItemRect(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return r;
    }

    // The whole text of a box (the probe's reader stops at 4 kB).
    std::string BoxText(HWND dialog, int id)
    {
        // Both messages go out with a five-second limit, so a hung viewer cannot block the driver
        // for good. Length and count start at 0, which makes a failed send end in an empty text.
        HWND box = GetDlgItem(dialog, id);
        DWORD_PTR length = 0;
        SendMessageTimeoutA(box, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
        // One character more than the length, for the terminator that WM_GETTEXT writes; the
        // resize below drops it again, as the returned count leaves it out.
        std::string text(length + 1, '\0');
        DWORD_PTR got = 0;
        SendMessageTimeoutA(box, WM_GETTEXT, length + 1, (LPARAM)&text[0], SMTO_ABORTIFHUNG, 5000, &got);
        text.resize(got);
        return text;
    }

    // Writes the stored start state of the viewer's header box, to begin a test from a known value
    // and to leave "0" behind.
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
    // The driver just collects values into locals; they are compared once the viewer has ended and
    // its result is known.
    int rc = RunViewer(mail, "&Mark for deletion", NULL, caption, [&](HWND viewer) {
        from = probe::ItemText(viewer, IDC_MSGFROM);
        readable = probe::ItemText(viewer, IDC_MSGTEXT);
        boxShown = probe::Visible(viewer, IDC_MSGSHOWSOURCE);
        secondHidden = !probe::Visible(viewer, IDC_MSGBUTTON2);
        // Screenshots are optional: with VL_SHOTS unset the test makes the same checks and writes
        // no pictures.
        std::string shots = testutil::Env("VL_SHOTS");
        if (!shots.empty())
            probe::XShot(caption.c_str(), shots + "\\viewer-text.png");
        // The source replaces the rendering in the same box, so the readable text must have been
        // read before this.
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
    // The HTML has no line breaks, so it can be compared byte for byte without the LF to CRLF
    // change that the box makes.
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
    // The Escape case sends a real key, which goes to the window with the focus; the lock keeps
    // other tests with real input away meanwhile.
    probe::INPUTLOCK input;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        HASH mail = Mail(c.from, c.email, "From: x\n", c.body);
        std::string from, text, caption = Caption(c.what);
        // Starts as true, the opposite of what is expected, so a run in which the driver found no
        // viewer fails.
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
        // A body of two characters, "ab", counts as no body just like the empty one: both show the
        // text IDS_MAIL_NOBODY. The two-line body comes back with its LF turned into CRLF.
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
    // Each start value is the opposite of the one expected for its run, so a run that was not
    // driven cannot pass.
    bool startedOn[2] = {true, false};
    std::string header;
    RECT headerBox = {}, textBox = {};
    RECT sized[4] = {};
    // The first run ticks the box and closes the viewer; the second does nothing but read how the
    // box starts, which shows that the tick was stored.
    for (int run = 0; run < 2; run++) {
        int rc = RunViewer(mail, NULL, NULL, Caption("header"), [&](HWND viewer) {
            startedOn[run] = probe::Checked(viewer, IDC_MSGSHOWHEADER) == 1;
            if (run == 0) {
                EXPECT_FALSE(probe::Visible(viewer, IDC_MSGHEADER));
                probe::Toggle(viewer, IDC_MSGSHOWHEADER);
                header = probe::ItemText(viewer, IDC_MSGHEADER);
                EXPECT_TRUE(probe::Visible(viewer, IDC_MSGHEADER));
                // Measured after the header is shown, since the text box has to make room for it.
                headerBox = ItemRect(viewer, IDC_MSGHEADER);
                textBox = ItemRect(viewer, IDC_MSGTEXT);
                // A drag below the minimum, at each kind of edge.
                const WPARAM edges[] = {WMSZ_LEFT, WMSZ_BOTTOMRIGHT, WMSZ_TOP, WMSZ_TOPLEFT};
                for (int i = 0; i < 4; i++) {
                    // A rectangle of 100 by 100, well under the minimum. The viewer corrects it in
                    // place through the pointer, which works because both threads share one
                    // process.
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
    // The blank line that ends the header is trimmed, together with the line break before it.
    EXPECT_EQ(header, "From: Ann <ann@good.test>\r\nSubject: Hello there");
    EXPECT_EQ(textBox.top, headerBox.bottom + 8);
    // The dragged edge gives way and the opposite one stays. WMSZ_LEFT: left = 200 - 400 = -200,
    // while the height grows downwards to 100 + 350 = 450. WMSZ_TOP: top = 200 - 350 = -150, while
    // the width grows right to 100 + 400 = 500.
    RECT expect[] = {{-200, 100, 200, 450}, {100, 100, 500, 450}, {100, -150, 500, 200}, {-200, -150, 200, 200}};
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(EqualRect(&sized[i], &expect[i])) << i << ": " << sized[i].left << "," << sized[i].top << "-"
                                                      << sized[i].right << "," << sized[i].bottom;
    }
    SetHeaderSwitch("0");
}

// A text beyond what a box holds (65,535 characters) shows its start and a note at the cut
// that tells its whole size; each box is cut on its own: a long HTML source, a short
// rendering of it.
TEST(ShowMessage, OverLongTextIsCutWithANoteInItsBox)
{
    testutil::LANGUAGELIB lang;
    VIEWERTURN turn;
    // The long lines go into an HTML comment: the source becomes as long as the plain text, while
    // the rendering has one short paragraph.
    std::string plain, html = "<html><body><p>Short rendering</p><!--";
    for (int i = 0; i < 4000; i++) {
        char line[64];
        // A line has 43 characters with its LF, so 4000 of them make 172,000, or 176,000 once the
        // box has CRLF: far past the limit.
        snprintf(line, sizeof line, "Line %05d of a long mail, with some words\n", i);
        plain += line;
        html += line;
    }
    html += "--></body></html>";
    auto Crlf = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    // The size in the note is that of the text after the CRLF change, so callers pass the length
    // of the converted text.
    auto Note = [](size_t whole) {
        char note[256];
        snprintf(note, sizeof note, S(OSYS::GetStringFromResource(IDS_MSGCUT, gLangModule)).c_str(), (int)whole);
        return std::string(note);
    };
    struct CASE
    {
        const char* what, *type;
        std::string body;
        bool readableCut;
    } cases[] = {
        {"plain", "text/plain", plain, true},
        {"html", "text/html", html, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        HASH mail = Mail("Ann", "ann@good.test", (std::string("Content-Type: ") + c.type + "\n").c_str(), c.body.c_str());
        std::string readable, source, caption = Caption(c.what);
        RunViewer(mail, NULL, NULL, caption, [&](HWND viewer) {
            readable = BoxText(viewer, IDC_MSGTEXT);
            std::string shots = testutil::Env("VL_SHOTS");
            if (!shots.empty()) {
                HWND box = GetDlgItem(viewer, IDC_MSGTEXT);
                // Puts the caret at the end of the full box and scrolls to it, so that the picture
                // shows the cut and its note.
                SendMessageA(box, EM_SETSEL, 65535, 65535);
                SendMessageA(box, EM_SCROLLCARET, 0, 0);
                probe::XShot(caption.c_str(), shots + "\\viewer-cut-" + c.what + ".png");
            }
            // A plain mail has no source switch, so the second read gives the same text again;
            // this is why readable and source are compared as equal for it below.
            if (probe::Visible(viewer, IDC_MSGSHOWSOURCE))
                probe::Toggle(viewer, IDC_MSGSHOWSOURCE);
            source = BoxText(viewer, IDC_MSGTEXT);
            probe::CloseBox(viewer);
        });
        std::string whole = Crlf(c.body), note = Note(whole.size());
        // Guards the checks that follow: with an empty note the comparison of the text's end would
        // succeed without proving anything.
        ASSERT_GT(note.size(), 20u);
        // The note counts towards the limit: the kept start and the note together fill the box
        // exactly.
        EXPECT_EQ(source.size(), 65535u);
        ASSERT_GE(source.size(), note.size());
        EXPECT_EQ(source.substr(source.size() - note.size()), note);
        std::string kept = source.substr(0, source.size() - note.size());
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << "the start of the text as it is";
        EXPECT_NE(kept.back(), '\r') << "no cut between CR and LF";
        if (c.readableCut) {
            EXPECT_EQ(readable, source);
        } else {
            EXPECT_NE(readable.find("Short rendering"), std::string::npos) << readable.substr(0, 200);
            EXPECT_LT(readable.size(), 1000u);
        }
    }
}
