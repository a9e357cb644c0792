// Tool buttons of the settings dialogs.
#include "app/ui/toolbuttons.h"
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/ui/testbuttons.h"
#include "ids/options.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/ui/winmisc.h"

// The name comes from the edit control at the moment of the click, so a file just typed or browsed
// for is opened even before the settings are stored.
STRING PushFnctNotepad(int editid, HWND page, STRING value)
{
    STRING file = WINDOW(GetDlgItem(page, editid)).GetText();
    logit("PushFnctNotepad %d\n", editid);
    if (editid != IDC_RUL_USER) {
        STRING question = OSYS::GetStringFromResource(IDS_EDITRULESQUESTION, gLangModule);
        if (!MessageYesNo(page, NULL, question))
            return value;
    }
    // Quoted: a path with blanks is one argument.
    STRING params = STRING("\"") + SafeStr(file, "PushFnctNotepad") + "\"";
    StartProgramWithParams("notepad", params, NULL, 0);
    return value;
}

STRING PushFnctChangeDataDir(int, HWND page, STRING value)
{
    // The text is turned back into a pointer and used at once, so it must come from AppToText in
    // this same process, and the application object must still exist.
    APP* app = (APP*)AppFromText(value);
    logit("PushFnctChangeDataDir app= %d\n", app != NULL);
    if (app)
        app->WorkDir.ChangeDirDialog(GetParent(page));
    return value;
}
