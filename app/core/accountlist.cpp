// APP: the main window's account list. One row per account record, keyed by its "@Handle":
// column 0 the name, column 1 the status text, the image its state. The refill runs on the UI
// thread and never waits for the list-view lock longer than 100 ms: when a worker holds it,
// the refill posts itself again. Workers change rows through the setters, under the same lock.
#include "app/core/approot.h"
#include "ids/acctlist.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winmisc.h"

namespace
{
    const int kProxyAccount = 5;    // "Type" of a POP3 proxy account

    int HandleOf(HASH& account)
    {
        return account.Number("@Handle");
    }

    // A tab would start the next column of the row.
    STRING NoTabs(STRING text)
    {
        if (text.IsNull())
            return STRING("");
        text.Replace("\t", " ");
        return text;
    }
}

int APP::GetAccountIcon(HASH& account, int ignoreTransient)
{
    int icon;
    STRING rc = account.Value("LastRC");
    if (!ignoreTransient && account.Number("@Locked"))
        icon = 2073;
    else if (!ignoreTransient && account.Number("@InUpdate"))
        icon = 2072;    // being polled
    else if (!ignoreTransient && account.Number("UpdateSuspended"))
        icon = 2075;
    else if (account.Number("Type") == kProxyAccount)
        icon = 2079;
    else if (rc.NotNull() && strstr(rc, "0E"))
        icon = 2074;    // the last poll failed
    else
        icon = account.Number("LastRC") > 0 ? 2071 : 2070;
    int idx = -1;
    for (int i = 0; i < (int)(sizeof AccountIcons / sizeof AccountIcons[0]); i++)
        if (AccountIcons[i] == icon)
            idx = i;
    Assert(idx != -1, "idx!=-1", __FILE__, __LINE__, "", 0);
    return idx;
}

STRING APP::AccountRowName(HASH& account)
{
    STRING name = account.Value("Name");
    if (account.Number("Type") == kProxyAccount) {
        STRING host = OSYS::GetComputerName();
        host.ToLower();
        name = name + " (" + host + ":" + account.Value("ProxyPort") + ")";
    }
    return NoTabs(name);
}

void APP::FillListview()
{
    PostMessageA(hWnd, WM__FILLLISTVIEW, 0, 0);
}

void APP::FillListviewThread()
{
    logit("APP::FillListviewThread\n");
    if (Refilling) {
        RefillAgain = 1;
        return;
    }
    if (!AccountListLock.Request(100)) {
        logit("APP::FillListview listview-busy try later\n");
        FillListview();
    } else {
        logit("APP::FillListview obtained listview-mux\n");
        Refilling = 1;
        RefillAgain = 0;
        int count = 0;
        if (hAccountList) {
            pListView->DeleteAll();
            AccountList.Lock();
            count = AccountList.NumItems();
            for (int i = 0; i < count; i++)
                AccountList.ppItems[i]->SetValue("@Showing", "0");
            AccountList.Unlock();
            for (int i = 0; i < count; i++)
                InsertItemIntoListview(i);
            AutoWidth(-1);
        }
        Refilling = 0;
        AccountListLock.Release();
        if (RefillAgain)
            FillListview();
        // Only the first refill after start restores the saved selection; later ones select
        // the first account. The odd rules for one account and for negative values are kept.
        int r = GetSettingInt("LastSelectedRecord");
        if (count == 1 || r == -1)
            r = 0;
        if (r >= count)
            r = 0;
        if (r >= 0 && r < count) {
            AccountList.Lock();
            int handle = r < AccountList.ItemCount ? HandleOf(*AccountList.ppItems[r]) : 0;
            AccountList.Unlock();
            // A record without a handle (after the final save) has no row.
            if (handle > 0 && pListView->FindRecord(handle, 0) >= 0) {
                pListView->Select(handle, 1);
                SetSetting("LastSelectedRecord", "-1");
            }
        }
    }
    UpdateMenuState();
    logit("APP::~FillListviewThread\n");
}

