/*
 * Fills the advertisement page from a key=value file and runs it. The language keys are settled
 * first, then the header and the controls get their texts, and after the page the controls get
 * their old fonts back. "$PROG" stands for the installed product in the title and first teaser,
 * but for the advertised one in the subtitle and second teaser.
 */
#include "setup/pageadvertise.h"
#include <windows.h>
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "setup/install.h"
#include "setup/shortcuts.h"
#include "lang/ids/setup.h"
#include "lang/ids/setupshortcuts.h"

namespace
{
    STRING ItemText(HWND window, int id)
    {
        // Holds 1023 characters and the terminator; longer text is cut.
        char text[1024] = "";
        GetDlgItemTextA(window, id, text, sizeof text);
        return STRING(text);
    }

    // The record's value, or the control's template text with "$PROG" replaced.
    void SetTeaser(HWND page, int id, const STRING& value, const char* prog)
    {
        if (value.Length())
            SetDlgItemTextA(page, id, value);
        else
            SETUP::ReplaceProg(page, id, prog);
    }
}

void SETUP::ReplaceProg(HWND window, int id, const char* with)
{
    STRING text = ItemText(window, id);
    text.Replace("$PROG", with);
    SetDlgItemTextA(window, id, text);
}

STRING SETUP::OpenWebAddress(int unused, HWND dialog, STRING value)
{
    // The address comes from the advertisement file and could be any text; one that is no web
    // address makes the click do nothing.
    if (IsWebAddress(value))
        PushFnctOpen(unused, dialog, value);
    return value;
}

int SETUP::PageAdvertise(SETUPDIALOG* frame, DATADIALOG* page)
{
    STRING file = Config.Value("Advertise");
    HASH ad;
    // NEXT is what a click on the button would return, so the wizard moves on as if the page had
    // been shown.
    if (!file.Length() || !ad.Load(file))
        return SETUPDIALOG::NEXT;
    // Has to run before the first ad.Value, so that the plain names below already give the texts
    // of the chosen language.
    ApplyLanguageKeys(ad, OSYS::GetStringFromResource(IDS_SETUP_LANGSUFFIX, gLangModule));
    STRING app = Config.Value("AppName"), product = ad.Value("Product");
    ReplaceProg(frame->hWnd, SETUPDIALOG::TITLE, app);
    ReplaceProg(frame->hWnd, SETUPDIALOG::SUBTITLE, product);

    // The position in this table also indexes fonts and old, which ties each control to its new
    // and its former font.
    static const struct { int id; int points; int bold; } kFonts[] = {
        { IDC_ADVERTISE_TEASER1, 12, 1 }, { IDC_ADVERTISE_TEASER2, 9, 1 }, { IDC_ADVERTISE_DESCRIPTION, 8, 0 } };
    HFONT fonts[3], old[3];
    for (int i = 0; i < 3; i++) {
        fonts[i] = WINDOW::MakeFont("Arial", kFonts[i].points, kFonts[i].bold, 0);
        old[i] = (HFONT)SendDlgItemMessageA(page->hWnd, kFonts[i].id, WM_GETFONT, 0, 0);
        SendDlgItemMessageA(page->hWnd, kFonts[i].id, WM_SETFONT, (WPARAM)fonts[i], TRUE);
    }
    SetTeaser(page->hWnd, IDC_ADVERTISE_TEASER1, ad.Value("Teaser1"), app);
    SetTeaser(page->hWnd, IDC_ADVERTISE_TEASER2, ad.Value("Teaser2"), product);
    SetDlgItemTextA(page->hWnd, IDC_ADVERTISE_DESCRIPTION, ad.Value("Description"));
    STRING url = ad.Value("Url");
    SetDlgItemTextA(page->hWnd, IDC_ADVERTISE_URL, url);
    page->AddItem(new DATAPUSH(IDC_ADVERTISE_URL, url, OpenWebAddress, 0));

    int result = frame->RunPage();
    for (int i = 0; i < 3; i++) {
        // The controls let go of the fonts before these are deleted; otherwise they would draw
        // with dead handles.
        SendDlgItemMessageA(page->hWnd, kFonts[i].id, WM_SETFONT, (WPARAM)old[i], FALSE);
        DeleteObject(fonts[i]);
    }
    return result;
}
