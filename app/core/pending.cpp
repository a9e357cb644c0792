// Main-window pieces that are not built yet: each logs its call and does nothing, so the
// parts that call them run already.
#include "app/core/approot.h"
#include "app/core/trashcan.h"
#include "ids/appcore.h"
#include "lib/core/harvo.h"

void APP::Housekeeping()
{
}

// Main window: what the start-up, the window procedure and the commands call of later work.
void APP::MigrateRegistryKey()
{
    logit("APP::MigrateRegistryKey (not built)\n");
}

int APP::MigrateOldProduct()
{
    return 0;
}

void APP::UpgradeSettings()
{
    logit("APP::UpgradeSettings (not built)\n");
}

void APP::InboxDoCommand(int id)
{
    logit("INBOX::DoCommand %d (not built)\n", id);
}

int APP::InboxHasButton(int)
{
    return 0;
}

void APP::OptionsDialog(int id)
{
    logit("APP::OptionsDialog %d (not built)\n", id);
}

void APP::SpamOptionsDialog(int id)
{
    logit("APP::SpamOptionsDialog %d (not built)\n", id);
}

void APP::ShowMessage(HASH&)
{
    logit("APP::ShowMessage (not built)\n");
}

void APP::ShowStatistics()
{
    logit("APP::ShowStatistics (not built)\n");
}

// Poll: the panes it refreshes and the trash can's own refresh.
void APP::RefreshTrashcanPane()
{
}

void APP::RefreshInboxPane(int accountHandle)
{
    if (InboxAccountHandle() == accountHandle)
        InboxRefresh(accountHandle);
}

void TRASHCAN::Refresh(HASH*)
{
}

// Layout: stand-ins for the inbox pane and the right-area windows until they are built. Both
// are plain child windows; the pane remembers the account it shows and, asked to close,
// hides and tells the main window as the real pane does.
namespace
{
    class INBOXSTANDIN : public WINDOW
    {
    public:
        INBOXSTANDIN(HWND parent, HWND main, int handle)
            : WINDOW(WS_CHILD, "", 0, 0, 10, 10, parent, IDW_INBOX), Main(main), Handle(handle)
        {
        }
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg != WM_CLOSE)
                return WINDOW::WinProc(msg, wp, lp);
            Hide();
            PostMessageA(Main, APP::WM__INBOXCLOSED, 0, 0);
            return 0;
        }
        HWND Main;
        int Handle;
    };
}

WINDOW* APP::NewInboxPane(HASH* account)
{
    int handle = -1;
    if (account) {
        account->Names.Lock();
        handle = atoi(SafeStr(account->Value("@Handle"), "atoi"));
        account->Names.Unlock();
    }
    logit("INBOX::INBOX %d (not built)\n", handle);
    return new INBOXSTANDIN(pClient->Hwnd(), hWnd, handle);
}

int APP::InboxMode()
{
    return pInbox ? 1 : 0;
}

void APP::InboxMergeMenu(int on)
{
    logit("INBOX::MergeMenu %d (not built)\n", on);
}

int APP::InboxAccountHandle()
{
    return pInbox ? ((INBOXSTANDIN*)pInbox)->Handle : 0;
}

void APP::InboxRefresh(int handle)
{
    logit("INBOX::Refresh %d (not built)\n", handle);
    if (pInbox)
        ((INBOXSTANDIN*)pInbox)->Handle = handle;
}

WINDOW* APP::NewRightArea(int value, int, const STRING&, int, const RECT& area)
{
    logit("APP::NewRightArea %d (not built)\n", value);
    return new WINDOW(WS_CHILD | WS_CLIPCHILDREN, "", area.left, area.top, area.right - area.left,
                      area.bottom - area.top, hWnd, value);
}
