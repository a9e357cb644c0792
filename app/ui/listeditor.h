// LISTEDITOR: what the sender-list editor (USERLIST) and the word-rule editor (WORDLIST)
// share: a modeless child dialog in the main window's right area with a toolbar, a report
// list view of the records of one list file, rows tied to records by the record's Handle
// (row ids from a counter of the editor kind), sorting by a stored column and order, stored
// column widths, and the save after every change. The save reads the file again and merges
// (SaveListMerged): what another writer added or removed meanwhile is kept, and its rows
// appear or go. Rows find their records through a map by row id; a sort compares keys made
// once per sort from the records. UI thread only.
#pragma once
#include <windows.h>
#include <string>
#include <unordered_map>
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

class APP;
class LISTVIEW;
class NEWTOOLBAR;

class LISTEDITOR : public DIALOG
{
public:
    // Names the settings and texts of one editor kind.
    struct NAMES
    {
        const char* LogName;        // "USERLIST", "WORDLIST"
        const char* Prefix;         // of the column-width keys: "UserList", "WordList"
        const char* SortColumnKey;
        const char* SortOrderKey;
        int Columns;                // text id of the column titles
        int DateColumn;             // the column sorted by the stored "Date", -1 none
        int* NextRowId;             // the kind's row-id counter
    };

    LISTEDITOR(APP& app, HWND parent, int templateId, const STRING& file, int kind,
               const NAMES& names);
    ~LISTEDITOR() override;
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;

    virtual void ArrangeControls() = 0;
    // Edit for exactly one selected row, delete for at least one; add (and import) always.
    virtual void EnableTools();
    virtual void FillListview();
    // update 0: a new row for record index (which gets the next row id); 1: its row's texts.
    virtual void SetRow(int index, int update);
    // The column texts of a record's row, tab separated.
    virtual STRING RowTexts(HASH& record) = 0;
    // The text of one column of a record's row (NULL past the last column).
    virtual STRING ColumnText(HASH& record, int column) { return RowTexts(record).TabField(column); }
    virtual void MakeToolbar() = 0;
    virtual void MakeListview(const int* icons);
    virtual void AutoWidth();
    virtual void SaveColumnWidths();
    // Row image: 1 for kind 1 (friends, good words), 2 for kind 0.
    virtual int GetItemIcon(HASH&) { return Kind ? 1 : 2; }
    // Add, edit, delete and the editor's own commands; EnableTools after each. 1 when the
    // command changed and saved the list; any other command shows "WM_COMMAND <id>".
    virtual int DoCommand(int id);
    virtual int HelpContext() = 0;
    // The editor's add: asks for the new record and adds it (AddRecord); its result.
    virtual int AddNew() = 0;
    // Lets the user edit a copy of a record; 1 when the copy is to replace the record.
    virtual int EditCopy(HASH& record) = 0;
    // The delete question's text id for one row or several.
    virtual int DeleteText(int several) = 0;
    // A command of the editor's own; 1 when it was one (its result in rc).
    virtual int OwnCommand(int, int* rc) { *rc = 0; return 0; }

    // Builds the window to its last step: list, toolbar, list view, area, arrangement, rows.
    void Build(const RECT* area, const int* icons);
    // The record whose row id is handle, NULL when none.
    HASH* RecordOf(int handle);
    void Sort();
    // Inserts (update 0, with the next row id) or rewrites the row of record.
    void PutRow(HASH& record, int update);
    // Rows and the selection, each found in one walk.
    int SelectedCount();
    int FirstSelected();                // row id, -1 when none
    // Drawing of the list view off (while rows come and go) or on again.
    void Redraw(int on);
    // Appends record, gives it its row as the only selected one, scrolls to it and saves.
    int AddRecord(const HASH& record);
    // Asks (caption text 10001, text one or several with "$HOWMANY") and deletes every
    // selected row with its record; 1 when rows went and the list was saved.
    int DeleteSelected(int textOne, int textSeveral);
    // Writes the list through the merging save; rows follow what the merge changed.
    int SaveList();
    // The toolbar of the commands add, edit, delete and import (count of them, from add on)
    // with these images and the labels of text 3106; a gap before the first.
    void MakeToolbarWith(const int* icons, int count);
    // The toolbar and the hidden template button of a command get the same state.
    void EnableTool(int command, int enable);

    APP& App;
    LISTVIEW* pListView;
    STRING FileName;
    HASHLIST List;
    HASHLIST Base;          // the list as read or saved last: what the merge compares with
    NAMES Names;
    int Kind;
    NEWTOOLBAR* pToolbar;

    struct ROW
    {
        HASH* Record;
        std::string Key;    // the running sort's key
    };
    std::unordered_map<int, ROW> Rows;  // by row id

    LISTEDITOR(const LISTEDITOR&) = delete;
    LISTEDITOR& operator=(const LISTEDITOR&) = delete;

private:
    int SortColumn = 0, SortOrder = 0;   // read once per sort
    static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM editor);
    void ColumnClick(int column);
    // What the sort compares for a record: its stored date, or its row's text in column,
    // cut as the row holds it and ASCII case folded.
    std::string SortKey(HASH& record, int column);
    // The map again from the records, after they changed as a whole.
    void MapRows();
};

// Today's local date as "%04d-%02d-%02d".
STRING TodayText();
