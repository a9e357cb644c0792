/*
 * Supplies the parts of the list editor that are special to sender addresses: the columns, the
 * address dialog, the toolbar and layout, and the import from a text file. Kind selects between
 * the two lists and decides whether the "SpamDoWab" box is shown and placed. An import reads the
 * whole file, cuts it into tokens, appends a dated record and a row for each accepted one, and
 * then sorts and saves once. Dates are stored as text and turned into the user's format for
 * display through a cache that belongs to the editor.
 */
#include "app/ui/userlist.h"
#include <commctrl.h>
#include <stdio.h>
#include "app/core/approot.h"
#include "ids/editors.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winfiledlg.h"
#include "lib/ui/winmisc.h"

namespace
{
    int gNextRowId = 4096;      // shared by every sender-list editor of the run

    const LISTEDITOR::NAMES kNames = {"USERLIST", "UserList", "LastUserListSortColumn",
                                      "LastUserListSortOrder", IDS_USERCOLUMNS, 1, &gNextRowId};

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    int IsAddressByte(unsigned char c)
    {
        // Any other byte ends a token in the import, so brackets, commas, quotes, blanks and line
        // ends all separate addresses.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == '@';
    }

    HASH Sender(const STRING& email)
    {
        HASH record;
        record["Date"] = TodayText();
        record["Email"] = email;
        return record;
    }

    // Runs the address dialog on value; 1 on OK.
    int AskAddress(HWND owner, STRING& value)
    {
        DATAPAGEDIALOG dialog(IDD_USERADDRESS, owner);
        // The dialog edits a copy, so the caller's value is unchanged unless the user confirms
        // with OK.
        STRING work = value;
        dialog.AddItem(new DATAEDIT(IDC_USERADDRESS, work, 128));
        if (dialog.Run() != IDOK)
            return 0;
        value = work;
        return 1;
    }
}

STRING USERLIST::ShownDate(const STRING& stored)
{
    int year = 0, month = 0, day = 0;
    // All three numbers must be read, so "2004-3" gives "<unknown>". The range tests stop values a
    // SYSTEMTIME cannot carry, and Windows dates start at 1601. A day such as 2004-02-31 passes
    // them, but GetDateFormatA refuses it and the result is again "<unknown>".
    if (stored.NotNull() && sscanf(stored, "%d-%d-%d", &year, &month, &day) == 3) {
        SYSTEMTIME t;
        ZeroMemory(&t, sizeof t);
        t.wYear = (WORD)year;
        t.wMonth = (WORD)month;
        t.wDay = (WORD)day;
        char text[80];
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year > 1600 &&
            GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, NULL, text, sizeof text) > 0)
            return STRING(text);
    }
    return STRING("<unknown>");
}

USERLIST::USERLIST(APP& app, HWND parent, int templateId, const STRING& file, int kind,
                   const RECT* area)
    : LISTEDITOR(app, parent, templateId, file, kind, kNames)
{
    logit("USERLIST::USERLIST\n");
    // The title resource holds two texts separated by "|": the first is for the friends, the
    // second for the spam senders.
    SetWindowTextA(hWnd, Text(IDS_USERTITLES).Token(kind ? 0 : 1, "|", STRFIELD_EMPTY));
    const int icons[3] = {2070, 2032, 2033};
    Build(area, icons);
    HWND box = GetDlgItem(hWnd, IDC_USERLISTWAB);
    ShowWindow(box, Kind ? SW_SHOW : SW_HIDE);
    // The box starts from the saved setting. SetWab also writes it back, so any nonzero number is
    // stored as "1".
    if (Kind)
        SetWab(App.GetSettingInt("SpamDoWab") != 0);
    pListView->SetFocus();
    logit("USERLIST::USERLIST done\n");
}

USERLIST::~USERLIST()
{
    logit("USERLIST::~USERLIST\n");
    // The base stores the widths and destroys the rest.
    logit("USERLIST::~USERLIST done\n");
}

void USERLIST::SetWab(int on)
{
    CheckDlgButton(hWnd, IDC_USERLISTWAB, on ? BST_CHECKED : BST_UNCHECKED);
    // Setting the box sends no click: the value is written here, as a click writes it.
    App.SetSetting("SpamDoWab", on ? "1" : "0");
}

void USERLIST::MakeToolbar()
{
    const int icons[4] = {Kind ? IDI_EDITORADDFRIEND : IDI_EDITORADDSENDER, Kind ? 2032 : 2033,
                          IDI_EDITORDELETE, 2112};
    MakeToolbarWith(icons, 4);
}

