// The main window's layout on an application object in this process: the sidebar and the
// right area, the client window's toolbar, list, status bar, inbox pane and its splitter, the
// switch of the right area by sidebar values, the title texts, calls from other threads, and
// the two window hooks.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <thread>
#include <vector>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "ids/layout.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/sidebar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::Pump;
    using testutil::PumpUntil;

    // Expected texts come from the string resources in gLangModule, so the tests hold no wording
    // of their own for captions.
    std::string Text(int id)
    {
        return testutil::S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // The buffer starts empty, so a failed read gives "", and a caption longer than 511 characters
    // would be cut.
    std::string Title(APP* app)
    {
        char text[512] = "";
        GetWindowTextA(app->Hwnd(), text, sizeof text);
        return text;
    }

    // All four edges must match exactly; there is no tolerance of a pixel.
    bool Same(const RECT& a, const RECT& b)
    {
        return EqualRect(&a, &b) != 0;
    }

    // Written as left,top-right,bottom for failure messages, for example "0,0-150,380".
    std::string Show(const RECT& r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

    // Each test gets its own application object with a main window of a fixed outer size, so the
    // positions it measures have the same room to work in. The settings file has to be written
    // before Start.
    struct LAYOUT : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vllayout"};
        testutil::BOXRECORDER Boxes;
        APP* App = NULL;
        void SetUp() override
        {
            // The inbox pane opens only where a test asks for it.
            testutil::WriteBytes(Folders.DataFile("vorlithane.ini"), "InboxVisible=0\r\n");
            App = Folders.Start(0);
            MoveWindow(App->Hwnd(), 40, 40, 600, 420, TRUE);
            Pump(100);
        }
        // The client window's inside below the toolbar (or from the top) and above the status
        // bar (or to the bottom), in the client window's coordinates.
        RECT Content()
        {
            // The toolbar is judged by its setting and the status bar by whether it is on screen.
            // The inbox splitter is left out on purpose: with the pane open, this is the room that
            // list, splitter and pane share.
            RECT c = App->pClient->GetClientRect();
            if (!App->GetSettingInt("DlgHideToolbar"))
                c.top = App->pToolbar->GetRect().bottom;
            if (App->pStatusBar->IsOnScreen())
                c.bottom = App->pStatusBar->GetRect().top;
            return c;
        }
        // The right-area windows: children of the main window other than the client window,
        // the sidebar and the splitter.
        std::vector<HWND> RightAreaWindows()
        {
            std::vector<HWND> out;
            // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so this visits
            // direct children only and ignores windows nested inside the client window.
            for (HWND h = GetWindow(App->Hwnd(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
                int id = GetDlgCtrlID(h);
                // The range test relies on the sidebar ids from FRIENDS to TRASH being contiguous.
                // The trash can is tested apart because its window carries IDW_TRASHCAN instead of
                // its sidebar value.
                if ((id >= IDM_SIDEBAR_FRIENDS && id <= IDM_SIDEBAR_TRASH) || id == IDW_TRASHCAN)
                    out.push_back(h);
            }
            return out;
        }
        void Choose(int value)
        {
            // The value is posted, so the switch happens inside Pump when the message is
            // dispatched, not during this call.
            PostMessageA(App->Hwnd(), APP::WM__SIDEBAR, (WPARAM)value, 0);
            Pump(100);
        }
    };
}

TEST_F(LAYOUT, SidebarSplitterAndClientWindowShareTheWindowWithAndWithoutToolbar)
{
    // One application object runs through all four combinations, so the bars also have to go away
    // and come back between cases, not just start out right.
    struct { const char* hide; int status; } cases[] = {{"0", 0}, {"1", 0}, {"0", 1}, {"1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DlgHideToolbar=") + c.hide + " status bar " + std::to_string(c.status));
        App->SetSetting("DlgHideToolbar", c.hide);
        App->SetStatusText(STRING("dialling"));
        App->ShowStatusBar(c.status);
        App->ArrangeControls();

        RECT main = App->GetClientRect(), split = App->pVSplitter->GetRect();
        RECT side = App->pSidebar->GetRect(), client = App->pClient->GetRect();
        // The sidebar ends where the splitter begins and the client window starts where it ends.
        // With a splitter from 150 to 154 in a window 584 wide, they take 0 to 150 and 154 to 584,
        // with no gap or overlap.
        EXPECT_TRUE(Same(side, RECT{0, 0, split.left, main.bottom})) << Show(side);
        EXPECT_TRUE(Same(client, RECT{split.right, 0, main.right, main.bottom})) << Show(client);
        EXPECT_TRUE(Same(App->RightAreaRect, client));
        EXPECT_TRUE(App->pSidebar->IsOnScreen());
        EXPECT_TRUE(App->pClient->IsOnScreen());

        RECT inside = App->pClient->GetClientRect(), list = App->pListView->GetRect();
        bool toolbar = c.hide[0] == '0';
        EXPECT_EQ(App->pToolbar->IsOnScreen() != 0, toolbar);
        EXPECT_EQ(App->pStatusBar->IsOnScreen() != 0, c.status != 0);
        int top = toolbar ? App->pToolbar->GetRect().bottom : 0;
        int bottom = c.status ? App->pStatusBar->GetRect().top : inside.bottom;
        // Without this, a toolbar of no height would still satisfy the check of the list's top
        // edge below.
        if (toolbar) {
            EXPECT_GT(top, 0);
        }
        // Likewise the status bar must take some height, or the list could reach the bottom
        // unnoticed.
        if (c.status) {
            EXPECT_LT(bottom, inside.bottom);
        }
        EXPECT_TRUE(Same(list, RECT{0, top, inside.right, bottom})) << Show(list);
    }
    // The text was set before the bar was first shown and must have survived the cases.
    // SB_GETTEXTA takes no buffer size, so the buffer has to be large enough for the text.
    char part[64] = "";
    SendMessageA(App->pStatusBar->Hwnd(), SB_GETTEXTA, 0, (LPARAM)part);
    EXPECT_STREQ(part, "dialling");
}

TEST_F(LAYOUT, InboxSplitterNearAnEdgeGoesBackToAThirdAndIsStored)
{
    App->ShowInbox(1, NULL);
    ASSERT_NE(App->pInbox, (WINDOW*)NULL);
    ASSERT_NE(App->pHSplitter, (HSPLITTER*)NULL);
    RECT content = Content();
    // This is a third of the sum of both edges, not of the height: with a top of 30 and a bottom
    // of 380 it is 410 / 3 = 136 in whole pixels.
    int third = (content.top + content.bottom) / 3;
    // Where a drag leaves the splitter's top edge, and whether the layout puts it back.
    struct { int top; bool reset; } cases[] = {
        {content.top + 2, true}, {content.top + 4, true}, {content.top + 5, false},
        {content.top + 60, false}, {content.bottom - 5, false}, {content.bottom - 4, true},
        {content.bottom + 10, true},
    };
    // The limit is the same at both edges: less than 5 pixels away, or beyond the edge, is put
    // back, and exactly 5 is kept. Content was measured once, which holds because no case changes
    // the toolbar or the status bar.
    for (const auto& c : cases) {
        SCOPED_TRACE("top " + std::to_string(c.top));
        HWND split = App->pHSplitter->Hwnd();
        RECT r = App->pHSplitter->GetRect();
        // Only the top edge changes; width and height are kept, as a vertical drag would leave
        // them.
        MoveWindow(split, r.left, c.top, r.right - r.left, r.bottom - r.top, TRUE);
        // The drag's message arrives through the client window's hook.
        SendMessageA(App->pClient->Hwnd(), APP::WM__HSPLIT, 0, 0);
        int expected = c.reset ? third : c.top;
        RECT now = App->pHSplitter->GetRect();
        EXPECT_EQ(now.top, expected);
        // Despite its name, the setting holds the splitter's top edge in pixels of the client
        // window.
        EXPECT_EQ(App->GetSettingInt("SplitRatio"), expected);
        EXPECT_EQ(now.left, content.left);
        EXPECT_EQ(now.right, content.right);
        EXPECT_EQ(App->pListView->GetRect().bottom, now.top);
        RECT pane = App->pInbox->GetRect();
        // The pane is 2 pixels larger than its room on every side. With content 400 wide down to
        // 380 and a splitter ending at 140, it covers -2,138-402,382.
        EXPECT_TRUE(Same(pane, RECT{content.left - 2, now.bottom - 2, content.right + 2, content.bottom + 2}))
            << Show(pane);
    }
    // GW_CHILD returns the topmost child. The order matters because the pane reaches 2 pixels
    // under the splitter's lower edge.
    EXPECT_EQ(GetWindow(App->pClient->Hwnd(), GW_CHILD), App->pHSplitter->Hwnd()) << "on top of its siblings";
}

TEST_F(LAYOUT, InboxPaneOpensRepointsAndClosesWithItsSplitter)
{
    HASH first, second;
    App->InitAccount(first);
    App->InitAccount(second);
    App->ShowInbox(1, &first);
    WINDOW* pane = App->pInbox;
    ASSERT_NE(pane, (WINDOW*)NULL);
    EXPECT_EQ(GetParent(pane->Hwnd()), App->pClient->Hwnd());
    EXPECT_EQ(GetDlgCtrlID(pane->Hwnd()), IDW_INBOX);
    // The lookup goes by the account shown at the moment, so after the pane is re-pointed the
    // first account must find nothing.
    EXPECT_EQ(App->FindInbox(&first), pane);
    EXPECT_EQ(App->FindInbox(&second), (WINDOW*)NULL);
    App->ShowInbox(1, &second);
    EXPECT_EQ(App->pInbox, pane) << "re-pointed, not made again";
    EXPECT_EQ(App->FindInbox(&second), pane);
    EXPECT_EQ(App->FindInbox(&first), (WINDOW*)NULL);

    // Closed from the main window: the splitter goes at once, the pane when it says so.
    RECT content = Content();
    App->ShowInbox(0);
    EXPECT_EQ(App->pHSplitter, (HSPLITTER*)NULL);
    EXPECT_TRUE(Same(App->pListView->GetRect(), content));
    // The pointer is cleared only while messages are dispatched, so the test has to pump and
    // cannot check it right after the call.
    EXPECT_TRUE(PumpUntil([&] { return App->pInbox == NULL; }, 3000));

    // Closed by itself: its splitter goes too, and the list takes the room back.
    App->ShowInbox(1, &first);
    ASSERT_NE(App->pHSplitter, (HSPLITTER*)NULL);
    EXPECT_LT(App->pListView->GetRect().bottom, content.bottom);
    // The close goes straight to the pane, without ShowInbox, so the main window has to learn of
    // it and clean up the splitter itself.
    SendMessageA(App->pInbox->Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return App->pInbox == NULL; }, 3000));
    EXPECT_EQ(App->pHSplitter, (HSPLITTER*)NULL);
    EXPECT_TRUE(Same(App->pListView->GetRect(), content));
    // The lists behind the accounts are deleted here, after the pane showing one of them has
    // closed.
    delete (HASHLIST*)first.GetUserData();
    delete (HASHLIST*)second.GetUserData();
}

