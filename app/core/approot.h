// APP: the application object, which is also the program's main window (class
// "HarvoVorlithaneWinClass", id 2000). Its constructor resolves the data folder, loads the
// settings record "vorlithane.ini", gives every missing setting its default and locks the
// record against new names; its destructor saves the settings. The program ends when the stop
// flag is set (WM_CLOSE, the exit commands 2151 and 2299): then WM_QUIT ends the message loop.
// As MAILSERVICES it serves mail access: settings by value, the account row's status text and
// the cancel flag; the mail-record builder is reached through its static forwarders. It owns
// the one MAPI session that MAPI accounts share and whose new-mail notification marks them.
#pragma once
#include <windows.h>
#include "app/mail/mailservices.h"
#include "app/mail/handlefactory.h"
#include "lib/comm/mapiclass.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"
#include "lib/core/workdir.h"
#include "lib/ui/windows.h"

class APP : public WINDOW, public MAILSERVICES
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
    int GetMailbox(HASH& account, STRING& result);
    int DeleteMail(HASH& account, HASHLIST& mails, STRING ids, const char* folder, STRING& error,
                   HASHLIST& trash);
    int GetFullSizeMails(HASH& account, HANDLEACCOUNT* handler, const STRING& marked,
                         HASHLIST& mails, HASHLIST& trash);

    // Bounce and forward of spam (MAILBOUNCE), through the server MAILDNS chooses.
    int BounceMail(HASH& account, HASHLIST& mails, STRING ids);
    int SendBounce(HASH& mail, STRING senderDomain);
    int ForwardMail(HASH& account, HASHLIST& mails, STRING ids);
    int SendForward(HASH& mail, STRING ownAddress);

    // MX lookup and the SMTP server for one recipient (MAILDNS) on the DNS library held here.
    // GetAddrViaDnsDLL gives MX_FOUND, MX_NONE or MX_LOOKUPFAILED for a name; with NULL it
    // loads the library and gives 1 when it is loaded.
    int GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList);
    int GetMailServer(const char* to, STRING& server, STRING& user, STRING& password);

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

private:
    void ResolveDataFolder();
    void RenameOldDataFiles();
    void LoadSettings();
    void PlaceWindow(int startminimised);
    void StartMapiAccounts();
    void EndMapi();
    int HasAccountOfType(int type);
    STRING AppKey() const;
};
