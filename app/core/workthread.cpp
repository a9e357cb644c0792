// The work thread: twice a second the online test; dialling when accounts are due (in its time
// window, under its limit, three tries); one worker thread per due account, at most
// "UpdateThreads" at once and 500 ms apart; the hang-up of a line it dialled itself; the count
// watch; the housekeeping once per second of clock time; and at the stop the end of the
// program. A worker is handed its account's "@Handle" and finds the record when it starts, so
// a list that changed meanwhile never makes it poll another account.
#include "app/core/approot.h"
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "ids/core.h"
#include "ids/notify.h"
#include "lib/comm/winras.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    enum { DIALTRIES = 3, DIALRETRYMS = 5000, SETTLESECONDS = 5, PASSMS = 500 };

    // Made with new by StartWorker and deleted by the worker at its end; StartWorker deletes it
    // itself only when no thread could be created.
    struct WORKERCONTEXT
    {
        APP* App;
        int AccountHandle;
        // The slot at the start, used for the log only: CleanupWorkerList may move the thread's
        // handle to a lower slot later.
        int Slot;
    };

    // Locals of the work thread that live from pass to pass.
    struct WORKSTATE
    {
        // Neither 0 nor 1, so the first pass that is not suspended counts as a change and sets
        // ConnectionUpTime.
        int LastOnline = -1;
        int LastError = -999;
        STRING LastClock{"<none>"};
        STRING LastStatus{"<none>"};
        // Seconds, as Now() gives them, of the last successful dial; 0 lies so far back that an
        // ordinary limit does not delay the first one.
        long long DialTime = 0;
        int DialTries = 0;
        WINRAS* Ras = NULL;         // a line this thread dialled
    };

    // Takes one of the texts that a resource string holds between "|" signs; of IDS_DIALSTATUS, 0
    // is shown while dialling, 1 once connected, 2 at the hang-up and 3, with $WHEN, while the
    // limit holds.
    STRING Field(int id, int n)
    {
        return OSYS::GetStringFromResource(id, gLangModule).Token(n, "|", STRFIELD_EMPTY);
    }

    long long Now()
    {
        // The step through unsigned keeps a 32-bit time with its top bit set positive, as the
        // differences and the divisions by 60 need.
        return (long long)(unsigned)OSYS::Time();
    }

    // Sleeps ms; 0 as soon as the stop is signalled (at once) or the flag is set (at the end).
    int SleepUnlessStopped(APP& app, int ms)
    {
        if (app.bStop)
            return 0;
        // Without the event (it could not be made) the flag is read at the end.
        if (!app.hStopEvent || WaitForSingleObject(app.hStopEvent, (DWORD)ms) == WAIT_FAILED)
            OSYS::Sleep(ms);
        return !app.bStop;
    }

    int AnyAccountDue(APP& app)
    {
        int due = 0;
        app.AccountList.Lock();
        for (int i = 0; i < app.AccountList.NumItems() && !due; i++)
            due = app.NeedsRefresh(*app.AccountList.ppItems[i], 0);
        app.AccountList.Unlock();
        return due;
    }

    void StampEveryAccount(APP& app)
    {
        app.AccountList.Lock();
        for (int i = 0; i < app.AccountList.NumItems(); i++)
            app.Refreshed(*app.AccountList.ppItems[i]);
        app.AccountList.Unlock();
    }

    // Checks in turn for a due account, the time window and the limit, and returns without
    // dialling when one of them says no. A line that comes up is kept in st.Ras, where HangUp
    // finds it after the poll.
    void Dial(APP& app, WORKSTATE& st)
    {
        if (!AnyAccountDue(app))
            return;
        if (app.GetSettingInt("ConnectionDunDialTimed") != 0) {
            STRING now = OSYS::GetTime().Left(5);
            if (!APP::InDialWindow(now, app.GetSetting("ConnectionDunDialTimedFrom"),
                                   app.GetSetting("ConnectionDunDialTimedTo")))
                return;
        }
        if (app.GetSettingInt("ConnectionDunDialLimit") != 0) {
            long long left = APP::DialMinutesLeft(app.GetSetting("ConnectionDunDialLimitMinutes"),
                                                  st.DialTime, Now());
            if (left > 0) {
                STRING text = Field(IDS_DIALSTATUS, 3);
                text.Replace("$WHEN", STRING((int)left));
                if (StrICmp(text, st.LastStatus) != 0) {
                    app.SetStatusText(text);
                    app.ShowStatusBar(1);
                    st.LastStatus = text;
                } else {
                    // Set again at the next pass.
                    st.LastStatus = "<none>";
                }
                return;
            }
        }
        logit("APP::WorkThread loop needs dial\n");
        STRING entry = app.GetSetting("EntryToMonitor");
        app.SetStatusText(Field(IDS_DIALSTATUS, 0) + entry);
        app.ShowStatusBar(1);
        app.ArrangeControls();
        for (;;) {
            WINRAS* ras = new WINRAS(entry);
            STRING error("");
            int code = 0;
            int ok = ras->Dial(&error, NULL, &code) ? 1 : 0;
            logit("APP::WorkThread pRas created, online= %d\n", ok);
            st.LastOnline = ok;
            if (ok) {
                app.SetStatusText(Field(IDS_DIALSTATUS, 1) + entry);
                st.DialTime = Now();
                st.Ras = ras;
                logit("APP::WorkThread not online= ok\n");
                st.DialTries = 0;
                return;
            }
            delete ras;
            STRING message = OSYS::GetStringFromResource(IDS_DIALFAILED, gLangModule) + " (" +
                             error + ")";
            logit("APP::WorkThread not online= error= %s\n", (const char*)error);
            // Failures 1 and 2 wait and try again; failure 3 goes on to the message, the stamping
            // of the accounts and the reset of the counter.
            if (++st.DialTries < DIALTRIES) {
                app.SetStatusText(message);
                if (!SleepUnlessStopped(app, DIALRETRYMS))
                    return;
                continue;
            }
            MessageError(app.hWnd, OSYS::GetStringFromResource(IDS_CAPTION, gLangModule), message);
            // No account asks for a dial again before its next interval.
            StampEveryAccount(app);
            app.ShowStatusBar(0);
            app.ArrangeControls();
            st.DialTries = 0;
            return;
        }
    }

    void HangUp(APP& app, WORKSTATE& st)
    {
        if (!st.Ras)
            return;
        app.SetStatusText(Field(IDS_DIALSTATUS, 2));
        if (st.Ras->IsConnected())
            st.Ras->HangUp();
        logit("APP::WorkThread ras disconnect\n");
        delete st.Ras;
        st.Ras = NULL;
        app.ShowStatusBar(0);
        app.ArrangeControls();
    }

    void WaitForWorkers(APP& app)
    {
        // Looks at no stop flag: after a stop it still waits for the running workers, so
        // WorkThread deletes the proxies only when the workers it started have ended. The 1000 ms
        // limit merely repeats the cleanup.
        for (int n = app.CleanupWorkerList(); n > 0; n = app.CleanupWorkerList()) {
            // Only this thread starts and reaps workers: the copied handles stay open.
            HANDLE live[APP::MAXWORKERS];
            app.WorkerSlotLock.Request(INFINITE);
            memcpy(live, app.WorkerSlots, n * sizeof(HANDLE));
            app.WorkerSlotLock.Release();
            WaitForMultipleObjects((DWORD)n, live, FALSE, 1000);
        }
    }

    void Poll(APP& app)
    {
        // With the line up since second 100, second 105 still returns and second 106 polls. A line
        // from Dial finds ConnectionUpTime still 0 from the offline passes, so it is polled in the
        // same pass, before WorkThread hangs it up.
        if (app.GetSettingInt("ConnectionType") != 0 && Now() - app.ConnectionUpTime <= SETTLESECONDS)
            return;     // a new line gets time to settle
        app.bMailProgramStarted = 0;
        logit("APP::WorkThread online= ok, do work\n");
        // The due handles are gathered under the list lock and the workers started after its
        // release, because StartWorker can wait long for a free slot.
        std::vector<int> due;
        app.AccountList.Lock();
        for (int i = 0; i < app.AccountList.NumItems() && !app.bStop; i++) {
            HASH& account = *app.AccountList.ppItems[i];
            if (app.SetAccountState(account, 2, -1) == 0 && app.NeedsRefresh(account, 0))
                due.push_back(atoi(account.Value("@Handle")));
        }
        app.AccountList.Unlock();
        for (size_t i = 0; i < due.size() && !app.bStop; i++) {
            app.StartWorker(due[i]);
            SleepUnlessStopped(app, PASSMS);
        }
        WaitForWorkers(app);
        logit("APP::WorkThread do work after workloop\n");
    }

    void WatchCounts(APP& app, WORKSTATE& st)
    {
        int error = 0;
        int n = app.CountUnread(app.GetSettingInt("EmailTaskbarUnread"), &error);
        // A change of the count or of the error state refreshes icon and tooltip, but only a fall
        // stops the alerts: from 5 to 3 stops blinking and sound, from 5 to 7 does not.
        if (n != app.LastTrayCount || n != app.LastNotifiedCount || error != st.LastError) {
            if (app.HasTaskbarIcon())
                app.MakeTaskbarIcon();
            app.MakeNewTooltip();
            if (n < app.LastNotifiedCount) {
                // Mails were read or removed.
                app.StopBlinking();
                PostMessageA(app.hWnd, WM_COMMAND, IDM_STOPSOUND, 0);
            }
            app.LastTrayCount = n;
            app.LastNotifiedCount = n;
        }
        st.LastError = error;
    }
}

