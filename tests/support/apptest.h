// Helpers of the tests that run the application object in this process: the program
// arguments that name a data folder of the test's own, the current directory (where the
// default files def_* are read) and a recorder for message boxes.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "lib/core/hash.h"
#include "lib/ui/winmisc.h"
#include "tests/support/testutil.h"

class APP;

namespace testutil
{
    // The program arguments an APP starts with: the program and "/WORKDIR:" dataDir.
    void SetAppArgs(const std::string& dataDir);
    void ClearAppArgs();

    // Dispatches this thread's messages for about ms.
    inline void Pump(int ms)
    {
        PumpMessages(ms);
    }
    // Pumps messages until pred() holds, at most ms; true when it held.
    template <class PRED>
    bool PumpUntil(PRED pred, int ms)
    {
        for (int t = 0; t < ms; t += 20) {
            if (pred())
                return true;
            Pump(20);
        }
        return pred();
    }

    // A copy of a record's value taken under its lock; "<none>" when the name is missing.
    std::string Field(HASH& record, const char* key);

    // The current directory is dir while it lives.
    struct CURRENTDIR
    {
        std::string Before;
        explicit CURRENTDIR(const std::string& dir);
        ~CURRENTDIR();
        CURRENTDIR(const CURRENTDIR&) = delete;
        CURRENTDIR& operator=(const CURRENTDIR&) = delete;
    };

    // Every message box shown while it lives is recorded (text, caption) and answered with
    // Answer, never shown.
    struct BOXRECORDER
    {
        struct BOX
        {
            std::string Text, Caption;
            UINT Style;
        };
        std::vector<BOX> Boxes;
        int Answer;
        MESSAGEBOXPROC Before;
        explicit BOXRECORDER(int answer = IDOK);
        ~BOXRECORDER();
        BOXRECORDER(const BOXRECORDER&) = delete;
        BOXRECORDER& operator=(const BOXRECORDER&) = delete;
    };

    // A data folder and a program folder of the test's own, the program folder current (put
    // default files there), and the application object started on them by Start; Stop
    // deletes it, which runs its final save. The main-window lock is shared unless the test
    // looks at windows or state of other processes (exclusive).
    // Start writes the settings file "ConnectionType=0" and an empty "accounts.ini" when the
    // data folder has none (see INSTALL).
    struct APPFOLDERS
    {
        MAINWINDOWLOCK WindowLock;
        LANGUAGELIB Language;
        TempDir Data, Prog;
        CURRENTDIR Current;
        APP* App = NULL;

        explicit APPFOLDERS(const char* name, bool exclusive = false);
        ~APPFOLDERS();
        APP* Start(int minimised = 1);
        void Stop();
        std::string DataFile(const char* name) const { return Data.Path(name); }
        std::string ProgFile(const char* name) const { return Prog.Path(name); }
    };
}
