// The advertisement step in setup's frame before the finish step: passed over unseen without
// its record, the template headlines filled in, the record's language keys, and the Url
// button, which opens web addresses (through Wine's browser launcher, here a script that
// logs) and nothing else.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "setup/pageadvertise.h"
#include "setup/pagefinish.h"
#include "lib/core/registry.h"
#include "tests/setup/pagerun.h"

using setuptest::PAGERUN;
using testutil::ReadBytes;

namespace
{
    const SETUPSTEP kSteps[] = {
        { 6, IDS_SETUP_ADVERTISE_TITLE, IDS_SETUP_ADVERTISE_SUBTITLE, IDD_SETUP_ADVERTISE, 0, setuptest::Driven<SETUP::PageAdvertise>, 0 },
        { 7, IDS_SETUP_FINISH_TITLE, IDS_SETUP_FINISH_SUBTITLE, IDD_SETUP_FINISH, 0, setuptest::Driven<SETUP::PageFinish>, 0 },
    };

    struct SHOWN
    {
        std::string Title, Subtitle, Teaser1, Teaser2, Description, Url;
        std::string Font1, Font2;       // face, points (at 96 dpi) and weight of 280 and 281
        bool Seen = false;
    };

    std::string FontOf(HWND control)
    {
        LOGFONTA lf = {};
        GetObjectA((HFONT)SendMessageA(control, WM_GETFONT, 0, 0), sizeof lf, &lf);
        HDC dc = GetDC(NULL);
        int points = MulDiv(-lf.lfHeight, 72, GetDeviceCaps(dc, LOGPIXELSY));
        ReleaseDC(NULL, dc);
        return std::string(lf.lfFaceName) + " " + std::to_string(points) + (lf.lfWeight >= FW_BOLD ? " bold" : "");
    }