int APP::WorkerLimit(const STRING& updateThreads)
{
    // Clamped while still long long, so a huge number cannot wrap in the cast: "0" or plain text
    // gives 1, "9999999999" gives MAXWORKERS.
    long long n = updateThreads.NotNull() ? strtoll(updateThreads, NULL, 10) : 0;
    return n < 1 ? 1 : n > MAXWORKERS ? MAXWORKERS : (int)n;
}

long long APP::DialMinutesLeft(const STRING& limitMinutes, long long dialTime, long long now)
{
    // Works in whole minutes of the clock: limit "30", dialTime 6000 and now 6600 give 30 + 100 -
    // 110 = 20. Zero or less means that dialling is allowed.
    long long minutes = limitMinutes.NotNull() ? atoll(limitMinutes) : 0;
    return minutes + dialTime / 60 - now / 60;
}

int APP::InDialWindow(const char* now, const char* from, const char* to)
{
    // A comparison of texts, both ends included, so the three times need the same form with
    // leading zeros, and from must not sort after to: "08:30" lies within "08:00" to "18:00",
    // while "8:30" sorts after both.
    return StrICmp(now, from) >= 0 && StrICmp(now, to) <= 0;
}

// Type 0 counts as online without a test, type 1 asks RAS, and another type is never online.
int APP::IsOnline()
{
    int type = GetSettingInt("ConnectionType");
    if (type == 0)
        return 1;
    if (type != 1)
        return 0;
    // Room for any entry name RAS allows.
    char name[257] = "";
    if (GetSettingInt("ConnectionDunAny") == 0) {
        STRING entry = GetSetting("EntryToMonitor");
        if (entry.NotNull())
            lstrcpynA(name, entry, sizeof name);
    }
    RASCONNHANDLE conn;
    return WINRAS::FindConnection(name, sizeof name, &conn) ? 1 : 0;
}