void USERLIST::ArrangeControls()
{
    RECT client = GetClientRect();
    HWND box = GetDlgItem(hWnd, IDC_USERLISTWAB);
    // h stays 0 for the spam senders, so their list reaches the bottom of the window.
    int h = 0;
    if (Kind && box) {
        RECT r;
        GetWindowRect(box, &r);
        h = r.bottom - r.top;
        SetWindowPos(box, NULL, 8, client.bottom - 2 * h, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    if (box)
        ShowWindow(box, Kind ? SW_SHOW : SW_HIDE);
    pToolbar->Resize();
    RECT bar = pToolbar->GetRect();
    int top = bar.bottom - bar.top;
    // Three box heights are left free below the list. With a client height of 400, a toolbar of 30
    // and h = 16, the list ends at 352 and the box stands at 368, with 16 free above and below it.
    // The toolbar is resized first because its height sets the top.
    pListView->Move(0, top, client.right, client.bottom - top - 3 * h);
    for (int id : {IDC_EDITORADD, IDC_EDITOREDIT, IDC_EDITORDELETE, IDC_EDITORIMPORT})
        ShowWindow(GetDlgItem(hWnd, id), SW_HIDE);
}

STRING USERLIST::DateText(HASH& record)
{
    STRING stored = record.Value("Date");
    // One lookup serves both cases: emplace either finds the stored date or adds an empty entry,
    // and only a new entry is formatted. The shown text is then kept for the life of the editor.
    auto known = DateTexts.emplace(std::string(stored.Buffer, stored.Length()), STRING());
    if (known.second)
        known.first->second = ShownDate(stored);
    return known.first->second;
}

STRING USERLIST::RowTexts(HASH& record)
{
    // The order of the tab-separated texts has to match the column numbers in ColumnText: address
    // 0, date 1.
    STRING texts = record.Value("Email");
    texts += "\t";
    texts += DateText(record);
    // Column 2 stays empty: a row's column without a text shows and reads as empty.
    return texts;
}

STRING USERLIST::ColumnText(HASH& record, int column)
{
    if (column == 0)
        return record.Value("Email");
    if (column == 1)
        return DateText(record);
    return column == 2 ? STRING("") : STRING();
}

int USERLIST::HelpContext()
{
    return Kind ? IDH_FRIENDS : IDH_SPAMSENDERS;
}

int USERLIST::AddNew()
{
    HASH record = Sender(STRING(""));
    STRING email("");
    if (!AskAddress(App.Hwnd(), email))
        return 0;
    // The record was dated before the dialog opened, and nothing is added when the user cancels.
    record["Email"] = email;
    return AddRecord(record);
}

int USERLIST::EditCopy(HASH& record)
{
    STRING email = record.Value("Email");
    if (!AskAddress(App.Hwnd(), email))
        return 0;
    // Only the address changes; the record keeps the date it was first given.
    record.SetValue("Email", email);
    return 1;
}

int USERLIST::DeleteText(int several)
{
    return several ? IDS_USERDELETEMANY : IDS_USERDELETEONE;
}

int USERLIST::OwnCommand(int id, int* rc)
{
    *rc = 0;
    // The box is read for its present state and that state is stored. The return value 1 means the
    // id was handled here, 0 that it was not.
    if (id == IDC_USERLISTWAB)
        SetWab(IsDlgButtonChecked(hWnd, IDC_USERLISTWAB) == BST_CHECKED);
    else if (id == IDC_EDITORIMPORT)
        ImportAddresses();
    else
        return 0;
    return 1;
}

int USERLIST::TakeAddresses(const STRING& text)
{
    int taken = 0;
    int start = 0, ats = 0, stops = 0;
    int n = text.Length();
    // Read once, so all addresses of one import carry the same date, even across midnight.
    STRING today = TodayText();
    // The loop runs one step past the text with a zero byte, which closes a token that ends at the
    // last character.
    for (int i = 0; i <= n; i++) {
        unsigned char c = i < n ? (unsigned char)text.Buffer[i] : 0;
        if (i < n && IsAddressByte(c)) {
            ats += c == '@';
            stops += c == '.';
            continue;
        }
        int length = i - start;
        // No address is longer than a path may be (RFC 5321: 254 bytes).
        if (length > 0 && length <= ADDRESS_MAX && ats == 1 && stops >= 2) {
            HASH record;
            record["Date"] = today;
            record["Email"] = STRING(text.Buffer + start, length);
            List.Add(record);
            // The record was just appended, so its index is the last one. Sorting is left to the
            // caller, which keeps this index right for every address.
            SetRow(List.NumItems() - 1, 0);
            taken++;
        }
        // The next token starts after the separator. Two separators in a row give a length of 0,
        // which the test above rejects.
        start = i + 1;
        ats = stops = 0;
    }
    return taken;
}

int USERLIST::ImportAddresses()
{
    const char* chosen = FileOpenDialog(hWnd, Text(IDS_STATSAVETITLE), gProgramDir, NULL);
    if (!chosen)
        return 0;
    return ImportFile(STRING(chosen));
}

int USERLIST::ImportFile(const STRING& path)
{
    // Sharing for writing lets the import open a file that another program still has open for
    // writing.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) {
        STRING message = Text(IDS_USERIMPORTFAILED);
        message += path;
        MessageError(hWnd, NULL, message);
        return 0;
    }
    STRING text("");
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, NULL) && got > 0)
        text.Append(buffer, (int)got);
    CloseHandle(f);
    // Painting is off while rows are added and sorted, and no path returns before the matching
    // Redraw(1).
    Redraw(0);
    int taken = TakeAddresses(text);
    // Without a new address the list is neither sorted nor saved, but the result box still appears
    // and reports 0.
    if (taken > 0) {
        Sort();
        SaveList();
    }
    Redraw(1);
    // The text is the language library's: its "%d" is replaced, never used as a format.
    STRING message = Text(IDS_USERIMPORTED);
    message.Replace("%d", STRING(taken));
    MessageInfo(hWnd, NULL, message);
    return taken;
}
