/*
 * Keeps three things in step: the records in List, the rows of the list view, and the Rows map
 * from row id to record. Build loads the file and makes the controls and rows; after that DlgProc
 * turns messages into DoCommand, ColumnClick or EnableTools. Add, edit and delete change List and
 * the rows first, then go through SaveList, which merges with the file, rebuilds Rows and matches
 * the rows to it. A record's Handle carries its row id, and 0 there means it has no row yet.
 */
#include "app/ui/listeditor.h"
#include <commctrl.h>
#include <stdio.h>
#include <string.h>
#include <unordered_set>
#include <vector>
#include "app/core/approot.h"
#include "app/spam/listfile.h"
#include "app/ui/placeholder.h"
#include "ids/core.h"
#include "ids/editors.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winhelp.h"
#include "lib/ui/winmisc.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    STRING WidthKey(const char* prefix, int column)
    {
        STRING key;
        key.Format("%s.Col%d", prefix, column);
        return key;
    }
}

// Year first and zero padding make text order equal date order: month 3 becomes "03", which sorts
// before "11", where a bare "3" would not.
STRING TodayText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    STRING date;
    date.Format("%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return date;
}

LISTEDITOR::LISTEDITOR(APP& app, HWND parent, int templateId, const STRING& file, int kind,
                       const NAMES& names)
    : DIALOG(templateId, parent), App(app), pListView(NULL), FileName(file), Names(names),
      Kind(kind), pToolbar(NULL)
{
}

LISTEDITOR::~LISTEDITOR()
{
    // Widths are read from the control, so this comes before its deletion; without Build there is
    // no control to ask. In a base destructor the call runs this class's SaveColumnWidths, not an
    // override.
    if (pListView)
        SaveColumnWidths();
    delete pToolbar;
    pToolbar = NULL;
    List.Clear();
    delete pListView;
    pListView = NULL;
}

// The toolbar has to exist before the rows do: a row's state change arrives as LVN_ITEMCHANGED and
// leads to EnableTools, which uses pToolbar without a check. An override of MakeToolbar must
// therefore set pToolbar. The columns likewise come before FillListview.
void LISTEDITOR::Build(const RECT* area, const int* icons)
{
    pListView = new LISTVIEW(LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, 0, 0, 30, 30, hWnd,
                             IDC_EDITORLIST, 0);
    List.Clear();
    List.Load(FileName);
    Base = List;
    MakeToolbar();
    pToolbar->Show(SW_SHOW);
    MakeListview(icons);
    if (area)
        SetRect(*area);
    ArrangeControls();
    FillListview();
    EnableTools();
}

void LISTEDITOR::MakeListview(const int* icons)
{
    pListView->MakeImageList(16, 16, icons, 3, 1);
    pListView->AddExStyle(WS_EX_CLIENTEDGE);
    pListView->AddExtendedStyle(LVS_EX_FULLROWSELECT);
    STRING titles = Text(Names.Columns);
    const int widths[3] = {140, 80, 64};
    for (int c = 0; c < 3; c++)
        pListView->InsertColumn(c, titles.Token(c, "|", STRFIELD_EMPTY), widths[c], LVCFMT_LEFT);
    TakePlaceholder(hWnd, IDC_EDITORPLACE, pListView->Hwnd());
    AutoWidth();
}

// Column 0's key decides whether stored widths are used at all; without it the widths given at
// insertion stay. With it, a key missing for columns 1 to 4 counts as width 0.
void LISTEDITOR::AutoWidth()
{
    logit("APP::AutoWidth\n");
    if (App.HasSetting(WidthKey(Names.Prefix, 0))) {
        for (int c = 0; c < 5; c++) {
            STRING key = WidthKey(Names.Prefix, c);
            int width = App.HasSetting(key) ? App.GetSettingInt(key) : 0;
            pListView->SetColumnWidth(c, width);
        }
    }
    logit("APP::~AutoWidth\n");
}

// Writes the same five keys AutoWidth reads, however many columns there are. Three columns 140, 80
// and 64 wide give Col0 to Col2 those numbers, and Col3 and Col4 get 0.
void LISTEDITOR::SaveColumnWidths()
{
    HASH& settings = App.pState;
    settings.Names.Lock();
    int allowed = settings.AllowNewNames(1);
    int columns = Header_GetItemCount(ListView_GetHeader(pListView->Hwnd()));
    for (int c = 0; c < 5; c++) {
        int width = c < columns ? pListView->GetColumnWidth(c) : 0;
        settings[WidthKey(Names.Prefix, c)] = STRING(width);
    }
    settings.AllowNewNames(allowed);
    settings.Names.Unlock();
}

