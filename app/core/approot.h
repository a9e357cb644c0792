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
    // Sets the stop and cancel flags; the end of the work ends the message loop.
    void Stop();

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
    volatile int bStop;         // ends the program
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
    // Stamps the poll time ("LastRefresh", "LastRefreshString") and clears the force flags.
    void Refreshed(HASH& account);
    // which 1 "@Locked", 2 "@InUpdate"; value -1 reads "@InUpdate", 0 always clears, any
    // other value sets the flag only while the other one is clear (1 when it was written).
    int SetAccountState(HASH& account, int which, int value);
    // "X-UserDeleted" of the first mail of the account's list with that "X-Message-Id".
    void MarkUserDeleted(HASH& account, const char* messageId, int value);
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
    int bAccountListUnreadable = 0; // "accounts.ini" exists but could not be read: never saved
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

    // New-mail notification (newmail.cpp).
    STRING HandleNewMail(HASH& account, HASHLIST& mails, const STRING& lastSeenIds,
                         int forcedPopup, int& didPopup);
    int BuildPopupDetailsList(HASHLIST& mails, STRING& details, int& typeIndex,
                              STRINGARRAY& seen, int showAll, int notPop3);
    void PostNotification(const STRING& text, int duration, COLORREF textColour,
                          COLORREF backColour, int accountHandle);

    // Work thread and worker threads (workthread.cpp); the work thread starts at the end of
    // the start-up and posts WM_QUIT when it has stopped.
    static DWORD WINAPI WorkThreadEntry(LPVOID app);
    int WorkThread();
    int IsOnline();

    // POP3 proxy listeners (proxypop3.cpp).
    void MakeProxy();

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
