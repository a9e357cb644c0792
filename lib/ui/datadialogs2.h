// Sheets of data dialogs. DATASHEETDIALOG holds up to 32 pages, each a DATADIALOG made from its
// own template as a child of the sheet; it loads and stores them together, runs them in one
// modal loop and gives all of them one rule table, so that a rule on one page may act on a
// control of another. DATATABDIALOG switches the pages with a tab control of the sheet's
// template, also by Ctrl+Tab and Ctrl+Shift+Tab (both wrap around).
// Endings: OK 1 and Cancel 0; the close box 0 (pages not stored) or, with SetCloseIsOk, 1;
// another push button its id. The sheet's own items are stored on every ending.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/wincomcontrols.h"

class DATASHEETDIALOG : public DATADIALOG
{
public:
    struct PAGEENTRY
    {
        DATADIALOG* Page;
        STRING Title;
        int TabIndex;
    };
    int Howmany;
    int Max;
    PAGEENTRY* Pages;
    int CloseIsOk;
    DISABLEITEM SharedDisableItems[MAXRULES];
    int SharedDisableItemCount;

    DATASHEETDIALOG(int id, HWND parent);
    ~DATASHEETDIALOG() override;

    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void LoadAll() override;
    void StoreAll() override;
    // A page that the sheet owns; its window becomes borderless and, when the program runs
    // with visual styles, gets the themed tab background.
    virtual DATADIALOG* AddPage(DATADIALOG* page, const char* title);
    // A new page of template id sharing the sheet's rules, added through AddPage.
    virtual DATADIALOG* CreatePage(int id, const char* title);
    virtual DATADIALOG* GetPage(int index);
    virtual void SetCloseIsOk(int flag) { CloseIsOk = flag; }
    virtual void SelectPage(int index) = 0;
    virtual int GetCurrentPage() = 0;
    // Loads, shows startpage, runs the modal loop and stores; the value the dialog ended with.
    virtual INT_PTR Process(int startpage) override;

    DATASHEETDIALOG(const DATASHEETDIALOG&) = delete;
    DATASHEETDIALOG& operator=(const DATASHEETDIALOG&) = delete;

private:
    void NoSavePages();
};

class DATATABDIALOG : public DATASHEETDIALOG
{
public:
    TABCONTROL Tabs;
    int CurrentPage;

    DATATABDIALOG(int id, HWND parent, int tabid);
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    DATADIALOG* AddPage(DATADIALOG* page, const char* title) override;
    DATADIALOG* CreatePage(int id, const char* title) override;
    void SelectPage(int index) override;
    int GetCurrentPage() override { return CurrentPage; }
};
