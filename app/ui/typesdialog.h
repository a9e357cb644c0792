// TYPESDIALOG: the mail-types page of the notification options. It edits a working list over
// the caller's mail-type list (add, delete, edit in the type editor, move up and down): the
// working list points at the caller's records and holds copies only of the types added or
// edited here. It replaces the caller's list, under that list's lock, only through StoreAll
// with the save flag set, that is when the options dialog is confirmed. Entries of the type
// list and of the working list are kept in step and addressed by their place, so two types of
// one name never stand for each other. Only the page changes the caller's records once loaded.
#pragma once
#include <windows.h>
#include <memory>
#include <vector>
#include "lib/core/hashlist.h"
#include "lib/ui/datadialogs.h"

class TYPESDIALOG : public DATADIALOG
{
public:
    // A record of the caller's list as it stands, or the page's own (added or edited).
    struct ENTRY
    {
        HASH* Shared;
        std::unique_ptr<HASH> Own;
        HASH& Record() { return Own ? *Own : *Shared; }
    };

    HASHLIST* Caller;
    std::vector<ENTRY> Work;
    HWND List;              // the type list 401 (a list box or a combo box)
    int IsListBox;

    TYPESDIALOG(int id, HWND parent, HASHLIST* caller);
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void LoadAll() override;
    void StoreAll() override;
    // 101 add, 102 delete, 103 edit, 105 up, 106 down: 1; any other id 0.
    int DoCommand(int id);
    // The type editor over one entry; 1 when it stored (the entry then holds its own record).
    int EditType(ENTRY& entry);

    TYPESDIALOG(const TYPESDIALOG&) = delete;
    TYPESDIALOG& operator=(const TYPESDIALOG&) = delete;

private:
    static void Command(void* page, UINT msg, WPARAM wp, LPARAM lp);
    void EnableSelectionButtons(int on);
};
