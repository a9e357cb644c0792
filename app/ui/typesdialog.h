// TYPESDIALOG: the mail-types page of the notification options. It edits a working copy of
// the caller's mail-type list (add, delete, edit in the type editor, move up and down); the
// copy replaces the caller's list, under that list's lock, only through StoreAll with the save
// flag set, that is when the options dialog is confirmed. Entries of the type list and
// records of the copy are kept in step and addressed by their place, so two types of one name
// never stand for each other.
#pragma once
#include <windows.h>
#include "lib/core/hashlist.h"
#include "lib/ui/datadialogs.h"

class TYPESDIALOG : public DATADIALOG
{
public:
    HASHLIST* Caller;
    HASHLIST Work;
    HWND List;              // the type list 401 (a list box or a combo box)
    int IsListBox;

    TYPESDIALOG(int id, HWND parent, HASHLIST* caller);
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void LoadAll() override;
    void StoreAll() override;
    // 101 add, 102 delete, 103 edit, 105 up, 106 down: 1; any other id 0.
    int DoCommand(int id);
    // The type editor over one record; 1 when it stored.
    int EditType(HASH& type);

    TYPESDIALOG(const TYPESDIALOG&) = delete;
    TYPESDIALOG& operator=(const TYPESDIALOG&) = delete;

private:
    static void Command(void* page, UINT msg, WPARAM wp, LPARAM lp);
    void EnableSelectionButtons(int on);
};
