// A stand-in mail program for the tests: appends its command line and current folder as one
// line (tab between) to the file the variable VL_MAILPROG_LOG names; with "--window TITLE" it
// then shows a top-level window with that title until it is closed (at most two minutes).
#include <windows.h>
#include <stdlib.h>
#include <string.h>

static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY || (msg == WM_TIMER && wp == 1)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = __argc;
    char** argv = __argv;
    char log[MAX_PATH] = "";
    if (GetEnvironmentVariableA("VL_MAILPROG_LOG", log, sizeof log) > 0) {
        char dir[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof dir, dir);
        HANDLE h = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD n;
            const char* line = GetCommandLineA();
            WriteFile(h, line, (DWORD)strlen(line), &n, NULL);
            WriteFile(h, "\t", 1, &n, NULL);
            WriteFile(h, dir, (DWORD)strlen(dir), &n, NULL);
            WriteFile(h, "\n", 1, &n, NULL);
            CloseHandle(h);
        }
    }
    const char* title = NULL;
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "--window") == 0)
            title = argv[i + 1];
    if (!title)
        return 0;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VlMailProgTest";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassA(&wc);
    HWND w = CreateWindowA(wc.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                           200, NULL, NULL, wc.hInstance, NULL);
    if (!w)
        return 1;
    SetTimer(w, 1, 120000, NULL);
    MSG m;
    while (GetMessageA(&m, NULL, 0, 0) > 0)
        DispatchMessageA(&m);
    return 0;
}
