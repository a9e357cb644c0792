// The mail-types page and its type editor.
#include "app/ui/typesdialog.h"
#include "app/core/approot.h"
#include "app/ui/optionpage.h"
#include "ids/core.h"
#include "ids/options.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winmisc.h"

namespace
{
    // A new type: exactly these fields ("DoSpam" and "SpamPoints" come with the editor).
    HASH NewType(const STRING& name)
    {
        HASH type;
        const char* const fields[][2] = {
            {"Keywords", ""}, {"DoHeader", "1"}, {"DoBody", "1"}, {"DoImportance", "0"}, {"DoPopup", "1"},
            {"DoColor", "0"}, {"Color", "49407"}, {"TextColor", "0"}, {"DoSound", "0"}, {"SoundFile", ""},
        };
        type["Name"] = name;
        for (const auto& f : fields)
            type[f[0]] = f[1];
        return type;
    }

    // Turns a missing name into an empty string, so the comparisons and row texts below never have
    // to deal with a null STRING.
    STRING NameOf(HASH& type)
    {
        STRING name = type.Value("Name");
        return name.NotNull() ? name : STRING("");
    }
}

TYPESDIALOG::TYPESDIALOG(int id, HWND parent, HASHLIST* caller)
    : DATADIALOG(id, parent), Caller(caller), List(NULL), IsListBox(1)
{
    // Only the record pointers are taken, under the list's lock, so opening the page copies no
    // type. They are used after the lock is released and must therefore stay valid for as long as
    // the page is open.
    Caller->Lock();
    Work.reserve(Caller->NumItems());
    for (int i = 0; i < Caller->NumItems(); i++)
        Work.push_back(ENTRY{Caller->ppItems[i], nullptr});
    Caller->Unlock();
    List = GetDlgItem(hWnd, IDC_TYP_LIST);
    char cls[32] = "";
    ::GetClassNameA(List, cls, sizeof cls);
    IsListBox = lstrcmpiA(cls, "Listbox") == 0;
    SetCallback(Command, this);
    // No row is selected and the name box is empty at this point, so the buttons that need either
    // start disabled. Command enables them as the selection or the text changes.
    EnableSelectionButtons(0);
    SetDlgItemTextA(hWnd, IDC_TYP_NAME, "");
    EnableWindow(GetDlgItem(hWnd, IDC_TYP_ADD), FALSE);
}

void TYPESDIALOG::EnableSelectionButtons(int on)
{
    for (int id : {IDC_TYP_DELETE, IDC_TYP_EDIT, IDC_TYP_SELECTED, IDC_TYP_UP, IDC_TYP_DOWN})
        EnableWindow(GetDlgItem(hWnd, id), on ? TRUE : FALSE);
}

void TYPESDIALOG::Command(void* data, UINT msg, WPARAM wp, LPARAM lp)
{
    // The constructor registers this static function with the page as its data. A WM_COMMAND with
    // lp 0 comes from a menu or an accelerator, so there is no control to ask.
    TYPESDIALOG* page = (TYPESDIALOG*)data;
    if (msg != WM_COMMAND || !lp)
        return;
    HWND from = (HWND)lp;
    char cls[32] = "";
    ::GetClassNameA(from, cls, sizeof cls);
    // List boxes and combo boxes share one path because their codes agree: 1 is the selection
    // change and 2 the double click in both.
    int list = lstrcmpiA(cls, "Listbox") == 0 || lstrcmpiA(cls, "ComboBox") == 0;
    int code = HIWORD(wp);
    if (list && code == 2) {
        if (LISTCONTROL(from, -1).GetSelected(0) >= 0)
            page->DoCommand(IDC_TYP_EDIT);
    } else if (list && code == 1) {
        page->EnableSelectionButtons(LISTCONTROL(from, -1).GetSelected(0) >= 0);
    } else if (code == EN_CHANGE) {
        EnableWindow(GetDlgItem(page->hWnd, IDC_TYP_ADD), GetWindowTextLengthA(from) > 0);
    }
}

INT_PTR TYPESDIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Code 0 with a control handle is a button click. DoCommand returns 0 for an id it does not
    // know, and the message then goes on to the base class.
    if (msg == WM_COMMAND && HIWORD(wp) == 0 && lp && IsPushButton((HWND)lp)) {
        int rc = DoCommand(LOWORD(wp));
        if (rc)
            return rc;
    }
    return DATADIALOG::DlgProc(msg, wp, lp);
}