TEST_F(LAYOUT, SidebarValuesSwitchTheRightArea)
{
    ASSERT_EQ(App->SidebarValue, IDM_SIDEBAR_ACCOUNTS);
    for (int value : {IDM_SIDEBAR_TRASH, IDM_SIDEBAR_FRIENDS, IDM_SIDEBAR_SENDERS, IDM_SIDEBAR_GOODWORDS,
                      IDM_SIDEBAR_BADWORDS}) {
        SCOPED_TRACE(value);
        // The handle is kept rather than the object, because the switch destroys the old window
        // and IsWindow can still be asked about a handle. At the first value there is no
        // right-area window yet, hence the null case.
        HWND before = App->pRightArea ? App->pRightArea->Hwnd() : NULL;
        Choose(value);
        EXPECT_EQ(App->SidebarValue, value);
        ASSERT_NE(App->pRightArea, (WINDOW*)NULL);
        HWND now = App->pRightArea->Hwnd();
        // The trash can is the inbox pane class with its own window id.
        EXPECT_EQ(GetDlgCtrlID(now), value == IDM_SIDEBAR_TRASH ? IDW_TRASHCAN : value);
        EXPECT_TRUE(IsWindowVisible(now));
        EXPECT_TRUE(Same(App->pRightArea->GetRect(), App->RightAreaRect));
        EXPECT_FALSE(IsWindowVisible(App->pClient->Hwnd()));
        if (before) {
            EXPECT_FALSE(IsWindow(before)) << "the old window is gone";
        }
        // Exactly one such window may exist, which also catches an old one left behind hidden.
        EXPECT_EQ(RightAreaWindows(), std::vector<HWND>{now});
    }

    // The same value again keeps its window.
    HWND shown = App->pRightArea->Hwnd();
    Choose(IDM_SIDEBAR_BADWORDS);
    EXPECT_EQ(App->pRightArea->Hwnd(), shown);
    // A value of no area changes nothing.
    Choose(4711);
    EXPECT_EQ(App->SidebarValue, IDM_SIDEBAR_BADWORDS);
    EXPECT_EQ(App->pRightArea->Hwnd(), shown);

    // Back to the accounts: the client window with the list, its width the right area's.
    RECT area = App->RightAreaRect;
    // The rectangle is read before the switch, while the client window is hidden, so the window
    // has to come back in the right place.
    Choose(IDM_SIDEBAR_ACCOUNTS);
    EXPECT_EQ(App->pRightArea, (WINDOW*)NULL);
    EXPECT_TRUE(RightAreaWindows().empty());
    EXPECT_TRUE(IsWindowVisible(App->pClient->Hwnd()));
    EXPECT_TRUE(Same(App->pClient->GetRect(), area));
}

