// DATADIALOG, its rules and its items.
#include "lib/ui/datadialogs.h"
#include <commctrl.h>
#include <stdlib.h>
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"

namespace
{
    // Moves values between program variables and dialog controls, and blocks controls by rules
    // while the dialog is open. Each item ties a control id to a variable: LoadAll fills the
    // controls, and StoreAll writes them back unless Save is 0. In between, DlgProc passes push
    // buttons to their items and other relevant commands to EvaluateRules. The rule table and its
    // counter are reached through pointers, so several dialogs can share one table, and each rule
    // therefore stores its own window handles. An id of -1 in a rule means the window itself,
    // which lets a rule act on a whole page.
    HWND Child(HWND window, int id)
    {
        return id == -1 ? window : GetDlgItem(window, id);
    }

    STRING Decimal(int n) { return STRING(n); }

    STRING IdText(int id) { return STRING(id); }

    STRING ClassOf(HWND h)
    {
        char name[64] = "";
        GetClassNameA(h, name, sizeof name);
        return STRING(name);
    }

    // The text of the selected entry (the first one of a multi-selection list box), "" for none.
    STRING SelectedText(HWND list)
    {
        LISTCONTROL l(list, -1);
        return l.GetItemText(-1);
    }
}

int DATAITEM::AsNumber() const
{
    // A text that does not start with a number counts as 0.
    return atoi(SafeStr(*Value, "DATAITEM"));
}

// ---------------------------------------------------------------------------------------------
// Items