void LISTEDITOR::MakeToolbarWith(const int* icons, int count)
{
    pToolbar = new NEWTOOLBAR(hWnd, IDC_EDITORTOOLBAR, 24, 24, 0);
    STRING labels = Text(IDS_EDITORTOOLS);
    const int commands[4] = {IDC_EDITORADD, IDC_EDITOREDIT, IDC_EDITORDELETE, IDC_EDITORIMPORT};
    for (int i = 0; i < count && i < 4; i++)
        pToolbar->AddTextButton(commands[i], i == 0 ? NEWTOOLBAR::STYLE_SEPARATOR : 0, icons[i],
                                labels.Token(i, "|", STRFIELD_EMPTY));
    pToolbar->Resize();
}

void LISTEDITOR::EnableTool(int command, int enable)
{
    pToolbar->EnableButton(command, enable);
    HWND button = GetDlgItem(hWnd, command);
    if (button)
        EnableWindow(button, enable);
}

void LISTEDITOR::EnableTools()
{
    int n = SelectedCount();
    EnableTool(IDC_EDITORADD, 1);
    EnableTool(IDC_EDITOREDIT, n == 1);
    EnableTool(IDC_EDITORDELETE, n >= 1);
}

void LISTEDITOR::FillListview()
{
    logit("%s::FillListview\n", Names.LogName);
    Redraw(0);
    pListView->DeleteAll();
    Rows.clear();
    int n = List.NumItems();
    SendMessageA(pListView->Hwnd(), LVM_SETITEMCOUNT, n, 0);
    Rows.reserve(n);
    for (int i = 0; i < n; i++)
        SetRow(i, 0);
    if (n > 0)
        Sort();
    Redraw(1);
    logit("%s::FillListview done\n", Names.LogName);
}

void LISTEDITOR::SetRow(int index, int update)
{
    HASH* record = List.Get(index);
    if (record)
        PutRow(*record, update);
}

void LISTEDITOR::PutRow(HASH& record, int update)
{
    STRING texts = RowTexts(record);
    if (update) {
        for (int c = 0; c < 3; c++)
            pListView->SetText(record.Handle, c, texts.Token(c, "\t", STRFIELD_EMPTY));
        return;
    }
    // Rows keeps the address of record, so an insert needs the record inside List, not a copy.
    // With the counter at 7, Handle becomes 7, Rows[7] points to the record and the counter moves
    // to 8. The counter must not hand out 0, which stands for a record without a row.
    record.Handle = (*Names.NextRowId)++;
    Rows[record.Handle] = ROW{&record, std::string()};
    pListView->InsertRecord(record.Handle, GetItemIcon(record), texts);
}

HASH* LISTEDITOR::RecordOf(int handle)
{
    auto r = Rows.find(handle);
    return r == Rows.end() ? NULL : r->second.Record;
}

// Needed after a merge because records may have gone or lie at other addresses. Those with Handle
// 0 are left out; PutRow enters them when they get a row.
void LISTEDITOR::MapRows()
{
    Rows.clear();
    List.Lock();
    for (int i = 0; i < List.ItemCount; i++) {
        HASH* record = List.ppItems[i];
        if (record->Handle != 0)
            Rows[record->Handle] = ROW{record, std::string()};
    }
    List.Unlock();
}

int LISTEDITOR::SelectedCount()
{
    return (int)SendMessageA(pListView->Hwnd(), LVM_GETSELECTEDCOUNT, 0, 0);
}

int LISTEDITOR::FirstSelected()
{
    HWND lv = pListView->Hwnd();
    int row = (int)SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    return row == -1 ? -1 : LISTVIEW::RecordAt(lv, row);
}

void LISTEDITOR::Redraw(int on)
{
    HWND lv = pListView->Hwnd();
    SendMessageA(lv, WM_SETREDRAW, on ? TRUE : FALSE, 0);
    if (on)
        InvalidateRect(lv, NULL, TRUE);
}

std::string LISTEDITOR::SortKey(HASH& record, int column)
{
    if (column == Names.DateColumn) {
        STRING date = record.Value("Date");
        return std::string(date.NotNull() ? (const char*)date : "");
    }
    STRING text = ColumnText(record, column);
    std::string key(text.NotNull() ? (const char*)text : "");
    // Texts that first differ after character 255 count as equal. Only A to Z are folded, so "Bob"
    // equals "bob", but letters outside ASCII keep their case.
    if (key.size() > 255)
        key.resize(255);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return key;
}

