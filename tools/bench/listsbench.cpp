// The list benchmark's Windows side (tools/bench-lists.sh runs it): the application object on a
// data folder of its own, driven in this process as the user drives it, each step timed, with
// the process's private bytes. One case a run:
//   listsbench friends <n> <data folder>   the friends editor on n entries: open, sort by each
//                                          column (and the first again, reversed), add, delete
//                                          one row, save
//   listsbench import <n> <data folder>    the import of a text file of n addresses into the
//                                          spam-sender list
//   listsbench types <n> <data folder>     n mail types: the start, the types page and its OK,
//                                          the save, and the next start reading it back
//   listsbench bare <n>                    a bare report list view doing the editor's work:
//                                          n rows inserted with drawing off, one sort over keys
//                                          made beforehand, one row deleted
//   listsbench typelist <n>                a bare list box of the types page given n type names
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/listeditor.h"
#include "app/ui/typesdialog.h"
#include "app/ui/userlist.h"
#include "ids/appcore.h"
#include "ids/editors.h"
#include "ids/options.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winmisc.h"
#include "tools/bench/privatebytes.h"

namespace
{
    // Counter ticks per second. main reads it before it picks a case, since Now divides by it.
    LARGE_INTEGER gFrequency;

    double Now()
    {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return (double)t.QuadPart / (double)gFrequency.QuadPart;
    }

    double MB(SIZE_T bytes)
    {
        return bytes / 1048576.0;
    }

    // Handles the messages already queued and returns without waiting. The cases run on the
    // window's own thread with no message loop, so posted messages get handled only through this.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // The step's time, the list view drawn (a user sees the result only then).
    void Report(const char* what, int n, double started, HWND drawn)
    {
        // UpdateWindow paints at once instead of leaving it to a later WM_PAINT, so the drawing
        // falls inside the measured time.
        if (drawn) {
            InvalidateRect(drawn, NULL, TRUE);
            UpdateWindow(drawn);
        }
        // Work the step posted to its windows is still part of its cost, so the queue is emptied
        // before the clock is read.
        Pump();
        printf("%-14s n %7d  %8.3f s  private %7.1f MB\n", what, n, Now() - started, MB(PrivateBytes(0)));
        fflush(stdout);
    }

