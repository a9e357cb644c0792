// Message boxes, program start and the clipboard.
#include "lib/ui/winmisc.h"
#include "lib/core/strings.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "ids/core.h"
#include <string.h>
#include <vector>

// Shows message boxes, starts other programs and puts text on the clipboard. The box functions
// differ only in icon and buttons and share one helper, which calls through this replaceable
// pointer. The program starters with fewer arguments pass NULL for the rest to StartProgram, which
// builds one command line, creates the process and returns 0 on failure. The clipboard function
// stands apart and shares no state with the others.
MESSAGEBOXPROC gMessageBoxProc = MessageBoxA;

namespace {

int ShowBox(HWND owner, const char* caption, const char* text, UINT style)
{
    STRING title;
    // Only NULL selects the product name; an empty caption is passed on as it is.
    if (caption)
        title = caption;
    else
        title = OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
    return gMessageBoxProc(owner, text, title, style | MB_SETFOREGROUND);
}

}  // namespace

void MessageInfo(HWND owner, const char* caption, const char* text)
{
    ShowBox(owner, caption, text, MB_ICONINFORMATION | MB_OK);
}

void MessageError(HWND owner, const char* caption, const char* text)
{
    ShowBox(owner, caption, text, MB_ICONERROR | MB_OK);
}

int MessageYesNo(HWND owner, const char* caption, const char* text)
{
    return ShowBox(owner, caption, text, MB_ICONQUESTION | MB_YESNO) == IDYES ? 1 : 0;
}

int StartProgram(const char* program, const char* params, const char* directory,
                 const char* title, int wait)
{
    STRING prog(program ? program : "");
    int hidden = prog.CutLeftIf('*');
    logit("START PROGRAM: %s %s\n", (const char*)prog, params ? params : "");

    STRING cmd;
    // With parameters the program is quoted unless it already starts with a quote: C:\My App\a.exe
    // and /x become "C:\My App\a.exe" /x.
    if (params && *params) {
        if (((const char*)prog)[0] == '"')
            cmd = prog;
        else
            cmd = STRING("\"") + prog + "\"";
        cmd.Append(" ");
        cmd.Append(params);
    } else if (((const char*)prog)[0] != '"' && prog.IndexOfByte(' ') >= 0
               && FILENAME(prog).Exists() && !FILENAME(prog).IsDirectory()) {
        // An existing program path with blanks is quoted, so that no shorter path that
        // happens to exist (C:\Program.exe) is started in its place.
        cmd = STRING("\"") + prog + "\"";
    } else {
        cmd = prog;
    }

    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.lpTitle = (LPSTR)title;
    // Windows ignores wShowWindow unless STARTF_USESHOWWINDOW is set.
    if (hidden) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    // CreateProcess takes a writable command line, so the text is copied here, the + 1 including
    // its terminating zero.
    std::vector<char> line((const char*)cmd, (const char*)cmd + cmd.Length() + 1);
    int rc = CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL,
                            directory && *directory ? directory : NULL, &si, &pi);
    logit("START PROGRAM: rc= %d\n", rc);
    if (rc) {
        // The result tells only that the program started; its exit code is not read, even after
        // waiting.
        if (wait) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            rc = 1;
        }
        // Closing the handles does not end the program, which runs on when wait is 0.
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    logit("START PROGRAM: return\n");
    return rc;
}

int StartProgramNoParams(const char* program, const char* title, int wait)
{
    return StartProgram(program, NULL, NULL, title, wait);
}

int StartProgramWithParams(const char* program, const char* params, const char* title, int wait)
{
    return StartProgram(program, params, NULL, title, wait);
}

int CopyToClipboard(const char* text)
{
    if (!OpenClipboard(NULL))
        return 0;
    int rc = 0;
    size_t len = text ? strlen(text) : 0;
    // SetClipboardData needs moveable memory. "abc" takes 5 bytes, three characters and two zeros;
    // NULL text is stored as an empty string.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, len + 2);
    if (mem) {
        char* p = (char*)GlobalLock(mem);
        if (p) {
            memcpy(p, text ? text : "", len);
            p[len] = 0;
            p[len + 1] = 0;
            GlobalUnlock(mem);
            // The old contents go only once the new text is ready, so a failed allocation or lock
            // leaves them in place.
            EmptyClipboard();
            // CF_TEXT: the texts are in the Windows code page, not the OEM one.
            if (SetClipboardData(CF_TEXT, mem))
                rc = 1;
        }
        // After a successful SetClipboardData the system owns the memory, and freeing it here
        // would break the clipboard.
        if (!rc)
            GlobalFree(mem);
    }
    CloseClipboard();
    return rc;
}
