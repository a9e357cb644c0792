// INBOX: the inbox pane, a list of one account's mails as its last poll left them (copies of
// the account's mail records with the pane's marks "Deleted", "Trashed" and "SortTime").
// Mode 0 is a top-level window with its own menu, mode 1 a child with a caption (the main
// window's pane, id 2001), mode 2 a child without one (the trash can derives from the class).
// The pane never deletes on the server: DeleteThem appends the marked ids to the account's
// "@DeleteMessageId" and the next poll deletes them. UI thread only, except RefreshFrom.
#pragma once
#include <windows.h>
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

class APP;
class LISTVIEW;
class MENU;
class NEWTOOLBAR;

class INBOX : public WINDOW
{
public:
    enum
    {
        WM__REFRESH = WM_USER + 12,     // wParam an account's "@Handle": refresh if shown
        WM__ENABLE = WM_USER + 16,      // EnableAll once for a burst of selection changes
    };

    // account may be NULL; the trash can passes id 2002 and menu 2102.
    INBOX(APP* app, HWND parent, HASH* account, int mode, int id, int popupmenu);
    ~INBOX() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Enabled states of menu's items and of the toolbar's buttons for the selection.
    virtual void EnableMenuItems(MENU& menu);
    virtual void FillListview();
    virtual void MakeToolbar();
    virtual void MakeListview();
    virtual void AutoWidth();
    virtual void SaveColumnWidths();
    // Hands the marked mails to the account after the "InboxAskApply" question ("...Auto"
    // with autoflag 1); the ids not queued yet are appended to "@DeleteMessageId".
    virtual void DeleteThem(int autoflag, int afterrecovery);
    virtual int GetItemIcon(HASH& mail);
    virtual int AddWordsDialog(int dialog, int kind, int check, const char* filesetting, int good);
    virtual int AddSenderDialog(int dialog, const STRING& file, int kind, int check, int names);
    virtual int DoCommand(int id);
    virtual void ArrangeControls();
    // An account re-points the pane (after applying the old one's marks when "InboxDoApplyAuto"
    // is on); NULL re-reads the shown account's mail list; NOACCOUNT shows none.
    virtual void Refresh(HASH* account);
    // Step one of Refresh with an account: the old account's marks when "InboxDoApplyAuto" is
    // on, then the pane shows the account with that "@Handle" (-1: none).
    void Repoint(int handle);
    virtual void MergeMenu(int on);
    virtual int GetAccountHandle();
    virtual int GetMode();

    static HASH* const NOACCOUNT;
    // Any thread: the shown pane refreshes itself on its own thread when it shows the account
    // with that "@Handle" (a posted message; nothing when no pane is open).
    static void RefreshFrom(int accounthandle);

    // The pane's mail record of a row's record id, -1 when none (asserts as the Part says).
    int ItemIndex(int handle);
    // Copies of the selected rows' mails, first to last (for viewers and threads).
    HASHLIST SelectedMails();
    // The text of a column for a mail, as the row shows it.
    STRING ColumnText(HASH& mail, int column);
    static int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM pane);
    void SortBy(int column, int order);
    HMENU MainMenu();
    void EnableAll();               // the own menu (mode 0) and the main menu
    int HasButton(int command);
    // The pane's menu in the main window's menu bar, NULL while it is not merged; whether
    // command is one of its items.
    HMENU MergedMenu();
    int InMergedMenu(int command);

    APP* App;
    NEWTOOLBAR* Toolbar;
    LISTVIEW* ListView;
    MENU* OwnMenu;                  // mode 0: the window's menu bar; else NULL
    int AccountHandle;              // the shown account's "@Handle", -1 none
    int Mode;
    STRING DefaultMailer;           // the mailto command of the machine, expanded
    int PopupMenuId;
    STRING ListName;                // "TrashList" for id 2002, else "MsgList"
    HASHLIST Mails;                 // the pane mail list
    HWND SendDialog;                // the send-progress dialog of a running report
    int FirstHandle;                // the Handle of the first row of the last fill
    int EnablePending = 0;          // a WM__ENABLE is posted and not handled yet
    int Closing;

    // The report and bounce commands' threads; each takes a SENDRUN (sendprogress.h) with
    // its own copies of the selected mails. The report goes to "SpamReportMailbox" through
    // "SpamReportSmtp" with the user's own address as envelope sender.
    static DWORD WINAPI ReportPellamThread(LPVOID run);
    static DWORD WINAPI SendBounceThread(LPVOID run);

    // The command lines of the answer: a mailto URL with address and subject percent-encoded
    // (RFC 6068) once their control bytes are gone, put for each "%1" of the mailer command,
    // quoted where "%1" is not.
    static STRING AnswerUrl(const STRING& address, const STRING& subject);
    static STRING MailerCommand(const STRING& mailer, const STRING& url);

protected:
    HASH* Account();                // the shown record, NULL none
    void MarkSelected(int mark);
    void ShowReasons();
    void SpamCopReport();
    void Answer();
    void Report();
    void Recheck();
    void View();
    void FollowUp(int kind, const STRING& check);
    STRING SelectedField(int n, const char* key);
};