    // Runs the two steps; what the advertisement page showed, when it was shown at all, then
    // press() on it and Next on both pages.
    template <class FN>
    SHOWN Show(PAGERUN& run, FN press)
    {
        SHOWN s;
        int finished = run.Run(kSteps, 7, [&](HWND f) {
            HWND page = NULL;
            ASSERT_TRUE(probe::WaitFor([&] {
                for (HWND c = GetWindow(f, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (probe::ClassOf(c) == "#32770" && IsWindowVisible(c))
                        page = c;
                return page != NULL && IsWindowVisible(f);
            }));
            if (GetDlgItem(page, IDC_ADVERTISE_TEASER1)) {
                s.Seen = true;
                s.Title = probe::ItemText(f, SETUPDIALOG::TITLE);
                s.Subtitle = probe::ItemText(f, SETUPDIALOG::SUBTITLE);
                s.Teaser1 = probe::ItemText(page, IDC_ADVERTISE_TEASER1);
                s.Teaser2 = probe::ItemText(page, IDC_ADVERTISE_TEASER2);
                s.Description = probe::ItemText(page, IDC_ADVERTISE_DESCRIPTION);
                s.Url = probe::ItemText(page, IDC_ADVERTISE_URL);
                s.Font1 = FontOf(GetDlgItem(page, IDC_ADVERTISE_TEASER1));
                s.Font2 = FontOf(GetDlgItem(page, IDC_ADVERTISE_TEASER2));
                press(f, page);
                probe::Click(f, SETUPDIALOG::NEXT);
            }
            ASSERT_TRUE(setuptest::PageWith(f, IDC_FINISH_PICTURE) != NULL);
            ASSERT_TRUE(probe::WaitFor([&] { return probe::Visible(f, IDCANCEL) && !probe::Visible(f, SETUPDIALOG::NEXT); }));
            probe::Click(f, IDCANCEL);
        });
        EXPECT_EQ(finished, 1);
        return s;
    }

    void NoPress(HWND, HWND) {}
}

// Without a readable record the step is passed forward unseen, straight to the finish page.
TEST(SetupPageAdvertise, WithoutItsRecordTheStepIsPassed)
{
    for (const char* advertise : { (const char*)NULL, "", "missing.ini" }) {
        SCOPED_TRACE(advertise ? advertise : "(absent)");
        PAGERUN run;
        if (advertise)
            SETUP::Config["Advertise"] = advertise;
        SHOWN s = Show(run, NoPress);
        EXPECT_FALSE(s.Seen);
        EXPECT_EQ(run.Events(), (std::vector<std::string>{ "N4 6 0", "N5 6 2a1d", "N4 7 0", "N5 7 0" }));
    }
}

TEST(SetupPageAdvertise, TemplatesAndLanguageKeys)
{
    struct CASE
    {
        const char* Record;
        SHOWN Expected;
    };
    const CASE cases[] = {
        // Only "Url": the template headlines with the names filled in (no "Product": empty).
        { "Url=https://vorlithane.invalid/mailsorter\n",
          { "A tip for users of Vorlithane", "Have a look at .", "Thank you for installing Vorlithane!",
            "Have you met  yet?", "", "https://vorlithane.invalid/mailsorter" } },
        // The running language's keys replace the plain ones; another language's are dropped.
        { "Url=https://vorlithane.invalid/\nTeaser1=Plain teaser\nTeaser1.eng=English teaser\n"
          "Product.eng=Mailsorter\nProduct.ger=Postsortierer\nDescription=Sorts your mail.\n"
          "Description.ger=Sortiert Ihre Post.\nTeaser2.fra=Voyez Mailsorter\n",
          { "A tip for users of Vorlithane", "Have a look at Mailsorter.", "English teaser",
            "Have you met Mailsorter yet?", "Sorts your mail.", "https://vorlithane.invalid/" } },
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Record);
        PAGERUN run;
        ASSERT_TRUE(testutil::WriteBytes(run.Tmp.Path("ad.ini"), c.Record));
        SETUP::Config["Advertise"] = "ad.ini";
        SHOWN s = Show(run, NoPress);
        ASSERT_TRUE(s.Seen);
        EXPECT_EQ(s.Title, c.Expected.Title);
        EXPECT_EQ(s.Subtitle, c.Expected.Subtitle);
        EXPECT_EQ(s.Teaser1, c.Expected.Teaser1);
        EXPECT_EQ(s.Teaser2, c.Expected.Teaser2);
        EXPECT_EQ(s.Description, c.Expected.Description);
        EXPECT_EQ(s.Url, c.Expected.Url);
        EXPECT_EQ(s.Font1, "Arial 12 bold");
        EXPECT_EQ(s.Font2, "Arial 9 bold");
        EXPECT_EQ(run.Events(), (std::vector<std::string>{ "N4 6 0", "N5 6 2a1d", "N4 7 0", "N5 7 0" }));
    }
}

// The Url button opens its web address and the page stays; an address that is no web
// address (a program here) is not opened.
TEST(SetupPageAdvertise, UrlButtonOpensWebAddressesOnly)
{
    PAGERUN run;
    std::string id = run.Id;
    std::string script = "/tmp/vlbrowser_" + id + ".sh", log = "/tmp/vlbrowser_" + id + ".log";
    ASSERT_EQ(probe::RunUnix("printf '#!/bin/sh\\necho \"$1\" >> " + log + "\\n' > " + script + " && chmod +x " + script), 0);
    std::string winlog = testutil::WinePath(log);
    // Wine's browser launcher runs the first program of this list.
    const char* kBrowser = "Software\\Wine\\WineBrowser";
    REGISTRY reg(HKEY_CURRENT_USER, kBrowser, NULL, REGISTRY::MODE_CREATE);
    STRING before = reg.Read("Browsers");
    bool had = reg.Read("Browsers").Length() > 0;
    reg.Write("Browsers", script.c_str());
    std::string mailprog = testutil::S(run.Before) + "\\mailprog.exe", started = run.Tmp.Path("started.log");
    SetEnvironmentVariableA("VL_MAILPROG_LOG", started.c_str());

    ASSERT_TRUE(testutil::WriteBytes(run.Tmp.Path("ad.ini"), "Url=https://vorlithane.invalid/offer\n"));
    SETUP::Config["Advertise"] = "ad.ini";
    bool stayed = false;
    Show(run, [&](HWND f, HWND page) {
        probe::Click(page, IDC_ADVERTISE_URL);
        EXPECT_TRUE(probe::WaitFor([&] { return ReadBytes(winlog, "").find("offer") != std::string::npos; }, 20000));
        stayed = IsWindowVisible(page) && probe::ItemText(f, SETUPDIALOG::TITLE) == "A tip for users of Vorlithane";
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(ReadBytes(winlog, ""), "https://vorlithane.invalid/offer\n");

    // A program or a file address is refused; the web address after them is opened.
    for (const std::string& value : { mailprog, "file:///" + mailprog, std::string("HTTPS://vorlithane.invalid/upper") })
        EXPECT_EQ(testutil::S(SETUP::OpenWebAddress(0, NULL, value.c_str())), value);
    EXPECT_TRUE(probe::WaitFor([&] { return ReadBytes(winlog, "").find("upper") != std::string::npos; }, 20000));
    EXPECT_EQ(ReadBytes(started, ""), "");

    SetEnvironmentVariableA("VL_MAILPROG_LOG", NULL);
    if (had)
        reg.Write("Browsers", before);
    else
        RegDeleteValueA(reg.hkApp, "Browsers");
    probe::RunUnix("rm -f " + script + " " + log);
}