void APP::InsertItemIntoListview(int index)
{
    AccountList.Lock();
    HASH* account = index >= 0 && index < AccountList.ItemCount ? AccountList.ppItems[index] : NULL;
    AccountList.Unlock();
    if (!account)
        return;
    logit("APP::InsertItemIntoListview %d\n", index);
    // Rows are keyed by the handle; the final save takes the handles off the records.
    int handle = HandleOf(*account);
    if (handle <= 0)
        return;
    AccountListLock.WinRequest();
    ForgetRowTexts();
    if (hAccountList) {
        STRING status = NoTabs(account->Value("LastValue").Token(0, "|", STRFIELD_EMPTY));
        // The status field keeps the row text from being empty even for an unnamed account.
        pListView->InsertRecord(handle, GetAccountIcon(*account, 0),
                                AccountRowName(*account) + "\t" + status);
        pListView->SetText(handle, 1, status);
        SortAccountRows();
        account->SetValue("@Showing", "1");
    }
    AccountListLock.Release();
}

int APP::DeleteAccount(int index)
{
    AccountList.Lock();
    HASH* account = index >= 0 && index < AccountList.ItemCount ? AccountList.ppItems[index] : NULL;
    if (!account) {
        AccountList.Unlock();
        return 0;
    }
    int handle = HandleOf(*account);
    STRING name = account->Value("Name");
    // Locked under the account-state lock while the list is held: no worker can claim the
    // account or mark it polled any more once this has passed.
    AccountStateLock.Enter();
    int busy = account->Number("@InUpdate") != 0;
    for (int i = 0; i < MAXWORKERS; i++)
        busy |= ClaimedAccounts[i] == handle;
    if (!busy)
        account->SetValue("@Locked", "1");
    AccountStateLock.Leave();
    AccountList.Unlock();
    if (busy) {
        logit("APP::DeleteAccount %d refused: being polled\n", handle);
        MessageError(hWnd, GetText() + " - " + name,
                     OSYS::GetStringFromResource(IDS_ACCOUNTBUSY, gLangModule));
        return 0;
    }
    // The wait serves messages, so the record is looked up again once the lock is held.
    AccountListLock.WinRequest();
    if (hAccountList && pListView->FindRecord(handle, 0) >= 0)
        pListView->DeleteRecord(handle);
    AccountList.Lock();
    int at = AccountList.Find("@Handle", STRING(handle), 1);
    HASHLIST* mails = NULL;
    if (at >= 0) {
        account = AccountList.ppItems[at];
        account->SetValue("@Showing", "0");
        mails = (HASHLIST*)account->GetUserData();
        account->SetUserData(NULL);
        AccountList.Delete(at);
    }
    AccountList.Unlock();
    delete mails;
    AccountListLock.Release();
    logit("APP::DeleteAccount %d deleted\n", handle);
    return 1;
}

int APP::FindAccountByHandle(int handle)
{
    STRING text(handle);
    AccountList.Lock();
    int index = AccountList.Find("@Handle", text, 1);
    AccountList.Unlock();
    return index;
}

int APP::GetSelectedAccount()
{
    int handle = pListView ? pListView->GetSelected(0) : -1;
    return handle > 0 ? FindAccountByHandle(handle) : -1;
}

void APP::AutoWidth(int flags)
{
    logit("APP::AutoWidth\n");
    if (pListView) {
        if (flags & 1)
            pListView->AutoSizeColumns(0);
        if (flags & 2) {
            RECT client = {0, 0, 0, 0};
            ::GetClientRect(pListView->Hwnd(), &client);
            // Never negative: -1 and -2 are the list's own automatic widths.
            int rest = client.right - pListView->GetColumnWidth(0);
            pListView->SetColumnWidth(1, rest > 0 ? rest : 0);
        }
    }
    logit("APP::~AutoWidth\n");
}

void APP::SortAccountRows()
{
    AccountListLock.WinRequest();
    if (hAccountList)
        pListView->Sort(GetSettingInt("LastSortOrder"), GetSettingInt("LastSortColumn"),
                        CompareAccounts, (LPARAM)this);
    AccountListLock.Release();
}

int CALLBACK APP::CompareAccounts(LPARAM a, LPARAM b, LPARAM parameter)
{
    APP* app = (APP*)parameter;
    HASH* first = app->FindAccount((int)a);
    HASH* second = app->FindAccount((int)b);
    if (!Assert(first && second, "num1!=-1 && num2!=-1", __FILE__, __LINE__, "", 0) ||
        !first || !second)
        return 0;
    STRING one = first->Value("Name"), two = second->Value("Name");
    // Every column sorts by name; the column only places the header's arrow.
    int rc = _stricmp(one.NotNull() ? (const char*)one : "", two.NotNull() ? (const char*)two : "");
    return app->pListView && app->pListView->SortOrder == 1 ? -rc : rc;
}

