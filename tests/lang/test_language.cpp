// The ground: the language library loads, its texts read by id, and its icons are pictures of
// their own.
#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include <string>
#include <vector>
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

namespace
{
    // The colour bits of icon id at size x size, as the program loads it; "" when missing.
    std::string IconBits(HMODULE lib, int id, int size)
    {
        HICON icon = (HICON)LoadImageA(lib, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0);
        if (!icon)
            return "";
        ICONINFO info = {};
        GetIconInfo(icon, &info);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::string bits(size * size * 4, '\0');
        HDC dc = GetDC(NULL);
        GetDIBits(dc, info.hbmColor, 0, size, &bits[0], &bi, DIB_RGB_COLORS);
        ReleaseDC(NULL, dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        return bits;
    }
}

// Every icon of the account states, the sidebar and the toolbar is there at the size it is
// shown in, and no two are the same picture.
TEST(LanguageLibrary, EveryStateSidebarAndToolbarIconIsItsOwnPicture)
{
    HMODULE lib = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lib, nullptr);
    struct { std::vector<int> ids; int size; } groups[] = {
        {{2070, 2071, 2072, 2073, 2074, 2075, 2079}, 16},       // account states
        {{2030, 2031, 2032, 2033, 2034, 2035}, 32},             // sidebar
        {{2070, 2032, 2033, 2034, 2035}, 16},                   // rows of the list editors
        {{2112, 2113}, 24},                                     // toolbar
    };
    for (const auto& g : groups) {
        std::map<std::string, int> seen;
        for (int id : g.ids) {
            std::string bits = IconBits(lib, id, g.size);
            EXPECT_FALSE(bits.empty()) << id << " at " << g.size;
            auto found = seen.find(bits);
            if (!bits.empty() && found != seen.end())
                ADD_FAILURE() << id << " is the same picture as " << found->second << " at " << g.size;
            seen[bits] = id;
        }
    }
    FreeLibrary(lib);
}
