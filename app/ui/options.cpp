// APP::OptionsDialog: the program options (commands 2102 and 2154: General, Inbox,
// Connection, Sending, Files, Maintenance) and the notification options (2103: Notification,
// Pop-up, Mail types, Mail program), bound to a copy of the settings record.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include "app/core/approot.h"
#include "app/ui/optionpage.h"
#include "app/ui/testbuttons.h"
#include "app/ui/toolbuttons.h"
#include "app/ui/typesdialog.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/options.h"
#include "lib/comm/email.h"
#include "lib/comm/proxydetect.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winmisc.h"
#include "lib/ui/winnotice.h"

namespace
{
    // Button 101 of the Connection page: the browsers' proxy, shown only.
    STRING PushFnctShowSystemProxy(int, HWND page, STRING value)
    {
        // The proxy is fetched anew at each press, and an empty result shows the fixed English
        // text instead.
        STRING proxy = GetSystemProxy();
        MessageInfo(page, LangText(IDS_CAPTION), proxy.Length() ? (const char*)proxy : "No Proxy Information found.");
        // The value comes back unchanged: the button displays something but edits nothing.
        return value;
    }

    // The page receives the arrays by address. The caller keeps them at function level, so they
    // stay alive for as long as the dialog runs.
    void AddGeneralPage(OPTIONPAGE p, STRINGARRAY& dblclick, STRINGARRAY& clicks)
    {
        p.List(IDC_GEN_DBLCLICK, "DlgDblClickMode", &dblclick);
        // Shift-click and Ctrl-click offer the same choices from one array, while the double click
        // has its own.
        p.List(IDC_GEN_SHIFTCLICK, "DlgShiftClickMode", &clicks);
        p.List(IDC_GEN_CTRLCLICK, "DlgCtrlClickMode", &clicks);
        p.Check(IDC_GEN_HIDETOOLBAR, "DlgHideToolbar");
        p.Check(IDC_GEN_CLOSEMIN, "DlgCloseMinimize");
        p.Check(IDC_GEN_STARTMIN, "DlgStartMinimized");
        // Here the box only edits the settings copy. OptionsDialog passes the choice on to the
        // system after the settings are stored.
        p.Check(IDC_GEN_AUTORUN, "DlgAutoRun");
        p.Check(IDC_GEN_CLICKRESET, "DlgTaskbarClickReset");
    }

    void AddInboxPage(OPTIONPAGE p)
    {
        p.Check(IDC_INB_ASKAPPLY, "InboxAskApply");
        p.Check(IDC_INB_APPLYAUTO, "InboxDoApplyAuto");
        p.Check(IDC_INB_ASKAPPLYAUTO, "InboxAskApplyAuto");
        // OffDisables ties the first control to the boxes in the list; the question makes sense
        // only while automatic applying is on.
        p.OffDisables(IDC_INB_ASKAPPLYAUTO, {IDC_INB_APPLYAUTO});
        p.Check(IDC_INB_HIDETOOLBAR, "InboxHideToolbar");
        p.Check(IDC_INB_TOTRASH, "InboxDeleteToTrash");
        p.Check(IDC_INB_SKIPADDDLG, "InboxSkipAddEmailDlg");
        // This control is bound to no setting on this page; it only follows the box for automatic
        // applying.
        p.OffDisables(IDC_INB_AUTONOTE, {IDC_INB_APPLYAUTO});
    }

