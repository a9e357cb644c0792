// The finish step in setup's frame: the program's picture with its red background shown in
// the button-face colour (screenshot), the closing text, the subtitle's product name, and
// Cancel as the finish button.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "setup/pagefinish.h"
#include "tests/setup/pagerun.h"

using setuptest::PAGERUN;

namespace
{
    const SETUPSTEP kSteps[] = {
        { 1, IDS_SETUP_COPY_TITLE, IDS_SETUP_COPY_SUBTITLE, IDD_SETUP_COPY, 0,
          [](SETUPDIALOG* frame, DATADIALOG*) { return frame->RunPage(); }, 0 },
        { 7, IDS_SETUP_FINISH_TITLE, IDS_SETUP_FINISH_SUBTITLE, IDD_SETUP_FINISH, 0, setuptest::Driven<SETUP::PageFinish>, 0 },
    };
}

TEST(SetupPageFinish, PictureTextAndFinishButton)
{
    PAGERUN run;
    SETUP::Config["FinishMsg"] = "Vorlithane is ready.\r\nIt starts from the Start menu.";
    std::string shots = testutil::Env("VL_SHOTS");
    std::string shot = (shots.empty() ? testutil::S(run.Before) : shots) + "\\setup-finish.png";
    std::string text, subtitle, cancel;
    bool bitmap = false, back = true, next = true;
    RECT pic = {}, frame = {};
    int finished = run.Run(kSteps, 7, [&](HWND f) {
        ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(f) && probe::Visible(f, SETUPDIALOG::NEXT); }));
        probe::Click(f, SETUPDIALOG::NEXT);
        HWND page = setuptest::PageWith(f, IDC_FINISH_PICTURE);
        ASSERT_TRUE(page != NULL);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(f, IDCANCEL) == "&Finish"; }));
        HWND picture = GetDlgItem(page, IDC_FINISH_PICTURE);
        bitmap = (GetWindowLongA(picture, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP &&
                 SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
        text = probe::ItemText(page, IDC_FINISH_TEXT);
        subtitle = probe::ItemText(f, SETUPDIALOG::SUBTITLE);
        back = probe::Visible(f, SETUPDIALOG::BACK);
        next = probe::Visible(f, SETUPDIALOG::NEXT);
        GetWindowRect(picture, &pic);
        GetWindowRect(f, &frame);
        // The shot of the frame above the windows of other tests, once it is drawn.
        probe::INPUTLOCK input;
        probe::WaitFor([&] {
            probe::XRaise(run.Caption.c_str());
            return probe::XShot(run.Caption.c_str(), shot) &&
                   probe::XPixel(shot, pic.left - frame.left, pic.top - frame.top) != "0,0,0";
        }, 10000);
        probe::Click(f, IDCANCEL);
    });
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(bitmap);
    EXPECT_EQ(text, "Vorlithane is ready.\r\nIt starts from the Start menu.");
    EXPECT_EQ(subtitle, "Vorlithane is now installed on your computer.");
    EXPECT_FALSE(back);
    EXPECT_FALSE(next);

    // The picture as the screen shows it: no pure red left, the face colour around the
    // parcel, and the envelope's yellow.
    int w = pic.right - pic.left, h = pic.bottom - pic.top;
    ASSERT_GE(w, 100);
    ASSERT_GE(h, 190);
    std::vector<std::string> pixels = probe::XPixels(shot, pic.left - frame.left, pic.top - frame.top, w, h);
    ASSERT_EQ(pixels.size(), (size_t)(w * h));
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::string facergb = std::to_string(GetRValue(face)) + "," + std::to_string(GetGValue(face)) + "," +
                          std::to_string(GetBValue(face));
    size_t red = 0, yellow = 0;
    for (const std::string& p : pixels) {
        red += p == "255,0,0";
        yellow += p == "250,205,60";
    }
    EXPECT_EQ(red, 0u);
    EXPECT_GT(yellow, 100u);
    EXPECT_EQ(pixels[0], facergb);
    EXPECT_EQ(pixels[w * h - 1], facergb);
}
