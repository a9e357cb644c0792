// A stand-in for the application object as the spam engine sees it: the settings record with
// every default (data files in a folder of the test's own, locked against new names as the
// program's), the data folder, and the English texts while it lives.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "app/spam/spamservices.h"
#include "lib/core/hash.h"
#include "lib/core/osys.h"
#include "lib/core/strings.h"

class SPAMAPP : public SPAMSERVICES
{
public:
    HASH Settings;
    std::string Dir;                    // the data folder
    std::vector<std::string> Status;
    std::vector<std::string> Errors;    // texts an error box would have shown

    explicit SPAMAPP(const std::string& dataFolder);
    ~SPAMAPP() override;

    STRING GetSetting(const char* key) override;
    int GetSettingInt(const char* key) override;
    void SetSetting(const char* key, const STRING& value) override;
    int HasSetting(const char* key) override { return Settings.Exists(key); }
    STRING DataFolder() override { return STRING(Dir.c_str()); }
    void ShowAccountStatus(int, const char* text) override { Status.push_back(text ? text : ""); }
    int CancelRequested() override { return 0; }
    void ShowError(const char* text) override { Errors.push_back(text ? text : ""); }
    MXRESULT GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList) override;
    STRING MachineName() override { return OSYS::GetComputerName(); }
    int OnUiThread() override { return GetCurrentThreadId() == UiThread; }
    // The tests' mail servers listen on loopback addresses.
    int AllowsLocalMailServers() override { return LocalMailServers; }
    int LocalMailServers = 1;
    DWORD UiThread = 0;                 // the thread whose lock waits dispatch messages
    HMODULE hDnsApi = NULL;
    // Sets a setting from test text.
    void Set(const char* key, const std::string& value);
    std::string Path(const char* name) const { return Dir + "\\" + name; }

private:
    HMODULE SavedLang;
};