void DATAEDIT::Load(HWND dialog)
{
    EDITCONTROL e(dialog, ControlId);
    // The handle is tested as well as asserted, so a missing control is skipped whatever Assert
    // returns.
    if (!Assert(e.Hwnd() != NULL, "e.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !e.Hwnd())
        return;
    e.AddStyle(ES_AUTOHSCROLL);
    // This limits only what the user types. A longer stored value is still shown in full by the
    // next call.
    SendMessageA(e.Hwnd(), EM_LIMITTEXT, (WPARAM)MaxLength, 0);
    SetWindowTextA(e.Hwnd(), SafeStr(*Value, "DATAEDIT"));
    // Selects the whole text, so that typing replaces it.
    SendMessageA(e.Hwnd(), EM_SETSEL, 0, -1);
}

void DATAEDIT::Store(HWND dialog)
{
    EDITCONTROL e(dialog, ControlId);
    if (!Assert(e.Hwnd() != NULL, "e.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !e.Hwnd())
        return;
    *Value = e.GetText();
}

DATASPIN::~DATASPIN()
{
    if (UpDown) {
        // Detached first, so the up-down control no longer refers to the edit field while it is
        // being destroyed.
        SendMessageA(UpDown->Hwnd(), UDM_SETBUDDY, 0, 0);
        delete UpDown;
    }
}

void DATASPIN::Load(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, ControlId);
    // The up-down control is made by the first Load. Later calls only refresh its range and
    // position.
    if (!UpDown) {
        int idspin = 65000;
        // Takes the first free id, so a second spin field in the same dialog finds 65000 in use
        // and gets 65001.
        while (idspin < 65500 && GetDlgItem(dialog, idspin))
            idspin++;
        if (!Assert(idspin < 65500, "IdSpin<65500", __FILE__, __LINE__, "", 0))
            return;
        UpDown = new UPDOWN("msctls_updown32", WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                            "", 0, 0, 0, 0, dialog, idspin);
        // With UDS_SETBUDDYINT the control writes its position into this edit field, so Load never
        // sets the text itself.
        SendMessageA(UpDown->Hwnd(), UDM_SETBUDDY, (WPARAM)edit, 0);
        WINDOW(edit).AddStyle(ES_NUMBER);
    }
    // The range has to come first, because the control forces a new position into it: with 1 to
    // 100, a value of 150 shows as 100.
    UpDown->SetRange(Lowest, Highest);
    UpDown->SetPos(AsNumber());
}

void DATASPIN::Store(HWND dialog)
{
    if (!UpDown)
        return;
    int error = 0;
    int pos = UpDown->GetPos(&error);
    // A text that is no valid position (empty, out of range) changes nothing; some up-down
    // controls read an empty field as 0 without an error.
    if (!error && GetWindowTextLengthA(GetDlgItem(dialog, ControlId)) > 0)
        *Value = Decimal(pos);
}

void DATACHECK::Load(HWND dialog)
{
    CHECKBOX check(dialog, ControlId);
    if (!Assert(check.Hwnd() != NULL, "check.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !check.Hwnd())
        return;
    int n = AsNumber();
    // Bit -1 uses the whole value as the check state; otherwise one bit is shown. Value 5 with Bit
    // 2 gives (5 >> 2) & 1 = 1, checked.
    check.SetCheck(Bit == -1 ? n : ((n >> Bit) & 1));
}

void DATACHECK::Store(HWND dialog)
{
    CHECKBOX check(dialog, ControlId);
    if (!Assert(check.Hwnd() != NULL, "check.Hwnd()", __FILE__, __LINE__, "", 0) || !check.Hwnd())
        return;
    int state = check.GetCheck();
    if (Bit == -1) {
        *Value = Decimal(state);
        return;
    }
    // The variable is read again here so that check boxes sharing it keep each other's changes.
    // From 5, setting Bit 1 stores 7, and another box clearing Bit 0 then stores 6.
    int n = AsNumber();
    if (state)
        n |= 1 << Bit;
    else
        n &= ~(1 << Bit);
    *Value = Decimal(n);
}

void DATARADIO::Load(HWND dialog)
{
    RADIOBUTTON radio(dialog, ControlId);
    if (!Assert(radio.Hwnd() != NULL, "radio.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !radio.Hwnd())
        return;
    radio.SetCheck(AsNumber() == Number ? 1 : 0);
}

void DATARADIO::Store(HWND dialog)
{
    RADIOBUTTON radio(dialog, ControlId);
    // Only the checked button writes its number. The others leave the variable alone, so the order
    // of a group's items does not matter.
    if (radio.Hwnd() && radio.GetCheck())
        *Value = Decimal(Number);
}

void DATALIST::Load(HWND dialog)
{
    LISTCONTROL lb(dialog, ControlId);
    if (!Assert(lb.Hwnd() != NULL, "lb.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !lb.Hwnd())
        return;
    // Without Entries the list keeps whatever it already holds, and only the selection is set.
    if (Entries) {
        lb.Clear();
        for (int i = 0; i < Entries->NumItems(); i++)
            lb.AddItem(*Entries->Get(i));
    }
    // The variable holds the entry's index, so the list must be filled before this.
    lb.Select(AsNumber(), 1);
}

void DATALIST::Store(HWND dialog)
{
    LISTCONTROL lb(dialog, ControlId);
    if (!lb.Hwnd())
        return;
    *Value = Decimal(lb.GetSelected(0));
}

void DATALISTTEXT::Load(HWND dialog)
{
    LISTCONTROL lb(dialog, ControlId);
    if (!Assert(lb.Hwnd() != NULL, "lb.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !lb.Hwnd())
        return;
    if (Entries) {
        lb.Clear();
        for (int i = 0; i < Entries->NumItems(); i++) {
            const STRING& e = *Entries->Get(i);
            int at = lb.AddItem(e);
            // Selects at the position AddItem returned, not at i, because a sorted list may place
            // the entry elsewhere.
            if (StrICmp(e, *Value, 1) == 0)
                lb.Select(at, 1);
        }
        return;
    }
    int at = lb.FindItem(SafeStr(*Value, "DATALISTTEXT"));
    if (at >= 0)
        lb.Select(at, 1);
}

void DATALISTTEXT::Store(HWND dialog)
{
    LISTCONTROL lb(dialog, ControlId);
    if (!Assert(lb.Hwnd() != NULL, "lb.Hwnd()", __FILE__, __LINE__, IdText(ControlId), 0) || !lb.Hwnd())
        return;
    // With nothing selected, an empty text is stored.
    int sel = lb.GetSelected(0);
    *Value = sel >= 0 ? lb.GetItemText(sel) : STRING("");
}

void DATAPUSH::Load(HWND dialog)
{
    Dialog = dialog;
    // Presses work on this copy, and the variable changes only in Store, so a dialog left without
    // saving discards them.
    Work = *Value;
}

void DATAPUSH::Store(HWND)
{
    *Value = Work;
}

void DATAPUSH::Press()
{
    if (!Assert(Magic == 0x50555348, "this->Magic==0x50555348", __FILE__, __LINE__, "", 0) || !Action)
        return;
    // Each press receives the result of the one before, so repeated presses build on each other.
    Work = Action(Parameter, Dialog, Work);
}

// ---------------------------------------------------------------------------------------------
// DATADIALOG

DATADIALOG::DATADIALOG(int id, HWND parent, HMODULE module)
    : DIALOG(id, parent, module), Howmany(0), Max(MAXITEMS), DisableItems(OwnRules),
      DisableItemCount(&OwnRuleCount), Callback(NULL), CallbackData(NULL), Save(1), OwnRuleCount(0)
{
}

// The shared table and its counter stay the caller's: they must outlive the dialog, and the table
// needs room for MAXRULES rules.
DATADIALOG::DATADIALOG(int id, HWND parent, DISABLEITEM* shared, int* sharedcount)
    : DIALOG(id, parent, NULL), Howmany(0), Max(MAXITEMS), DisableItems(shared),
      DisableItemCount(sharedcount), Callback(NULL), CallbackData(NULL), Save(1), OwnRuleCount(0)
{
}

DATADIALOG::~DATADIALOG()
{
    // The dialog owns the items given to AddItem and deletes them here.
    while (Howmany > 0)
        delete Items[--Howmany];
}

void DATADIALOG::AddItem(DATAITEM* item)
{
    if (!Assert(Howmany < Max, "this->Howmany < this->Max", __FILE__, __LINE__, "", 0) || Howmany >= Max) {
        logit("DATADIALOG::AddItem table full, item %d dropped\n", item ? item->ControlId : -1);
        // AddItem takes over the item even when the table is full, so the caller must not use or
        // delete it afterwards.
        delete item;
        return;
    }
    Items[Howmany++] = item;
}

void DATADIALOG::AddDisableItem(int target, int depend, int condition, const char* value)
{
    AddDisableItemTo(hWnd, target, depend, condition, value);
}

void DATADIALOG::AddDisableItemTo(HWND targetwindow, int target, int depend, int condition, const char* value)
{
    int n = *DisableItemCount;
    if (!Assert(n < MAXRULES, "this->DisableItemCount<ARRAYMAX(this->DisableItems)", __FILE__, __LINE__, "", 0) ||
        n >= MAXRULES) {
        logit("DATADIALOG::AddDisableItem table full, rule %d on %d dropped\n", target, depend);
        return;
    }
    DISABLEITEM& r = DisableItems[n];
    r.TargetWindow = targetwindow;
    r.TargetId = target;
    // The handle is stored as it is now, so the dialog window must exist before rules are added.
    r.DependWindow = hWnd;
    r.DependId = depend;
    r.Condition = condition;
    r.Value = value;
    *DisableItemCount = n + 1;
}

void DATADIALOG::LoadAll()
{
    for (int i = 0; i < Howmany; i++)
        Items[i]->Load(hWnd);
}

void DATADIALOG::StoreAll()
{
    if (!Save)
        return;
    for (int i = 0; i < Howmany; i++)
        Items[i]->Store(hWnd);
}

int DATADIALOG::EvaluateDisableItem(const DISABLEITEM& rule)
{
    HWND cdepend = Child(rule.DependWindow, rule.DependId);
    if (!Assert(cdepend != NULL, "(HWND)cdepend", __FILE__, __LINE__, "", 0) || !cdepend)
        return 0;
    // The low 12 bits choose the test. The 0x10000 flag is read by EvaluateRules, so 0x10002 tests
    // the same as 2.
    int cond = rule.Condition & 0xFFF;
    STRING cls = ClassOf(cdepend);
    if (StrICmp(cls, "BUTTON") == 0 && !IsPushButton(cdepend)) {
        int checked = (int)SendMessageA(cdepend, BM_GETCHECK, 0, 0);
        // A result of 1 means the target is blocked: condition 0 blocks while the box is checked,
        // condition 1 while it is not.
        if (cond == 0)
            return checked != 0;
        if (cond == 1)
            return checked == 0;
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        return 0;
    }
    if (StrICmp(cls, "COMBOBOX") == 0 || StrICmp(cls, "LISTBOX") == 0) {
        STRING text = SelectedText(cdepend);
        if (cond == 2)
            return StrICmp(text, rule.Value, 1) == 0;
        if (cond == 3)
            return StrICmp(text, rule.Value, 1) != 0;
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        return 0;
    }
    if (StrICmp(cls, "EDIT") == 0) {
        STRING text = WINDOW(cdepend).GetText();
        // The conditions come in pairs, each odd one the opposite of the even one before it: any
        // text, equal text, existing path, directory. An empty field counts as no file and no
        // directory, so 5 and 7 hold for it.
        switch (cond) {
        case 0: return text.Length() != 0;
        case 1: return text.Length() == 0;
        case 2: return StrICmp(text, rule.Value, 1) == 0;
        case 3: return StrICmp(text, rule.Value, 1) != 0;
        case 4: return text.Length() && FILENAME(text).Exists();
        case 5: return !(text.Length() && FILENAME(text).Exists());
        case 6: return text.Length() && FILENAME(text).IsDirectory();
        case 7: return !(text.Length() && FILENAME(text).IsDirectory());
        }
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        return 0;
    }
    // Other controls, push buttons among them, never block a target.
    return 0;
}

void DATADIALOG::EvaluateRules(int id, HWND changed)
{
    if (!changed)
        changed = GetDlgItem(hWnd, id);
    int radio = changed && IsRadioButton(changed);
    int n = *DisableItemCount;
    for (int i = 0; i < n; i++) {
        DISABLEITEM& r = DisableItems[i];
        // Checking one radio button can clear another that sends no click of its own, so a change
        // of any radio button brings in the rules of all of them.
        int takes = (r.DependWindow == hWnd && r.DependId == id) ||
                    (radio && IsRadioButton(Child(r.DependWindow, r.DependId)));
        if (!takes)
            continue;
        // This rule alone cannot decide. If it no longer holds but a second rule on the same
        // target does, the target must stay blocked, so the others are tried until one holds.
        int t = EvaluateDisableItem(r);
        // A target is blocked while any of its rules holds.
        for (int k = 0; k < n && !t; k++)
            if (k != i && DisableItems[k].TargetWindow == r.TargetWindow && DisableItems[k].TargetId == r.TargetId)
                t = EvaluateDisableItem(DisableItems[k]);
        HWND target = Child(r.TargetWindow, r.TargetId);
        if (!target)
            continue;
        // A target that contains other controls, or a rule with the 0x10000 flag, is hidden and
        // shown; other targets are disabled and enabled in place.
        if ((GetWindowLongPtrA(target, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) || (r.Condition & 0x10000))
            ShowWindow(target, t ? SW_HIDE : SW_SHOWNORMAL);
        else
            EnableWindow(target, t ? FALSE : TRUE);
    }
}

INT_PTR DATADIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NOTIFY && Callback)
        Callback(CallbackData, WM_NOTIFY, wp, lp);
    if (msg != WM_COMMAND)
        return DIALOG::DlgProc(msg, wp, lp);
    // The callback runs before push actions and rules, so it sees the controls as they were before
    // either has acted.
    if (Callback)
        Callback(CallbackData, WM_COMMAND, wp, lp);
    int id = LOWORD(wp), code = HIWORD(wp);
    // Code 0 is a button click, and lp is then the button's window. A push button with id 9, or
    // one without an item, goes on to DIALOG.
    if (code == 0 && IsPushButton((HWND)lp)) {
        if (id != 9) {
            for (int i = 0; i < Howmany; i++) {
                if (Items[i]->ControlId != id)
                    continue;
                DATAPUSH* push = dynamic_cast<DATAPUSH*>(Items[i]);
                if (push)
                    push->Press();
                else
                    Assert(0, "this->Magic==0x50555348", __FILE__, __LINE__, IdText(id), 0);
                // A button that has an item ends here, and DIALOG does not see its click.
                return 1;
            }
        }
        return DIALOG::DlgProc(msg, wp, lp);
    }
    // These are the clicks, edits and list selection changes that can alter what a rule tests; 1
    // is both LBN_SELCHANGE and CBN_SELCHANGE.
    if (code == 0 || code == EN_CHANGE || code == 1)
        EvaluateRules(id, (HWND)lp);
    return DIALOG::DlgProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------------
// DATAPAGEDIALOG

int DATAPAGEDIALOG::Run()
{
    // Set for each run, so an earlier cancelled run does not stop this one from storing.
    Save = 1;
    LoadAll();
    INT_PTR rc = Process(0);
    // A loop ended by WM_QUIT is no confirmation.
    if (EndedByQuit)
        NoSave();
    StoreAll();
    return (int)rc;
}

INT_PTR DATAPAGEDIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Noted before the base class handles the button, because Run calls StoreAll as soon as
    // Process returns.
    if (msg == WM_COMMAND && HIWORD(wp) == 0 && LOWORD(wp) == IDCANCEL && IsPushButton((HWND)lp))
        NoSave();
    return DATADIALOG::DlgProc(msg, wp, lp);
}