    void AddConnectionPage(OPTIONPAGE p, STRINGARRAY& entries)
    {
        // Radio buttons that name the same setting form one choice, each standing for the value
        // given last: "ConnectionType" is 0 or 1, and OptionsDialog tests it for nonzero after
        // storing.
        p.Radio(IDC_CON_ALWAYS, "ConnectionType", 0);
        p.Radio(IDC_CON_DIALUP, "ConnectionType", 1);
        // A second choice nested in the first: 1 for any dial-up connection, 0 for the entry
        // picked below. Both buttons depend on the dial-up button.
        p.Radio(IDC_CON_DUNANY, "ConnectionDunAny", 1);
        p.OffDisables(IDC_CON_DUNANY, {IDC_CON_DIALUP});
        p.Radio(IDC_CON_DUNENTRY, "ConnectionDunAny", 0);
        p.OffDisables(IDC_CON_DUNENTRY, {IDC_CON_DIALUP});
        p.ListText(IDC_CON_ENTRY, "EntryToMonitor", &entries);
        p.OffDisables(IDC_CON_ENTRY, {IDC_CON_DIALUP, IDC_CON_DUNENTRY});
        p.Check(IDC_CON_DIAL, "ConnectionDunDial");
        p.OffDisables(IDC_CON_DIAL, {IDC_CON_DIALUP, IDC_CON_DUNENTRY});
        p.Check(IDC_CON_DIALTIMED, "ConnectionDunDialTimed");
        // A dependent control lists its whole chain of conditions, not just the nearest one: timed
        // dialling needs dial-up, a chosen entry and dialling itself. A new level in between has
        // to be added to each list below it.
        p.OffDisables(IDC_CON_DIALTIMED, {IDC_CON_DIALUP, IDC_CON_DUNENTRY, IDC_CON_DIAL});
        // Five characters are enough for "08:30". The field takes free text, which DialTime brings
        // into that form once the dialog is confirmed.
        p.Edit(IDC_CON_FROM, "ConnectionDunDialTimedFrom", 5);
        p.OffDisables(IDC_CON_FROM, {IDC_CON_DIALUP, IDC_CON_DUNENTRY, IDC_CON_DIAL, IDC_CON_DIALTIMED});
        p.Edit(IDC_CON_TO, "ConnectionDunDialTimedTo", 5);
        p.OffDisables(IDC_CON_TO, {IDC_CON_DIALUP, IDC_CON_DUNENTRY, IDC_CON_DIALTIMED, IDC_CON_DIAL});
        p.Check(IDC_CON_DIALLIMIT, "ConnectionDunDialLimit");
        p.OffDisables(IDC_CON_DIALLIMIT, {IDC_CON_DIALUP, IDC_CON_DUNENTRY, IDC_CON_DIAL});
        // The limit runs from 5 to 9999 minutes and needs the limit box as well as the dialling
        // chain.
        p.Spin(IDC_CON_LIMITMINUTES, "ConnectionDunDialLimitMinutes", 5, 9999);
        p.OffDisables(IDC_CON_LIMITMINUTES, {IDC_CON_DIALUP, IDC_CON_DUNENTRY, IDC_CON_DIAL, IDC_CON_DIALLIMIT});
        p.Check(IDC_CON_HTTPPROXYON, "DoHttpProxy");
        p.Edit(IDC_CON_HTTPPROXY, "HttpProxy", 255);
        p.OffDisables(IDC_CON_HTTPPROXY, {IDC_CON_HTTPPROXYON});
        p.PushScratch(IDC_CON_FINDPROXY, STRING(""), PushFnctShowSystemProxy);
    }

    // The server, address and login fields belong to sending by SMTP server; the user name and
    // password also need the login box. The note at the end belongs to the other choice. dns is 0
    // when the DNS library is unavailable.
    void AddSendingPage(OPTIONPAGE p, int dns)
    {
        p.Radio(IDC_SND_SMTP, "SpamDoDnxMX", 0);
        p.Radio(IDC_SND_DNSMX, "SpamDoDnxMX", 1);
        // The caller has already set the choice to 0 in this case, so the page doesn't start out
        // on a button that can't be used.
        if (!dns)
            p.Disable(IDC_SND_DNSMX);
        p.Edit(IDC_SND_SERVER, "SpamSmtp", 96);
        p.OffDisables(IDC_SND_SERVER, {IDC_SND_SMTP});
        p.Edit(IDC_SND_OWNADDRESS, "SpamSmtpTo", 96);
        p.OffDisables(IDC_SND_OWNADDRESS, {IDC_SND_SMTP});
        p.Check(IDC_SND_AUTH, "SpamSmptpDoAuth");
        p.OffDisables(IDC_SND_AUTH, {IDC_SND_SMTP});
        p.Edit(IDC_SND_USER, "SpamSmptpAuthUser", 96);
        p.OffDisables(IDC_SND_USER, {IDC_SND_SMTP, IDC_SND_AUTH});
        p.Edit(IDC_SND_PASSWORD, "SpamSmptpAuthPass", 96);
        p.OffDisables(IDC_SND_PASSWORD, {IDC_SND_SMTP, IDC_SND_AUTH});
        // This changes only how the characters are drawn; the text read back from the field is the
        // real one.
        SendDlgItemMessageA(p.Hwnd(), IDC_SND_PASSWORD, EM_SETPASSWORDCHAR, '*', 0);
        p.OffDisables(IDC_SND_DNSNOTE, {IDC_SND_DNSMX});
    }