TEST_F(LAYOUT, AChoiceDuringTheSwitchComesAfterIt)
{
    // The second message arrives while the first switch dispatches messages.
    PostMessageA(App->Hwnd(), APP::WM__SIDEBAR, IDM_SIDEBAR_FRIENDS, 0);
    // Both messages are queued before anything is dispatched, so the second is ready when the
    // first switch pumps. The later choice must win, with no friends window left over.
    PostMessageA(App->Hwnd(), APP::WM__SIDEBAR, IDM_SIDEBAR_TRASH, 0);
    Pump(300);
    EXPECT_EQ(App->SidebarValue, IDM_SIDEBAR_TRASH);
    ASSERT_NE(App->pRightArea, (WINDOW*)NULL);
    EXPECT_EQ(GetDlgCtrlID(App->pRightArea->Hwnd()), IDW_TRASHCAN);
    EXPECT_EQ(RightAreaWindows(), std::vector<HWND>{App->pRightArea->Hwnd()});
    EXPECT_FALSE(App->bSwitchingPane);
}

TEST_F(LAYOUT, TitleShowsVersionSuspensionAndTrashCount)
{
    std::string base = Text(IDS_CAPTION);
    std::string version = base + " 3.00d";
    std::string suspended = " " + Text(IDS_TITLESUSPENDED);
    // The placeholder is 8 characters long. If a translation lacks it, the marker text makes the
    // comparison fail readably, where replace would throw.
    auto trash = [](const char* n) {
        std::string t = Text(IDS_TITLETRASH);
        return t.find("$HOWMANY") == std::string::npos ? "<no $HOWMANY>" : t.replace(t.find("$HOWMANY"), 8, n);
    };
    struct { int suspend; int trashed; bool novers; std::string expected; } cases[] = {
        {0, 0, false, version},
        {1, 0, false, version + suspended},
        {0, 3, false, version + trash("3")},
        {1, 1, false, version + suspended + trash("1")},
        {0, 0, true, base},
        {1, 2, true, base + suspended + trash("2")},
        {0, 0, false, version},     // both gone again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Setting the field does not touch the title; that waits for UpdateTitle below.
        App->bSuspended = c.suspend;
        std::string dir = testutil::S(gTrashDir);
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
        // The handle doubles as the loop condition: it becomes invalid after the last entry is
        // closed, and a failed first search skips the loop. The folder is emptied so that records
        // of the previous case are not counted.
        while (h != INVALID_HANDLE_VALUE) {
            if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + f.cFileName).c_str());
            if (!FindNextFileA(h, &f)) {
                FindClose(h);
                h = INVALID_HANDLE_VALUE;
            }
        }
        // Three trashed mails give 100 to 102, each as a pair; with notes.txt that makes seven
        // files, and the title must still say 3.
        for (int i = 0; i < c.trashed; i++) {
            testutil::WriteBytes(dir + "\\" + std::to_string(100 + i) + ".ini", "X-TrashId=1\r\n");
            testutil::WriteBytes(dir + "\\" + std::to_string(100 + i) + ".txt", "body");
        }
        // Only the records count, not their bodies or other files.
        testutil::WriteBytes(dir + "\\notes.txt", "x");
        gProgramArgs[2] = c.novers ? STRING("/NOVERS") : STRING();
        App->UpdateTitle();
        EXPECT_EQ(Title(App), c.expected);
    }
    // The arguments are global, so a leftover switch would change the titles in later tests.
    gProgramArgs[2] = STRING();
}

