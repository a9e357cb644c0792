// The real program run from a private copy of its folder with a private data folder, as a
// user starts it: started with "/NOASSERT /LOGIT", its windows found by class, ended through
// its exit command (or ended by force when it does not end).
#pragma once
#include <windows.h>
#include <string>
#include "tests/support/childprocess.h"

namespace testutil
{
    // A program folder copy and a data folder of the test's own, removed at the end. With
    // online, the data folder holds the settings file "ConnectionType=0" (what the first-run
    // wizard chooses for a computer that is always online), so no start shows the notice of
    // a connection not chosen; a test writing its own settings file says it there. Unless
    // firstrun, the data folder holds an empty account list "accounts.ini" (a start without
    // one runs the first-run wizard); a test may write its own over it.
    struct INSTALL
    {
        std::string Root, Prog, Data;
        explicit INSTALL(const char* name, bool withlanguage = true, bool online = true, bool firstrun = false);
        ~INSTALL();
        std::string Settings() const;   // vorlithane.ini of the data folder
        std::string Log() const;        // logit.log of the program folder
        // The last bytes of the log for a failure message, without the work thread's idle
        // lines (two a second) that would fill it.
        std::string LogTail(size_t bytes = 4000) const;
        INSTALL(const INSTALL&) = delete;
        INSTALL& operator=(const INSTALL&) = delete;
    };

    struct RUN : CHILDPROCESS
    {
        bool Start(const INSTALL& in, const std::string& args);
        // The account list of the program's main window once the window has made it (the
        // window is found before its children exist); NULL when it did not within ms.
        HWND AccountList(HWND main, int ms = 20000);
        // Ends the program through its exit command and returns the exit code.
        DWORD Exit();
        // Waits for a message box of the program, reads its text and caption, answers it with
        // button and waits for it to close; false when no box came.
        bool AnswerBox(int button, std::string& text, std::string& caption);
    };
}
