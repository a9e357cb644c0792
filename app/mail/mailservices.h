// MAILSERVICES: what mail access asks of the application object. The application core's APP
// implements it; tests use a double. Every member may be called from any worker thread.
#pragma once
#include "lib/core/strings.h"

class HASHLIST;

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
    // Keeps the trash copies of a delete pass before the server deletes the mails: 1 when
    // every record of trash is stored (each gets its "X-TrashId"), 0 when one could not be
    // (then none stays and the pass deletes nothing). DropTrash removes the stored copies
    // again when the deletion failed. The defaults store nothing.
    virtual int KeepTrash(HASHLIST& trash) { (void)trash; return 1; }
    virtual void DropTrash(HASHLIST& trash) { (void)trash; }
};
