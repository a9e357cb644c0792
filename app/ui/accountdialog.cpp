// The account dialog (MAPI, POP3, IMAP4, web mail) and the POP3 proxy-account dialog. Both edit
// a copy of the record while the account is locked and write the copy back after OK.
#include <stdlib.h>
#include <string.h>
#include "app/core/approot.h"
#include "app/mail/handlefactory.h"
#include "app/ui/testbuttons.h"
#include "ids/accounts.h"
#include "ids/core.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/winmisc.h"

namespace
{
    // These numbers are stored in the record's "Type" and are also positions in the
    // IDS_ACCOUNTTYPES list, so the order of that text and of this list must stay the same.
    // TYPE_PORTAL is a choice in the dialog only and is saved as TYPE_POP3.
    enum { TYPE_MAPI = 0, TYPE_POP3 = 1, TYPE_IMAP = 2, TYPE_WEB = 3, TYPE_PORTAL = 4, TYPE_PROXY = 5 };

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // Fields count from 0, as in "Source", where field 0 is the server; the pages here start with
    // field 1.
    STRING PageTitle(int field)
    {
        return Text(IDS_ACCOUNTPAGES).Token(field, "|", STRFIELD_EMPTY);
    }

    // The keys the dialogs bind or write; only these go back into the record.
    const char* const kAccountKeys[] = {
        "Name", "Email", "DoPopup", "PopupBackgroundColor", "PopupTextColor", "TrayCheck",
        "DoSpecialMailProgram", "SpecialMailProgram", "DoAltFolder", "AltFolder",
        "DoRelaxedTimeout", "DownloadMailTexts", "DownloadMailSize", "DownloadForTrashing",
        "DoSpamFilter", "DoNonsecureLogin", "DoSpamMove", "SpamFolder", "DoSpamSpecial",
        "SpamSpecialHaveDistrLists", "TimingCyclic", "Type", "Source", "Source2",
    };
    // "DoRelaxedTimeout" and "TimingCyclic" have no control in the proxy dialog; EditProxyAccount
    // sets them itself.
    const char* const kProxyKeys[] = {
        "Name", "Email", "ProxyPort", "ProxyPoints1", "ProxyTag1", "ProxyPoints2", "ProxyTag2",
        "ProxyPointsOnSubject", "DoSpecialMailProgram", "SpecialMailProgram", "TimingCyclic",
        "DoRelaxedTimeout", "Type", "Source", "Source2",
    };

    // A copy of the record's values (no mail list) to bind the dialog to.
    HASH WorkCopy(HASH& account)
    {
        // The copy drops the pointer to the mail list, which stays with the record alone. New
        // names are allowed so that work["..."] can bind a control to a key that an older or new
        // record does not hold yet.
        HASH copy(account);
        copy.UserData = NULL;
        copy.AllowNewNames(1);
        return copy;
    }

    // A control bound to work under a key that is missing from the list shows and takes input, but
    // the input is lost here. N comes from the array itself, so a list can grow without a count to
    // keep in step.
    template <size_t N>
    void WriteBack(HASH& account, HASH& work, const char* const (&keys)[N])
    {
        for (const char* key : keys)
            account.SetValue(key, work.Value(key));
    }

    // "Source2" is kept in the protected form when saved.
    void MarkPassword(HASH& account)
    {
        // The lock covers the time in which a reference into the table is in use.
        account.Names.Lock();
        account["Source2"].SetFlags(STRINGFLAG_RAW);
        account.Names.Unlock();
    }

    // A NULL string becomes "", so the result can be joined into "Source" or passed on without a
    // test.
    STRING Trimmed(STRING s)
    {
        if (s.IsNull())
            return STRING("");
        s.Strip('B', " \t");
        return s;
    }

    // The account is locked against polls while its dialog is open; refused while it is polled.
    int LockForEdit(APP& app, HASH& account)
    {
        // The last argument 1 takes the lock and the 0 in EndEdit gives it back, so each success
        // here needs one EndEdit on every way out. On refusal nothing was taken and the caller
        // just returns.
        if (!app.SetAccountState(account, 1, 1)) {
            MessageError(app.Hwnd(), Text(IDS_CAPTION), Text(IDS_EDITBUSY));
            return 0;
        }
        app.UpdateAccountIcon(account);
        return 1;
    }

