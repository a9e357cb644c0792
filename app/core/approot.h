// APP: the application object, which is also the program's main window (class
// "HarvoVorlithaneWinClass", id 2000). Its constructor resolves the data folder, loads the
// settings record "vorlithane.ini", gives every missing setting its default and locks the
// record against new names; its destructor saves the settings. The program ends when the stop
// flag is set (WM_CLOSE, the exit commands 2151 and 2299): then WM_QUIT ends the message loop.
#pragma once
#include <windows.h>
#include "lib/core/hash.h"
#include "lib/core/strings.h"
#include "lib/core/workdir.h"
#include "lib/ui/windows.h"

class APP : public WINDOW
{
public:
    enum
    {
        ID_MAINWINDOW = 2000,
        CMD_EXIT = 2151,        // exit from the tray menu
        CMD_EXIT_MENU = 2299,   // exit from the main menu
    };

    explicit APP(int startminimised);
    virtual ~APP();
    virtual LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp);

    // Settings by value: a copy taken, or a value stored, under the record's lock. Threads
    // other than the UI thread use only these. A key the record does not hold fails the
    // assertion "!this->LockTable".
    STRING GetSetting(const char* key);
    int GetSettingInt(const char* key);
    void SetSetting(const char* key, const STRING& value);
    // Saves the settings record to "vorlithane.ini" in the data folder; 1 when written.
    int SaveSettings();
    // Sets the stop and cancel flags; the end of the work ends the message loop.
    void Stop();

    // Members in construction order.
    HANDLE hWorkThread;         // the work thread, NULL while none runs
    volatile int bStop;         // ends the program
    int bSavedAtEnd;            // the settings were saved when Windows ended
    volatile int bCancel;       // cancels the work in progress
    WORKDIR WorkDir;            // owner the main window, publisher "Pellam"
    HASH pState;                // the settings record
    STRING OldFilesDir;         // the data folder before a move carried out at this start

private:
    void ResolveDataFolder();
    void RenameOldDataFiles();
    void LoadSettings();
    void PlaceWindow(int startminimised);
    STRING AppKey() const;
};
