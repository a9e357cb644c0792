// The open-file and save-file dialogs with a compact filter text: lines separated by "\n";
// a line 0 that begins with "." is no entry but the default extension (the rest of it); every
// other line is "description|pattern" (an empty description, or an empty line, is skipped). No filter
// (NULL) offers all files. The path names the starting folder, or a file whose folder and
// name start the dialog. The result is a full path in a buffer of the library that keeps the
// last result until the next call (one trailing "." removed), or NULL when the user cancels.
#pragma once
#include <windows.h>

const char* FileOpenDialog(HWND owner, const char* title, const char* path, const char* filter);
const char* FileSaveDialog(HWND owner, const char* title, const char* path, const char* filter);
const char* FileDialog(HWND owner, const char* title, const char* path, int save, const char* filter);