    // Whichever way the dialog ended.
    void EndEdit(APP& app, HASH& account)
    {
        // Done before the unlocking, so the password is marked by the time others can get at the
        // account. After Cancel this marks the old value once more.
        MarkPassword(account);
        app.SetAccountState(account, 1, 0);
        app.UpdateAccountIcon(account);
    }

    // A new account's dialog says "Add " where the template says "Edit ".
    void AddCaption(DATATABDIALOG& dialog)
    {
        STRING caption = dialog.GetText();
        caption.Replace("Edit ", "Add ");
        SetWindowTextA(dialog.Hwnd(), caption);
    }

    // The file choice of the mail program, "title|*.exe".
    STRING ProgramChoice()
    {
        return Text(IDS_PROGRAMFILES) + "|*.exe";
    }
}

// Splits the record into the texts the controls show, runs the dialog and, after OK, joins them
// again into work and writes that back. After Cancel the record keeps its values. Returns 1 for
// OK, and 0 for Cancel or an account that is being polled.
int APP::EditAccount(HASH& account, int isnew)
{
    if (!LockForEdit(*this, account))
        return 0;
    HASH work = WorkCopy(account);
    STRINGARRAY types(Text(IDS_ACCOUNTTYPES), "|");
    // A type number past the end of the list gives an empty name instead of reading outside it.
    auto typeName = [&](int n) -> const char* {
        return n < types.NumItems() ? (const char*)*types.Get(n) : "";
    };

    // The interval is stored in seconds and shown in two fields: 3725 becomes 62 minutes and 5
    // seconds, and is put together again after OK.
    int cyclic = work.Number("TimingCyclic");
    STRING minutes(cyclic / 60), seconds(cyclic % 60);
    int type = work.Number("Type");
    STRING typename_(typeName(type));
    STRING source = work.Value("Source");
    STRING server(""), user(""), password("");
    // "Source" is "server|user". For web mail field 0 is a fixed word and not a server, so only
    // the user is taken from it.
    switch (type) {
    case TYPE_MAPI:
        break;
    case TYPE_WEB:
        user = source.Token(1, "|", STRFIELD_EMPTY);
        password = work.Value("Source2");
        break;
    case TYPE_POP3:
    case TYPE_IMAP:
    case TYPE_PROXY:
        server = source.Token(0, "|", STRFIELD_EMPTY);
        user = source.Token(1, "|", STRFIELD_EMPTY);
        password = work.Value("Source2");
        break;
    // TYPE_PORTAL also ends here: it is saved as type 1, so a stored record is not expected to
    // carry it.
    default:
        ASSERTION(0, "FALSE", "accountdialog", "");
        break;
    }

    DATATABDIALOG dialog(IDD_ACCOUNTFRAME, hWnd, IDC_ACCOUNTTABS);
    if (isnew)
        AddCaption(dialog);
    STRING choice = ProgramChoice();
    // The folder-list button is given this object through its bound string, so the pointer is
    // passed as text.
    STRING appRef = AppToText(this);
    STRING unused("");

    // The controls are bound to the strings themselves, which are read again after Process. work,
    // minutes, server and the others must therefore live as long as the dialog.
    DATADIALOG* general = dialog.CreatePage(IDD_ACCOUNTGENERAL, PageTitle(1));
    general->AddItem(new DATAEDIT(201, work["Name"], 64));
    general->AddItem(new DATAEDIT(205, work["Email"], 64));
    general->AddItem(new DATASPIN(202, minutes, 0, 1440));
    general->AddItem(new DATASPIN(203, seconds, 0, 59));
    general->AddItem(new DATACHECK(243, work["DoPopup"]));
    general->AddItem(new DATAPUSH(101, work["PopupBackgroundColor"], PushFnctChooseColor, 0));
    general->AddItem(new DATAPUSH(103, work["PopupTextColor"], PushFnctChooseColor, 0));
    general->AddItem(new DATACHECK(241, work["TrayCheck"]));
    general->AddItem(new DATACHECK(242, work["DoSpecialMailProgram"]));
    general->AddItem(new DATAEDIT(204, work["SpecialMailProgram"], 200));
    general->AddItem(new DATAPUSH(102, choice, PushFnctBrowseFile, 204));
    general->AddDisableItem(101, 243, 1);
    general->AddDisableItem(103, 243, 1);
    general->AddDisableItem(102, 242, 1);

    DATADIALOG* srv = dialog.CreatePage(IDD_ACCOUNTSERVER, PageTitle(2));
    // The window of the server page. The folder button on the spam page gets it too, because
    // server, user and password are typed on this page.
    int srvRef = (int)(INT_PTR)srv->Hwnd();
    srv->AddItem(new DATALISTTEXT(IDC_ACCOUNTTYPE, typename_, &types));
    srv->AddItem(new DATAEDIT(201, server, 64));
    srv->AddItem(new DATAEDIT(202, user, 64));
    srv->AddItem(new DATAEDIT(203, password, 32));
    srv->AddItem(new DATAPUSH(101, unused, TestLogin, 0));
    srv->AddItem(new DATAPUSH(102, unused, TestLogin, 1));
    srv->AddItem(new DATAPUSH(103, appRef, PushFnctImapFolderList, srvRef));
    srv->AddItem(new DATACHECK(247, work["DoAltFolder"]));
    srv->AddItem(new DATAEDIT(207, work["AltFolder"], 64));
    srv->AddItem(new DATACHECK(248, work["DoRelaxedTimeout"]));
    srv->AddItem(new DATACHECK(241, work["DownloadMailTexts"]));
    srv->AddItem(new DATASPIN(208, work["DownloadMailSize"], 4, 64));
    srv->AddItem(new DATACHECK(242, work["DownloadForTrashing"]));
    // Names for the two rule modes that compare the chosen type with a given text. The text comes
    // from typeName, the same list that fills the choice, so the rules hold in every language of
    // that list.
    const int is = 2, isnot = 3;
    // For these types no server is typed in: MAPI and web mail store none, and the portal's is
    // filled in after OK.
    for (int t : {TYPE_MAPI, TYPE_WEB, TYPE_PORTAL}) {
        srv->AddDisableItem(201, IDC_ACCOUNTTYPE, is, typeName(t));
        srv->AddDisableItem(101, IDC_ACCOUNTTYPE, is, typeName(t));
        srv->AddDisableItem(102, IDC_ACCOUNTTYPE, is, typeName(t));
    }
    srv->AddDisableItem(202, IDC_ACCOUNTTYPE, is, typeName(TYPE_MAPI));
    srv->AddDisableItem(203, IDC_ACCOUNTTYPE, is, typeName(TYPE_MAPI));
    srv->AddDisableItem(101, 201, 1);
    for (int id : {201, 202, 203})
        srv->AddDisableItem(102, id, 1);
    srv->AddDisableItem(103, IDC_ACCOUNTTYPE, isnot, typeName(TYPE_IMAP));
    srv->AddDisableItem(247, IDC_ACCOUNTTYPE, is, typeName(TYPE_MAPI));
    srv->AddDisableItem(247, IDC_ACCOUNTTYPE, isnot, typeName(TYPE_IMAP));
    srv->AddDisableItem(207, 247, 1);
    srv->AddDisableItem(207, IDC_ACCOUNTTYPE, isnot, typeName(TYPE_IMAP));
    srv->AddDisableItem(248, IDC_ACCOUNTTYPE, is, typeName(TYPE_MAPI));
    srv->AddDisableItem(208, 241, 1);
    srv->AddDisableItem(IDC_POP3NOTE, IDC_ACCOUNTTYPE, isnot | 0x10000, typeName(TYPE_POP3));

    DATADIALOG* spam = dialog.CreatePage(IDD_ACCOUNTSPAM, PageTitle(4));
    HWND sp = spam->Hwnd();
    spam->AddItem(new DATACHECK(249, work["DoSpamFilter"]));
    spam->AddItem(new DATACHECK(250, work["DoNonsecureLogin"]));
    spam->AddItem(new DATACHECK(243, work["DoSpamMove"]));
    spam->AddItem(new DATAEDIT(203, work["SpamFolder"], 64));
    spam->AddItem(new DATAPUSH(103, appRef, PushFnctImapFolderList, srvRef));
    spam->AddItem(new DATACHECK(244, work["DoSpamSpecial"]));
    spam->AddItem(new DATACHECK(245, work["SpamSpecialHaveDistrLists"]));
    spam->AddDisableItem(243, 249, 1);
    spam->AddDisableItem(203, 243, 1);
    spam->AddDisableItem(203, 249, 1);
    spam->AddDisableItem(245, 244, 1);
    spam->AddDisableItem(245, 249, 1);
    // These rules are set up on the server page, where the type is chosen, but act on controls of
    // the spam page, hence the extra window argument.
    srv->AddDisableItemTo(sp, 250, IDC_ACCOUNTTYPE, is, typeName(TYPE_WEB));
    srv->AddDisableItemTo(sp, 250, IDC_ACCOUNTTYPE, is, typeName(TYPE_MAPI));
    srv->AddDisableItemTo(sp, 243, IDC_ACCOUNTTYPE, is, typeName(TYPE_POP3));
    srv->AddDisableItemTo(sp, 203, IDC_ACCOUNTTYPE, is, typeName(TYPE_POP3));
    srv->AddDisableItemTo(sp, 103, IDC_ACCOUNTTYPE, isnot, typeName(TYPE_IMAP));

    int ok = dialog.Process(0) == 1;
    if (ok) {
        // 62 and 5 give 62 * 60 + 5 = 3725. This must come before the switch, where the web-mail
        // case reads the new interval.
        int m = atoi(SafeStr(minutes, "minutes")), s = atoi(SafeStr(seconds, "seconds"));
        work["TimingCyclic"] = STRING(m * 60 + s);
        // The dialog hands back the type as text, and its position in the list is the type number.
        // A text that is not found keeps the old type.
        int chosen = types.Find(SafeStr(typename_, "type"), 0);
        ASSERTION(chosen != -1, "(int)type!=-1", "accountdialog", "");
        if (chosen < 0)
            chosen = type;
        work["Type"] = STRING(chosen);
        // Spaces and tabs at both ends are dropped from the password as well as from the user
        // name.
        user = Trimmed(user);
        password = Trimmed(password);
        int webNotice = 0;
        // Goes by the type just chosen, not the one the dialog opened with, so a change of type
        // also replaces the old form of "Source".
        switch (chosen) {
        case TYPE_MAPI:
            InitMapiNotify();
            work["Source"] = "mapi|";
            // A password left over from an earlier type is cleared.
            work["Source2"] = "";
            break;
        case TYPE_WEB: {
            work["Source"] = STRING("hotmail|") + user;
            work["Source2"] = password;
            int t = work.Number("TimingCyclic");
            // Web mail is polled at most once a minute: 45 seconds become 60 and the user is told,
            // while 0 is left as it is.
            if (t >= 1 && t <= 59) {
                work["TimingCyclic"] = "60";
                webNotice = 1;
            }
            break;
        }
        // The portal is a POP3 account with a fixed server. This overwrites the "Type" set above,
        // and the fall through then stores server, user and password as for any POP3 account.
        case TYPE_PORTAL:
            work["Type"] = "1";
            server = ACCOUNT_PORTAL_SERVER;
            // fall through
        default:
            work["Source"] = STRING(server.NotNull() ? (const char*)server : "") + "|" + user;
            work["Source2"] = password;
            break;
        }
        // The record is touched only now, when every value in work is final.
        WriteBack(account, work, kAccountKeys);
        if (webNotice)
            MessageInfo(hWnd, Text(IDS_CAPTION), Text(IDS_WEBMAILINTERVAL));
    }
    // Runs after OK and after Cancel, and must follow WriteBack so that the password mark is set
    // on the value just written.
    EndEdit(*this, account);
    return ok;
}

