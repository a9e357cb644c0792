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
        {{2101, 2102, 2103, 2104, 2105, 2106, 2107, 2108, 2109, 2110, 2112}, 16},  // pane toolbars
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

namespace
{
    // The icon drawn on black and on white at size x size: 0x00RRGGBB per pixel of each.
    void DrawnOn(HMODULE lib, int id, int size, std::vector<COLORREF>& black, std::vector<COLORREF>& white)
    {
        HICON icon = (HICON)LoadImageA(lib, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0);
        HDC screen = GetDC(NULL);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bm = CreateCompatibleBitmap(screen, size, size);
        HGDIOBJ old = SelectObject(dc, bm);
        RECT r = {0, 0, size, size};
        for (std::vector<COLORREF>* out : {&black, &white}) {
            FillRect(dc, &r, (HBRUSH)GetStockObject(out == &black ? BLACK_BRUSH : WHITE_BRUSH));
            if (icon)
                DrawIconEx(dc, 0, 0, icon, size, size, 0, NULL, DI_NORMAL);
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++)
                    out->push_back(GetPixel(dc, x, y));
        }
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
        ReleaseDC(NULL, screen);
        if (icon)
            DestroyIcon(icon);
    }
}

// The toolbar icons of the inbox pane and the trash can are pictures of their command, not a
// letter on a tile of one colour: each holds at least three colours that cover 4 % of it or
// more (a letter tile has two, its colour and the letter's).
TEST(LanguageLibrary, PaneToolbarIconsArePicturesNotTiles)
{
    HMODULE lib = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lib, nullptr);
    for (int id : {2101, 2102, 2103, 2104, 2105, 2106, 2107, 2108, 2109, 2110, 2112}) {
        for (int size : {16, 24}) {
            std::vector<COLORREF> black, white;
            DrawnOn(lib, id, size, black, white);
            int n = size * size;
            std::map<COLORREF, int> colours;
            for (int i = 0; i < n && i < (int)black.size(); i++)
                if (black[i] == white[i])
                    colours[black[i] & 0xE0E0E0]++;     // opaque; close shades as one
            int own = 0;
            for (const auto& c : colours)
                own += c.second * 25 >= n;              // covers 4 % of the icon or more
            EXPECT_GE(own, 3) << id << " at " << size;
        }
    }
    FreeLibrary(lib);
}