    // Ends the whole run with code 2 if the file cannot be opened. Binary mode keeps the \r\n of
    // the generated files as written.
    void Write(const std::string& path, const std::string& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            exit(2);
        }
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    // Gives -1 for a file that is not there, which Settings tells apart from an empty one with
    // size 0.
    long long FileSize(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a))
            return -1;
        return ((long long)a.nFileSizeHigh << 32) | a.nFileSizeLow;
    }

    // Addresses that sort differently by each column: names in a scrambled order, dates spread.
    std::string Address(int i)
    {
        unsigned v = (unsigned)i * 2654435761u;
        char text[96];
        snprintf(text, sizeof text, "%c%c%c.user%u@mail%u.example.org", 'a' + (int)(v % 26),
                 'a' + (int)(v / 26 % 26), 'A' + (int)(v / 676 % 26), v % 100000u, (unsigned)i % 97);
        return text;
    }

    // Years run from 2010 to 2026, and days stop at 28 so that each month has them. i = 17 gives
    // 2010-06-18. The dates repeat after 1428 entries, so larger lists have equal keys in the date
    // column.
    std::string Date(int i)
    {
        char text[16];
        snprintf(text, sizeof text, "20%02d-%02d-%02d", 10 + i % 17, 1 + i % 12, 1 + i % 28);
        return text;
    }

    // Has the signature of MessageBoxA and is put into gMessageBoxProc before the delete and the
    // import, so that a question there does not wait for a user.
    int WINAPI AnswerYes(HWND, LPCSTR, LPCSTR, UINT)
    {
        return IDYES;
    }

    // The arguments and the work thread switch are globals, so they are set before the constructor
    // runs. The caller deletes the application object.
    APP* StartApp(const char* dir)
    {
        gProgramArgs[0] = "C:\\vorlithane.exe";
        gProgramArgs[1] = (STRING("/WORKDIR:") + dir);
        APP::StartWorkThreadAtStart = 0;
        APP* app = new APP(0);
        // A fixed window size keeps the amount of drawing the same between runs.
        MoveWindow(app->Hwnd(), 40, 40, 640, 460, TRUE);
        Pump();
        return app;
    }

    // Call it before StartApp, as the cases do. The ini file is written anew each time, with extra
    // as further complete lines ending in \r\n.
    void Settings(const std::string& dir, const char* extra)
    {
        Write(dir + "\\vorlithane.ini", std::string("InboxVisible=0\r\nConnectionType=0\r\n") + extra);
        // Only a missing accounts file is created; one already in the folder is kept, even if
        // empty.
        if (FileSize(dir + "\\accounts.ini") < 0)
            Write(dir + "\\accounts.ini", "");
    }

    // Asks for a page as the sidebar does and pumps until the right area carries its control id.
    // Returns NULL if the page does not come within 100000 rounds of at most 10 ms waiting each,
    // or if it is no LISTEDITOR; callers then give up with 1.
    LISTEDITOR* Open(APP* app, int value)
    {
        PostMessageA(app->Hwnd(), APP::WM__SIDEBAR, (WPARAM)value, 0);
        for (int i = 0; i < 100000; i++) {
            Pump();
            if (app->pRightArea && GetDlgCtrlID(app->pRightArea->Hwnd()) == value)
                return dynamic_cast<LISTEDITOR*>(app->pRightArea);
            // With no handles this is a sleep of up to 10 ms that new input cuts short, so waiting
            // adds little to the measured open.
            MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        }
        return NULL;
    }

    // Sends the editor the notification a list view sends its parent when a header is clicked:
    // iItem is -1 and iSubItem holds the column.
    void ColumnClick(LISTEDITOR* e, int column)
    {
        NMLISTVIEW nm;
        memset(&nm, 0, sizeof nm);
        nm.hdr.hwndFrom = e->pListView->Hwnd();
        nm.hdr.idFrom = IDC_EDITORLIST;
        nm.hdr.code = LVN_COLUMNCLICK;
        nm.iItem = -1;
        nm.iSubItem = column;
        SendMessageA(e->Hwnd(), WM_NOTIFY, IDC_EDITORLIST, (LPARAM)&nm);
    }

    // The steps build on each other: the add brings the list to n + 1 rows, the delete back to n,
    // and the save then writes that list. The row count and file size printed at the end let the
    // result be checked.
    int Friends(int n, const std::string& dir)
    {
        std::string file;
        file.reserve((size_t)n * 64);
        for (int i = 0; i < n; i++)
            file += "[#" + std::to_string(i) + "]\r\nDate=" + Date(i) + "\r\nEmail=" + Address(i) + "\r\n\r\n";
        Write(dir + "\\friends.ini", file);
        Settings(dir, "LastUserListSortColumn=0\r\nLastUserListSortOrder=0\r\n");
        APP* app = StartApp(dir.c_str());
        // Taken after the generated text is in memory. That text lives to the end of the function,
        // so it is in both readings and drops out of the difference.
        SIZE_T before = PrivateBytes(0);
        double t = Now();
        LISTEDITOR* e = Open(app, IDM_SIDEBAR_FRIENDS);
        if (!e)
            return 1;
        HWND lv = e->pListView->Hwnd();
        Report("open", n, t, lv);
        printf("%-14s n %7d  rows %d, %.1f MB more than before the open\n", "open memory", n,
               (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), MB(PrivateBytes(0) - before));
        const char* names[4] = {"sort date", "sort column 2", "sort address", "sort reversed"};
        // Column 0 comes twice in a row, so the fourth click falls on the column already sorted
        // by.
        const int columns[4] = {1, 2, 0, 0};
        for (int k = 0; k < 4; k++) {
            t = Now();
            ColumnClick(e, columns[k]);
            Report(names[k], n, t, lv);
        }
        HASH record;
        record["Date"] = "2026-12-17";
        record["Email"] = "added.one@bench.example.org";
        t = Now();
        e->AddRecord(record);
        Report("add (saves)", n + 1, t, lv);
        gMessageBoxProc = AnswerYes;
        LVITEMA state;
        memset(&state, 0, sizeof state);
        state.stateMask = LVIS_SELECTED;
        // Index -1 addresses all rows. Clearing the selection first leaves row n / 2 as the only
        // one selected for the delete command.
        SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&state);
        state.state = LVIS_SELECTED;
        SendMessageA(lv, LVM_SETITEMSTATE, n / 2, (LPARAM)&state);
        t = Now();
        e->DoCommand(IDC_EDITORDELETE);
        Report("delete (saves)", n, t, lv);
        t = Now();
        e->SaveList();
        Report("save", n, t, lv);
        printf("%-14s n %7d  rows %d, file %lld bytes\n", "after", n, (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0),
               FileSize(dir + "\\friends.ini"));
        delete app;
        return 0;
    }

    int Import(int n, const std::string& dir)
    {
        std::string text;
        text.reserve((size_t)n * 48);
        for (int i = 0; i < n; i++)
            text += "Name " + std::to_string(i) + " <" + Address(i) + ">,\r\n";
        std::string path = dir + "\\addresses.txt";
        Write(path, text);
        Settings(dir, "LastUserListSortColumn=0\r\nLastUserListSortOrder=0\r\n");
        APP* app = StartApp(dir.c_str());
        LISTEDITOR* e = Open(app, IDM_SIDEBAR_SENDERS);
        if (!e)
            return 1;
        gMessageBoxProc = AnswerYes;
        double t = Now();
        // Open has checked only for a LISTEDITOR; the cast relies on the senders page being a
        // USERLIST.
        int taken = ((USERLIST*)e)->ImportFile(STRING(path.c_str()));
        Report("import", n, t, e->pListView->Hwnd());
        printf("%-14s n %7d  taken %d, rows %d, file %lld bytes\n", "after", n, taken,
               (int)SendMessageA(e->pListView->Hwnd(), LVM_GETITEMCOUNT, 0, 0),
               FileSize(dir + "\\spamsenders.ini"));
        delete app;
        return taken == n ? 0 : 1;
    }

    std::string TypeName(int i)
    {
        return "Type " + std::to_string(i);
    }

    // The mail-types file of n types.
    std::string TypesFile(int n)
    {
        std::string file;
        file.reserve((size_t)n * 64);
        for (int i = 0; i < n; i++)
            file += "[#" + std::to_string(i) + "]\r\nDoPopup=1\r\nKeywords=word" + std::to_string(i) +
                    "\r\nName=" + TypeName(i) + "\r\n\r\n";
        return file;
    }

    // Memory is compared with two base readings: before any start, and after a start on an empty
    // list has ended. The second includes what a start leaves behind in the process, so the
    // difference from it is closer to the cost of the types themselves.
    int Types(int n, const std::string& dir)
    {
        std::string file = TypesFile(n);
        std::string path = dir + "\\mailtypes.ini";
        Settings(dir, "");
        // What a start costs without types: the same start on an empty list, ended again.
        Write(path, "");
        SIZE_T before = PrivateBytes(0);
        delete StartApp(dir.c_str());
        SIZE_T empty = PrivateBytes(0);
        Write(path, file);
        long long size = FileSize(path);
        double t = Now();
        APP* app = StartApp(dir.c_str());
        Report("types start", n, t, NULL);
        SIZE_T started = PrivateBytes(0);
        printf("%-14s n %7d  file %lld bytes, %.1f MB more than after a start without types (%.1f times "
               "the file), %.1f MB more than before any start\n", "types memory", n, size, MB(started - empty),
               (double)(started - empty) / (double)size, MB(started - before));
        t = Now();
        // The page works with the application's window and its MailTypes, so it is deleted before
        // the application is.
        TYPESDIALOG* page = new TYPESDIALOG(IDD_MAILTYPES, app->Hwnd(), &app->MailTypes);
        page->LoadAll();
        ShowWindow(page->Hwnd(), SW_SHOW);
        Report("types page", n, t, page->Hwnd());
        SIZE_T paged = PrivateBytes(0);
        printf("%-14s n %7d  %.1f MB more than after a start without types (%.1f times the file)\n",
               "page memory", n, MB(paged - empty), (double)(paged - empty) / (double)size);
        // OK on the unchanged page: the list takes the page's list.
        t = Now();
        page->Save = 1;
        page->StoreAll();
        Report("types page ok", n, t, NULL);
        delete page;
        t = Now();
        app->SaveFiles(2);
        Report("types save", n, t, NULL);
        long long saved = FileSize(path);
        // The first application is gone before the second starts, so the count read back comes
        // from the saved file and not from the list in memory.
        delete app;
        app = StartApp(dir.c_str());
        int back = app->MailTypes.NumItems();
        printf("%-14s n %7d  saved %lld bytes (%.2f times the file read), read back %d types%s\n",
               "types again", n, saved, (double)saved / (double)size, back,
               app->UnreadableFiles ? ", REFUSED as unreadable" : "");
        delete app;
        return back == n ? 0 : 1;
    }

    // Sort keys of the bare list view, indexed by each row's lParam. As that number stays with its
    // row, the keys need no moving when rows change places.
    std::vector<std::string> gKeys;

    // LVM_SORTITEMS passes the lParam of two rows, not their positions. strcmp compares bytes, so
    // capitals come before small letters.
    int CALLBACK CompareKeys(LPARAM a, LPARAM b, LPARAM)
    {
        return strcmp(gKeys[(size_t)a].c_str(), gKeys[(size_t)b].c_str());
    }

    // Floor of the types page: a bare list box like the page's, given the n type names.
    int BareTypeList(int n)
    {
        // Filled before it is shown, as the page.
        HWND frame = CreateWindowExA(0, "STATIC", "bare", WS_OVERLAPPEDWINDOW, 40, 40, 420, 320, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
        HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                                    WS_VSCROLL | WS_BORDER, 0, 0, 400, 280, frame, NULL, GetModuleHandleA(NULL),
                                    NULL);
        Pump();
        SIZE_T before = PrivateBytes(0);
        double t = Now();
        // The box has no sort style, and inserting at i puts each name at the end. The temporary
        // string lives until SendMessageA returns, by which time the box has its own copy.
        for (int i = 0; i < n; i++)
            SendMessageA(list, LB_INSERTSTRING, (WPARAM)i, (LPARAM)TypeName(i).c_str());
        ShowWindow(frame, SW_SHOW);
        Report("bare type list", n, t, list);
        SIZE_T names = PrivateBytes(0) - before;
        // TypesFile is built here only for its length, to give the same kind of ratio as the types
        // case.
        printf("%-14s n %7d  %.1f MB for the names (%.1f times the types' file)\n", "list memory", n, MB(names),
               (double)names / (double)TypesFile(n).size());
        DestroyWindow(frame);
        return 0;
    }

    // Uses the system STATIC class as the frame, so no window class has to be registered. Filling,
    // sorting and deleting are timed apart, to set beside the editor's figures.
    int Bare(int n)
    {
        HWND frame = CreateWindowExA(0, "STATIC", "bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 640, 460,
                                     NULL, NULL, GetModuleHandleA(NULL), NULL);
        HWND lv = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT |
                                  LVS_SHOWSELALWAYS, 0, 0, 620, 420, frame, NULL, GetModuleHandleA(NULL), NULL);
        SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const char* titles[3] = {"Address", "Date", ""};
        for (int c = 0; c < 3; c++) {
            LVCOLUMNA col;
            memset(&col, 0, sizeof col);
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            col.cx = 140;
            col.pszText = (LPSTR)titles[c];
            col.iSubItem = c;
            SendMessageA(lv, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
        }
        Pump();
        gKeys.clear();
        double t = Now();
        SendMessageA(lv, WM_SETREDRAW, FALSE, 0);
        // Tells the list view how many rows will come, so it can make room once instead of growing
        // as they arrive.
        SendMessageA(lv, LVM_SETITEMCOUNT, n, 0);
        for (int i = 0; i < n; i++) {
            std::string address = Address(i), date = Date(i);
            // The key lands at index i, the same number the row gets as lParam below; CompareKeys
            // depends on the two matching.
            gKeys.push_back(address);
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.lParam = i;
            item.pszText = (LPSTR)address.c_str();
            int row = (int)SendMessageA(lv, LVM_INSERTITEMA, 0, (LPARAM)&item);
            // The structure is reused for the subitem texts, so the insert's fields are cleared
            // first.
            memset(&item, 0, sizeof item);
            item.iSubItem = 1;
            item.pszText = (LPSTR)date.c_str();
            SendMessageA(lv, LVM_SETITEMTEXTA, row, (LPARAM)&item);
            item.iSubItem = 2;
            item.pszText = (LPSTR) "";
            SendMessageA(lv, LVM_SETITEMTEXTA, row, (LPARAM)&item);
        }
        // Must come before Report, since with redraw off the forced paint would show nothing and
        // the drawing would be missing from the time.
        SendMessageA(lv, WM_SETREDRAW, TRUE, 0);
        Report("bare fill", n, t, lv);
        t = Now();
        SendMessageA(lv, LVM_SORTITEMS, 0, (LPARAM)CompareKeys);
        Report("bare sort", n, t, lv);
        t = Now();
        // Positions are those after the sort, so this removes the middle row of the sorted list.
        SendMessageA(lv, LVM_DELETEITEM, n / 2, 0);
        Report("bare delete", n, t, lv);
        DestroyWindow(frame);
        return 0;
    }
}

// Exit codes: 0 for a finished case, 1 when a page did not open or a count did not match, 2 for
// wrong arguments or a file that could not be written.
int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: listsbench friends|import|types <n> <data folder> | bare|typelist <n>\n");
        return 2;
    }
    QueryPerformanceFrequency(&gFrequency);
    // Registers the list view class, without which the bare case could not create its control.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    std::string what = argv[1];
    int n = atoi(argv[2]);
    // The bare cases need neither a data folder nor the language module, so they are chosen before
    // both.
    if (what == "bare")
        return Bare(n);
    if (what == "typelist")
        return BareTypeList(n);
    if (argc < 4)
        return 2;
    // Set before any case starts the application.
    gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    std::string dir = argv[3];
    if (what == "friends")
        return Friends(n, dir);
    if (what == "import")
        return Import(n, dir);
    if (what == "types")
        return Types(n, dir);
    return 2;
}