void TYPESDIALOG::LoadAll()
{
    DATADIALOG::LoadAll();
    LISTCONTROL list(hWnd, IDC_TYP_LIST);
    // Clearing first lets the page load again without doubled rows. Row i is inserted for Work[i],
    // and DoCommand relies on this when it uses the selected row number as an index into Work.
    list.Clear();
    for (int i = 0; i < (int)Work.size(); i++)
        list.InsertItem(NameOf(Work[i].Record()), i);
}

void TYPESDIALOG::StoreAll()
{
    if (Save) {
        std::vector<HASH*> records;
        records.reserve(Work.size());
        // An edited entry hands over its copy in place of the record it was made from; an
        // untouched one hands back the caller's own pointer.
        for (ENTRY& e : Work)
            records.push_back(e.Own ? e.Own.get() : e.Shared);
        Caller->Lock();
        int taken = Caller->Adopt(records.data(), (int)records.size());
        Caller->Unlock();
        // Ownership moves only if Adopt succeeds. release() then gives up the copy without
        // deleting it, because the caller's list holds the same pointer, and Shared keeps Record()
        // working. If Adopt returns 0, the page still owns its copies.
        for (size_t i = 0; taken && i < Work.size(); i++) {
            Work[i].Own.release();
            Work[i].Shared = records[i];
        }
    }
    DATADIALOG::StoreAll();
}

int TYPESDIALOG::DoCommand(int id)
{
    LISTCONTROL list(hWnd, IDC_TYP_LIST);
    int sel = list.GetSelected(0);
    STRING caption = LangText(IDS_CAPTION);
    switch (id) {
    case IDC_TYP_ADD: {
        STRING name = WINDOW(GetDlgItem(hWnd, IDC_TYP_NAME)).GetText();
        if (name.Length() == 0) {
            MessageError(hWnd, caption, LangText(IDS_TYPEEMPTY));
            return 1;
        }
        // Refused when an existing name begins with it (the list's own prefix search).
        if (list.FindItem(name) >= 0) {
            MessageError(hWnd, caption, LangText(IDS_TYPETAKEN));
            return 1;
        }
        // The record and its row both go to the end, which keeps the two lists in step. The row
        // must be selected before the nested edit command, since that call reads the selection
        // afresh. Cancelling the editor keeps the new type with its initial fields.
        Work.push_back(ENTRY{nullptr, std::unique_ptr<HASH>(new HASH(NewType(name)))});
        int at = list.InsertItem(name, -1);
        list.Select(at, 1);
        DoCommand(IDC_TYP_EDIT);
        SetDlgItemTextA(hWnd, IDC_TYP_NAME, "");
        return 1;
    }
    case IDC_TYP_DELETE: {
        if (sel < 0 || sel >= (int)Work.size())
            return 1;
        STRING question = LangText(IDS_DELETETYPE);
        question.Replace("$(n)", "1", 1);
        if (!MessageYesNo(hWnd, caption, question))
            return 1;
        // Row and record are about to be removed by the same index, so this checks first that they
        // still carry the same name.
        Assert(StrICmp(NameOf(Work[sel].Record()), list.GetItemText(sel), 1) == 0, "name==tmp[\"Name\"]", __FILE__,
               __LINE__, "", 1);
        list.DeleteItem(sel);
        // Erasing frees the page's own copy if there is one. A shared record is only dropped from
        // Work, so the caller's list is unchanged until StoreAll.
        Work.erase(Work.begin() + sel);
        return 1;
    }
    case IDC_TYP_EDIT: {
        if (sel < 0 || sel >= (int)Work.size())
            return 1;
        // The name may have changed in the editor, so the row is replaced at the same place with
        // the text of the stored record.
        if (EditType(Work[sel])) {
            list.DeleteItem(sel);
            list.InsertItem(NameOf(Work[sel].Record()), sel);
        }
        return 1;
    }
    case IDC_TYP_UP:
    case IDC_TYP_DOWN: {
        int to = id == IDC_TYP_UP ? sel - 1 : sel + 1;
        // Both indexes need checking: with no selection sel is -1, and moving down would give to =
        // 0, which looks valid by itself.
        if (sel < 0 || to < 0 || to >= (int)Work.size() || sel >= (int)Work.size())
            return 1;
        STRING text = list.GetItemText(sel);
        Assert(StrICmp(text, NameOf(Work[sel].Record()), 1) == 0, "name==tmp[\"Name\"]", __FILE__, __LINE__, "",
               1);
        // The target index also holds after the deletion because the move is one step. Moving row
        // 1 down deletes row 1 and inserts at 2, behind the old row 2, which has slid to 1; the
        // swap does the same in Work.
        list.DeleteItem(sel);
        list.InsertItem(text, to);
        list.Select(to, 1);
        std::swap(Work[sel], Work[to]);
        return 1;
    }
    }
    return 0;
}

