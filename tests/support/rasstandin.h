// The test controls of the stand-in rasapi32.dll (tests/standins/rasapi32), found in the
// library the program loads; Bind is false when the loaded one is not the stand-in.
#pragma once
#include <windows.h>

namespace testutil
{
    struct RASSTANDIN
    {
        enum : DWORD { CONNECTED = 0x2000, DIALLING = 0x1000 };
        void(WINAPI* Reset)() = NULL;
        void(WINAPI* AddEntry)(const char*) = NULL;
        HANDLE(WINAPI* AddConnection)(const char*, DWORD) = NULL;
        void(WINAPI* SetDial)(DWORD, DWORD, BOOL) = NULL;
        const char*(WINAPI* Log)() = NULL;
        DWORD(WINAPI* ConnectionCount)() = NULL;

        bool Bind()
        {
            HMODULE lib = LoadLibraryA("rasapi32.dll");
            if (!lib || !GetProcAddress(lib, "VlRasReset"))
                return false;
            Reset = (decltype(Reset))GetProcAddress(lib, "VlRasReset");
            AddEntry = (decltype(AddEntry))GetProcAddress(lib, "VlRasAddEntry");
            AddConnection = (decltype(AddConnection))GetProcAddress(lib, "VlRasAddConnection");
            SetDial = (decltype(SetDial))GetProcAddress(lib, "VlRasSetDial");
            Log = (decltype(Log))GetProcAddress(lib, "VlRasLog");
            ConnectionCount = (decltype(ConnectionCount))GetProcAddress(lib, "VlRasConnectionCount");
            return true;
        }
    };
}