// Five digits at most keep atoi within int, and the digit test refuses signs and spaces. "25" and
// "00025" pass; "", "0", "+25" and "70000" do not.
int APP::ProxyPortValid(const char* port)
{
    if (!port || !*port || strlen(port) > 5)
        return 0;
    for (const char* p = port; *p; p++)
        if (*p < '0' || *p > '9')
            return 0;
    int n = atoi(port);
    return n >= 1 && n <= 65535;
}

// Works like EditAccount, with fixed values for type, interval and password. Returns 1 only when a
// valid port was entered and the record was written.
int APP::EditProxyAccount(HASH& account, int isnew)
{
    if (!LockForEdit(*this, account))
        return 0;
    ASSERTION(account.Number("Type") == TYPE_PROXY, "atoi(item[\"Type\"])==5", "accountdialog", "");
    // These two go straight into the record before the copy is made, so they remain after Cancel
    // too, and work already holds them.
    account.SetValue("TimingCyclic", "0");
    account.SetValue("DoRelaxedTimeout", "1");
    HASH work = WorkCopy(account);
    STRING source = work.Value("Source");
    STRING server = source.Token(0, "|", STRFIELD_EMPTY);
    STRING user = source.Token(1, "|", STRFIELD_EMPTY);
    STRING choice = ProgramChoice();
    STRING unused("");

    DATATABDIALOG dialog(IDD_ACCOUNTFRAME, hWnd, IDC_ACCOUNTTABS);
    if (isnew)
        AddCaption(dialog);
    DATADIALOG* page = dialog.CreatePage(IDD_PROXYACCOUNT, PageTitle(1));
    page->AddItem(new DATAEDIT(205, work["Name"], 64));
    page->AddItem(new DATAEDIT(207, work["Email"], 64));
    page->AddItem(new DATAEDIT(206, work["ProxyPort"], 64));
    page->AddItem(new DATAEDIT(201, server, 64));
    page->AddItem(new DATAEDIT(202, user, 64));
    page->AddItem(new DATAPUSH(101, unused, TestLogin, 0));
    DATADIALOG* tags = dialog.CreatePage(IDD_PROXYTAGGING, PageTitle(5));
    tags->AddItem(new DATASPIN(201, work["ProxyPoints1"], 0, 10000));
    tags->AddItem(new DATAEDIT(202, work["ProxyTag1"], 64));
    tags->AddItem(new DATASPIN(203, work["ProxyPoints2"], 0, 10000));
    tags->AddItem(new DATAEDIT(205, work["ProxyTag2"], 64));
    tags->AddItem(new DATACHECK(241, work["ProxyPointsOnSubject"]));
    tags->AddItem(new DATACHECK(242, work["DoSpecialMailProgram"]));
    tags->AddItem(new DATAEDIT(204, work["SpecialMailProgram"], 200));
    tags->AddItem(new DATAPUSH(102, choice, PushFnctBrowseFile, 204));
    tags->AddDisableItem(102, 242, 1);

    int ok = 0;
    // Process gives 1 for OK; any other result leaves the loop with ok still 0. A further round
    // shows the same dialog, whose controls are still bound to work, server and user.
    while (dialog.Process(0) == 1) {
        // The trimmed port is tested first and stored only if it passes, so " 110 " is saved as
        // "110".
        STRING port = Trimmed(work.Value("ProxyPort"));
        if (!ProxyPortValid(port)) {
            // Refused: nothing is saved, the dialog shows again with what was typed.
            STRING text = Text(IDS_BADPROXYPORT);
            text.Replace("$PORT", port);
            MessageError(dialog.Hwnd(), Text(IDS_CAPTION), text);
            continue;
        }
        work["ProxyPort"] = port;
        work["Type"] = "5";
        work["Source"] = STRING(server.NotNull() ? (const char*)server : "") + "|" + Trimmed(user);
        // The proxy page has no password field, so none is kept in the record.
        work["Source2"] = "";
        work["TimingCyclic"] = "0";
        WriteBack(account, work, kProxyKeys);
        ok = 1;
        break;
    }
    // Comes before MakeProxy, so the account is no longer locked when the proxy is set up from the
    // new values; after Cancel the proxy is left alone.
    EndEdit(*this, account);
    if (ok)
        MakeProxy();
    return ok;
}
