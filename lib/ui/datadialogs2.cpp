// The library push actions of the data dialogs: file choice, help, shell open, colour and
// font choice, sound (the folder choice is in browsefolder.cpp: the shell's headers name a
// class as the file dialogs are named).
#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/winfiledlg.h"
#include "lib/ui/winhelp.h"

namespace
{
    STRING ControlText(HWND dialog, int id)
    {
        return WINDOW(GetDlgItem(dialog, id)).GetText();
    }
}

STRING PushFnctBrowseFile(int editid, HWND dialog, STRING value)
{
    STRING head = value.Line(0, 0x10000);
    STRING title = head.Token(0, "|", 0x10000);
    STRING fallback = head.Token(1, "|");
    STRING filter = value.Line(1, 1);
    STRING start = ControlText(dialog, editid);
    if (start.Length() == 0 && fallback.NotNull())
        start = fallback;
    const char* chosen = FileOpenDialog(dialog, title, start, filter.NotNull() ? (const char*)filter : NULL);
    if (chosen)
        SetDlgItemTextA(dialog, editid, chosen);
    return value;
}

STRING PushFnctHelp(int helpid, HWND, STRING)
{
    gHelp.ShowContext(helpid);
    return STRING("");
}

STRING PushFnctOpen(int, HWND dialog, STRING value)
{
    ShellExecuteA(dialog, "open", SafeStr(value, "PushFnctOpen"), NULL, ".", SW_SHOW);
    return value;
}

STRING PushFnctOpenText(int controlid, HWND dialog, STRING value)
{
    STRING text = ControlText(dialog, controlid);
    if (text.Length())
        ShellExecuteA(dialog, "open", text, NULL, ".", SW_SHOW);
    return value;
}

STRING PushFnctChooseColor(int, HWND dialog, STRING value)
{
    COLORREF custom[16];
    for (COLORREF& c : custom)
        c = 0xFFFFFF;
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dialog;
    cc.rgbResult = (COLORREF)strtoul(SafeStr(value, "PushFnctChooseColor"), NULL, 10);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_SOLIDCOLOR | CC_ANYCOLOR;
    if (!ChooseColorA(&cc))
        return value;
    STRING out;
    out.Format("%lu", (unsigned long)cc.rgbResult);
    return out;
}

STRING PushFnctChooseFont(int, HWND dialog, STRING value)
{
    LOGFONTA lf;
    static_assert(sizeof lf == 60, "LOGFONT is 60 bytes");
    memset(&lf, 0, sizeof lf);
    int len = value.Length();
    Assert(len == (int)sizeof(LOGFONTA) || len == 0, "font.Length()==sizeof(LOGFONT) || font.Length()==0",
           __FILE__, __LINE__, "", 0);
    CHOOSEFONTA cf;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = dialog;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_FORCEFONTEXIST;
    if (len == (int)sizeof lf) {
        memcpy(&lf, (const char*)value, sizeof lf);
        cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
    if (!ChooseFontA(&cf))
        return value;
    STRING out(&lf, (int)sizeof lf);
    out.SetFlags(STRINGFLAG_RAW);
    return out;
}

STRING PushFnctPlaySound(int controlid, HWND dialog, STRING)
{
    STRING sound = ControlText(dialog, controlid);
    if (sound.Length())
        PlaySoundA(sound, NULL, SND_ASYNC | SND_NODEFAULT);
    return STRING("");
}