namespace
{
    // Sends message with an item of the account's row, filled by fill, under the list-view
    // lock; nothing when the account has no row.
    template <class FILL, class AFTER>
    void ChangeRow(APP& app, int handle, UINT message, FILL fill, AFTER after)
    {
        app.AccountListLock.WinRequest();
        int row = -1;
        if (app.hAccountList) {
            LVFINDINFOA find;
            memset(&find, 0, sizeof find);
            find.flags = LVFI_PARAM;
            find.lParam = (LPARAM)handle;
            row = (int)SendMessageA(app.hAccountList, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
        }
        if (row >= 0) {
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.iItem = row;
            fill(item);
            SendMessageA(app.hAccountList, message, (WPARAM)row, (LPARAM)&item);
        }
        after();
        app.AccountListLock.Release();
    }

    template <class FILL>
    void ChangeRow(APP& app, int handle, UINT message, FILL fill)
    {
        ChangeRow(app, handle, message, fill, [] {});
    }
}

void APP::UpdateAccountIcon(HASH& account)
{
    int icon = GetAccountIcon(account, 0);
    ChangeRow(*this, HandleOf(account), LVM_SETITEMA, [&](LVITEMA& item) {
        item.mask = LVIF_IMAGE;
        item.iImage = icon;
    });
}

void APP::SetAccountStatusText(HASH& account, int column, const char* text)
{
    SetRowText(HandleOf(account), column, text);
}

void APP::ShowAccountStatus(int accountHandle, const char* text)
{
    SetRowText(accountHandle, 1, text);
}

void APP::SetRowText(int accountHandle, int column, const char* text)
{
    STRING value = NoTabs(STRING(text ? text : ""));
    RowTextLock.Enter();
    int shown = 0;
    for (const ROWTEXT& r : RowTexts)
        if (r.Handle == accountHandle && r.Column == column)
            shown = strcmp(r.Text, value) == 0;
    RowTextLock.Leave();
    if (shown)
        return;
    auto fill = [&](LVITEMA& item) {
        item.iSubItem = column;
        item.pszText = (LPSTR)(const char*)value;
    };
    // Noted under the list-view lock (also when there is no row yet), so an insertion,
    // which forgets every text, comes wholly before or after.
    ChangeRow(*this, accountHandle, LVM_SETITEMTEXTA, fill, [&] {
        RowTextLock.Enter();
        ROWTEXT* slot = NULL;
        for (ROWTEXT& r : RowTexts)
            if (r.Handle == accountHandle && r.Column == column)
                slot = &r;
        if (!slot) {
            if (RowTexts.size() >= 64)
                RowTexts.clear();
            RowTexts.push_back(ROWTEXT{accountHandle, column, STRING("")});
            slot = &RowTexts.back();
        }
        slot->Text = value;
        RowTextLock.Leave();
    });
}

void APP::ForgetRowTexts()
{
    RowTextLock.Enter();
    RowTexts.clear();
    RowTextLock.Leave();
}

HASH* APP::ClaimAccount(int handle)
{
    HASH* claimed = NULL;
    STRING text(handle);
    AccountList.Lock();
    int index = AccountList.Find("@Handle", text, 1);
    if (index >= 0) {
        HASH* account = AccountList.ppItems[index];
        AccountStateLock.Enter();
        int locked = account->Number("@Locked");
        for (int i = 0; i < MAXWORKERS && !locked; i++)
            if (ClaimedAccounts[i] == 0) {
                ClaimedAccounts[i] = handle;
                claimed = account;
                break;
            }
        AccountStateLock.Leave();
    }
    AccountList.Unlock();
    return claimed;
}

void APP::ReleaseAccount(int handle)
{
    AccountStateLock.Enter();
    for (int i = 0; i < MAXWORKERS; i++)
        if (ClaimedAccounts[i] == handle) {
            ClaimedAccounts[i] = 0;
            break;
        }
    AccountStateLock.Leave();
}
