// The mail form run on this thread and driven from a second one as a user would: a mail sent
// to the test SMTP server, a refused send that leaves Send enabled, a body too short to send,
// Cancel that keeps nothing, and the German labels.
#include "tests/support/peersock.h"
#include <gtest/gtest.h>
#include <string>
#include "setup/mailform.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "lang/ids/setupuninstall.h"
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"

namespace
{
    // setup's language library for the form's template; the language number as given; real
    // boxes, which the driver answers.
    struct FORMRUN
    {
        // These members copy the globals before the constructor's body overwrites them, so the
        // destructor can put back what was there before the run.
        HMODULE Saved = gLangModule, Lib = LoadLibraryA("setupenglish.dll");
        int Language = gLanguage;
        MESSAGEBOXPROC Boxes = gMessageBoxProc;
        std::string Title = "Mail form test " + std::to_string(GetCurrentProcessId());
        explicit FORMRUN(int language = 9)
        {
            EXPECT_TRUE(Lib != NULL);
            gLangModule = Lib;
            gLanguage = language;
            gMessageBoxProc = MessageBoxA;
        }
        ~FORMRUN()
        {
            // The old module goes back before FreeLibrary, so gLangModule does not name an
            // unloaded library.
            gLangModule = Saved;
            gLanguage = Language;
            gMessageBoxProc = Boxes;
            FreeLibrary(Lib);
        }
    };

    // A top-level box of this process with the caption, other than the form.
    HWND Box(const std::string& caption, HWND form = NULL)
    {
        HWND found = NULL;
        probe::WaitFor([&] {
            HWND h = probe::FindOwn(caption.c_str(), "#32770", 0);
            // The form and its result boxes share one caption, so a find that gives the form
            // itself counts as nothing yet and the wait goes on. NULL comes back when no other box
            // appeared in time.
            found = h != form ? h : NULL;
            return found != NULL;
        });
        return found;
    }

    HWND Form(const FORMRUN& run)
    {
        // The driver thread can get here before MAILFORM::Run has made the form, hence a wait
        // where Box passes 0 and polls by itself.
        return probe::FindOwn(run.Title.c_str(), "#32770", 10000);
    }
}

TEST(MailForm, SendsTheEditedMail)
{
    NEED_PEER("VL_SMTP_PORT");
    FORMRUN run;
    // The process id in the subject lets FindSpooled pick this run's mail out of the spool.
    std::string tag = "mailform-" + std::to_string(GetCurrentProcessId());
    // The sender is left empty, which is why the mail is expected to arrive from "anonymous".
    EMAIL mail("", "fb@vl.test", "Vt V1.00 uninstall", "", ("127.0.0.1:" + testutil::Env("VL_SMTP_PORT")).c_str());
    HWND form = NULL;
    std::string status, label;
    int sent = -1;
    {
        // Run keeps this thread until the form closes, so the driver has to exist first. The inner
        // block ends it before the checks below read status and label, which it fills in.
        probe::DRIVER drive([&] {
            form = Form(run);
            // A failed ASSERT leaves this lambda only; the test's own body still goes on after
            // Run.
            ASSERT_TRUE(form != NULL);
            EXPECT_EQ(probe::ItemText(form, 1001), "fb@vl.test");
            EXPECT_NE(GetWindowLongA(GetDlgItem(form, 1001), GWL_STYLE) & ES_READONLY, 0);
            // Without ES_WANTRETURN, Enter in the body would press the dialog's default button
            // instead of starting a new line.
            EXPECT_NE(GetWindowLongA(GetDlgItem(form, 1004), GWL_STYLE) & ES_WANTRETURN, 0);
            EXPECT_EQ(probe::ItemText(form, IDCANCEL), "Cancel");
            probe::SetItemText(form, 1003, ("Too complex " + tag).c_str());
            // A line holding just "." ends the message in SMTP, so this body would be cut after
            // its first line if it were sent unchanged.
            probe::SetItemText(form, 1004, "Too complex\r\n.\r\nfor me");
            probe::Click(form, 1009);
            HWND online = Box("Internet Connection", form);
            ASSERT_TRUE(online != NULL);
            // 0xFFFF is the id of a message box's text control.
            EXPECT_EQ(probe::ItemText(online, 0xFFFF), "Please press OK when an Internet connection is available");
            probe::Click(online, IDOK);
            HWND done = Box(run.Title, form);
            ASSERT_TRUE(done != NULL);
            EXPECT_EQ(probe::ItemText(done, 0xFFFF), "Your mail has been sent. Thank you!");
            probe::Click(done, IDOK);
            // Cancel must be enabled before the click that closes the form, since a disabled
            // button ignores it.
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(form, IDCANCEL); }));
            status = probe::ItemText(form, 1005);
            label = probe::ItemText(form, IDCANCEL);
            // After a success Send stays disabled, so the same mail cannot go out twice.
            EXPECT_FALSE(probe::Enabled(form, 1009));
            probe::Click(form, IDCANCEL);
        }, &form);
        sent = MAILFORM::Run(mail, IDD_MAILFORM, run.Title.c_str());
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(status, "Your mail has been sent. Thank you!");
    EXPECT_EQ(label, "Done");
    // The edited subject is written back into the caller's EMAIL.
    EXPECT_EQ(testutil::S(mail.Subject), "Too complex " + tag);
    testutil::SPOOLED got;
    // The mail may reach the spool after Run has returned, so it is looked for repeatedly; got
    // keeps the last find.
    probe::WaitFor([&] { return !(got = testutil::FindSpooled("VL_SMTP_SPOOL", tag)).Eml.empty(); });
    ASSERT_FALSE(got.Eml.empty());
    EXPECT_NE(got.Eml.find("Subject: Too complex " + tag), std::string::npos);
    // The lone "." went out dot-stuffed and came back whole.
    EXPECT_NE(got.Eml.find("Too complex\r\n.\r\nfor me"), std::string::npos) << got.Eml;
    EXPECT_NE(got.Eml.find("From: anonymous"), std::string::npos) << got.Eml;
    EXPECT_NE(got.Json.find("fb@vl.test"), std::string::npos);
}

