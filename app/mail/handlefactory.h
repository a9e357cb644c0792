// HANDLEFACTORY: turns an account record into a ready account handler of its "Type", keeps
// one web-mail handler between polls, and polls an account into its mail list (the account
// record's user data, a HASHLIST of mail records found by "X-Message-Id"). APP::
// MakeAccountHandler, ReleaseAccountHandler, AccountProgress and GetMailbox forward here.
// Any worker thread may call it; the web-mail cache is taken and given back under its lock.
#pragma once
#include <windows.h>
#include "app/mail/mailservices.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/sync.h"

class HANDLEACCOUNT;
class HANDLEHOTMAILACCOUNT;
class MAPICLASS;

// The "Type" of an account record: the handler that serves it.
enum
{
    ACCOUNT_MAPI = 0,       // the local mail program's store
    ACCOUNT_POP3 = 1,
    ACCOUNT_IMAP4 = 2,
    ACCOUNT_WEBMAIL = 3,
    ACCOUNT_PORTAL = 4,     // a portal's POP3 mailbox; the first-run wizard makes it type 1
    ACCOUNT_PROXY = 5,      // served by the local POP3 proxy, never polled
    ACCOUNT_SPARE = 6,      // no handler; opens the mail program like the local types
};

// The POP3 server of the mail portal (the type list's portal entry and the first-run
// wizard's preset): an example name of a generic provider.
#define ACCOUNT_PORTAL_SERVER "pop.mailportal.example"

class HANDLEFACTORY
{
public:
    // app gives the settings, the status column, the error boxes and the cancel flag; mapi is
    // the MAPI session every MAPI handler shares (may be NULL); cancelFlag is the application's
    // cancel flag, which a poll clears when it starts and when it ends.
    HANDLEFACTORY(MAILSERVICES* app, MAPICLASS* mapi, volatile int* cancelFlag);
    ~HANDLEFACTORY();                               // destroys the cached web-mail handler

    // A handler with callback, login, relaxed time-out and alternative folder set, or NULL
    // (assertion "FALSE" for an unknown type). Give it back through ReleaseAccountHandler.
    HANDLEACCOUNT* MakeAccountHandler(HASH& account);
    // 1 when handler was destroyed; 0 when it became the cached web-mail handler or was NULL.
    int ReleaseAccountHandler(HASH& account, HANDLEACCOUNT* handler);
    // The progress sink of every handler made here: the account row's status column.
    static void AccountProgress(MAILSERVICES* app, int accountHandle, const char* text);
    // One poll: 1 when the whole mailbox was listed and every new mail fetched. result:
    // "%d total|%d %sunread|0 bytes\n" on success, else "-ERR " and why. detail: the server
    // ids of the mails new in this poll, each followed by a line feed; empty on failure.
    int GetMailbox(HASH& account, STRING& detail, STRING& result);
    int GetMailbox(HASH& account, STRING& result);      // the same without the detail

    // A handler's last error as a result text: a "-ERR!" text goes to app's error box (the
    // text from its sixth character) and its "!" becomes a blank.
    STRING ErrorResult(HANDLEACCOUNT* handler);

    // A record's value (HASH::Value) read with atoi.
    static int Number(HASH& record, const char* key);
    void ClearCancel();

    MAILSERVICES* App;
    MAPICLASS* Mapi;
    volatile int* CancelFlag;

private:
    HANDLEHOTMAILACCOUNT* CachedWebHandler;
    CRITSECT CacheLock;
    HANDLEFACTORY(const HANDLEFACTORY&);
    HANDLEFACTORY& operator=(const HANDLEFACTORY&);
};
