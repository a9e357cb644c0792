// Main-window pieces that are not built yet: each logs its call and does nothing, so the
// parts that call them run already.
#include "app/core/approot.h"
#include "app/core/trashcan.h"
#include "lib/core/harvo.h"

void APP::UpdateTitle()
{
}

void APP::ArrangeControls()
{
}

int APP::CountUnread(int, int* error)
{
    if (error)
        *error = 0;
    return 0;
}

void APP::MakeTaskbarIcon()
{
}

void APP::MakeNewTooltip()
{
}

void APP::StopBlinking()
{
}

void APP::ScrollLockBlinking(int)
{
}

int APP::FindWindowByTitle(const char*, HWND* window)
{
    if (window)
        *window = NULL;
    return 0;
}

int APP::StartMailProgram(HASH*)
{
    logit("APP::StartMailProgram (not built)\n");
    return 1;
}

void APP::Housekeeping()
{
}

// Work thread: the status bar, the tray icon's existence and the proxies it shuts down.
void APP::ShowStatusBar(int)
{
}

int APP::HasTaskbarIcon()
{
    return 0;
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

void APP::MakeSidebar()
{
    logit("APP::MakeSidebar (not built)\n");
    PostMessageA(hWnd, WM__SIDEBAR, (WPARAM)GetSettingInt("LastSidebarId"), 0);
}

void APP::ShowPane(int value)
{
    logit("APP::ShowPane %d (not built)\n", value);
    SidebarValue = value;
}

void APP::ShowInbox(int on)
{
    logit("APP::ShowInbox %d (not built)\n", on);
}

void APP::InboxDoCommand(int id)
{
    logit("INBOX::DoCommand %d (not built)\n", id);
}

int APP::InboxAccountHandle()
{
    return 0;
}

void APP::InboxRefresh(int handle)
{
    logit("INBOX::Refresh %d (not built)\n", handle);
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

int APP::EditAccount(HASH&, int isnew)
{
    logit("APP::EditAccount %d (not built)\n", isnew);
    return 0;
}

int APP::EditProxyAccount(HASH&, int isnew)
{
    logit("APP::EditProxyAccount %d (not built)\n", isnew);
    return 0;
}

void APP::ShowMessage(HASH&)
{
    logit("APP::ShowMessage (not built)\n");
}

void APP::ShowStatistics()
{
    logit("APP::ShowStatistics (not built)\n");
}

void APP::TipOfTheDay(int force)
{
    logit("APP::TipOfTheDay %d (not built)\n", force);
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