    void AddFilesPage(OPTIONPAGE p, const STRING& appRef)
    {
        // Two file filters serve the whole page: one for the two address lists, the other for the
        // remaining files, the deletion log included.
        STRING lists = BrowseValue({IDS_FILTER_LISTS}), rules = BrowseValue({IDS_FILTER_RULES});
        // Setting names compare without regard to case: this is "SpamMyFriends".
        p.Edit(IDC_FIL_FRIENDS, "SpamMYFriends", 96);
        // The last argument names the edit that the browse button serves, so a button and its edit
        // must be kept in step when one of them is renumbered.
        p.PushScratch(IDC_FIL_FRIENDSBROWSE, lists, PushFnctBrowseFile, IDC_FIL_FRIENDS);
        p.Edit(IDC_FIL_SPAMSENDERS, "SpamBadSenders", 96);
        p.PushScratch(IDC_FIL_SENDERSBROWSE, lists, PushFnctBrowseFile, IDC_FIL_SPAMSENDERS);
        p.Edit(IDC_FIL_MASTER, "SpamFilename", 128);
        p.PushScratch(IDC_FIL_MASTERBROWSE, rules, PushFnctBrowseFile, IDC_FIL_MASTER);
        p.Edit(IDC_FIL_USERRULES, "SpamUserFilename", 128);
        p.PushScratch(IDC_FIL_USERBROWSE, rules, PushFnctBrowseFile, IDC_FIL_USERRULES);
        p.Edit(IDC_FIL_VARS, "SpamVarsFile", 128);
        p.PushScratch(IDC_FIL_VARSBROWSE, rules, PushFnctBrowseFile, IDC_FIL_VARS);
        // A push function is handed only a number, a window and a STRING, so the application
        // object travels as text in the button's value.
        p.PushScratch(IDC_FIL_DATAFOLDER, appRef, PushFnctChangeDataDir);
        if (TestArgValue("WORKDIR", 0))
            p.Disable(IDC_FIL_DATAFOLDER);
        p.Edit(IDC_FIL_DELETIONLOG, "SpamDeletionLog", 128);
        p.PushScratch(IDC_FIL_LOGBROWSE, rules, PushFnctBrowseFile, IDC_FIL_DELETIONLOG);
    }

    void AddMaintenancePage(OPTIONPAGE p)
    {
        p.Check(IDC_MNT_EMPTYTRASH, "SpamDoEmptyTrash");
        // Each period has its own range: 1 to 99 days for the trash, 1 to 99 months for expiry,
        // but at least 3 days between update checks.
        p.Spin(IDC_MNT_TRASHDAYS, "SpamEmptyTrashDays", 1, 99);
        p.OffDisables(IDC_MNT_TRASHDAYS, {IDC_MNT_EMPTYTRASH});
        p.Check(IDC_MNT_EXPIRE, "SpamDoExpireSpammers");
        p.Spin(IDC_MNT_EXPIREMONTHS, "SpamExpireSpammersMonths", 1, 99);
        p.OffDisables(IDC_MNT_EXPIREMONTHS, {IDC_MNT_EXPIRE});
        p.Check(IDC_MNT_UPDATES, "SpamDoCheckUpdates");
        p.Spin(IDC_MNT_UPDATEDAYS, "SpamCheckUpdatesDays", 3, 99);
        p.OffDisables(IDC_MNT_UPDATEDAYS, {IDC_MNT_UPDATES});
        // Both the confirmation and the program check are part of the update check and follow its
        // box.
        p.Check(IDC_MNT_CONFIRMRULES, "SpamDoConfirmSpamdef");
        p.OffDisables(IDC_MNT_CONFIRMRULES, {IDC_MNT_UPDATES});
        p.Check(IDC_MNT_CHECKPROGRAM, "SpamDoCheckProgram");
        p.OffDisables(IDC_MNT_CHECKPROGRAM, {IDC_MNT_UPDATES});
    }