DWORD WINAPI APP::WorkThreadEntry(LPVOID app)
{
    return (DWORD)((APP*)app)->WorkThread();
}

int APP::WorkThread()
{
    logit("APP::WorkThread\n");
    WORKSTATE st;
    // The pause is the loop's condition, so a suspended pass, which skips even the housekeeping,
    // still waits and still notices the stop.
    while (SleepUnlessStopped(*this, PASSMS)) {
        logit_level(7, "APP::WorkThread loop (online= %d, suspended= %d)\n", st.LastOnline,
                    (int)bSuspended);
        if (bSuspended)
            continue;
        if (IsOnline() != st.LastOnline) {
            logit("APP::WorkThread loop online changed (last was %d)\n", st.LastOnline);
            st.LastOnline = IsOnline();
            ConnectionUpTime = st.LastOnline == 1 ? (long)Now() : 0;
        }
        if (GetSettingInt("ConnectionType") != 0 && GetSettingInt("ConnectionDunDial") != 0 &&
            !IsOnline())
            Dial(*this, st);
        if (IsOnline() == 1) {
            Poll(*this);
            HangUp(*this, st);
        }
        WatchCounts(*this, st);
        STRING clock = OSYS::GetTime();
        if (StrICmp(clock, st.LastClock, 1) != 0) {
            Housekeeping();
            st.LastClock = clock;
        }
    }
    // Takes down a line that is still held, for example when IsOnline no longer reported 1 after
    // the dial and the pass skipped its HangUp.
    HangUp(*this, st);
    logit("APP::~WorkThread shuts down proxies\n");
    DeleteProxies();
    logit("APP::~WorkThread shut down proxies done\n");
    PostMessageA(hWnd, WM_QUIT, 0, 0);
    logit("APP::~WorkThread posted WM_QUIT\n");
    hWorkThread = NULL;
    logit("APP::~WorkThread\n");
    return 0;
}