// A refused connection: the status and the error box name the error, Send comes back.
TEST(MailForm, FailedSendLeavesSendEnabled)
{
    FORMRUN run;
    testutil::StartSockets();
    int port = testutil::RefusedPort();
    EMAIL mail("", "fb@vl.test", "subject", "a comment", ("127.0.0.1:" + std::to_string(port)).c_str());
    HWND form = NULL;
    int sent = -1;
    {
        probe::DRIVER drive([&] {
            form = Form(run);
            ASSERT_TRUE(form != NULL);
            probe::Click(form, 1009);
            HWND online = Box("Internet Connection", form);
            ASSERT_TRUE(online != NULL);
            probe::Click(online, IDOK);
            HWND error = Box(run.Title, form);
            ASSERT_TRUE(error != NULL);
            std::string text = probe::ItemText(error, 0xFFFF);
            // The error's own wording varies, so the box is checked by its fixed start and end;
            // rfind from position 0 tests the start alone.
            EXPECT_EQ(text.rfind("An error occurred (", 0), 0u) << text;
            EXPECT_NE(text.find(")!  Please try the send button again or use fax/mail or your own email program to send the text."),
                      std::string::npos) << text;
            probe::Click(error, IDOK);
            // Both buttons are awaited here, while after a success Send would never come back.
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(form, 1009) && probe::Enabled(form, IDCANCEL); }));
            std::string status = probe::ItemText(form, 1005);
            EXPECT_EQ(status.rfind("Error: ", 0), 0u) << status;
            // "Error: " has 7 characters, so a longer status means that some error text follows
            // it.
            EXPECT_GT(status.size(), 7u);
            // "Done" shows that a send was tried, not that it worked: Run still gives 0.
            EXPECT_EQ(probe::ItemText(form, IDCANCEL), "Done");
            probe::Click(form, IDCANCEL);
        }, &form);
        sent = MAILFORM::Run(mail, IDD_MAILFORM, run.Title.c_str());
    }
    EXPECT_EQ(sent, 0);
}

// Three characters send nothing (no connection comes), and Send stays disabled; Cancel before
// any send keeps none of the edits; language 7 labels the buttons in German.
TEST(MailForm, ShortBodyCancelAndGermanLabels)
{
    testutil::StartSockets();
    int port = 0;
    // The listener stays open through all the cases and accepts nothing, so a connection from any
    // of them would still be pending at the end.
    SOCKET listener = testutil::ListenLocal(&port);
    ASSERT_NE(listener, INVALID_SOCKET);
    struct CASE
    {
        int Language;
        const char* Body;
        bool Send;
        const char* First, * Last;
    } cases[] = {
        { 9, "abc", true, "Cancel", "Done" },
        { 7, "abc", true, "Abbruch", "Fertig" },
        { 9, "", false, "Cancel", "Cancel" },
    };
    for (const CASE& c : cases) {
        FORMRUN run(c.Language);
        EMAIL mail("me@vl.test", "fb@vl.test", "subject", "body", ("127.0.0.1:" + std::to_string(port)).c_str());
        HWND form = NULL;
        std::string first, last;
        // This starts as true, and sent as -1, so a driver that stops early fails the checks
        // instead of passing them by default.
        bool sendEnabled = true;
        int sent = -1;
        {
            probe::DRIVER drive([&] {
                form = Form(run);
                ASSERT_TRUE(form != NULL);
                first = probe::ItemText(form, IDCANCEL);
                probe::SetItemText(form, 1002, "changed@vl.test");
                probe::SetItemText(form, 1004, c.Body);
                if (c.Send) {
                    probe::Click(form, 1009);
                    // The changed label is the sign that the click on Send has been taken up.
                    probe::WaitFor([&] { return probe::ItemText(form, IDCANCEL) != first; });
                    // A message sent from another thread returns once the form's thread has
                    // handled it, so the click's handler has run on past the label before Send's
                    // state is read.
                    SendMessageA(form, WM_NULL, 0, 0);
                    sendEnabled = probe::Enabled(form, 1009);
                }
                last = probe::ItemText(form, IDCANCEL);
                probe::Click(form, IDCANCEL);
            }, &form);
            sent = MAILFORM::Run(mail, IDD_MAILFORM, run.Title.c_str());
        }
        EXPECT_EQ(sent, 0) << c.Language << c.Body;
        EXPECT_EQ(first, c.First);
        EXPECT_EQ(last, c.Last);
        if (c.Send) {
            EXPECT_FALSE(sendEnabled);
            // Pressing Send copies the fields into mail even when the body is too short to go out,
            // so "abc" replaces "body".
            EXPECT_EQ(testutil::S(mail.Text), c.Body) << "Send reads the form";
        } else {
            EXPECT_EQ(testutil::S(mail.Sender), "me@vl.test") << "Cancel keeps nothing";
            EXPECT_EQ(testutil::S(mail.Text), "body");
        }
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval none = { 0, 0 };
    // With a zero timeout select only polls: a pending connection would make the listener readable
    // and the result 1.
    EXPECT_EQ(select(0, &set, NULL, NULL, &none), 0) << "no connection came";
    closesocket(listener);
}
