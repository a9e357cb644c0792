// WORKDIR::ChangeDirDialog: the data-folder dialog. The change it stores is carried out by
// WORKDIR::GetWorkDir at the next start.
#include "lib/core/workdir.h"
#include "ids/ui.h"
#include "ids/core.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/winmisc.h"

int WORKDIR::ChangeDirDialog(HWND owner)
{
    REGISTRY key(AppKey, KeyPath(), 1);
    STRING inuse = key.Read("ApplicationDataDir");
    // The dialog edits this copy; inuse keeps the old value for the comparison afterwards.
    STRING folder(inuse.NotNull() ? (const char*)inuse : "");
    STRING browsetitle = OSYS::GetStringFromResource(IDS_DATAFOLDERBROWSE, gLangModule);
    STRING openvalue("");
    DATAPAGEDIALOG dlg(IDD_DATAFOLDER, owner ? owner : Owner);
    dlg.AddItem(new DATAEDIT(IDC_DATAFOLDER, folder, 256));
    // Both push buttons name the edit field's id, the control they work with.
    dlg.AddItem(new DATAPUSH(IDC_DATAFOLDERBROWSE, browsetitle, PushFnctBrowseFolder, IDC_DATAFOLDER));
    dlg.AddItem(new DATAPUSH(IDC_DATAFOLDEROPEN, openvalue, PushFnctOpenText, IDC_DATAFOLDER));
    int rc = dlg.Run();
    // An emptied field is no folder to change to.
    if (rc == 1 && folder.Length() && StrICmp(folder, inuse, 1) != 0) {
        STRING caption = OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
        int move = MessageYesNo(Owner, caption, OSYS::GetStringFromResource(IDS_MOVEDATAQUESTION, gLangModule));
        // A leading "*" marks that the data is to be moved: "D:\Data" is stored as "*D:\Data"
        // after a Yes.
        STRING pending = move ? STRING("*") + folder : folder;
        // Goes into a value of its own, so ApplicationDataDir still names the folder in use while
        // the program runs.
        key.Write("ApplicationDataDir.New", pending);
        MessageInfo(Owner, caption, OSYS::GetStringFromResource(IDS_DATAFOLDERNEXTSTART, gLangModule));
    }
    // The result is that of the dialog, whether or not a change was stored.
    return rc;
}
