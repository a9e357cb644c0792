// Main-window pieces that are not built yet: each logs its call and does nothing, so the
// parts that call them run already; a command the user gives says it is not available, and a
// stand-in pane says so in itself.
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "ids/notbuilt.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winmisc.h"

void APP::NotAvailable(int id)
{
    logit("APP::NotAvailable %d\n", id);
    STRING caption = pMainMenu ? pMainMenu->GetString(id) : STRING("");
    caption = caption.Token(0, "\t");
    caption.Replace("&", "");
    caption.Replace("...", "");
    MessageInfo(hWnd, caption.Length() ? (const char*)caption : NULL,
                OSYS::GetStringFromResource(IDS_NOTAVAILABLE, gLangModule));
}

// Layout: a stand-in for the right-area windows not built yet: a plain child window that says
// it is not available.
namespace
{
    class PANESTANDIN : public WINDOW
    {
    public:
        PANESTANDIN(HWND parent, int id, const RECT& r)
            : WINDOW(WS_CHILD | WS_CLIPCHILDREN, "", r.left, r.top, r.right - r.left, r.bottom - r.top, parent, id)
        {
            Label = CreateWindowA("STATIC", OSYS::GetStringFromResource(IDS_PANENOTAVAILABLE, gLangModule),
                                  WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 10, 10, hWnd, NULL, NULL, NULL);
            SendMessageA(Label, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), 0);
            Place();
        }
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_SIZE)
                Place();
            if (msg == WM_CTLCOLORSTATIC) {     // the text on the pane's own grey
                SetBkMode((HDC)wp, TRANSPARENT);
                return (LRESULT)GetStockObject(LTGRAY_BRUSH);
            }
            return WINDOW::WinProc(msg, wp, lp);
        }
        void Place()
        {
            RECT c = GetClientRect();
            MoveWindow(Label, 0, (c.bottom - c.top) / 2 - 8, c.right - c.left, 16, TRUE);
        }
        HWND Label = NULL;
    };

    HWND gPaneAskedBy = NULL;   // the main window that asked for a right area already
}

WINDOW* APP::NewPaneNotBuilt(int value, const RECT& area)
{
    logit("APP::NewRightArea %d (not built)\n", value);
    // A start does not open on a pane that is not there: the stored choice, the first one
    // asked for, gives no window, and the account list shows.
    int first = gPaneAskedBy != hWnd;
    gPaneAskedBy = hWnd;
    if (first && value == GetSettingInt("LastSidebarId"))
        return NULL;
    return new PANESTANDIN(hWnd, value, area);
}
