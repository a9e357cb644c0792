// The process log and the assertion handler.
// logit/logit_level write one printf-style line while the log is open or the debugger output
// is on (otherwise they test two flags and return 0). Assert logs a failed condition, appends
// it to "assert.log" and, unless "/NOASSERT" is in force or quiet is set, asks in a Yes/No box
// whether to go on. Free of STRING so that strings.h may include it.
#pragma once
#include <windows.h>

#ifdef __MINGW_PRINTF_FORMAT
#define HARVO_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define HARVO_PRINTF(f, a)
#endif

// Applies one argument when it is a log option or "/NOASSERT" and returns 1; 0 otherwise.
// "/LOGIT[:name]", "/LOGITKEEP[:name]", "/LOGITHARD[:name]", "/LOGDEBUG", "/LOGDBG",
// "/LOG:n", "/LOGITCLOSE", "/NOASSERT" (toggles); case does not matter.
int ParseLogOption(const char* arg);

// From now on every log line shows the text (8 to 63 bytes; a few such texts at most) as
// stars: a secret that outside data may carry into a line.
void LogHideText(const char* secret);

// 1 when the line was written, 0 when the log is off.
int logit(const char* format, ...) HARVO_PRINTF(1, 2);
// As logit, but only when level passes the mask of the "/LOG:" options: (level AND 0xF) is
// at most (mask AND 0xF), and level bits above the low four meet at least one mask bit.
int logit_level(unsigned level, const char* format, ...) HARVO_PRINTF(2, 3);

// 1 at once when condition is non-zero. Otherwise traces and files the failure and returns
// 1, or 0 when the user answered No in the box (the program then does not go on).
int Assert(int condition, const char* condtext, const char* file, int line, const char* info,
           int quiet);

// The assertion macros: condition, its text, the file name the failure is filed under (some
// files file theirs under a fixed name, so it is given), the info text. The QUIET form never
// shows a box. A condition that holds makes no call.
#define ASSERTION(cond, text, file, info) ((cond) ? 1 : Assert(0, text, file, __LINE__, info, 0))
#define ASSERTION_QUIET(cond, text, file, info) \
    ((cond) ? 1 : Assert(0, text, file, __LINE__, info, 1))
// For failures that outside data can cause at any time (memory running out on a huge input):
// quiet, filed at the first failure of its place only; later ones there are counted in the log.
#define ASSERTION_ONCE(cond, text, file, info)                                  \
    do {                                                                        \
        static volatile long failures_;                                         \
        if (!(cond))                                                            \
            AssertOnce(&failures_, text, file, __LINE__, info);                 \
    } while (0)
void AssertOnce(volatile long* failures, const char* condtext, const char* file, int line,
                const char* info);

// Ctrl+Shift+F5/F6/F8 in a list view open, open write-through and close the log.
// Window and dialog procedures call it for every WM_NOTIFY.
void LogHotKeys(UINT msg, WPARAM wParam, NMHDR* hdr);

// State of the log and of the assertions, for diagnostics and tests.
int LogIsOpen();
int LogDebugOutput();
unsigned LogLevelMask();
int AssertBoxesOff();                           // 1 while "/NOASSERT" is in force
long AssertFailureCount(int quietToo);          // failed assertions of this process so far
// The details text of the latest failed assertion (cut to size); 0 when there was none.
int LastAssertDetails(char* buffer, int size);
