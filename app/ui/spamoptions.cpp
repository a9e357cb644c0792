// APP::SpamOptionsDialog: the spam filter's options (commands 2104, 2105 and 2155): Actions,
// Sender check, Languages, Rules, Recipients and Interests; after OK the settings are saved,
// the rules reloaded and every mail scored again at the next run.
#include <windows.h>
#include <commctrl.h>
#include <string.h>
#include "app/core/approot.h"
#include "app/ui/optionpage.h"
#include "app/ui/toolbuttons.h"
#include "ids/options.h"
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/wincomcontrols.h"

namespace
{
    // Each row joins an action's check box, its settings key, its points field and the key of the
    // threshold, so a new action needs one complete row here. The loop stores both values and
    // greys the points field while its own box is off; the thresholds run from 0 to 9999. Only
    // forwarding needs more, an address of its own, which is added after the loop.
    void AddActionsPage(OPTIONPAGE p)
    {
        struct { int check; const char* on; int points; const char* threshold; } rows[] = {
            {IDC_ACT_IGNORE, "SpamDoIgnore", IDC_ACT_IGNOREPOINTS, "SpamIgnorePoints"},
            {IDC_ACT_MARK, "SpamDoMark", IDC_ACT_MARKPOINTS, "SpamMarkPoints"},
            {IDC_ACT_TRASH, "SpamDoTrash", IDC_ACT_TRASHPOINTS, "SpamTrashPoints"},
            {IDC_ACT_BOUNCE, "SpamDoBounce", IDC_ACT_BOUNCEPOINTS, "SpamBouncePoints"},
            {IDC_ACT_MOVE, "SpamDoMove", IDC_ACT_MOVEPOINTS, "SpamMovePoints"},
            {IDC_ACT_DELETE, "SpamDoDelete", IDC_ACT_DELETEPOINTS, "SpamDeletePoints"},
            {IDC_ACT_FORWARD, "SpamDoForward", IDC_ACT_FORWARDPOINTS, "SpamForwardPoints"},
        };
        for (const auto& r : rows) {
            p.Check(r.check, r.on);
            p.Spin(r.points, r.threshold, 0, 9999);
            p.OffDisables(r.points, {r.check});
        }
        p.Edit(IDC_ACT_FORWARDADDRESS, "SpamForwardAddress", 64);
        p.OffDisables(IDC_ACT_FORWARDADDRESS, {IDC_ACT_FORWARD});
    }

    // The fields are bound to their settings before dns is looked at, so both outcomes work on the
    // same items. With dns the page gets its dependencies between the boxes and the fields;
    // without it every control is disabled and the IDC_SCK_NODNS text takes over the explanation.
    void AddSenderCheckPage(OPTIONPAGE p, int dns)
    {
        p.Check(IDC_SCK_DOMAIN, "SpamDoDomain");
        p.Check(IDC_SCK_VERIFY, "SpamDoVerify");
        p.Spin(IDC_SCK_POINTS, "SpamVerifyPoints", 0, 9999);
        p.Spin(IDC_SCK_POINTS2, "SpamVerifyPoints2", 0, 9999);
        p.Edit(IDC_SCK_EXCEPTIONS, "SpamDomainExceptions", 4096);
        if (dns) {
            // Verifying builds on the domain check, so its box is usable only while the domain box
            // is on. The points and the exceptions hang on both boxes, the labels on the domain
            // box alone.
            p.OffDisables(IDC_SCK_VERIFY, {IDC_SCK_DOMAIN});
            for (int id : {IDC_SCK_POINTS, IDC_SCK_POINTS2, IDC_SCK_EXCEPTIONS})
                p.OffDisables(id, {IDC_SCK_DOMAIN, IDC_SCK_VERIFY});
            for (int id : {IDC_SCK_LABEL1, IDC_SCK_LABEL3, IDC_SCK_LABEL5, IDC_SCK_LABEL6})
                p.OffDisables(id, {IDC_SCK_DOMAIN});
            ShowWindow(GetDlgItem(p.Hwnd(), IDC_SCK_NODNS), SW_HIDE);
            // Leaving here keeps the loop below, which disables everything, for the case without
            // DNS.
            return;
        }
        for (int id : {IDC_SCK_DOMAIN, IDC_SCK_VERIFY, IDC_SCK_POINTS, IDC_SCK_POINTS2, IDC_SCK_EXCEPTIONS,
                       IDC_SCK_LABEL1, IDC_SCK_LABEL2, IDC_SCK_LABEL3, IDC_SCK_LABEL4, IDC_SCK_LABEL5,
                       IDC_SCK_LABEL6})
            p.Disable(id);
        ShowWindow(GetDlgItem(p.Hwnd(), IDC_SCK_NODNS), SW_SHOW);
    }