TEST_F(LAYOUT, OtherThreadsChangeTheWindowThroughMessages)
{
    App->bSuspended = 1;
    App->SetStatusText(STRING("from the work thread"));
    App->SetSetting("DlgHideToolbar", "1");
    // Title and list are read after the state has changed but before any update is asked for, so
    // they show the old look.
    std::string before = Title(App);
    RECT list = App->pListView->GetRect();
    // Asking for the layout twice in a row also covers a repeated request while one is still
    // pending.
    std::thread worker([&] {
        App->UpdateTitle();
        App->ShowStatusBar(1);
        App->ArrangeControls();
        App->ArrangeControls();
    });
    // This thread dispatches nothing while it waits, so a call that sent its message and waited
    // for an answer would hang here. The calls have to post and return.
    worker.join();
    // Nothing changed on the other thread.
    EXPECT_EQ(Title(App), before);
    EXPECT_FALSE(App->pStatusBar->IsOnScreen());
    EXPECT_TRUE(Same(App->pListView->GetRect(), list));
    Pump(200);
    EXPECT_NE(Title(App).find(Text(IDS_TITLESUSPENDED)), std::string::npos) << Title(App);
    EXPECT_TRUE(App->pStatusBar->IsOnScreen());
    EXPECT_EQ(App->pListView->GetRect().top, 0);
    EXPECT_EQ(App->pListView->GetRect().bottom, App->pStatusBar->GetRect().top);
    // Both are back to zero once the posted messages have been handled.
    EXPECT_EQ(App->ArrangePosted, 0);
    EXPECT_EQ(App->TitlePosted, 0);
    App->bSuspended = 0;
}

