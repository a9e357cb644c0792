// The user's mail program: an open window of it found by its title and brought to the front,
// or the program started ("EmailCmdline", or an account's own), or a web-mail page opened by
// the shell.
#include "app/core/approot.h"
#include <shellapi.h>
#include <string.h>
#include <vector>
#include "app/mail/handlefactory.h"
#include "ids/core.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/winmisc.h"

namespace
{
    struct TITLESEARCH
    {
        const char* Text;
        HWND Found;
    };

    BOOL CALLBACK MatchTitle(HWND window, LPARAM lp)
    {
        TITLESEARCH* search = (TITLESEARCH*)lp;
        char title[257];
        title[0] = 0;
        GetWindowTextA(window, title, (int)sizeof title);
        if (strstr(title, search->Text)) {
            search->Found = window;
            return FALSE;
        }
        return TRUE;
    }

    // Every environment variable of text replaced by its value; text itself when that fails.
    STRING ExpandVariables(const STRING& text)
    {
        DWORD need = ExpandEnvironmentStringsA(text, NULL, 0);
        if (need == 0)
            return text;
        std::vector<char> out(need + 1);
        if (ExpandEnvironmentStringsA(text, out.data(), need + 1) == 0)
            return text;
        return STRING(out.data());
    }

    // The program of a command line: the quoted part of a quoted one, else up to the first blank.
    STRING ProgramPath(const STRING& command)
    {
        STRING path(command);
        if (path.CutLeftIf('"')) {
            int end = path.IndexOfByte('"');
            if (end >= 0)
                path.Truncate(end);
        } else {
            int end = path.IndexOfByte(' ');
            if (end >= 0)
                path.Truncate(end);
        }
        return path;
    }
}

HINSTANCE (WINAPI* APP::pShellExecute)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) = ShellExecuteA;

int APP::FindWindowByTitle(const char* text, HWND* window)
{
    TITLESEARCH search = {text ? text : "", NULL};
    EnumWindows(MatchTitle, (LPARAM)&search);
    if (window)
        *window = search.Found;
    return search.Found ? 1 : 0;
}

HWND APP::FindMailProgramWindow()
{
    logit("APP::FindMailProgramWindow \n");
    HWND found = NULL;
    STRING titles = GetSetting("EmailWindowTitle");
    if (GetSettingInt("EmailDoWindowCheck") != 0 && titles.Length() > 0) {
        logit("APP::FindMailProgramWindow looking for %s\n", (const char*)titles);
        STRINGARRAY parts(titles, "|");
        for (int i = 0; i < parts.NumItems() && !found; i++) {
            // An empty part would be found in every title.
            if (parts.ppItems[i]->Length() > 0)
                FindWindowByTitle(*parts.ppItems[i], &found);
        }
    }
    logit("APP::FindMailProgramWindow returns %08x (visible=%d)\n", (unsigned)(UINT_PTR)found,
          found ? WINDOW(found).IsOnScreen() : 0);
    return found;
}

STRING APP::MailProgramCommand(HASH* account)
{
    STRING cmdline = GetSetting("EmailCmdline");
    STRING command(cmdline);
    command.Strip('B', "\" \t");
    // An empty setting names no program: nothing to quote.
    if (command.Length() > 0)
        command = STRING("\"") + command + "\"";
    else
        command = "";
    if (!account)
        return command;
    STRING own = account->Value("SpecialMailProgram");
    if (account->Number("DoSpecialMailProgram") != 0 && own.Length() > 0)
        return own;
    switch (account->Number("Type")) {
    case ACCOUNT_WEBMAIL:
        return GetSetting("EmailWebMailPage");
    case ACCOUNT_PORTAL:
        return GetSetting("EmailPortalMailPage");
    case ACCOUNT_MAPI:
    case ACCOUNT_POP3:
    case ACCOUNT_IMAP4:
    case ACCOUNT_PROXY:
    case ACCOUNT_SPARE:
        cmdline.Strip('R', " \t");
        return cmdline;
    default:
        Assert(0, "FALSE", "miscstuff", 1390, "", 0);
        return command;
    }
}

int APP::StartMailProgram(HASH* account)
{
    logit("APP::StartMailProgram cmdline= %s\n", (const char*)GetSetting("EmailCmdline"));
    STRING command = MailProgramCommand(account);
    // A web address is looked for inside the quotes the program path was given.
    STRING address(command);
    address.Strip('B', "\" \t");
    int result = 1;
    if (command.Length() == 0) {
        // Nothing to start.
    } else if (address.iPos("http://") == 0) {
        result = (int)(INT_PTR)pShellExecute(hWnd, "open", address, NULL, NULL, SW_SHOWNORMAL);
    } else {
        STRING expanded = ExpandVariables(command);
        STRING folder = GetPathDir(ProgramPath(expanded));
        HWND window = FindMailProgramWindow();
        int raised = 0;
        if (window && WINDOW(window).IsOnScreen()) {
            logit("APP::StartMailProgram window to foreground\n");
            ShowWindow(window, SW_SHOWNORMAL);
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            raised = SetForegroundWindow(window) ? 1 : 0;
            logit("APP::StartMailProgram window to foreground done, rc= %d\n", raised);
        }
        if (!raised) {
            logit("APP::StartMailProgram start process %s\n", (const char*)expanded);
            result = StartProgram(expanded, GetSetting("EmailCmdlineInbox"), folder,
                                  OSYS::GetStringFromResource(IDS_CAPTION, gLangModule), 0);
        }
    }
    logit("APP::StartMailProgram done\n");
    return result;
}
