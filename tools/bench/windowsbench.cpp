// The windows' benchmark (tools/bench-windows.sh runs it): one case at one size a run, in a
// data folder of its own, the program folder current. Prints one line per figure:
//   <case> size <n> <unit> <seconds> s peak <MB> MB
//   viewer <MB> [html]    the mail viewer until its text box holds the text (plain or HTML)
//   edit <chars>          floor: a bare wrapping edit of the viewer's size given the text
//   ctrla <rows>          the inbox pane: open with rows, Ctrl+A until its menus are set, the
//                         mark of every row, refresh
//   listview <rows>       floor: a bare list view filled (redraw off) and every row selected at once
//   update <MB>           the update check reading a script of that size from a local server
//   exit silent|trickle|none  from the exit command to the application object's end while
//                         the update server holds the check (silent: says nothing; trickle: a
//                         byte a second; none: no check, what the end costs anyway)
//   tray|window|both 1    floors of the end: a bare tray icon removed, a shown main window
//                         hidden, both side by side
//   windowsbench <data folder> <case> <size>
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include "app/core/approot.h"
#include "app/ui/inbox.h"
#include "app/ui/showmessage.h"
#include "ids/appcore.h"
#include "ids/inbox.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "tools/bench/privatebytes.h"

namespace
{
    double Now()
    {
        LARGE_INTEGER f, c;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&c);
        return (double)c.QuadPart / (double)f.QuadPart;
    }

    void Report(const char* what, long long size, const char* unit, double secs, SIZE_T peak)
    {
        printf("%-16s size %lld %s %.3f s peak %.1f MB\n", what, size, unit, secs, peak / 1048576.0);
        fflush(stdout);
    }

    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // A body of about bytes: lines of words, in HTML paragraphs when html.
    std::string Body(long long bytes, bool html)
    {
        std::string body = html ? "<html><body>\n" : "";
        const char* words = "Our newsletter brings the week's news, offers and a few words from the team";
        for (int i = 0; (long long)body.size() < bytes; i++) {
            char line[256];
            if (html)
                snprintf(line, sizeof line, "<p class=\"x\">%d <b>%s</b> <a href=\"http://x.test/%d\">more</a></p>\n", i, words, i);
            else
                snprintf(line, sizeof line, "%d %s\n", i, words);
            body += line;
        }
        if (html)
            body += "</body></html>\n";
        return body;
    }

    struct VIEWERWAIT
    {
        double Shown = 0;
        static DWORD WINAPI Run(void* self)
        {
            VIEWERWAIT* w = (VIEWERWAIT*)self;
            for (;;) {
                HWND viewer = FindWindowA("#32770", "Mail");
                DWORD_PTR length = 0;
                // Answered once the viewer's modal loop runs, its text set.
                if (viewer && SendMessageTimeoutA(GetDlgItem(viewer, IDC_MSGTEXT), WM_GETTEXTLENGTH, 0, 0,
                                                  SMTO_NORMAL, 60000, &length) && length > 0) {
                    w->Shown = Now();
                    PostMessageA(viewer, WM_CLOSE, 0, 0);
                    return 0;
                }
                Sleep(1);
            }
        }
    };

    int Viewer(long long megabytes, bool html)
    {
        std::string body = Body(megabytes << 20, html);
        HASH mail;
        mail["From"] = "news@shop.test";
        mail["FromEmail"] = "news@shop.test";
        mail["Subject"] = "This week";
        mail["To"] = "me@home.test";
        mail["X-Transport"] = html ? "Content-Type: text/html\n" : "Content-Type: text/plain\n";
        mail["Body"] = body.c_str();
        std::string().swap(body);
        VIEWERWAIT wait;
        HANDLE thread = CreateThread(NULL, 0, VIEWERWAIT::Run, &wait, 0, NULL);
        PEAKWATCH peak;
        double start = Now();
        {
            SHOWMESSAGE viewer(mail, NULL, NULL, IDD_SHOWMESSAGE);
            viewer.Run();
        }
        Report(html ? "viewer-html" : "viewer-plain", megabytes, "MB", wait.Shown - start, peak.Stop());
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return 0;
    }

    // What Wine's edit costs for the viewer's text box at its size (wrapping, about 400 pixels).
    int BareEdit(long long chars)
    {
        HWND edit = CreateWindowExA(0, "EDIT", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_READONLY |
                                                        ES_AUTOVSCROLL | WS_VSCROLL,
                                    50, 50, 430, 300, NULL, NULL, GetModuleHandleA(NULL), NULL);
        SendMessageA(edit, EM_LIMITTEXT, (WPARAM)chars, 0);
        std::string text = Body(chars, false);
        text.resize(chars);
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        crlf.resize(chars);
        PEAKWATCH peak;
        double start = Now();
        SetWindowTextA(edit, crlf.c_str());
        UpdateWindow(edit);
        Report("edit-floor", chars, "chars", Now() - start, peak.Stop());
        DestroyWindow(edit);
        return 0;
    }

    APP* StartApp(const char* data, const char* settings, int workThread = 0)
    {
        std::string ini = std::string(data) + "\\vorlithane.ini";
        FILE* f = fopen(ini.c_str(), "wb");
        if (f) {
            fputs(settings, f);
            fclose(f);
        }
        std::string accounts = std::string(data) + "\\accounts.ini";
        f = fopen(accounts.c_str(), "wb");
        if (f)
            fclose(f);
        gProgramArgs[0] = "C:\\vorlithane.exe";
        gProgramArgs[1] = (STRING("/WORKDIR:") + data);
        APP::StartWorkThreadAtStart = workThread;
        return new APP(0);
    }

    int CtrlA(const char* data, int rows)
    {
        APP* app = StartApp(data, "ConnectionType=0\r\nInboxVisible=0\r\nInboxAskApply=0\r\nInboxDoApplyAuto=0\r\n");
        HASH account;
        account["Name"] = "Bench";
        account["Type"] = "1";
        app->InitAccount(account);
        app->AccountList.Add(account);
        HASH& rec = *app->AccountList.Get(app->AccountList.NumItems() - 1);
        HASHLIST& list = *(HASHLIST*)rec.GetUserData();
        for (int i = 0; i < rows; i++) {
            HASH m;
            char text[64];
            snprintf(text, sizeof text, "Mail number %d", i);
            m["Subject"] = text;
            m["From"] = "sender@x.test";
            snprintf(text, sizeof text, "m%d", i);
            m["X-Message-Id"] = text;
            snprintf(text, sizeof text, "<%d@x.test>", i);
            m["MessageID"] = text;
            m["X-SpamPoints"] = "0";
            m["Size"] = "1000";
            list.Add(m);
        }
        Pump();
        PEAKWATCH peak;
        double start = Now();
        app->ShowInbox(1, &rec);
        Pump();
        INBOX* pane = (INBOX*)app->pInbox;
        Report("inbox-open", rows, "rows", Now() - start, peak.Stop());
        if (!pane)
            return 1;
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] |= 0x80;
        SetKeyboardState(keys);
        PEAKWATCH peak2;
        start = Now();
        NMLVKEYDOWN key = {{pane->ListView->Hwnd(), 0, LVN_KEYDOWN}, 'A', 0};
        key.hdr.idFrom = GetDlgCtrlID(pane->ListView->Hwnd());
        SendMessageA(pane->Hwnd(), WM_NOTIFY, key.hdr.idFrom, (LPARAM)&key);
        while (pane->EnablePending)
            Pump();
        double took = Now() - start;
        keys[VK_CONTROL] &= 0x7f;
        SetKeyboardState(keys);
        int selected = pane->ListView->NumSelected();
        Report("ctrl-a", rows, "rows", took, peak2.Stop());
        if (selected != rows)
            printf("ctrl-a selected %d of %d rows\n", selected, rows);
        PEAKWATCH peak4;
        start = Now();
        pane->DoCommand(IDM_INBOX_MARK);
        Pump();
        Report("inbox-mark", rows, "rows", Now() - start, peak4.Stop());
        pane->DoCommand(IDM_INBOX_UNMARK);
        Pump();
        PEAKWATCH peak3;
        start = Now();
        pane->Refresh(NULL);
        Pump();
        Report("inbox-refresh", rows, "rows", Now() - start, peak3.Stop());
        delete app;
        return 0;
    }

    // What Wine's list view costs for the same: a report view filled with rows, then every row
    // selected in one message (its parent gets every change notice).
    int BareList(int rows)
    {
        HWND frame = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
        HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 580, 380, frame, NULL,
                                    GetModuleHandleA(NULL), NULL);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 200;
        col.pszText = (LPSTR) "Subject";
        SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
        PEAKWATCH peak;
        double start = Now();
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < rows; i++) {
            char text[64];
            snprintf(text, sizeof text, "Mail number %d", i);
            LVITEMA item = {};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.pszText = text;
            item.lParam = i;
            SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        }
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, NULL, TRUE);
        UpdateWindow(list);
        Pump();
        Report("listview-fill", rows, "rows", Now() - start, peak.Stop());
        PEAKWATCH peak2;
        start = Now();
        LVITEMA state = {};
        state.state = state.stateMask = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&state);
        Pump();
        Report("listview-all", rows, "rows", Now() - start, peak2.Stop());
        DestroyWindow(frame);
        return 0;
    }

    // The update server of the benchmark: answers one connection after another with Reply
    // (empty: holds the connection silent; Trickle: then a byte a second) until it is closed.
    struct SERVER
    {
        SOCKET Listener = INVALID_SOCKET;
        int Port = 0;
        std::string Reply;
        bool Trickle = false;
        HANDLE Accepted = CreateEventA(NULL, TRUE, FALSE, NULL);

        bool Start()
        {
            WSADATA wsa;
            WSAStartup(MAKEWORD(2, 2), &wsa);
            Listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int len = sizeof a;
            if (bind(Listener, (sockaddr*)&a, sizeof a) != 0 || listen(Listener, 5) != 0 ||
                getsockname(Listener, (sockaddr*)&a, &len) != 0)
                return false;
            Port = ntohs(a.sin_port);
            CloseHandle(CreateThread(NULL, 0, Serve, this, 0, NULL));
            return true;
        }

        static DWORD WINAPI Serve(void* self)
        {
            SERVER* s = (SERVER*)self;
            for (;;) {
                SOCKET c = accept(s->Listener, NULL, NULL);
                if (c == INVALID_SOCKET)
                    return 0;
                char request[4096];
                recv(c, request, sizeof request, 0);
                SetEvent(s->Accepted);
                if (!s->Reply.empty()) {
                    send(c, s->Reply.data(), (int)s->Reply.size(), 0);
                    closesocket(c);
                } else if (s->Trickle) {
                    const char* status = "HTTP/1.0 200 OK\r\n";
                    send(c, status, (int)strlen(status), 0);
                    while (send(c, "x", 1, 0) == 1)
                        Sleep(1000);
                } else {
                    char byte;
                    recv(c, &byte, 1, 0);     // until the client closes
                }
            }
        }
    };

    int Update(const char* data, long long megabytes)
    {
        SERVER server;
        std::string script;
        for (int i = 0; (long long)script.size() < (megabytes << 20); i++) {
            char line[128];
            snprintf(line, sizeof line, "nop:line %d of the script, a comment for this version\n", i);
            script += line;
        }
        char head[128];
        snprintf(head, sizeof head, "HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n", (int)script.size());
        server.Reply = head + script;
        if (!server.Start())
            return 1;
        std::string settings = "ConnectionType=0\r\nSpamCheckUpdatesLtime=0\r\nUpdateHost=127.0.0.1:" +
                               std::to_string(server.Port) + "\r\n";
        APP* app = StartApp(data, settings.c_str());
        PEAKWATCH peak;
        double start = Now();
        app->CheckForUpdates();
        Report("update", megabytes, "MB", Now() - start, peak.Stop());
        delete app;
        return 0;
    }

    // kind "none": the end without a check, what the end costs anyway. From the exit command
    // (the main window shown, the work thread running) to the object's end.
    int Exit(const char* data, const std::string& kind)
    {
        SERVER server;
        server.Trickle = kind == "trickle";
        if (!server.Start())
            return 1;
        std::string settings = "ConnectionType=0\r\nSpamCheckUpdatesLtime=0\r\n";
        if (kind != "none")
            settings += "UpdateHost=127.0.0.1:" + std::to_string(server.Port) + "\r\n";
        APP* app = StartApp(data, settings.c_str(), 1);
        if (kind != "none") {
            app->StartUpdateCheck();
            WaitForSingleObject(server.Accepted, 30000);
            Sleep(server.Trickle ? 3000 : 500);     // the check waits on the server
        }
        Pump();
        PEAKWATCH peak;
        double start = Now();
        PostMessageA(app->Hwnd(), WM_COMMAND, IDM_EXIT, 0);
        HARVOAPP::MainDispatchLoop(app->Hwnd(), 0);
        double stopped = Now();
        delete app;
        double end = Now();
        Report(("exit-" + kind).c_str(), 1, "check", end - start, peak.Stop());
        printf("exit-%s: work thread's stop %.3f s, the object's end %.3f s\n", kind.c_str(), stopped - start,
               end - stopped);
        return 0;
    }
}