namespace
{
    // A window whose messages are counted by number.
    struct RECORDER : WINDOW
    {
        std::vector<UINT> Seen;
        // Without a parent the window is a top-level popup. Neither style includes WS_VISIBLE, so
        // nothing shows on the screen.
        RECORDER(HWND parent, int id)
            : WINDOW(parent ? WS_CHILD : WS_POPUP, "", 0, 0, 10, 10, parent, id)
        {
        }
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            // Only the messages under test are recorded; those Windows sends by itself, such as at
            // creation, would make the lists unpredictable.
            if (msg == WM_COMMAND || msg == WM_NOTIFY || msg == WM_USER + 9 || msg == WM_USER + 10 ||
                msg == WM_CLOSE)
                Seen.push_back(msg);
            // A close is noted but goes no further, so the default handling cannot destroy the
            // window during a test.
            if (msg == WM_CLOSE)
                return 0;
            return WINDOW::WinProc(msg, wp, lp);
        }
    };
}

TEST(WindowHooks, ForwardToParentSendsCommandsNotificationsAndTheSplitterMessage)
{
    RECORDER parent(NULL, 0);
    RECORDER child(parent.Hwnd(), 77);
    child.SetHook(ForwardToParentHook);
    // The notification carries a real header, since a receiver may read through the pointer.
    NMHDR nm = {child.Hwnd(), 77, 0};
    SendMessageA(child.Hwnd(), WM_COMMAND, 2135, 0);
    SendMessageA(child.Hwnd(), WM_NOTIFY, 77, (LPARAM)&nm);
    SendMessageA(child.Hwnd(), WM_USER + 9, 0, 0);
    SendMessageA(child.Hwnd(), WM_USER + 10, 0, 0);
    // WM_USER + 10 is the counterexample: it reaches the child but must not be passed on.
    // Everything was sent, not posted, so both lists are complete here.
    EXPECT_EQ(parent.Seen, (std::vector<UINT>{WM_COMMAND, WM_NOTIFY, WM_USER + 9}));
    EXPECT_EQ(child.Seen, (std::vector<UINT>{WM_COMMAND, WM_NOTIFY, WM_USER + 9, WM_USER + 10}))
        << "the window still gets its own messages";
}

TEST(WindowHooks, CloseOnCancelClosesOnEscapeOnly)
{
    // BN_CLICKED is 0, so the third case has the same wParam as the first, and only the nonzero
    // lParam tells a button's click from Escape.
    struct { WPARAM wp; LPARAM lp; bool closes; } cases[] = {
        {IDCANCEL, 0, true},
        {IDOK, 0, false},
        {MAKEWPARAM(IDCANCEL, BN_CLICKED), 0x1234, false},  // a button's click names its sender
        {2135, 0, false},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps a close message from one case out of the next.
        RECORDER w(NULL, 0);
        w.SetHook(CloseOnCancelHook);
        SendMessageA(w.Hwnd(), WM_COMMAND, c.wp, c.lp);
        MSG m;
        // The hook is expected to post the close, so it is looked for in the queue. The filter
        // lets nothing but WM_CLOSE for this window match.
        bool closes = PeekMessageA(&m, w.Hwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
        EXPECT_EQ(closes, c.closes) << c.wp << " " << c.lp;
    }
}
