// Main-window pieces that are not built yet: each logs its call and does nothing, so the
// parts that call them run already.
#include "app/core/approot.h"
#include "lib/core/harvo.h"

void APP::UpdateItem(HASH& account)
{
    logit("APP::UpdateItem %s (not built)\n", (const char*)account.Value("Name"));
}

int APP::HandleSpamAction(HASH&, HASHLIST&)
{
    return 0;
}

void APP::MakeProxy()
{
}

void APP::UpdateAccountIcon(HASH&)
{
}

void APP::SetAccountStatusText(HASH&, int, const char*)
{
}

int APP::FindAccountByHandle(int handle)
{
    STRING text(handle);
    AccountList.Lock();
    int index = AccountList.Find("@Handle", text, 1);
    AccountList.Unlock();
    return index;
}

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

void APP::DeleteProxies()
{
}
