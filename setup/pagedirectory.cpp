/*
 * Binds the folder edit and its browse button directly to InstallPath, runs the page and then
 * trims the path for the steps that follow.
 */
#include "setup/pagedirectory.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "setup/install.h"
#include "lang/ids/setuppages.h"

int SETUP::PageDirectory(SETUPDIALOG* frame, DATADIALOG* page)
{
    // A whole path, so that a long registered folder is never cut by the store.
    page->AddItem(new DATAEDIT(IDC_SETUP_FOLDER, InstallPath, MAX_PATH));
    STRING browse = OSYS::GetStringFromResource(IDS_SETUP_FOLDER_TITLE, gLangModule);
    browse += "|*";
    page->AddItem(new DATAPUSH(IDC_SETUP_FOLDER_BROWSE, browse, BrowseForFolderString, IDC_SETUP_FOLDER));
    // An installed product, same version or older, keeps its folder: the path is shown but cannot
    // be changed.
    if (InstallMode != 0) {
        EnableWindow(GetDlgItem(page->hWnd, IDC_SETUP_FOLDER), FALSE);
        EnableWindow(GetDlgItem(page->hWnd, IDC_SETUP_FOLDER_BROWSE), FALSE);
    }
    int result = frame->RunPage();
    // "C:\App\" becomes "C:\App"; the length is tested first because an empty path has no last
    // character.
    if (InstallPath.Length() && *InstallPath[InstallPath.Length() - 1] == '\\')
        InstallPath.CutRight(1);
    return result;
}
