// DATADIALOG: a dialog whose items bind its controls to STRING values (as a rule the values of
// a settings or account record, which the caller keeps alive while the dialog exists). Before
// it runs every item loads its value into its control; when it ends with saving allowed every
// item stores its control back. Rules disable or hide a control while another control meets a
// condition; they are re-evaluated on the notifications of the depend control (the loads raise
// them too). The tables hold 64 items and 64 rules; what comes past them is reported and
// dropped. DATAPAGEDIALOG runs one such dialog: load, modal loop, store; Cancel stores nothing.
#pragma once
#include <windows.h>
#include "lib/core/stringarray.h"
#include "lib/core/strings.h"
#include "lib/ui/wincontrols.h"

// One rule: the target (child TargetId of TargetWindow, -1: the window itself) is disabled, or
// hidden with bit 0x10000 of Condition, while the depend control meets condition number
// Condition & 0xFFF: a check box or radio button 0 checked, 1 unchecked; a list or combo box
// 2 selected text equals Value, 3 differs (no case); an edit field 0 not empty, 1 empty,
// 2 equals Value, 3 differs, 4 names an existing file or folder, 5 not, 6 an existing folder,
// 7 not. A target with WS_EX_CONTROLPARENT is always hidden rather than disabled.
struct DISABLEITEM
{
    HWND TargetWindow;
    int TargetId;
    HWND DependWindow;
    int DependId;
    int Condition;
    STRING Value;
};

class DATAITEM
{
public:
    int ControlId;
    STRING* Value;
    DATAITEM(int id, STRING& value) : ControlId(id), Value(&value) {}
    virtual ~DATAITEM() {}
    virtual void Load(HWND dialog) = 0;
    virtual void Store(HWND dialog) = 0;
    int AsNumber() const;       // the value as a decimal number, empty as 0
};

class DATAEDIT : public DATAITEM
{
public:
    int MaxLength;
    DATAEDIT(int id, STRING& value, int maxlength) : DATAITEM(id, value), MaxLength(maxlength) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// An edit field with an up-down control beside it (made at the first load, with an id from
// 65000 up to 65499 that no child of the dialog has). A text that is no valid position keeps
// the value as it was.
class DATASPIN : public DATAITEM
{
public:
    int Lowest, Highest;
    UPDOWN* UpDown;
    DATASPIN(int id, STRING& value, int lowest, int highest)
        : DATAITEM(id, value), Lowest(lowest), Highest(highest), UpDown(NULL) {}
    ~DATASPIN() override;
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// The whole number as the check state (0, 1, 2), or one bit of it.
class DATACHECK : public DATAITEM
{
public:
    int Bit;
    DATACHECK(int id, STRING& value, int bit = -1) : DATAITEM(id, value), Bit(bit) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// One radio button of a group sharing one value: checked while the value is Number; the
// checked button writes its Number.
class DATARADIO : public DATAITEM
{
public:
    int Number;
    DATARADIO(int id, STRING& value, int number) : DATAITEM(id, value), Number(number) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// A list or combo box by the index of its selection (-1: none); entries (may be NULL) fill it.
class DATALIST : public DATAITEM
{
public:
    STRINGARRAY* Entries;
    DATALIST(int id, STRING& value, STRINGARRAY* entries) : DATAITEM(id, value), Entries(entries) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// A list or combo box by the text of its selection ("" for none).
class DATALISTTEXT : public DATAITEM
{
public:
    STRINGARRAY* Entries;
    DATALISTTEXT(int id, STRING& value, STRINGARRAY* entries) : DATAITEM(id, value), Entries(entries) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
};

// A push action gets the item's parameter, the dialog and a copy of the working copy; what it
// returns becomes the working copy.
typedef STRING (*PUSHACTION)(int parameter, HWND dialog, STRING value);

// A push button with an action. The action works on a copy of the value, which the store
// writes back: a cancelled dialog leaves the value as it was.
class DATAPUSH : public DATAITEM
{
public:
    PUSHACTION Action;
    int Parameter;
    HWND Dialog;
    STRING Work;
    int Magic;
    DATAPUSH(int id, STRING& value, PUSHACTION action, int parameter)
        : DATAITEM(id, value), Action(action), Parameter(parameter), Dialog(NULL), Magic(0x50555348) {}
    void Load(HWND dialog) override;
    void Store(HWND dialog) override;
    void Press();
};

// Called for every WM_NOTIFY and WM_COMMAND before the dialog's own handling.
typedef void (*DATACALLBACK)(void* data, UINT msg, WPARAM wp, LPARAM lp);

class DATADIALOG : public DIALOG
{
public:
    enum { MAXITEMS = 64, MAXRULES = 64 };
    DATAITEM* Items[MAXITEMS];
    int Howmany;
    int Max;
    DISABLEITEM* DisableItems;      // own rules, or a sheet's shared ones
    int* DisableItemCount;
    DATACALLBACK Callback;
    void* CallbackData;
    int Save;

    DATADIALOG(int id, HWND parent, HMODULE module = NULL);
    // A page of a sheet: the rules live in the sheet's array (MAXRULES entries) and count.
    DATADIALOG(int id, HWND parent, DISABLEITEM* shared, int* sharedcount);
    ~DATADIALOG() override;

    void AddItem(DATAITEM* item);           // made with new; the dialog owns it
    void AddDisableItem(int target, int depend, int condition, const char* value = NULL);
    void AddDisableItemTo(HWND targetwindow, int target, int depend, int condition, const char* value = NULL);
    void SetCallback(DATACALLBACK callback, void* data) { Callback = callback; CallbackData = data; }
    virtual void LoadAll();
    virtual void StoreAll();
    virtual void NoSave() { Save = 0; }
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    int EvaluateDisableItem(const DISABLEITEM& rule);
    // Re-evaluates the rules that depend on control id (and, for a radio button, on any radio
    // button).
    void EvaluateRules(int id, HWND changed);

private:
    DISABLEITEM OwnRules[MAXRULES];
    int OwnRuleCount;
};

class DATAPAGEDIALOG : public DATADIALOG
{
public:
    DATAPAGEDIALOG(int id, HWND parent, HMODULE module = NULL) : DATADIALOG(id, parent, module) {}
    // Loads, runs, stores; the value the dialog ended with. The close box stores too; Cancel
    // and a WM_QUIT that ends the loop store nothing.
    int Run();
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// The library push actions.
STRING PushFnctBrowseFolder(int editid, HWND dialog, STRING value);  // value: title
STRING BrowseForFolderString(int editid, HWND dialog, STRING value); // the same, for setup
STRING PushFnctBrowseFile(int editid, HWND dialog, STRING value);    // "title|path\n" + filter
STRING PushFnctHelp(int helpid, HWND dialog, STRING value);          // gives ""
STRING PushFnctOpen(int unused, HWND dialog, STRING value);
STRING PushFnctOpenText(int controlid, HWND dialog, STRING value);
STRING PushFnctChooseColor(int unused, HWND dialog, STRING value);   // "%lu" of the COLORREF
STRING PushFnctChooseFont(int unused, HWND dialog, STRING value);    // 60 raw bytes of a LOGFONT
STRING PushFnctPlaySound(int controlid, HWND dialog, STRING value);  // gives ""
