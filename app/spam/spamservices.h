// SPAMSERVICES: what the spam engine asks of the application object, beyond what mail access
// asks (settings by value, status text, cancel flag). The application core's APP implements
// it; tests use a double. Every member may be called from any thread.
#pragma once
#include "app/mail/mailservices.h"
#include "lib/core/strings.h"

class SPAMSERVICES : public MAILSERVICES
{
public:
    // Stores a setting under the settings record's lock; the key exists.
    virtual void SetSetting(const char* key, const STRING& value) = 0;
    // The data folder, where the word-rule lists and "languages.ini" lie.
    virtual STRING DataFolder() = 0;
};