// a and b are row ids. Without a sort column, or when an id is not in Rows, the ids themselves are
// compared, which gives the order of insertion. Order 1 reverses the result: ids 4 and 9 give -1
// in order 0 and 1 in order 1.
int CALLBACK LISTEDITOR::CompareRows(LPARAM a, LPARAM b, LPARAM data)
{
    LISTEDITOR* e = (LISTEDITOR*)data;
    auto r1 = e->Rows.find((int)a), r2 = e->Rows.find((int)b);
    int found = r1 != e->Rows.end() && r2 != e->Rows.end();
    ASSERTION(found, "num1!=-1 && num2!=-1", "listeditor.cpp", e->Names.LogName);
    int result;
    if (e->SortColumn == -1 || !found) {
        result = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        // Dates in the stored form compare by time, texts without regard to case.
        int c = strcmp(r1->second.Key.c_str(), r2->second.Key.c_str());
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return e->SortOrder == 1 ? -result : result;
}

// The settings are read afresh, so a changed column or order must be stored before the call. The
// keys must be filled before the list view sorts, as CompareRows only reads them.
void LISTEDITOR::Sort()
{
    SortColumn = App.GetSettingInt(Names.SortColumnKey);
    SortOrder = App.GetSettingInt(Names.SortOrderKey);
    if (SortColumn != -1)
        for (auto& r : Rows)
            r.second.Key = SortKey(*r.second.Record, SortColumn);
    pListView->Sort(SortOrder, SortColumn, CompareRows, (LPARAM)this);
    // Swapping with an empty string gives the key's memory back, which clear() need not do.
    for (auto& r : Rows)
        std::string().swap(r.second.Key);
}

// A click on the current column flips the order; another column keeps the order in force. From
// column 1 in order 0, clicking 1 gives order 1, and clicking 2 next sorts by column 2, still in
// order 1.
void LISTEDITOR::ColumnClick(int column)
{
    if (App.GetSettingInt(Names.SortColumnKey) == column)
        App.SetSetting(Names.SortOrderKey, App.GetSettingInt(Names.SortOrderKey) ? "0" : "1");
    else
        App.SetSetting(Names.SortColumnKey, STRING(column));
    Sort();
}

int LISTEDITOR::AddRecord(const HASH& record)
{
    List.Add(record);
    // Sort moves rows, not the records in List, so index still finds the new record afterwards.
    int index = List.NumItems() - 1;
    SetRow(index, 0);
    Sort();
    LVITEMA none;
    memset(&none, 0, sizeof none);
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(pListView->Hwnd(), LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&none);
    int handle = List.Get(index)->Handle;
    pListView->Select(handle, 1);
    pListView->EnsureVisible(handle, 0);
    return SaveList();
}

int LISTEDITOR::DeleteSelected(int textOne, int textSeveral)
{
    int n = SelectedCount();
    if (n < 1)
        return 0;
    STRING question = Text(n == 1 ? textOne : textSeveral);
    question.Replace("$HOWMANY", STRING(n));
    if (!MessageYesNo(hWnd, Text(IDS_PRODUCTNAME), question))
        return 0;
    // The selected rows and their records, each found once; then both go in one pass.
    HWND lv = pListView->Hwnd();
    // Nothing is deleted during the walk, since each search goes on from the row found before. A
    // row without a Rows entry still has its position kept and is removed too.
    std::vector<int> rows;
    std::unordered_set<HASH*> gone;
    for (int row = -1; (row = (int)SendMessageA(lv, LVM_GETNEXTITEM, row, LVNI_SELECTED)) != -1;) {
        rows.push_back(row);
        auto r = Rows.find(LISTVIEW::RecordAt(lv, row));
        if (r == Rows.end())
            continue;
        gone.insert(r->second.Record);
        Rows.erase(r);
    }
    List.DeleteWhere([&](HASH& record) { return gone.count(&record) != 0; });
    Redraw(0);
    // Clearing all rows takes one message. Otherwise the highest position goes first: of rows 2
    // and 5, deleting 5 leaves 2 in place, while deleting 2 first would shift 5 to 4.
    if ((int)rows.size() == (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0))
        SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0);
    else
        for (size_t k = rows.size(); k-- > 0;)
            SendMessageA(lv, LVM_DELETEITEM, rows[k], 0);
    Redraw(1);
    return SaveList();
}