int APP::StartWorker(int accountHandle)
{
    int limit = WorkerLimit(GetSetting("UpdateThreads"));
    int index = FindAccountByHandle(accountHandle);
    logit_level(7, "APP::StartWorker(idx=%d)\n", index);
    // After CleanupWorkerList the live handles fill the slots from 0 on, so i is both the number
    // of running workers and the first free slot.
    int i = CleanupWorkerList();
    logit_level(7, "APP::StartWorker i=%d\n", i);
    while (i >= limit && !bStop) {
        WorkerSlotLock.Request(INFINITE);
        // A worker's end or the stop.
        HANDLE wait[MAXWORKERS + 1];
        memcpy(wait, WorkerSlots, i * sizeof(HANDLE));
        // The stop event goes last and is left out of the count when there is none: three workers
        // make four handles with it. WaitForMultipleObjects takes at most 64, so MAXWORKERS must
        // stay below that.
        wait[i] = hStopEvent;
        DWORD waits = (DWORD)i + (hStopEvent ? 1 : 0);
        DWORD rc;
        do {
            rc = WaitForMultipleObjects(waits, wait, FALSE, 1000);
            logit("APP::StartWorker WaitMultiple returned %d\n", (int)rc);
        } while (rc == WAIT_TIMEOUT && !bStop);
        WorkerSlotLock.Release();
        i = CleanupWorkerList();
    }
    int started = 0;
    // No thread starts after a stop, for an account that has left the list, or without a free
    // slot. index serves only this test and the log, since the worker looks its account up again
    // by handle.
    if (!bStop && index >= 0 && i < MAXWORKERS) {
        WORKERCONTEXT* context = new WORKERCONTEXT{this, accountHandle, i};
        WorkerSlotLock.Request(INFINITE);
        HANDLE thread = OSYS::CreateThread(WorkerThreadEntry, context);
        WorkerSlots[i] = thread;
        WorkerSlotLock.Release();
        if (thread) {
            logit("APP::StartWorker started thread index %d\n", index);
            started = 1;
        } else {
            delete context;
        }
    }
    logit_level(7, "APP::StartWorker done\n");
    return started;
}

DWORD WINAPI APP::WorkerThreadEntry(LPVOID parameter)
{
    WORKERCONTEXT* context = (WORKERCONTEXT*)parameter;
    APP& app = *context->App;
    // The claim keeps the record from being deleted while this worker holds it.
    HASH* account = app.ClaimAccount(context->AccountHandle);
    logit("APP::WorkerThread #%d for index %d\n", context->Slot,
          account ? app.FindAccountByHandle(context->AccountHandle) : -1);
    if (account) {
        if (app.WorkerPoll)
            app.WorkerPoll(app, *account);
        else
            app.UpdateItem(*account);
        app.ReleaseAccount(context->AccountHandle);
    }
    logit("APP::WorkerThread #%d done\n", context->Slot);
    delete context;
    return 0;
}

int APP::CleanupWorkerList()
{
    WorkerSlotLock.Request(INFINITE);
    for (int s = 0; s < MAXWORKERS; s++)
        if (WorkerSlots[s] && OSYS::WaitThread(WorkerSlots[s], 0)) {
            WorkerSlots[s] = NULL;
            logit("APP::StartWorker NULLed %d\n", s);
        }
    int n = 0;
    // Closes the gaps in place and keeps the order: A, NULL, C becomes A, C, NULL, and 2 is
    // returned. n never passes s, so no handle is overwritten before it has been read.
    for (int s = 0; s < MAXWORKERS; s++)
        if (WorkerSlots[s])
            WorkerSlots[n++] = WorkerSlots[s];
    for (int s = n; s < MAXWORKERS; s++)
        WorkerSlots[s] = NULL;
    logit_level(7, "APP::CleanupWorkerList returns %d\n", n);
    WorkerSlotLock.Release();
    return n;
}
