// Push actions of the settings dialogs' tool buttons (DATAPUSH): a rule file opened in
// "notepad", and the data-folder dialog of the application. Both return the working value
// unchanged and change no stored value.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// The edit control editid of the page holds the file. Only the user rule file (edit 205 of
// the Rules page) opens at once; any other asks text 3014 first and opens nothing on No.
STRING PushFnctNotepad(int editid, HWND page, STRING value);
// The data-folder dialog (WORKDIR::ChangeDirDialog) of the application named by value (AppToText),
// owned by the page's frame; nothing without one.
STRING PushFnctChangeDataDir(int unused, HWND page, STRING value);
