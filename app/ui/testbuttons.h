// Push actions of the settings dialogs (DATAPUSH): the server tests and the IMAP4 folder list
// (APP::PushFnctImapFolderList). They read
// what the page holds, talk to the server at once on the UI thread, report in message boxes
// owned by the page's parent and return the working value unchanged.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// mode 0: the connection test (the greeting), 1: the login test. The page holds the server
// (201), user (202) and password (203); a type list 401 chooses IMAP4 (":143") unless POP3
// or the portal (index 1 or 4) is selected; a page without one tests POP3 (":110").
STRING TestLogin(int mode, HWND page, STRING value);
// The SMTP server of the page's edit control editid, on ":25": its greeting.
STRING TestSmtp(int editid, HWND page, STRING value);

// The IMAP4 login command of the test: each of user and password bare when it is letters
// and digits only, else an IMAP quoted string (backslash and double quote escaped).
STRING ImapTestLoginCommand(const char* user, const char* password);
// The APP as a working value (hexadecimal text) and back; NULL for none.
STRING AppToText(const void* app);
void* AppFromText(const STRING& value);