    void AddLanguagesPage(OPTIONPAGE p)
    {
        p.Check(IDC_LNG_CHARSETSON, "SpamDoCharsets");
        p.Edit(IDC_LNG_CHARSETS, "SpamCharsets", 96);
        p.OffDisables(IDC_LNG_CHARSETS, {IDC_LNG_CHARSETSON});
        p.Check(IDC_LNG_EIGHTBIT, "SpamDoEightbit");
        // The numbers are the "Id" values of the language records.
        p.Check(IDC_LNG_CHINESE, "SpamDoLanguage.86");
        p.Check(IDC_LNG_KOREAN, "SpamDoLanguage.82");
        p.Check(IDC_LNG_GERMAN, "SpamDoLanguage.49");
        p.Check(IDC_LNG_FRENCH, "SpamDoLanguage.33");
        p.Check(IDC_LNG_SPANISH, "SpamDoLanguage.34");
    }

    // The three rule files share one pattern: an edit control with the name, a browse button and a
    // button that opens the file. The last argument of each PushScratch is the id of that edit
    // control; PushFnctNotepad reads the name from it, so a button given the wrong id would open
    // another row's file.
    void AddRulesPage(OPTIONPAGE p)
    {
        STRING files = BrowseValue({IDS_FILTER_RULES, IDS_FILTER_ALL});
        p.Edit(IDC_RUL_MASTER, "SpamFilename", 128);
        p.PushScratch(IDC_RUL_MASTERBROWSE, files, PushFnctBrowseFile, IDC_RUL_MASTER);
        p.PushScratch(IDC_RUL_MASTEREDIT, STRING(""), PushFnctNotepad, IDC_RUL_MASTER);
        p.Edit(IDC_RUL_USER, "SpamUserFilename", 128);
        p.PushScratch(IDC_RUL_USERBROWSE, files, PushFnctBrowseFile, IDC_RUL_USER);
        p.PushScratch(IDC_RUL_USEREDIT, STRING(""), PushFnctNotepad, IDC_RUL_USER);
        p.Edit(IDC_RUL_VARS, "SpamVarsFile", 128);
        p.PushScratch(IDC_RUL_VARSBROWSE, files, PushFnctBrowseFile, IDC_RUL_VARS);
        p.PushScratch(IDC_RUL_VARSEDIT, STRING(""), PushFnctNotepad, IDC_RUL_VARS);
        p.Spin(IDC_RUL_MINWORDS, "SpamMinWords", 1, 100);
        p.Edit(IDC_RUL_COPURL, "SpamCopUrl", 128);
    }

    // Both arrays are handed on by address, not copied here, so the caller has to keep them alive
    // as long as the dialog runs. The first two lists share the same factors; the distribution
    // lists have their own.
    void AddRecipientsPage(OPTIONPAGE p, STRINGARRAY& factors, STRINGARRAY& distr)
    {
        p.Edit(IDC_RCP_OWN, "SpamMyEmail", 4096);
        // The spelling of the key is the one stored files use.
        p.List(IDC_RCP_MULTI, "SpamMultiReicipients", &factors);
        p.List(IDC_RCP_BCC, "SpamBccReceiver", &factors);
        p.Check(IDC_RCP_HAVEDISTR, "SpamHaveDistrLists");
        p.List(IDC_RCP_DISTR, "SpamDistrLists", &distr);
        p.OffDisables(IDC_RCP_DISTR, {IDC_RCP_HAVEDISTR});
        p.OffDisables(IDC_RCP_DISTRLABEL, {IDC_RCP_HAVEDISTR});
        p.OffDisables(IDC_RCP_DISTRNOTE, {IDC_RCP_HAVEDISTR});
    }
}

