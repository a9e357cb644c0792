// APP: the application object, which is also the program's main window (class
// "HarvoVorlithaneWinClass", id 2000). Its constructor resolves the data folder, loads the
// settings record "vorlithane.ini", gives every missing setting its default and locks the
// record against new names; its destructor saves the settings. The program ends when the stop
// flag is set (WM_CLOSE, the exit commands 2151 and 2299): then WM_QUIT ends the message loop.
// As MAILSERVICES it serves mail access: settings by value, the account row's status text and
// the cancel flag; the mail-record builder is reached through its static forwarders. It owns
// the one MAPI session that MAPI accounts share and whose new-mail notification marks them,
// and the data files: the account list, the mail types and the daily statistics, loaded at
// start (with the spam engine's files seeded) and saved when it is deleted.
#pragma once
#include <windows.h>
#include <vector>
#include "app/core/notifyrequest.h"
#include "app/mail/mailservices.h"
#include "app/mail/dnsmx.h"
#include "app/mail/handlefactory.h"
#include "app/spam/spamcheck.h"
#include "app/spam/spamreason.h"
#include "app/spam/spamservices.h"
#include "app/spam/spamwords.h"
#include "lib/comm/mapiclass.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/stringarray.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"
#include "lib/core/workdir.h"
#include "lib/ui/windows.h"

class DATADIALOG;
class HSPLITTER;
class LISTVIEW;
class MENU;
class NEWTOOLBAR;
class PROXYPOP3;
class SEMITOOLTIP;
class SIDEBAR;
class STATUSBAR;
class TASKBARICON;
class WEBGET;
class VSPLITTER;
class WIZARD;
struct UPDATESCRIPT;

