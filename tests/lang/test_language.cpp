// The ground: the language library loads and its texts read by id.
#include <gtest/gtest.h>
#include <windows.h>
#include "ids/core.h"

TEST(LanguageLibrary, LoadsAndHoldsTexts)
{
    HMODULE lib = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lib, nullptr);
    char buf[256] = {};
    ASSERT_GT(LoadStringA(lib, IDS_APPKEY, buf, sizeof buf), 0);
    EXPECT_EQ(strncmp(buf, "Vorlithane", 10), 0);
    FreeLibrary(lib);
}
