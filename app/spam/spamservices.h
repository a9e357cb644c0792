// SPAMSERVICES: what the spam engine asks of the application object, beyond what mail access
// asks (settings by value, status text, cancel flag). The application core's APP implements
// it; tests use a double. Every member may be called from any thread.
#pragma once
#include "app/mail/dnsmx.h"
#include "app/mail/mailservices.h"
#include "lib/core/strings.h"

class SPAMSERVICES : public MAILSERVICES
{
public:
    // Stores a setting under the settings record's lock; the key exists.
    virtual void SetSetting(const char* key, const STRING& value) = 0;
    // Whether the settings record holds the key (dynamic keys are probed, never added).
    virtual int HasSetting(const char* key) = 0;
    // The data folder, where the word-rule lists and "languages.ini" lie.
    virtual STRING DataFolder() = 0;
    // The MX lookup of MAILDNS on the application's DNS library (NULL: load the library).
    virtual MXRESULT GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList) = 0;
    // This machine's DNS name, for greeting other mail servers; empty when unknown.
    virtual STRING MachineName() = 0;
    // 1 on the thread that runs the program's windows: its waits keep dispatching messages.
    virtual int OnUiThread() = 0;
    // 1 lets the sender check ask a mail server on a loopback, private, link-local or
    // unspecified address (a test's own peers); the program never does.
    virtual int AllowsLocalMailServers() { return 0; }
};