class APP : public WINDOW, public SPAMSERVICES
{
public:
    explicit APP(int startminimised);
    virtual ~APP();
    virtual LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp);

    // Settings by value: a copy taken, or a value stored, under the record's lock. Threads
    // other than the UI thread use only these. A key the record does not hold fails the
    // assertion "!this->LockTable".
    STRING GetSetting(const char* key) override;
    int GetSettingInt(const char* key) override;
    void SetSetting(const char* key, const STRING& value);
    int HasSetting(const char* key) override;
    // Saves the settings record to "vorlithane.ini" in the data folder; 1 when written.
    int SaveSettings();
    // Sets the stop flag (and the cancel flag); the end of the work ends the message loop.
    void Stop(int cancel = 1);
    // Sets bStop and hStopEvent.
    void SignalStop();

    // Column 1 of the account-list row whose item data is accountHandle, under the
    // account-list lock; nothing when there is no list or no such row. Any thread.
    void ShowAccountStatus(int accountHandle, const char* text) override;
    int CancelRequested() override { return bCancel; }
    // An error box of mail access, without an owner window (it may come from any thread).
    void ShowError(const char* text) override;

    // The mail-record builder (MAILBUILDER); they read no field, so any thread may call them.
    static int MakeMailItem(HASH& account, const STRING& headerRecord, const STRING& body,
                            HASH& mail);
    static void SplitAddress(STRING& value, STRING& address);
    static void DecodeHeaderCharset(STRING& text);
    static int ParseMailDate(const STRING& text, STRING& date, STRING& time, SYSTEMTIME* when);

    // Account handlers, the poll and the queued delete/move passes (HANDLEFACTORY, MAILOPS).
    HANDLEACCOUNT* MakeAccountHandler(HASH& account);
    int ReleaseAccountHandler(HASH& account, HANDLEACCOUNT* handler);
    static void AccountProgress(MAILSERVICES* app, int accountHandle, const char* text);
    int GetMailbox(HASH& account, STRING& detail, STRING& result);
    int GetMailbox(HASH& account, STRING& result);
    int DeleteMail(HASH& account, HASHLIST& mails, STRING ids, const char* folder, STRING& error,
                   HASHLIST& trash);
    int GetFullSizeMails(HASH& account, HANDLEACCOUNT* handler, const STRING& marked,
                         HASHLIST& mails, HASHLIST& trash);

    // Bounce and forward of spam (MAILBOUNCE), through the server MAILDNS chooses.
    int BounceMail(HASH& account, HASHLIST& mails, STRING ids);
    int SendBounce(HASH& mail, STRING senderDomain);    // the account's address or its domain
    int ForwardMail(HASH& account, HASHLIST& mails, STRING ids);
    int SendForward(HASH& mail, STRING ownAddress);

    // MX lookup and the SMTP server for one recipient (MAILDNS) on the DNS library held here.
    // GetAddrViaDnsDLL gives MX_FOUND, MX_NONE or MX_LOOKUPFAILED for a name (compare with
    // these: a failed lookup is non-zero); with NULL it loads the library and gives 1 when it
    // is loaded.
    MXRESULT GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList) override;
    int GetMailServer(const char* to, STRING& server, STRING& user, STRING& password);

    // Spam engine: the rule store (SPAMRULES) and the reasons (SPAMREASONS). LoadSpamdef is
    // called with the spam-engine lock held; the reason calls read "SpamMinWords".
    STRING DataFolder() override;
    int LoadSpamdef() { return SpamRules.LoadSpamdef(*this); }
    static void AddSpamWords(SPAMTABLE& table, const STRING& text, unsigned flags, int points,
                             int significance, const STRING& source)
    {
        SPAMRULES::AddSpamWords(table, text, flags, points, significance, source);
    }
    static void AddSpamWordsFromList(SPAMTABLE& table, HASHLIST& list, const char* key,
                                     unsigned flags, int points, int significance,
                                     const STRING& source)
    {
        SPAMRULES::AddSpamWordsFromList(table, list, key, flags, points, significance, source);
    }
    static int FindSpamWord(unsigned flags, const char* word, const STRING& line, int start,
                            int* letters, int* exclamations, int* capitals)
    {
        return SPAMRULES::FindSpamWord(flags, word, line, start, letters, exclamations, capitals);
    }
    static int AddSpamReason(HASHLIST& reasons, const char* source, int type, int points,
                             int significance, const char* text, const char* why,
                             const char* where)
    {
        return SPAMREASONS::AddSpamReason(reasons, source, type, points, significance, text, why,
                                          where);
    }
    SPAMSUMMARY ReasonSummary(HASHLIST& reasons)
    {
        return SPAMREASONS::ReasonSummary(reasons, GetSettingInt("SpamMinWords"));
    }
    static void SortSpamReasons(HASHLIST& reasons) { SPAMREASONS::SortSpamReasons(reasons); }
    STRING& SpamReport(STRING& result, const char* sender, const char* subject,
                       HASHLIST& reasons, int mode)
    {
        return SPAMREASONS::SpamReport(result, sender, subject, reasons, mode,
                                       GetSettingInt("SpamMinWords"), hWnd);
    }
    SPAMRULES SpamRules;        // word and sender tables, spam variables, languages
    SPAMENGINE SpamEngine{*this, SpamRules};    // the spam-engine lock and the re-score flag
    int OnUiThread() override;
    STRING MachineName() override;
    int SpamFilter(HASH& account, HASHLIST& mails) { return SpamEngine.SpamFilter(account, mails); }
    int SpamFilter(HASH& account, HASHLIST& mails, LONG session)
    {
        return SpamEngine.SpamFilter(account, mails, session);
    }
    int SpamCheckMessage(HASH& account, const STRING& header, const STRING& text,
                         const STRING& html, STRING* reasons, int accountHandle,
                         const char* status)
    {
        return SpamEngine.SpamCheckMessage(account, header, text, html, reasons, accountHandle,
                                           status);
    }

    // Marks the account due at the work thread's next pass ("@ForceRefresh", "@ForcePopup").
    void ForceRefresh(HASH& account, int popup);
    // ForceRefresh(account, 0) for every account of "Type" ACCOUNT_MAPI, in list order.
    void RefreshMapiAccounts();
    // Once: the MAPI session into hMapiClass (shared with every MAPI handler); when it is up,
    // the folder walk, the inbox and MapiCallbackFunction on it. Later calls do nothing.
    void InitMapiNotify();
    // The inbox's new-mail callback, on a MAPI thread: refreshes the MAPI accounts unless a
    // MAPI handler is deleting or moving (gMapiBusy), whose own changes also notify.
    static ULONG WINAPI MapiCallbackFunction(void* context, ULONG count,
                                             NOTIFICATION* notifications);

    // Members in construction order.
    HANDLE hWorkThread;         // the work thread, NULL while none runs
    // 1: the start-up starts the work thread; tests that run the object in their own process
    // clear it and drive the thread themselves.
    static int StartWorkThreadAtStart;
    volatile int bStop;         // ends the program
    HANDLE hStopEvent;          // set with bStop (SignalStop): the threads' waits end at once
    int bSavedAtEnd;            // the settings were saved when Windows ended
    volatile int bCancel;       // cancels the work in progress
    WORKDIR WorkDir;            // owner the main window, publisher "Pellam"
    HASH pState;                // the settings record
    STRING OldFilesDir;         // the data folder before a move carried out at this start
    MUTEXSEM AccountListLock;   // guards the rows of the account list
    HWND hAccountList;          // the account list view (report view), NULL while none exists
    HANDLEFACTORY MailFactory{this, NULL, &bCancel};  // handlers, web-mail cache
    HMODULE hDnsApi = NULL;     // the DNS library, NULL while not loaded
    HASHLIST AccountList;       // the account records; each one's user data is its mail list
    MAPICLASS* hMapiClass = NULL;   // the MAPI session, NULL until InitMapiNotify
    int bMapiInboxOpen = 0;     // hMapiClass opened its inbox
    CRITSECT AccountStateLock;  // guards the account state flags and the "@...MessageId" queues

    // Account records (miscstuff.cpp). Records stay at one place in memory while they are in
    // the list (it holds them by pointer); threads name an account by its "@Handle".
    // Gives a loaded or new record its "@Handle", the defaults of every field that has no
    // value and the cleared run-time keys, a new empty mail list as its user data, and then
    // refuses new names on it.
    void InitAccount(HASH& account);
    // 1 when the account is due for a poll (pending queues count unless ignoreQueues);
    // IsDue is the same test at the time now (seconds since 1970).
    int NeedsRefresh(HASH& account, int ignoreQueues);
    static int IsDue(HASH& account, int ignoreQueues, unsigned long now);
    // Stamps the poll time ("LastRefresh", "LastRefreshString"); endRequests also clears the
    // force flags (a poll took them at its start and leaves those made while it ran).
    void Refreshed(HASH& account, int endRequests = 1);
    // which 1 "@Locked", 2 "@InUpdate"; value -1 reads "@InUpdate", 0 always clears, any
    // other value sets the flag only while the other one is clear (1 when it was written).
    int SetAccountState(HASH& account, int which, int value);
    // "X-UserDeleted" of the first mail of the account's list with that "X-Message-Id".
    void MarkUserDeleted(HASH& account, const char* messageId, int value);
    // The same for each of the ids (without regard to case), in one walk of the list.
    void MarkUserDeleted(HASH& account, const STRINGARRAY& messageIds, int value);
    // The record whose "@Handle" is handle, looked up under the account list's lock; NULL
    // when there is none. The record stays valid until the account is deleted.
    HASH* FindAccount(int handle);
    // A queue append and a queue take, each one step under the account-state lock
    // (ACCOUNTQUEUE); every thread changes the "@...MessageId" queues only through these.
    void AppendQueue(HASH& account, const char* key, const STRING& ids);
    STRING TakeQueue(HASH& account, const char* key);
    volatile LONG NextAccountHandle = 4096;

    // Data files (datafiles.cpp). LoadFiles runs once at start; SaveFiles takes -1 (the final
    // save: mail lists and "@" keys go first) or a sum of 1 accounts, 2 mail types,
    // 4 statistics. Every file is written through the safe replace; a failed write keeps the
    // old file, is logged and becomes the status text.
    void LoadFiles();
    void SaveFiles(int flags);
    // Appends a sender record ("Email", "Date" today) for each address of an older address
    // list (separated by ";" or line ends); a text already in list form adds nothing.
    static void ParseOldList(const STRING& text, HASHLIST& list);
    // Writes text as the data folder's file name; 1 when written.
    int SaveDataFile(const char* name, const STRING& text);
    void SetStatusText(const STRING& text);
    STRING GetStatusText();
    // Data files that exist but could not be read (bits of DATAFILE_*): never saved in this run.
    enum { DATAFILE_ACCOUNTS = 1, DATAFILE_MAILTYPES = 2, DATAFILE_STATS = 4, DATAFILE_SETTINGS = 8 };
    int UnreadableFiles = 0;
    HASH SealedSecrets;             // settings' secrets that could not be unprotected, as stored
    // Start-up tells the user once about unreadable files and unreadable stored passwords.
    STRING UnreadableNames, SealedNames;
    void NoteUnreadableFile(int file, const char* path);
    void NoteSealedSecret(const STRING& owner);
    void TellStartNotices();
    CRITSECT StatusLock;
    STRING StatusText;              // the status bar's text

    // Daily statistics (SPAMSTATS); any thread.
    void AddStatistic(const char* name);
    static unsigned long GetLocalDayTime();
    static void InitStatDay(HASH& record);
    KEYEDHASHLIST StatList;         // one record per day, keyed by the date

    // Mail types (mailtypes.cpp): the list order is the priority.
    // Gives the missing fields of a mail-type record their defaults, then refuses new names.
    static void InitRule(HASH& type);
    // A loaded type: refuses new names and keeps its defaults implicit, so that the list costs
    // about what its file holds and is saved as read. Its readers take a missing field (or a
    // NULL one) as its default (TypeValue); the type editor gives its copy the defaults.
    static void InitLoadedRule(HASH& type);
    // The value of a type's field, its default when the type has none.
    static STRING TypeValue(HASH& type, const char* key);
    // The index of the first type that recognises the mail (header, LF, body; its points),
    // -1 when none does; classifies on a copy of the list.
    int GetTypeIndex(const STRING& text, int points);
    HASHLIST MailTypes;

    // Main-window messages that other threads post (lParam 0 unless said).
    enum
    {
        WM__ALERTWIN = WM_USER + 3,          // wParam a new NOTIFYREQUEST, freed by the main window
        WM__FILLLISTVIEW = WM_USER + 4,      // refill the account list
        WM__STARTMAILPROGRAM = WM_USER + 5,  // wParam the account's "@Handle" (0: none)
    };

    // Polling one account, spam actions (pollaccount.cpp).
    void UpdateItem(HASH& account);
    int HandleSpamAction(HASH& account, HASHLIST& mails);

    // Poll: the trash copies a delete pass stores before its deletion (TRASHCAN), the busy
    // flag, and the panes a poll refreshes, each only while it is shown.
    int KeepTrash(HASHLIST& trash) override;
    void DropTrash(HASHLIST& trash) override;
    volatile int bBusy = 0;                     // a poll runs: the tray shows the busy icon
    void RefreshTrashcanPane();                 // when the main area shows the trash can
    void RefreshInboxPane(int accountHandle);   // when the inbox pane shows that account

    // New-mail notification (newmail.cpp).
    STRING HandleNewMail(HASH& account, HASHLIST& mails, const STRING& lastSeenIds,
                         int forcedPopup, int& didPopup);
    // lineMail, when given, gets a copy of the mail of the last line made.
    int BuildPopupDetailsList(HASHLIST& mails, STRING& details, int& typeIndex,
                              STRINGARRAY& seen, int showAll, int notPop3,
                              HASH* lineMail = NULL);
    void PostNotification(const STRING& text, int duration, COLORREF textColour,
                          COLORREF backColour, int accountHandle);

    // Work thread and worker threads (workthread.cpp); the work thread starts at the end of
    // the start-up and posts WM_QUIT when it has stopped.
    static DWORD WINAPI WorkThreadEntry(LPVOID app);
    int WorkThread();
    int IsOnline();

    // New-mail notification and the work thread's own state (newmail.cpp, workthread.cpp).
    enum
    {
        WM__STARTTIMER = WM_USER + 6,        // wParam the main-window timer id, lParam its ms
    };
    enum { MAXWORKERS = 10 };
    // A main-window timer, started on the UI thread (posted when called from another).
    void StartMainTimer(UINT id, UINT milliseconds);
    // The pop-up's account ("@Handle", 0 none) and a copy of its one mail, kept together under
    // NotifyLock; GetPopupMail gives the handle and fills mail when it is not NULL.
    void SetPopupMail(int accountHandle, const HASH* mail);
    int GetPopupMail(HASH* mail);
    // The sound file timer 5 repeats; empty when none.
    void SetLoopSound(const STRING& file);
    STRING GetLoopSound();
    // "UpdateThreads" as the number of workers at once: 1 to MAXWORKERS.
    static int WorkerLimit(const STRING& updateThreads);
    // Minutes until the dial limit allows the next dial (<= 0: now); times in seconds since
    // 1970, counted in whole minutes.
    static long long DialMinutesLeft(const STRING& limitMinutes, long long dialTime, long long now);
    // 1 when the time of day "HH:MM" lies within from..to (text compare, no wrap at midnight).
    static int InDialWindow(const char* now, const char* from, const char* to);
    // Waits for a free worker slot and starts a worker polling the account with that
    // "@Handle"; 1 when one started (none once the stop flag is set or for a lost account).
    int StartWorker(int accountHandle);
    // Reaps the ended workers and moves the live ones to the front; their number.
    int CleanupWorkerList();
    static DWORD WINAPI WorkerThreadEntry(LPVOID context);
    CRITSECT NotifyLock;
    int PopupAccountHandle = 0;
    HASH PopupMail;
    STRING LoopSound;
    volatile int bSuspended = 0;            // polling paused
    volatile int bMailProgramStarted = 0;   // the mail program was started this polling pass
    int LastTrayCount = 0;
    int LastNotifiedCount = 0;
    MUTEXSEM WorkerSlotLock;
    HANDLE WorkerSlots[MAXWORKERS] = {};    // live handles first
    volatile long ConnectionUpTime = 0;     // seconds since 1970 when the line came up, 0 offline
    // The poll a worker runs; NULL runs UpdateItem. Tests put their own in its place.
    void (*WorkerPoll)(APP& app, HASH& account) = NULL;

    // POP3 proxy listeners (proxypop3.cpp).
    void MakeProxy();
    void MatchProxies();            // one pass of MakeProxy

    // POP3 proxy (proxypop3.cpp): one listener per port of the proxy accounts, at most eight;
    // MakeProxy runs on the UI thread and keeps, deletes and adds them. A slot is emptied
    // under ProxyLock before its listener is deleted, so no other call meets one being stopped.
    PROXYPOP3* pProxy[8] = {};
    CRITSECT ProxyLock;             // guards pProxy and the three below
    int ProxyMatching = 0;          // a MakeProxy runs: a call meanwhile asks it for another pass
    int ProxyMatchAgain = 0;
    int ProxiesEnded = 0;           // DeleteProxies ran (the program ends): no listener is made

    // Main window pieces called from every thread (account list, layout, tray icon, mail
    // program, housekeeping).
    void UpdateAccountIcon(HASH& account);
    void SetAccountStatusText(HASH& account, int column, const char* text);
    int FindAccountByHandle(int handle);        // list index, -1 when none
    void UpdateTitle();
    void ArrangeControls();
    int CountUnread(int which, int* error);
    void MakeTaskbarIcon();
    void MakeNewTooltip();
    void StopBlinking();
    void ScrollLockBlinking(int on);
    int FindWindowByTitle(const char* text, HWND* window);
    int StartMailProgram(HASH* account);
    void Housekeeping();

    // Housekeeping (housekeeping.cpp), on the work thread: the trash pairs at least days old
    // go (when on), the spam senders at least "SpamExpireSpammersMonths" old go (when
    // "SpamDoExpireSpammers"), through the list files' shared change (ChangeListFile).
    void EmptyTrash(int on, int days);
    void ExpireSpammers();
    // 1 when a "Date" is at least months before today (both "%d-%d-%d", months of 30 days,
    // years of 360); a date that is not three numbers never is.
    static int SenderExpired(const char* date, const char* today, int months);
    long TrashHour = 0, SpammerHour = 0, UpdateHour = 0;   // hour numbers of the last runs

    // Update check (updatecheck.cpp): at most one at a time on a thread of its own, kept in
    // hUpdateThread; StartUpdateCheck starts none while the last one runs (0 then), and
    // EndUpdateCheck (UI thread, at the end) cancels it and waits for it.
    static DWORD WINAPI UpdateCheckThread(LPVOID app);
    int CheckForUpdates();
    int StartUpdateCheck();
    void EndUpdateCheck();
    HANDLE hUpdateThread = NULL;
    DWORD UpdateThreadId = 0;
    volatile int bUpdateCancel = 0;
    // Any thread: the running check ends at once, its connection closed (no wait for it).
    void CancelUpdateCheck();
    CRITSECT UpdateWebLock;         // guards UpdateWeb
    WEBGET* UpdateWeb = NULL;       // the update check's request under way
    int GetUpdateDocument(const STRING& host, const STRING& doc, STRING& body);  // the status
    void InstallRuleFile(const STRING& url);
    void RunScriptLine(const STRING& line, UPDATESCRIPT& state);

    // Account list (accountlist.cpp). Rows carry the account's "@Handle" as their record id;
    // every change of the rows is made under AccountListLock, which the UI thread waits for
    // while it serves the messages other threads send it. The row setters change nothing
    // when the account has no row.
    static constexpr int AccountIcons[] = {2070, 2071, 2072, 2073, 2074, 2075, 2079};
    // The state icon's index in AccountIcons; ignoreTransient leaves out the locked, polled
    // and suspended states.
    int GetAccountIcon(HASH& account, int ignoreTransient);
    STRING AccountRowName(HASH& account);   // column 0: the name, for a proxy "(host:port)"
    void InsertItemIntoListview(int index);
    int GetSelectedAccount();               // list index of the topmost selected row, -1 none
    void SortAccountRows();                 // by "LastSortColumn" and "LastSortOrder"
    void SetRowText(int handle, int column, const char* text);
    // A worker's claim on an account: the record while it is claimed, NULL when it is gone or
    // locked. DeleteAccount refuses a claimed account, so a worker never holds a freed record.
    HASH* ClaimAccount(int handle);
    void ReleaseAccount(int handle);
    int ClaimedAccounts[MAXWORKERS] = {};   // handles, 0 free; under AccountStateLock

    // Work thread: the status bar, the tray icon's existence and the proxies it shuts down
    // (owned by the main window and the proxies).
    void ShowStatusBar(int show);
    int HasTaskbarIcon();
    // Removes the tray icon under the tray-icon lock (at the end, on a thread of its own).
    void DeleteTaskbarIcon();
    static DWORD WINAPI DeleteTaskbarIconEntry(LPVOID app);
    void DeleteProxies();

    // Tray icon and mail program (trayicon.cpp, mailprogram.cpp). TrayIconFor chooses the
    // icon: busy, a failed poll, suspended, none (also after a reset), 1 to 9, many. The
    // tooltip is built from two counts and set under the tray-icon lock, which TrayLock takes
    // (the UI thread waits serving messages; release it with TaskbarLock.Release).
    static int TrayIconFor(int count, int error, int busy, int suspended, int reset);
    static STRING BuildTooltip(int all, int unseen);
    STRING GetTrayTooltip();
    void TrayLock();
    // A main-window timer killed on the UI thread (posted when called from another).
    void StopMainTimer(UINT id);
    enum { WM__STOPTIMER = WM_USER + 23 };  // wParam the main-window timer id
    volatile int bScrollBlinking = 0;       // timer 6 runs
    // The open mail program's window ("EmailWindowTitle" parts), NULL when none.
    HWND FindMailProgramWindow();
    // The command StartMailProgram runs for the account (NULL: none); empty when none.
    STRING MailProgramCommand(HASH* account);
    // The shell call that opens web pages (a seam for tests).
    static HINSTANCE (WINAPI* pShellExecute)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

    // Main window: start-up steps, window procedure, commands and menu state, the pop-up
    // (approot.cpp, appcommands.cpp).
    enum
    {
        WM__INBOXCLOSED = WM_USER + 7,       // the inbox pane has closed
        WM__MENUSTATE = WM_USER + 8,         // menu state, title, main window to the front
        WM__HSPLIT = WM_USER + 9,            // the horizontal splitter was dragged
        WM__VSPLIT = WM_USER + 10,           // the vertical splitter was dragged
        WM__SIDEBAR = WM_USER + 11,          // wParam the chosen sidebar value
        WM__POPUPCLICK = WM_USER + 32,       // wParam 0 left, 1 right; lParam command or account
        WM__TASKBAR = WM_USER + 64,          // tray icon callback; lParam the mouse message
    };
    enum
    {
        TIMER_POPUP = 1,            // closes the pop-up
        TIMER_SOUND = 5,            // repeats the new-mail sound
        TIMER_SCROLLLOCK = 6,       // Scroll Lock blinking
        TIMER_MAKEICON = 7,         // re-adds the tray icon after "TaskbarCreated"
        TIMER_BLINK = 8,            // tray icon blinking
        TIMER_POPUPLATER = 10,      // shows the last pop-up again
    };
    // One command of a menu, accelerator, toolbar, tray or pop-up button; 1 or 0 as the
    // window procedure's result (0 goes on to the base procedure).
    int DoCommand(int id);
    // Enabled and checked states of menu's items and of the toolbar's buttons.
    void UpdateMenuState(MENU& menu);
    void UpdateMenuState();             // on the main menu
    void AboutDialog();
    // Tray icon test: odd uses set the busy icon (adding the icon when missing), even ones
    // the new-mail icon.
    void ToggleBusyIcon();
    // The toolbar of the client window with buttons 2135 and 2136 (step of the start-up).
    void MakeToolbar();
    void ToolbarEnable(int id, int enable);
    void ToolbarCheck(int id, int check);
    void ToolbarHide(int id, int hide);
    void ShowPopup(NOTIFYREQUEST* request);
    void PopupClick(WPARAM kind, LPARAM value);
    void TaskbarMessage(LPARAM mouse);
    void TaskbarAction(int action, int dblclick);
    void SortAccountList(int column);
    void EndSession();
    LRESULT Notify(NMHDR* header, WPARAM wp, LPARAM lp);
    void PollSelected(int popup, int showall);
    void StatusCheck(int clearseen);
    void OpenDeletionLog();     // in the shell's program for it; a box when it cannot
    void LastPopupAgain();
    void StartMailProgramForNewMail();
    void AddAccount(int type);
    void EditSelectedAccount();
    void DeleteSelectedAccounts();
    void SuspendSelectedAccounts();
    void PopupInbox();
    void ForgetPopupAccount();
    void KillPopup();
    HASH* SelectedAccount(int n);       // the account of the n-th selected row, NULL if none
    // The account of the first selected row, whose selection it clears (its record id into
    // handle); NULL once no row is selected.
    HASH* TakeSelected(int& handle);
    void MakeWindowMembers();
    void MakeSplitter();
    void FillAccountListView();
    void RemoveTrayItems();
    void DestroyToolbar();
    LRESULT ToolbarMenuMessage(UINT msg, WPARAM wp, LPARAM lp);
    void Timer(int id);

    // Called by the main window: the upgrades, dialogs, account list, layout, sidebar, inbox
    // pane and viewer.
    int MigrateRegistryKey();           // 1 when it moved the data folder (upgrade.cpp)
    int MigrateOldProduct();            // 1 when the older product's settings were taken over
    void UpgradeSettings();
    void ConvertOldLists();
    void UpgradeSpamdef();
    void MakeSidebar();                 // the six items, then the entry "LastSidebarId"
    void ShowPane(int value);           // the right area for a sidebar value
    void ShowInbox(int on, HASH* account = NULL);   // on: the account shown, NULL none
    void InboxDoCommand(int id);
    int InboxAccountHandle();
    void InboxRefresh(int handle);      // -1: no account
    int InboxHasButton(int id);
    int InboxHasMenuCommand(int id);    // an item of the pane's menu merged into the menu bar
    void OptionsDialog(int id);
    void SpamOptionsDialog(int id);
    int EditAccount(HASH& account, int isnew);          // 1 on OK
    // The first-run wizard (introwizard.cpp), run by the start when there is no account list:
    // its pages store into the settings and append the first account to the account list;
    // what they stored stays, also after Cancel, and is saved (account list and settings)
    // when the wizard ends.
    void IntroWizard();
    // The page function of its steps (type 1 to 9, the wizard's state in data).
    static int IntroWizardPage(WIZARD* frame, DATADIALOG* page, int type, void* data);
    int EditProxyAccount(HASH& account, int isnew);
    // 1 when the text is a port number from 1 to 65535.
    static int ProxyPortValid(const char* port);
    // The folder-list button: the page window in page, the APP as hexadecimal text in value.
    static STRING PushFnctImapFolderList(int page, HWND dialog, STRING value);
    void ShowFolderList(HWND page, HWND owner);
    int DeleteAccount(int index);                       // 0 when refused
    // The mail viewer on a copy of mail; 1 OK, 101 or 102 its extra buttons (labels NULL or
    // empty: hidden), 2 closed.
    int ShowMessage(HASH& mail, const char* button1 = NULL, const char* button2 = NULL);
    void ShowStatistics();
    // Push actions of the statistics dialog (the chart, the CSV export) on the list it shows.
    static STRING ShowStatChart(int parameter, HWND dialog, STRING value);
    static STRING ExportStatistics(int parameter, HWND dialog, STRING value);
    void TipOfTheDay(int force);
    void FillListview();                // posts WM__FILLLISTVIEW
    void FillListviewThread();
    // A refill asked for while one runs (a wait inside it serves messages) is done after it.
    int Refilling = 0, RefillAgain = 0;
    void AutoWidth(int flags = -1);     // bit 0 column 0 to its contents, bit 1 column 1 the rest
    static int CALLBACK CompareAccounts(LPARAM a, LPARAM b, LPARAM app);

    // Layout (layout.cpp): the right area, the title and the status bar. Calls from other
    // threads are posted to the UI thread (WM__ARRANGE, WM__TITLE, WM__STATUSBAR).
    enum
    {
        WM__ARRANGE = WM_USER + 20,          // ArrangeControls
        WM__TITLE = WM_USER + 21,            // UpdateTitle
        WM__STATUSBAR = WM_USER + 22,        // ShowStatusBar with wParam
    };
    void ArrangeClient(const RECT& toolbar);
    // The inbox pane when it shows that account, else NULL; a pointer only for the UI thread.
    WINDOW* FindInbox(HASH* account);
    void InboxClosed();                 // the pane closed (WM__INBOXCLOSED): it and its splitter go
    RECT RightAreaRect = {0, 0, 0, 0};  // set by the layout
    int bSwitchingPane = 0;             // ShowPane runs; a choice meanwhile waits in PendingPane
    int PendingPane = 0;
    volatile LONG ArrangePosted = 0;
    volatile LONG TitlePosted = 0;
    // The inbox pane (child of the client window, id 2001, mode 1, menu 2101) and the
    // right-area window of a sidebar value: list editor on file with template and kind, or the
    // trash can (kind 2); NULL when there is none (the account list then shows). InboxMode is
    // the pane's mode, 0 while none; InboxMergeMenu puts the pane's menu into the menu bar or
    // takes it out.
    WINDOW* NewInboxPane(HASH* account);
    int InboxMode();
    void InboxMergeMenu(int on);
    WINDOW* NewRightArea(int value, int templateId, const STRING& file, int kind, const RECT& area);
    WINDOW* NewTrashcan();              // the trash can in mode 2, child of the main window

    WINDOW* pClient = NULL;             // id 2008: toolbar, account list, status bar
    MUTEXSEM TaskbarLock;               // every change of the tray icon; the holder may take it again
    MENU* pMainMenu = NULL;
    STATUSBAR* pStatusBar = NULL;
    LISTVIEW* pListView = NULL;
    SIDEBAR* pSidebar = NULL;
    WINDOW* pRightArea = NULL;          // list editor or trash can in the right area
    WINDOW* pInbox = NULL;              // the inbox pane
    HSPLITTER* pHSplitter = NULL;
    VSPLITTER* pVSplitter = NULL;
    STRING TrayTooltip;
    TASKBARICON* pTaskbarIcon = NULL;
    SEMITOOLTIP* pPopup = NULL;
    NEWTOOLBAR* pToolbar = NULL;        // id 2005 in the client window
    int SidebarValue = 2125;            // the sidebar entry shown now
    int BlinkPhase = 0;
    UINT TaskbarCreatedMsg = 0;
    int BusyIconUses = 0;

    // Row texts (accountlist.cpp): the text SetRowText last gave each row and column, so that
    // a text shown again (the proxy's scoring progress of every mail) costs no lock and no
    // message. Forgotten whenever a row is inserted; under RowTextLock.
    struct ROWTEXT
    {
        int Handle;
        int Column;
        STRING Text;
    };
    CRITSECT RowTextLock;
    std::vector<ROWTEXT> RowTexts;
    void ForgetRowTexts();

private:
    void ResolveDataFolder();
    void RenameOldDataFiles();
    void LoadSettings();
    void PlaceWindow(int startminimised);
    void StartMapiAccounts();
    void EndMapi();
    int HasAccountOfType(int type);
    void LoadAccountList();
    STRING AppKey() const;
};

// Window hooks. ForwardToParentHook sends WM_NOTIFY, WM_COMMAND and WM_USER+9 on to the
// window's parent; CloseOnCancelHook posts WM_CLOSE for a WM_COMMAND IDCANCEL without a sender
// (Esc closes the window).
LRESULT ForwardToParentHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CloseOnCancelHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