int LISTEDITOR::SaveList()
{
    int ok = SaveListMerged(App.SpamEngine, FileName, List, Base);
    // Records another writer removed lose their rows; records it added get rows.
    MapRows();
    HWND lv = pListView->Hwnd();
    int rows = (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
    Redraw(0);
    // Rows now holds just the records that have a row id, so an equal count is taken to mean that
    // no row lost its record. The walk runs backwards because a deletion shifts the rows after it.
    if ((int)Rows.size() != rows)
        for (int row = rows - 1; row >= 0; row--)
            if (!RecordOf(LISTVIEW::RecordAt(lv, row)))
                SendMessageA(lv, LVM_DELETEITEM, row, 0);
    int added = 0;
    for (int i = 0; i < List.NumItems(); i++) {
        // Handle 0 marks a record the merge brought in. Its new row has no sorted place yet, hence
        // the Sort below.
        if (List.Get(i)->Handle == 0) {
            SetRow(i, 0);
            added++;
        }
    }
    if (added)
        Sort();
    Redraw(1);
    if (!ok)
        logit("%s: the list file %s could not be written\n", Names.LogName,
              SafeStr(FileName, "file"));
    return ok;
}

int LISTEDITOR::DoCommand(int id)
{
    logit("%s::DoCommand %d\n", Names.LogName, id);
    int rc = 0;
    if (id == IDC_EDITORADD) {
        rc = AddNew();
    } else if (id == IDC_EDITOREDIT) {
        if (SelectedCount() == 1) {
            int handle = FirstSelected();
            ASSERTION(handle != -1, "handle!=-1", "listeditor.cpp", Names.LogName);
            HASH* record = RecordOf(handle);
            ASSERTION(record != NULL, "idx!=-1", "listeditor.cpp", Names.LogName);
            HASH copy;
            if (record)
                copy = *record;
            // The user edits a copy, so a cancelled edit leaves record, row and file untouched and
            // rc at 0.
            if (record && EditCopy(copy)) {
                *record = copy;
                PutRow(*record, 1);
                Sort();
                rc = SaveList();
            }
        }
    } else if (id == IDC_EDITORDELETE) {
        rc = DeleteSelected(DeleteText(0), DeleteText(1));
    } else if (!OwnCommand(id, &rc)) {
        STRING text;
        text.Format("WM_COMMAND %d", id);
        MessageInfo(NULL, GetText(), text);
    }
    EnableTools();
    logit("%s::~DoCommand rc=%d\n", Names.LogName, rc);
    return rc;
}

INT_PTR LISTEDITOR::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "%s WinProc msg=%04x mp1=%08x mp2=%08x\n", Names.LogName, msg, (unsigned)wp,
                (unsigned)lp);
    INT_PTR rc = 0;
    switch (msg) {
    case WM_NOTIFY: {
        NMHDR* header = (NMHDR*)lp;
        LogHotKeys(msg, wp, header);
        // pListView is set only once the list view's constructor has returned, so notifications
        // sent during its creation are passed over.
        if (!header || !pListView)
            break;
        switch (header->code) {
        case TTN_NEEDTEXTA: {
            NMTTDISPINFOA* info = (NMTTDISPINFOA*)header;
            STRING text = (info->uFlags & TTF_IDISHWND)
                              ? STRING("Toolbar tool tip for HWND")
                              : (App.pMainMenu ? App.pMainMenu->GetString((int)header->idFrom)
                                               : STRING(""));
            // szText holds 80 characters, so a longer text is cut to 79 plus the closing zero.
            lstrcpynA(info->szText, text.NotNull() ? (const char*)text : "", sizeof info->szText);
            rc = 1;
            break;
        }
        case LVN_KEYDOWN:
            if (header->hwndFrom == pListView->Hwnd() && ((NMLVKEYDOWN*)lp)->wVKey == VK_DELETE)
                DoCommand(IDC_EDITORDELETE);
            break;
        case LVN_COLUMNCLICK: {
            NMLISTVIEW* nm = (NMLISTVIEW*)lp;
            ASSERTION(nm->iItem == -1, "pnm->iItem==-1", "listeditor.cpp", Names.LogName);
            ColumnClick(nm->iSubItem);
            rc = 1;
            break;
        }
        case LVN_ITEMCHANGED:
            if (((NMLISTVIEW*)lp)->uChanged & LVIF_STATE)
                EnableTools();
            break;
        case NM_RCLICK:
            rc = 1;
            break;
        case NM_DBLCLK:
            if (header->hwndFrom == pListView->Hwnd()) {
                DoCommand(IDC_EDITOREDIT);
                rc = 1;
            }
            break;
        }
        break;
    }
    case WM_HELP:
        rc = gHelp.ShowContext(HelpContext());
        break;
    case WM_COMMAND:
        // 0 is a menu choice or button click, 1 an accelerator. Other codes, such as an edit box
        // reporting changed text, must not run a command by the control's id.
        if (HIWORD(wp) == 0 || HIWORD(wp) == 1)
            rc = DoCommand(LOWORD(wp));
        break;
    case WM_USER:
        logit("WM_MOVE/WM_SIZE restore\n");
        if (pListView)
            ArrangeControls();
        rc = 1;
        break;
    default:
        rc = DIALOG::DlgProc(msg, wp, lp);
        break;
    }
    logit_level(7, "%s WinProc msg %4x returns %d\n", Names.LogName, msg, (int)rc);
    return rc;
}