    void AddNotificationPage(OPTIONPAGE p)
    {
        p.Check(IDC_NOT_POPUP, "EmailDoPopup");
        p.Check(IDC_NOT_BLINK, "EmailDoBlink");
        p.Check(IDC_NOT_SCROLLBLINK, "EmailDoScrollBlink");
        p.Check(IDC_NOT_UNREAD, "EmailTaskbarUnread");
        p.Check(IDC_NOT_SOUND, "EmailDoSound");
        p.Edit(IDC_NOT_SOUNDFILE, "SoundEmail", 128);
        p.OffDisables(IDC_NOT_SOUNDFILE, {IDC_NOT_SOUND});
        p.PushScratch(IDC_NOT_SOUNDBROWSE, BrowseValue({IDS_FILTER_SOUNDS}), PushFnctBrowseFile, IDC_NOT_SOUNDFILE);
        // The browse and play buttons follow the sound box too, not just the fields; otherwise
        // they would stay usable beside a disabled file name.
        p.OffDisables(IDC_NOT_SOUNDBROWSE, {IDC_NOT_SOUND});
        // The button gets the id of the file name's edit and an empty value of its own, so it can
        // work with a name that has not been stored yet.
        p.PushScratch(IDC_NOT_PLAY, STRING(""), PushFnctPlaySound, IDC_NOT_SOUNDFILE);
        p.OffDisables(IDC_NOT_PLAY, {IDC_NOT_SOUND});
        p.Check(IDC_NOT_SOUNDLOOP, "EmailDoSoundLoop");
        p.OffDisables(IDC_NOT_SOUNDLOOP, {IDC_NOT_SOUND});
        // 0 is a permitted entry here, unlike in the other repeat and delay fields of these
        // dialogs.
        p.Spin(IDC_NOT_LOOPSECONDS, "EmailSoundLoopRep", 0, 600);
        p.OffDisables(IDC_NOT_LOOPSECONDS, {IDC_NOT_SOUND, IDC_NOT_SOUNDLOOP});
    }

    void AddPopupPage(OPTIONPAGE p, STRINGARRAY& positions, STRINGARRAY& details)
    {
        p.List(IDC_POP_POSITION, "PopupPosition", &positions);
        // Push binds the button to a setting of its own, so a chosen colour or font is part of the
        // settings copy. PushScratch is for buttons with no setting behind them.
        p.Push(IDC_POP_BACKCOLOUR, "PopupBackgroundColor", PushFnctChooseColor);
        p.Push(IDC_POP_TEXTCOLOUR, "PopupTextColor", PushFnctChooseColor);
        p.Push(IDC_POP_FONT, "PopupFont", PushFnctChooseFont);
        p.Spin(IDC_POP_DURATION, "PopupDuration", 0, 9999);
        p.Check(IDC_POP_DODETAILS, "PopupDoMailDetails");
        p.Edit(IDC_POP_DETAILS, "PopupMailDetails", 2048);
        // With this style Enter starts a new line in the details text instead of pressing the
        // dialog's default button.
        WINDOW(GetDlgItem(p.Hwnd(), IDC_POP_DETAILS)).AddStyle(ES_WANTRETURN);
        p.OffDisables(IDC_POP_DETAILS, {IDC_POP_DODETAILS});
        p.List(IDC_POP_DETAILSALL, "PopupDoMailDetailsAll", &details);
        p.Check(IDC_POP_BUTTONS, "PopupDoButtons");
        p.Spin(IDC_POP_LATERDELAY, "PopupLaterDelay", 1, 60);
        p.OffDisables(IDC_POP_LATERDELAY, {IDC_POP_BUTTONS});
    }

