// Every dialog template of both language libraries, made as the program makes it: the text
// each label, check box, radio button, push button and group box has in the template fits
// the control in the dialog's font (wrapped where the control wraps), and the dialog fits
// the screen.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

namespace
{
    INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM)
    {
        return msg == WM_INITDIALOG;
    }

    BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR out)
    {
        if (IS_INTRESOURCE(name))
            ((std::vector<int>*)out)->push_back((int)(UINT_PTR)name);
        return TRUE;
    }

    // The room the text of the control needs beside its own parts: a check box's box, a push
    // button's edges, a group box's indent.
    int Frame(HWND c, const std::string& cls, LONG style)
    {
        if (cls != "button")
            return 0;
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return 6;
        case BS_GROUPBOX:
            return 16;
        default:
            return GetSystemMetrics(SM_CXMENUCHECK) + 4;
        }
    }

    // What is wrong with one control's text, "" when it fits.
    std::string Fault(HWND c)
    {
        char name[32] = "";
        GetClassNameA(c, name, sizeof name);
        std::string cls = CharLowerA(name);
        LONG style = GetWindowLongA(c, GWL_STYLE);
        // Hidden ones carry texts that others show (a wizard step's title for its frame).
        if (!(style & WS_VISIBLE))
            return "";
        if (cls == "static") {
            LONG kind = style & SS_TYPEMASK;
            if (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT && kind != SS_LEFTNOWORDWRAP && kind != SS_SIMPLE)
                return "";
        } else if (cls != "button" || (style & BS_TYPEMASK) == BS_OWNERDRAW) {
            return "";
        }
        char text[1024] = "";
        GetWindowTextA(c, text, sizeof text);
        if (!text[0])
            return "";
        RECT client;
        GetClientRect(c, &client);
        int room = client.right - Frame(c, cls, style);
        bool wraps = cls == "static" ? (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP && (style & SS_TYPEMASK) != SS_SIMPLE
                                     : (style & BS_MULTILINE) != 0;
        HDC dc = GetDC(c);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(c, WM_GETFONT, 0, 0));
        UINT flags = DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE);
        if (cls == "static" && (style & SS_NOPREFIX))
            flags |= DT_NOPREFIX;
        RECT need = {0, 0, room, 0};
        DrawTextA(dc, text, -1, &need, flags);
        // A word longer than the line comes out wider than the room, wrapped or not.
        SelectObject(dc, old);
        ReleaseDC(c, dc);
        std::string id = std::to_string(GetDlgCtrlID(c));
        if (need.right > room)
            return id + " \"" + text + "\" needs " + std::to_string(need.right) + " of " + std::to_string(room) + " px";
        if (need.bottom > client.bottom + 1)
            return id + " \"" + text + "\" needs " + std::to_string(need.bottom) + " px high of " + std::to_string(client.bottom);
        return "";
    }

    // The faults of every template of the library.
    std::vector<std::string> Faults(const char* library)
    {
        std::vector<std::string> out;
        HMODULE lib = LoadLibraryExA(library, NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (!lib)
            return {std::string(library) + " not loaded"};
        std::vector<int> ids;
        EnumResourceNamesA(lib, RT_DIALOG, AddName, (LONG_PTR)&ids);
        if (ids.empty())
            out.push_back(std::string(library) + ": no dialog templates");
        RECT wa;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0);
        // Pages and wizard steps are child dialogs: they need a parent.
        HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, wa.right, wa.bottom, NULL, NULL, NULL, NULL);
        for (int id : ids) {
            HWND d = CreateDialogParamA(lib, MAKEINTRESOURCEA(id), parent, Quiet, 0);
            std::string where = std::string(library) + " " + std::to_string(id) + ": ";
            if (!d) {
                out.push_back(where + "not made");
                continue;
            }
            RECT r;
            GetWindowRect(d, &r);
            if (r.right - r.left > wa.right - wa.left || r.bottom - r.top > wa.bottom - wa.top)
                out.push_back(where + "larger than the screen");
            for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                std::string f = Fault(c);
                if (!f.empty())
                    out.push_back(where + f);
            }
            DestroyWindow(d);
        }
        DestroyWindow(parent);
        FreeLibrary(lib);
        return out;
    }
}

TEST(DialogFit, EveryTemplateTextFitsItsControl)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    for (const char* library : {"vorlithaneenglish.dll", "setupenglish.dll"})
        EXPECT_EQ(Faults(library), std::vector<std::string>{});
}
