// MAILSERVICES: what mail access asks of the application object. The application core's APP
// implements it; tests use a double. Every member may be called from any worker thread.
#pragma once
#include "lib/core/strings.h"

class MAILSERVICES
{
public:
    virtual ~MAILSERVICES() {}
    // A copy of the setting, taken under the settings record's lock (switches and numbers
    // are read with atoi by GetSettingInt). Every key read here exists.
    virtual STRING GetSetting(const char* key) = 0;
    virtual int GetSettingInt(const char* key) = 0;
    // Writes text into the status column of the account row with that "@Handle"; nothing
    // happens when no row carries it.
    virtual void ShowAccountStatus(int accountHandle, const char* text) = 0;
    // The cancel flag (APP::bCancel): non-zero while the running work is to stop.
    virtual int CancelRequested() = 0;
    // Shows text to the user in an error box; mail access itself shows no window.
    virtual void ShowError(const char* text) = 0;
};
