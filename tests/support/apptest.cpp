// Helpers of the tests that run the application object in this process.
#include "tests/support/apptest.h"
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "lib/core/progstate.h"
#include "tests/support/testutil.h"

namespace testutil
{
    namespace
    {
        // Record is a plain callback with no context argument, so it finds the live recorder here.
        // Only one BOXRECORDER may live at a time, because the destructor sets this to NULL and
        // not back to an earlier one.
        BOXRECORDER* gRecorder = NULL;

        int WINAPI Record(HWND, LPCSTR text, LPCSTR caption, UINT style)
        {
            if (!gRecorder)
                return IDCANCEL;
            // A std::string can't be built from NULL, so a missing text or caption is stored as
            // "".
            gRecorder->Boxes.push_back({text ? text : "", caption ? caption : "", style});
            return gRecorder->Answer;
        }
    }

    void SetAppArgs(const std::string& dataDir)
    {
        // Drops whatever an earlier start left in the slots after the two that are set here.
        ClearAppArgs();
        gProgramArgs[0] = "C:\\vorlithane.exe";
        gProgramArgs[1] = ("/WORKDIR:" + dataDir).c_str();
    }

    std::string Field(HASH& record, const char* key)
    {
        record.Names.Lock();
        std::string v = record.Exists(key) ? Bytes(record.Get(key)) : "<none>";
        record.Names.Unlock();
        return v;
    }

    void ClearAppArgs()
    {
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = (const char*)NULL;
    }

    CURRENTDIR::CURRENTDIR(const std::string& dir) : Before(Cwd())
    {
        SetCurrentDirectoryA(dir.c_str());
    }

    CURRENTDIR::~CURRENTDIR()
    {
        SetCurrentDirectoryA(Before.c_str());
    }

    BOXRECORDER::BOXRECORDER(int answer) : Answer(answer), Before(gMessageBoxProc)
    {
        gRecorder = this;
        gMessageBoxProc = Record;
    }

    BOXRECORDER::~BOXRECORDER()
    {
        gMessageBoxProc = Before;
        gRecorder = NULL;
    }

    // Members are built in the order of their declaration: the lock first, and Current last
    // because it needs Prog.Dir. They are destroyed in reverse, so the current directory is set
    // back before Prog goes.
    APPFOLDERS::APPFOLDERS(const char* name, bool exclusive)
        : WindowLock(exclusive), Data((std::string(name) + "data").c_str()), Prog((std::string(name) + "prog").c_str()),
          Current(Prog.Dir)
    {
    }

    APPFOLDERS::~APPFOLDERS()
    {
        Stop();
    }

    APP* APPFOLDERS::Start(int minimised)
    {
        // Deletes the object of an earlier Start, so a test can restart the program on the same
        // folders.
        Stop();
        // As INSTALL: always online unless the test wrote settings of its own.
        std::string settings = Data.Path("vorlithane.ini");
        if (GetFileAttributesA(settings.c_str()) == INVALID_FILE_ATTRIBUTES)
            WriteBytes(settings, "ConnectionType=0\r\n");
        // An empty account list: a start without one runs the first-run wizard.
        std::string accounts = Data.Path("accounts.ini");
        if (GetFileAttributesA(accounts.c_str()) == INVALID_FILE_ATTRIBUTES)
            WriteBytes(accounts, "");
        SetAppArgs(Data.Dir);
        APP::StartWorkThreadAtStart = 0;
        App = new APP(minimised);
        return App;
    }

    void APPFOLDERS::Stop()
    {
        // Makes Stop repeatable: the destructor calls it again after a test has done so.
        if (!App)
            return;
        // The delete comes before the resets below, because the final save that runs in it still
        // works with the arguments and folders of this start.
        delete App;
        App = NULL;
        ClearAppArgs();
        gFilesDir = ".";
        gTrashDir = ".";
    }
}
