// The uninstall registration as the setup tests read it back.
#pragma once
#include <windows.h>
#include <string>

namespace setuptest
{
    inline const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

    // A string value of the product key (the Uninstall key itself for ""); "<none>" when absent.
    inline std::string Registered(const std::string& key, const char* value)
    {
        std::string path = std::string(kUninstall) + (key.empty() ? "" : "\\" + key);
        char buffer[4096];
        DWORD size = sizeof buffer;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), value, RRF_RT_REG_SZ, NULL, buffer, &size) != ERROR_SUCCESS)
            return "<none>";
        return buffer;
    }
}
