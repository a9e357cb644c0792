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

STRING APP::HandleNewMail(HASH&, HASHLIST&, const STRING&, int, int& didPopup)
{
    didPopup = 0;
    return STRING("");
}

int APP::BuildPopupDetailsList(HASHLIST&, STRING&, int&, STRINGARRAY&, int, int)
{
    return 0;
}

void APP::PostNotification(const STRING&, int, COLORREF, COLORREF, int)
{
    logit("APP::PostNotification (not built)\n");
}

DWORD WINAPI APP::WorkThreadEntry(LPVOID app)
{
    return (DWORD)((APP*)app)->WorkThread();
}

int APP::WorkThread()
{
    return 0;
}

int APP::IsOnline()
{
    return 1;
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
