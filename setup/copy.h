// The work of the copy step apart from its page: extracts "setup.fil" and the optional
// "custom.fil" of the current directory into the install folder, copies "CopyToDest" and
// writes the uninstall registration.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/strings.h"

// What the work reports; the page posts these to its windows.
class COPYREPORT
{
public:
    virtual ~COPYREPORT() {}
    // Set when an archive was refused: the message that names it and says why.
    STRING Problem;
    virtual void Progress(int percent) = 0;
    // After a failed entry: 1 tries it again, 0 stops the copy.
    virtual int AskRetry(const char* entry) = 0;
};

namespace SETUP
{
    // Percent of done in total, in 64-bit arithmetic; 0 for an empty total.
    int Percent(long long done, long long total);

    // Extracts both archives (progress by "setup.fil" only) and copies "CopyToDest"; files
    // gets the installed-files list. 0 when the user stopped after a failed entry, or when an
    // archive was refused (a missing or empty "setup.fil" too): then report.Problem says why.
    int CopyArchives(HASH& cfg, const char* folder, COPYREPORT& report, STRING& files);

    // Before the copy: 1 when the install makes folder (it does not exist yet), or when an
    // earlier install of inikey made it and registered so; 0 otherwise.
    int InstallMakesFolder(const char* inikey, const char* folder);

    // The uninstall registration of a non-empty "IniKey" (nothing without one); 1 when
    // every value was written. Beside the registration's own values, "UninstallPathCreated"
    // tells the removal whether the install made the folder ("1") or found it ("0"). When a
    // write fails, what was written is taken away again and why (when given) gets the system's
    // reason.
    int WriteRegistration(HASH& cfg, const char* folder, const char* files, int created = 0,
                          STRING* why = NULL);
}
