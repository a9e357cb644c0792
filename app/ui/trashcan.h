// TRASHCAN: the trash can window, the inbox pane class with window id 2002 and menu 2102 in
// mode 2, listing the trash folder's entries (every one marked for deletion when listed).
// It recovers entries by sending them again to the user over SMTP (ReactivationThread) and
// purges the marked ones. Threads work on copies of the entries and reach the window and the
// send-progress dialog only through posted messages to their window handles.
#pragma once
#include "app/core/trashcan.h"
#include "app/ui/inbox.h"

class TRASHCAN : public INBOX, public TRASHSTORE
{
public:
    enum {
        WM__TRASHREFRESH = WM_USER + 13,    // Refresh on the window's own thread
        WM__RECOVERED = WM_USER + 14,       // a recovery ended: entries whose files went leave
        WM__TRASHMENUS = WM_USER + 15,      // the enabled states again
    };

    TRASHCAN(APP* app, int mode);
    ~TRASHCAN() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void EnableMenuItems(MENU& menu) override;
    // Deletes the file pairs of the entries marked "Deleted" (after the "TrashcanNoAskDel"
    // question), or with afterrecovery those marked "Recovered" (no question).
    void DeleteThem(int autoflag, int afterrecovery) override;
    int DoCommand(int id) override;
    // Any thread; off the window's thread it posts itself. The argument is unused.
    void Refresh(HASH* account) override;

    // The mail text a recovery sends for an entry: the own-mail mark with the installation's
    // token ("X-Trevisk: <token> reactivated", without a token the bare marker), the header
    // lines it keeps ("Message-ID: <" gets "re."), an empty line and the body.
    static STRING ReactivationText(HASH& entry, const STRING& token);
    // The thread of a recovery; takes a SENDRUN (sendprogress.h).
    static DWORD WINAPI ReactivationThread(LPVOID run);
    // 1 while a recovery runs.
    static int Recovering();

    // The shown trash can's window, NULL when none (any thread).
    static HWND Window();

private:
    void SetTitle();
    void Recover();
    void ViewEntry();
};
