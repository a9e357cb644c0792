// The spam engine's stand-in application object.
#include "tests/support/spamapp.h"
#include <stdlib.h>
#include "app/core/settings.h"
#include "lib/core/progstate.h"

SPAMAPP::SPAMAPP(const std::string& dataFolder) : Dir(dataFolder), SavedLang(gLangModule)
{
    // The previous module was saved in the initialiser list, before this line replaces it.
    gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    ApplySettingDefaults(Settings, Dir.c_str());
}

SPAMAPP::~SPAMAPP()
{
    if (hDnsApi)
        FreeLibrary(hDnsApi);
    // Unloads only a module that differs from the saved one, then puts the saved one back for
    // whatever runs next.
    if (gLangModule && gLangModule != SavedLang)
        FreeLibrary(gLangModule);
    gLangModule = SavedLang;
}

STRING SPAMAPP::GetSetting(const char* key)
{
    Settings.Names.Lock();
    STRING v = Settings[key];
    Settings.Names.Unlock();
    return v;
}

int SPAMAPP::GetSettingInt(const char* key)
{
    STRING v = GetSetting(key);
    // A setting without a value counts as 0 and never reaches atoi.
    return v.NotNull() ? atoi(v) : 0;
}

void SPAMAPP::SetSetting(const char* key, const STRING& value)
{
    Settings.Names.Lock();
    Settings[key] = value;
    Settings.Names.Unlock();
}

void SPAMAPP::Set(const char* key, const std::string& value)
{
    SetSetting(key, STRING(value.data(), (int)value.size()));
}

MXRESULT SPAMAPP::GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList)
{
    // While hDnsApi is NULL, a call without a name goes ahead of the real lookup; the handle stays
    // in the object for later lookups until the destructor frees it.
    if (!hDnsApi) {
        STRING none;
        MAILDNS::GetAddrViaDnsDLL(hDnsApi, NULL, none, NULL);
    }
    return MAILDNS::GetAddrViaDnsDLL(hDnsApi, name, best, mxList);
}