    void AddMailProgramPage(OPTIONPAGE p)
    {
        enum { EMPTY = 1, NOFILE = 5 };
        p.Edit(IDC_MPR_PROGRAM, "EmailCmdline", 200);
        p.Edit(IDC_MPR_NEWMAIL, "EmailCmdlineNewMail", 128);
        p.Edit(IDC_MPR_INBOX, "EmailCmdlineInbox", 128);
        p.Edit(IDC_MPR_TITLE, "EmailWindowTitle", 128);
        // EditRule ties a control to what the program field contains rather than to a box. The
        // window title uses the rule for an empty field; the three check boxes use the one for a
        // missing file.
        p.EditRule(IDC_MPR_TITLE, IDC_MPR_PROGRAM, EMPTY);
        p.PushScratch(IDC_MPR_BROWSE, BrowseValue({IDS_FILTER_PROGRAMS}), PushFnctBrowseFile, IDC_MPR_PROGRAM);
        p.Check(IDC_MPR_START, "EmailDoProgram");
        p.EditRule(IDC_MPR_START, IDC_MPR_PROGRAM, NOFILE);
        p.Check(IDC_MPR_CONFIRM, "EmailDoConfirmProgram");
        p.EditRule(IDC_MPR_CONFIRM, IDC_MPR_PROGRAM, NOFILE);
        // Confirmation is bound twice: to the program field by the rule above, and to the start
        // box here.
        p.OffDisables(IDC_MPR_CONFIRM, {IDC_MPR_START});
        p.Check(IDC_MPR_WINDOWCHECK, "EmailDoWindowCheck");
        p.EditRule(IDC_MPR_WINDOWCHECK, IDC_MPR_PROGRAM, NOFILE);
    }

    // "H:M" read as hours and minutes; what cannot be read takes the default hour and minute 0.
    STRING DialTime(const STRING& text, int defaulthour)
    {
        int hour = defaulthour, minute = 0;
        // sscanf leaves alone what it can't read, so the defaults stay: "7:5" gives "07:05", "9"
        // gives "09:00", and an empty text with default 8 gives "08:00".
        if (text.Length() && sscanf(text, "%d:%d", &hour, &minute) < 1)
            hour = defaulthour;
        STRING out;
        out.Format("%02d:%02d", hour, minute);
        return out;
    }
}