namespace
{
    // Floors of the end: what Wine takes to remove a tray icon, to destroy a shown main window,
    // and both side by side, as the end of the object does them ("tray", "window", "both").
    struct BAREEND
    {
        HWND Owner = NULL;
        NOTIFYICONDATAA Icon = {};

        static DWORD WINAPI DeleteIcon(LPVOID end)
        {
            Shell_NotifyIconA(NIM_DELETE, &((BAREEND*)end)->Icon);
            return 0;
        }
    };

    int BareEnd(const std::string& what)
    {
        BAREEND end;
        DWORD style = WS_OVERLAPPEDWINDOW | (what != "tray" ? WS_VISIBLE : 0);
        end.Owner = CreateWindowExA(0, "STATIC", "bench", style, 0, 0, 300, 200, NULL, NULL,
                                    GetModuleHandleA(NULL), NULL);
        end.Icon.cbSize = sizeof end.Icon;
        end.Icon.hWnd = end.Owner;
        end.Icon.uID = 1;
        end.Icon.uFlags = NIF_ICON | NIF_TIP;
        end.Icon.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
        lstrcpyA(end.Icon.szTip, "bench");
        if (what != "window")
            Shell_NotifyIconA(NIM_ADD, &end.Icon);
        Pump();
        PEAKWATCH peak;
        double start = Now();
        HANDLE icon = NULL;
        if (what == "tray")
            BAREEND::DeleteIcon(&end);
        else if (what == "both")
            icon = CreateThread(NULL, 0, BAREEND::DeleteIcon, &end, 0, NULL);
        if (what != "tray")
            ShowWindow(end.Owner, SW_HIDE);
        if (icon) {
            WaitForSingleObject(icon, INFINITE);
            CloseHandle(icon);
        }
        Report((what + "-end-floor").c_str(), 1, "end", Now() - start, peak.Stop());
        DestroyWindow(end.Owner);
        return 0;
    }
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: windowsbench <data folder> viewer|edit|ctrla|listview|update|exit <size> [html]\n");
        return 2;
    }
    gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    InitCommonControls();
    std::string what = argv[2];
    long long size = atoll(argv[3]);
    if (what == "viewer")
        return Viewer(size, argc > 4 && std::string(argv[4]) == "html");
    if (what == "edit")
        return BareEdit(size);
    if (what == "ctrla")
        return CtrlA(argv[1], (int)size);
    if (what == "listview")
        return BareList((int)size);
    if (what == "update")
        return Update(argv[1], size);
    if (what == "tray" || what == "window" || what == "both")
        return BareEnd(what);
    if (what == "exit")
        return Exit(argv[1], argv[3]);
    fprintf(stderr, "unknown case %s\n", argv[2]);
    return 2;
}
