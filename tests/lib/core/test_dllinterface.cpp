// DLLINTERFACE: functions of a library by name; a missing library or function gives NULL
// quietly, and the process error mode is left as it was.
#include <gtest/gtest.h>
#include <windows.h>
#include "lib/core/dllinterface.h"

TEST(DllInterface, FindsFunctionsOfALoadedLibrary)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    DLLINTERFACE lib("kernel32.dll", "GetTickCount");
    ASSERT_NE(lib.GetLibrary(), (HMODULE)NULL);
    EXPECT_EQ(lib.GetFunction(NULL), GetProcAddress(kernel, "GetTickCount"));
    EXPECT_EQ(lib.GetFunction("Sleep"), GetProcAddress(kernel, "Sleep"));
    EXPECT_EQ(lib.GetFunction(NULL), GetProcAddress(kernel, "GetTickCount"));  // unchanged by a look-up
    EXPECT_EQ(lib.GetFunction("NoSuchFunctionAnywhere"), (FARPROC)NULL);
}

TEST(DllInterface, MissingPiecesGiveNull)
{
    static const struct { const char* file; const char* function; } cases[] = {
        {"vlnosuchlibrary.dll", "Anything"},
        {"vlnosuchlibrary.dll", NULL},
        {"kernel32.dll", "NoSuchFunctionAnywhere"},
        {"kernel32.dll", NULL},
        {NULL, NULL},
    };
    UINT before = SetErrorMode(0);
    SetErrorMode(before);
    for (const auto& c : cases) {
        DLLINTERFACE lib(c.file, c.function);
        EXPECT_EQ(lib.GetFunction(NULL), (FARPROC)NULL) << (c.file ? c.file : "NULL");
        if (!c.file || c.file[0] == 'v') {
            EXPECT_EQ(lib.GetLibrary(), (HMODULE)NULL);
            EXPECT_EQ(lib.GetFunction("GetTickCount"), (FARPROC)NULL);
        }
    }
    UINT after = SetErrorMode(0);
    SetErrorMode(after);
    EXPECT_EQ(after, before);
}

TEST(DllInterface, FreesTheLibraryItLoaded)
{
    // The language library is loaded by no one else in this process.
    ASSERT_EQ(GetModuleHandleA("vorlithaneenglish.dll"), (HMODULE)NULL);
    {
        DLLINTERFACE lib("vorlithaneenglish.dll", NULL);
        EXPECT_NE(lib.GetLibrary(), (HMODULE)NULL);
        EXPECT_NE(GetModuleHandleA("vorlithaneenglish.dll"), (HMODULE)NULL);
    }
    EXPECT_EQ(GetModuleHandleA("vorlithaneenglish.dll"), (HMODULE)NULL);
}