void APP::SpamOptionsDialog(int id)
{
    logit("APP::SpamOptionsDialog %d\n", id);
    // One deque serves all pages. Its elements stay where they are when more are appended, which a
    // vector would not promise, and being declared before the sheet it is destroyed after it.
    std::deque<STRING> scratch;
    // The pages edit settings.Work, not the live settings. A cancelled dialog returns before
    // StoreChanged and so leaves the application's settings as they were.
    SETTINGSCOPY settings(*this);
    HASH& work = settings.Work;

    DATATABDIALOG sheet(IDD_SPAMOPTIONS, hWnd, IDC_OPTIONTABS);
    if (!sheet.Hwnd())
        return;
    sheet.Tabs.AddStyle(TCS_MULTILINE);
    SetWindowTextA(sheet.Hwnd(), CaptionFromMenu(id));
    STRINGARRAY factors(LangText(IDS_RECIPIENTFACTORS), "|"), distr(LangText(IDS_DISTRLISTFACTORS), "|");

    // The number given to TextField picks the page's title out of the text IDS_SPAMPAGES. These
    // numbers do not follow the order of the tabs: the first page takes field 3, the last one
    // field 1. The tabs appear in the order of the CreatePage calls.
    AddActionsPage(OPTIONPAGE(sheet.CreatePage(IDD_SPAM_ACTIONS, TextField(IDS_SPAMPAGES, 3)), work, scratch));
    STRING best;
    GetAddrViaDnsDLL(NULL, best, NULL);
    int dns = IsDnsApiAvailable() ? 1 : 0;
    AddSenderCheckPage(OPTIONPAGE(sheet.CreatePage(IDD_SPAM_SENDERCHECK, TextField(IDS_SPAMPAGES, 5)), work, scratch),
                       dns);
    AddLanguagesPage(OPTIONPAGE(sheet.CreatePage(IDD_SPAM_LANGUAGES, TextField(IDS_SPAMPAGES, 10)), work, scratch));
    AddRulesPage(OPTIONPAGE(sheet.CreatePage(IDD_SPAM_RULES, TextField(IDS_SPAMPAGES, 7)), work, scratch));
    AddRecipientsPage(OPTIONPAGE(sheet.CreatePage(IDD_SPAM_RECIPIENTS, TextField(IDS_SPAMPAGES, 6)), work, scratch),
                      factors, distr);
    OPTIONPAGE interests(sheet.CreatePage(IDD_SPAM_INTERESTS, TextField(IDS_SPAMPAGES, 1)), work, scratch);
    interests.Edit(IDC_INT_WORDS, "SpamMyData", 4096);

    // Only a result of 1 counts as OK; any other way out of the dialog discards the edits.
    int ok = sheet.Process(0) == 1;
    logit("APP::SpamOptionsDialog %d ok=%d\n", id, ok);
    if (!ok)
        return;

    STRING& url = work["SpamCopUrl"];
    if (url.Length() >= 7 && _strnicmp(url, "http://", 7) == 0)
        url.CutLeft(7);
    settings.StoreChanged(*this);
    UpdateTitle();
    ArrangeControls();
    SaveSettings();
    // A scoring run holds the lock through whole sender checks: the wait serves the window's
    // messages (TakeLock on the UI thread) and shows the busy cursor meanwhile.
    HCURSOR before = SetCursor(LoadCursor(NULL, IDC_WAIT));
    SpamEngine.TakeLock();
    // The rules load only after the new settings are stored, so the file names just chosen are in
    // force, and under the engine's lock, so that no scoring run sees the rules change halfway.
    LoadSpamdef();
    SpamEngine.ReleaseLock();
    SetCursor(before);
    // Raised last: a run that finds the flag already has the new settings and rules to score with.
    // The interlocked write makes the change visible to a run on another thread.
    InterlockedExchange(&SpamEngine.Rescore, 1);
}
