// PROGRESSBAR: a real progress-bar child with its id and range, gone with its object.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include "setup/progressbar.h"

// Creates the bar under a hidden popup and reads its state back through the raw window handle, so
// the wrapper is checked against the control itself.
TEST(ProgressBar, ChildWithIdAndRange)
{
    HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP, 0, 0, 300, 100, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(parent != NULL);
    HWND bar;
    {
        PROGRESSBAR p(parent, 901);
        bar = p.hWnd;
        ASSERT_TRUE(IsWindow(bar));
        EXPECT_EQ(GetDlgItem(parent, 901), bar);
        char cls[64];
        GetClassNameA(bar, cls, sizeof cls);
        EXPECT_STRCASEEQ(cls, "msctls_progress32");
        // The style bit is read because IsWindowVisible would be false under a hidden parent.
        EXPECT_TRUE(GetWindowLongA(bar, GWL_STYLE) & WS_VISIBLE);
        PBRANGE r;
        SendMessageA(bar, PBM_GETRANGE, 0, (LPARAM)&r);
        EXPECT_EQ(r.iLow, 0);
        EXPECT_EQ(r.iHigh, 100);
        p.SetRange(250);
        // 240 exceeds the initial limit of 100, so it only holds because the range was raised to
        // 250 first.
        p.SetPos(240);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 240);
        SendMessageA(bar, PBM_GETRANGE, 0, (LPARAM)&r);
        EXPECT_EQ(r.iHigh, 250);
    }
    // The parent still exists here, so the bar's end comes from p leaving its scope, not from the
    // parent's destruction.
    EXPECT_FALSE(IsWindow(bar));
    DestroyWindow(parent);
}
