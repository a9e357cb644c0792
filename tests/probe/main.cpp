// probe.exe: the probe from the command line, for scripts.
//   probe find CAPTION                 prints the window handle, exit 1 when none appears
//   probe text CAPTION ID              prints the text of control ID
//   probe checked CAPTION ID           prints its check state
//   probe click CAPTION ID             clicks push button ID
//   probe close CAPTION                presses the close box
//   probe class CLASS [MS]             prints the handle of a shown window of class CLASS,
//                                      waiting up to MS ms (10000); exit 1 when none appears
//   probe rows CAPTION ID              prints the rows of list view ID (any depth): image,
//                                      item data, selection and two column texts, tab-separated
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tests/probe/probe.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* verb = argv[1];
    if (!strcmp(verb, "class")) {
        HWND w = probe::FindTop(NULL, argv[2], argc > 3 ? atoi(argv[3]) : 10000);
        if (!w)
            return 1;
        printf("%p\n", (void*)w);
        return 0;
    }
    HWND h = probe::FindTop(argv[2]);
    if (!h)
        return 1;
    int id = argc > 3 ? atoi(argv[3]) : 0;
    if (!strcmp(verb, "find"))
        printf("%p\n", (void*)h);
    else if (!strcmp(verb, "text"))
        printf("%s\n", probe::ItemText(h, id).c_str());
    else if (!strcmp(verb, "checked"))
        printf("%d\n", probe::Checked(h, id));
    else if (!strcmp(verb, "click"))
        probe::Click(h, id);
    else if (!strcmp(verb, "close"))
        probe::CloseBox(h);
    else if (!strcmp(verb, "rows")) {
        struct F { int Id; HWND Found; } f = {id, NULL};
        EnumChildWindows(h, [](HWND c, LPARAM lp) WINAPI -> BOOL {
            F* f = (F*)lp;
            if (GetDlgCtrlID(c) != f->Id)
                return TRUE;
            f->Found = c;
            return FALSE;
        }, (LPARAM)&f);
        if (!f.Found)
            return 1;
        for (const probe::LISTROW& r : probe::ListRows(f.Found, 2))
            printf("%d\t%d\t%d\t%s\t%s\n", r.Image, (int)r.Data, r.Selected ? 1 : 0,
                   r.Texts[0].c_str(), r.Texts[1].c_str());
    }
    else
        return 2;
    return 0;
}
