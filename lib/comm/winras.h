// WINRAS: dial-up networking through "RASAPI32", bound by name at run time. Without the
// library, or with one of the eight required entry points missing, dial-up is not available
// and nothing is shown: GetEntryNames gives "", IsConnected, FindConnection and HangUp give
// false, and Dial gives false with code 1 and "Dial-Up Not Installed.".
// Structures are passed in their Windows 95 and NT 4 forms. Dial blocks its thread.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

typedef HANDLE RASCONNHANDLE;

class WINRAS
{
public:
    STRING EntryName;               // the phonebook entry this object stands for
    RASCONNHANDLE hRasConn;         // of the last successful Dial; NULL when none is held
    void* Notifier;                 // RasDialFunc1 callback for the next Dial; Dial clears it

    explicit WINRAS(const char* entryName);     // NULL: empty name
    explicit WINRAS(RASCONNHANDLE conn);        // entry name "0"
    ~WINRAS();

    static bool IsAvailable();
    // Names of the default phonebook's entries joined by "|", in the order RAS gives them;
    // "" when not available, on failure, or with more than 64 entries.
    static STRING GetEntryNames();
    // Looks for a connected connection: the first one when name is empty, else the first
    // whose entry name matches without regard to case. The name buffer (size bytes) is
    // zeroed and, on success, receives the connection's entry name; *conn its handle.
    static bool FindConnection(char* name, int size, RASCONNHANDLE* conn);

    bool IsConnected();
    // error: the RAS error text (read it only after a failure); password NULL keeps the stored
    // one; code: the RAS result (0 on success). A failed dial leaves no connection open.
    bool Dial(STRING* error, const char* password, int* code);
    // The held connection, else the connected one of EntryName; does not wait for the drop.
    bool HangUp();
    void SetNotifier(void* notifier) { Notifier = notifier; }

private:
    static LONG InstanceCount;      // living objects
    static HMODULE hRasApi;         // NULL when dial-up is not available
    static void LoadRasApi();
    WINRAS(const WINRAS&);
    WINRAS& operator=(const WINRAS&);
};