int TYPESDIALOG::EditType(ENTRY& entry)
{
    // The editor works on a copy: Cancel leaves the record as it was, fields and all.
    HASH& type = entry.Record();
    HASH edit(type);
    // A loaded type holds its defaults implicitly: the editor shows and stores them.
    if (type.LockTable)
        APP::InitRule(edit);
    // The editor may store fields the record lacks, such as "DoSpam" in a new type, so the copy
    // has to accept new names while it runs.
    edit.AllowNewNames(1);
    std::deque<STRING> scratch;
    DATAPAGEDIALOG editor(IDD_MAILTYPE, GetParent(hWnd));
    OPTIONPAGE p(&editor, edit, scratch);
    p.Edit(IDC_TED_NAME, "Name", 128);
    p.Edit(IDC_TED_KEYWORDS, "Keywords", 128);
    // Lets Enter start a new line in a multiline keyword box instead of pressing the dialog's
    // default button.
    WINDOW(GetDlgItem(editor.Hwnd(), IDC_TED_KEYWORDS)).AddStyle(ES_WANTRETURN);
    p.Check(IDC_TED_HEADER, "DoHeader");
    p.Check(IDC_TED_BODY, "DoBody");
    p.Check(IDC_TED_IMPORTANCE, "DoImportance");
    p.Check(IDC_TED_POPUP, "DoPopup");
    p.Check(IDC_TED_COLOUR, "DoColor");
    p.OffDisables(IDC_TED_COLOUR, {IDC_TED_POPUP});
    p.Push(IDC_TED_BACKCOLOUR, "Color", PushFnctChooseColor);
    // The colour buttons name both boxes because the colour box can stay checked while it is
    // disabled: with "DoPopup" 0 and "DoColor" 1 they still have to be off.
    p.OffDisables(IDC_TED_BACKCOLOUR, {IDC_TED_COLOUR, IDC_TED_POPUP});
    p.Push(IDC_TED_TEXTCOLOUR, "TextColor", PushFnctChooseColor);
    p.OffDisables(IDC_TED_TEXTCOLOUR, {IDC_TED_COLOUR, IDC_TED_POPUP});
    p.Check(IDC_TED_SPAM, "DoSpam");
    p.Spin(IDC_TED_SPAMPOINTS, "SpamPoints", 1, 10000);
    p.OffDisables(IDC_TED_SPAMPOINTS, {IDC_TED_SPAM});
    p.Check(IDC_TED_SOUND, "DoSound");
    p.Edit(IDC_TED_SOUNDFILE, "SoundFile", 128);
    p.OffDisables(IDC_TED_SOUNDFILE, {IDC_TED_SOUND});
    p.PushScratch(IDC_TED_SOUNDBROWSE, BrowseValue({IDS_FILTER_SOUNDS, IDS_FILTER_ALL}), PushFnctBrowseFile,
                  IDC_TED_SOUNDFILE);
    p.OffDisables(IDC_TED_SOUNDBROWSE, {IDC_TED_SOUND});
    p.PushScratch(IDC_TED_PLAY, STRING(""), PushFnctPlaySound, IDC_TED_SOUNDFILE);
    p.OffDisables(IDC_TED_PLAY, {IDC_TED_SOUND});
    editor.Run();
    if (!editor.Save)
        return 0;
    // Gives the copy the same openness to new names as the record it came from. This has to be
    // done before the assignment below, which may overwrite the object type refers to.
    edit.AllowNewNames(type.LockTable ? 0 : 1);
    // The result goes into the page's own record, never into the shared one, so dropping the
    // page's changes leaves the caller's type as it was.
    if (entry.Own)
        *entry.Own = edit;
    else
        entry.Own.reset(new HASH(edit));
    return 1;
}