// Builds the pages for the command, runs the dialog, then tidies, stores and applies the result.
// The pages edit settings.Work, so leaving without OK drops their changes by returning before
// StoreChanged. Two values are written earlier and survive a cancel: the forced choice without
// DNS, and the answer to the hint. The steps after StoreChanged read the stored settings, so they
// must stay behind it.
void APP::OptionsDialog(int id)
{
    logit("APP::OptionsDialog %d\n", id);
    // Any command other than IDM_OPTIONS2 opens the program options.
    int notification = id == IDM_OPTIONS2;
    // One store serves all pages. Appending to a deque doesn't move its elements, so the address
    // of an earlier value stays valid while later pages add theirs; a vector would not promise
    // that.
    std::deque<STRING> scratch;
    SETTINGSCOPY settings(*this);
    HASH& work = settings.Work;

    DATATABDIALOG sheet(IDD_OPTIONS, hWnd, IDC_OPTIONTABS);
    // Without a window nothing has been changed yet, so the command simply ends.
    if (!sheet.Hwnd())
        return;
    // Tabs that don't fit in one row wrap into another instead of getting scroll arrows.
    sheet.Tabs.AddStyle(TCS_MULTILINE);
    STRINGARRAY entries;
    DialupEntries(entries);
    SetWindowTextA(sheet.Hwnd(), CaptionFromMenu(id));
    STRINGARRAY dblclick(LangText(IDS_DBLCLICKMODES), "|"), clicks(LangText(IDS_CLICKMODES), "|");
    // These are filled only for the notification options, but declared here because the pop-up
    // page gets their addresses and they must outlive the branch below.
    STRINGARRAY details, positions;
    TYPESDIALOG* types = NULL;

    if (!notification) {
        // The tab names are numbered fields of one text, and the numbers don't follow the page
        // order: Connection is the third page but takes field 5. Pages can be reordered without
        // touching the text.
        AddGeneralPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_GENERAL, TextField(IDS_OPTIONPAGES, 1)), work, scratch),
                       dblclick, clicks);
        AddInboxPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_INBOX, TextField(IDS_OPTIONPAGES, 7)), work, scratch));
        AddConnectionPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_CONNECTION, TextField(IDS_OPTIONPAGES, 5)), work, scratch),
                          entries);
        // This has to come before the Sending page is built, which starts from the value in the
        // copy.
        int dns = IsDnsApiAvailable() ? 1 : 0;
        if (!dns) {
            // Without the library nothing can go by DNS, whether or not the dialog is confirmed.
            SetSetting("SpamDoDnxMX", "0");
            work["SpamDoDnxMX"] = "0";
            // With the same value in Before and Work the forced 0 doesn't count as a change made
            // in the dialog.
            settings.Before["SpamDoDnxMX"] = "0";
        }
        AddSendingPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_SENDING, TextField(IDS_OPTIONPAGES, 8)), work, scratch), dns);
        AddFilesPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_FILES, TextField(IDS_OPTIONPAGES, 9)), work, scratch), AppToText(this));
        AddMaintenancePage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_MAINTENANCE, TextField(IDS_OPTIONPAGES, 10)), work, scratch));
    } else {
        AddNotificationPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_NOTIFICATION, TextField(IDS_OPTIONPAGES, 6)), work, scratch));
        // Both arrays must be filled before the page that offers them is built.
        details = STRINGARRAY(LangText(IDS_DETAILMODES), "|");
        positions = STRINGARRAY(LangText(IDS_POPUPPOSITIONS), "|");
        AddPopupPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_POPUP, TextField(IDS_OPTIONPAGES, 2)), work, scratch),
                     positions, details);
        // This page is given MailTypes itself, not the settings copy, so StoreChanged plays no
        // part in what it edits.
        types = new TYPESDIALOG(IDD_MAILTYPES, sheet.Hwnd(), &MailTypes);
        sheet.AddPage(types, TextField(IDS_OPTIONPAGES, 3));
        AddMailProgramPage(OPTIONPAGE(sheet.CreatePage(IDD_OPT_MAILPROGRAM, TextField(IDS_OPTIONPAGES, 4)), work, scratch));
    }

    if (!notification) {
        // The hint's "do not show again" goes into the settings at once, confirmed or not.
        HASH hint;
        const char* key = "NoShowAgainEditAccounts";
        // The hint works on a small table of its own, seeded with the stored answer, or "0" when
        // there is none yet.
        hint[key] = HasSetting(key) ? GetSetting(key) : STRING("0");
        MessageInfoDontShowAgain(hWnd, LangText(IDS_CAPTION), LangText(IDS_OPTIONSHINT), hint, key);
        // Written only when the key is missing or the answer has changed.
        if (!HasSetting(key) || StrICmp(GetSetting(key), hint[key], 1) != 0) {
            // The key may be new, so new names are allowed for this one write. The lock is held
            // until the former permission is back, which keeps the looser state within this block.
            pState.Names.Lock();
            int allowed = pState.AllowNewNames(1);
            pState[key] = hint[key];
            pState.AllowNewNames(allowed);
            pState.Names.Unlock();
        }
    }

    // Only a result of 1 counts as confirmed; every other way out discards the copy.
    int ok = sheet.Process(0) == 1;
    logit("APP::OptionsDialog %d ok=%d\n", id, ok);
    if (!ok)
        return;

    // Both times are normalised in the copy, before it is stored. Empty fields become "08:00" and
    // "20:00".
    work["ConnectionDunDialTimedFrom"] = DialTime(work["ConnectionDunDialTimedFrom"], 8);
    work["ConnectionDunDialTimedTo"] = DialTime(work["ConnectionDunDialTimedTo"], 20);
    // This also works on the copy, so whatever it changes is stored by the next line.
    TidySmtpLogin(work);
    settings.StoreChanged(*this);

    STRING appkey = LangText(IDS_APPKEY);
    // Applied after every confirmed dialog, the notification options included, so the system entry
    // follows the stored setting.
    OSYS::SetAutoStart(appkey, GetSettingInt("DlgAutoRun") ? AUTOSTART_SELF : NULL);
    // The notice concerns only dial-up combined with automatic dialling.
    if (GetSettingInt("ConnectionType") && GetSettingInt("ConnectionDunDial"))
        ShowInfoWindow(hWnd, LangText(IDS_CAPTION), LangText(IDS_DIALUPNOTICE1) + LangText(IDS_DIALUPNOTICE2), appkey,
                       "NoShow0001");
    if (pInbox) {
        // The inbox keeps its size, so Windows would send no WM_SIZE. Sending one with the present
        // client size makes it lay itself out again under the new options.
        RECT r = pInbox->GetClientRect();
        SendMessageA(pInbox->Hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    }
    ArrangeControls();
    AutoWidth(-1);
    UpdateTitle();
    // A second pass, now that AutoWidth and UpdateTitle have run.
    ArrangeControls();
    if (pListView) {
        pListView->Hide();
        pListView->Show(SW_SHOW);
    }
    // Saving comes last, after all changes have been applied.
    SaveSettings();
}
