// APP::IntroWizard: the first-run wizard. Nine pages in the wizard frame ask for the own
// address, guess the connection, the mail program and the first account from it and from
// the registry, and set up the SMTP server of the spam actions, the own name and addresses,
// the recipient tests and the distribution lists. Values bound to the settings are stored
// whenever a page ends; the pages' own values are taken over only on Next.
// The setting names "SpamSmptp...", "SpamMultiReicipients" are misspelt on purpose: the
// settings file has them so.
#include <windows.h>
#include <deque>
#include "app/core/approot.h"
#include "app/mail/handlefactory.h"
#include "app/mail/handlehotmail.h"
#include "app/ui/optionpage.h"
#include "app/ui/testbuttons.h"
#include "app/ui/wizard.h"
#include "ids/accounts.h"
#include "ids/core.h"
#include "ids/introwizard.h"
#include "ids/options.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/winmisc.h"

namespace
{
    // Provider presets: example names of a generic provider, none of a real service. The
    // web-mail service is the web-mail handler's default one (handlehotmail.h).
    const char* const kWebMailDomain = "example.com";
    const char* const kWebMailDomain2 = "example.net";
    const char* const kWebMailExchanger = "mx.example.com";
    const char* const kPortalSmtp = "smtp.mailportal.example";
    const char* const kPortal2Domain = "postbox.example";
    const char* const kPortal2Smtp = "smtp.postbox.example";

    // The first account by the own address: the first row whose address text it contains.
    struct PRESET
    {
        const char* Address;
        int Type;
        const char* Server;
        bool WholeAddress;      // the user name is the whole address, else the part before "@"
        int Minutes;
    };
    const PRESET kPresets[] = {
        {"@example.com", ACCOUNT_WEBMAIL, WEBMAIL_SERVICENAME_DEFAULT, true, 5},
        {"@example.net", ACCOUNT_WEBMAIL, WEBMAIL_SERVICENAME_DEFAULT, true, 5},
        {"@mailportal.example", ACCOUNT_PORTAL, ACCOUNT_PORTAL_SERVER, true, 5},
        {"netprovider.example", ACCOUNT_POP3, "pop3.netprovider.example", false, 1},
        {"@postbox.example", ACCOUNT_POP3, "pop.postbox.example", true, 1},
        {"@inboxworld.example", ACCOUNT_POP3, "pop3.inboxworld.example", true, 1},
        {"@letterhub.example", ACCOUNT_POP3, "pop.letterhub.example", true, 1},
    };

    // The mail program's settings by a word of its command line; a later row overwrites what
    // an earlier one set, NULL leaves a setting as it is.
    struct MAILPROGRAM
    {
        const char* Word;
        const char* WindowCheck;
        const char* WindowTitle;
        const char* NewMail;
        const char* Inbox;
    };
    const MAILPROGRAM kMailPrograms[] = {
        {"OUTLOOK", "1", "Outlook", "/c ipm.note", NULL},
        {"MSIMN", "1", "Outlook", "/mailurl:mailto:", NULL},
        {"iexplore", "0", "", WEBMAIL_STARTPAGE_DEFAULT, WEBMAIL_STARTPAGE_DEFAULT},
        {"NETSCAPE", "1", "Inbox - Netscape", "-compose", " -inbox"},
    };

    enum { TYPE_ADDRESS = 9, TYPE_CONNECTION = 1, TYPE_ACCOUNT = 2, TYPE_SMTP = 6, TYPE_NAME = 3,
           TYPE_RECIPIENTS = 4, TYPE_DISTRLISTS = 5, TYPE_READY = 7, TYPE_DONE = 8 };

    struct STEP
    {
        int Type;
        int Page;
    };
    const STEP kSteps[] = {
        {TYPE_ADDRESS, IDD_INTRO_ADDRESS}, {TYPE_CONNECTION, IDD_INTRO_CONNECTION},
        {TYPE_ACCOUNT, IDD_INTRO_ACCOUNT}, {TYPE_SMTP, IDD_INTRO_SMTP},
        {TYPE_NAME, IDD_INTRO_NAME}, {TYPE_RECIPIENTS, IDD_INTRO_RECIPIENTS},
        {TYPE_DISTRLISTS, IDD_INTRO_DISTRLISTS}, {TYPE_READY, IDD_INTRO_READY},
        {TYPE_DONE, IDD_INTRO_DONE},
    };

    // What the pages keep for the length of the wizard.
    struct INTRO
    {
        APP& App;
        STRING OwnAddress{""};
        STRING AccountUser{""};     // the user name the account page made the account with
    };

    STRING OrEmpty(const STRING& s)
    {
        return s.NotNull() ? s : STRING("");
    }

    int Contains(const STRING& text, const char* part, bool anycase)
    {
        return (anycase ? OrEmpty(text).iPos(part) : OrEmpty(text).Pos(part)) >= 0;
    }

    int IsWebMailAddress(const STRING& address)
    {
        return Contains(address, STRING("@") + kWebMailDomain, true);
    }

    // The value of name in HKEY_LOCAL_MACHINE path\subkey ("" the default value); NULL when
    // it is missing.
    STRING MachineValue(const char* path, const char* subkey, const char* name)
    {
        if (!REGISTRY::KeyExists(HKEY_LOCAL_MACHINE, path, subkey, REGISTRY::MODE_READ))
            return STRING();
        REGISTRY key(HKEY_LOCAL_MACHINE, path, subkey, REGISTRY::MODE_READ);
        return key.Read(name);
    }

    // The program of a shell command: up to and including the first ".exe", without leading
    // double quotes, environment variables expanded; NULL when it names no ".exe".
    STRING ProgramOf(const STRING& command)
    {
        int exe = OrEmpty(command).iPos(".exe");
        if (exe < 0)
            return STRING();
        STRING program = command.Left(exe + 4);
        program.Strip('L', "\"");
        char expanded[256];
        DWORD n = ExpandEnvironmentStringsA(program, expanded, sizeof expanded);
        if (n == 0 || n > sizeof expanded)
            return program.Left(255);
        return STRING(expanded);
    }

    // The SMTP server that goes with an account's server: its host, without the account's
    // own port (":port" or " port"), so that the SMTP port applies.
    STRING SmtpServerFor(STRING server)
    {
        server.Strip('B', " \t");
        for (const char* separator : {" ", ":"}) {
            int cut = server.Pos(separator);
            if (cut >= 0)
                server = server.Left(cut);
        }
        if (StrICmp(server, ACCOUNT_PORTAL_SERVER) == 0)
            return STRING(kPortalSmtp);
        if (Contains(server, kPortal2Domain, false))
            return STRING(kPortal2Smtp);
        for (const char* prefix : {"pop.", "pop3.", "imap."})
            if (PrefixICmp(server, prefix) == 0)
                return STRING("mail.") + server.Mid((int)strlen(prefix));
        return server;
    }

    // "Name=value" of the record text form, the value escaped so that it reads back as it is.
    STRING Entry(const char* name, const STRING& value)
    {
        return STRING(name) + "=" + OrEmpty(value).Escape("={}") + "\n";
    }

    HWND FrameButton(WIZARD* frame, int id)
    {
        return GetDlgItem(frame->Hwnd(), id);
    }

    int AddressPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        EnableWindow(FrameButton(frame, IDCANCEL), FALSE);
        STRING address("");
        page->AddItem(new DATAEDIT(205, address, 96));
        int rc = frame->RunPage();
        if (rc == IDC_WIZNEXT)
            intro.OwnAddress = OrEmpty(address);
        return rc;
    }

    int ConnectionPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        // Cancel comes with the account page; Back from there finds it disabled again.
        EnableWindow(FrameButton(frame, IDCANCEL), FALSE);
        STRINGARRAY entries;
        DialupEntries(entries);
        STRING mailCommand = MachineValue("SOFTWARE\\Classes\\mailto\\shell\\open", "command", "");
        STRING webCommand = MachineValue("SOFTWARE\\Classes\\http\\shell\\open", "command", "");
        STRING program = ProgramOf(IsWebMailAddress(intro.OwnAddress) ? webCommand : mailCommand);

        SETTINGSCOPY settings(intro.App);
        HASH& work = settings.Work;
        if (entries.NumItems() > 0)
            work["EntryToMonitor"] = *entries.Get(0);
        work["ConnectionType"] = "0";
        if (program.NotNull())
            work["EmailCmdline"] = program;
        std::deque<STRING> scratch;
        OPTIONPAGE p(page, work, scratch);
        p.Radio(221, "ConnectionType", 0);
        p.Radio(222, "ConnectionType", 1);
        p.ListText(401, "EntryToMonitor", &entries);
        p.OffDisables(401, {222});
        p.Edit(207, "EmailCmdline", 128);
        p.PushScratch(102, BrowseValue({IDS_FILTER_PROGRAMS}), PushFnctBrowseFile, 207);
        p.PushScratch(103, STRING(""), PushFnctOpenText, 207);
        int rc = frame->RunPage();
        if (rc == IDC_WIZNEXT) {
            STRING cmdline = OrEmpty(work["EmailCmdline"]);
            if (cmdline.Length() > 0) {
                work["EmailDoProgram"] = "0";
                for (const MAILPROGRAM& m : kMailPrograms) {
                    if (cmdline.iPos(m.Word) < 0)
                        continue;
                    work["EmailDoWindowCheck"] = m.WindowCheck;
                    work["EmailWindowTitle"] = m.WindowTitle;
                    work["EmailCmdlineNewMail"] = m.NewMail;
                    if (m.Inbox)
                        work["EmailCmdlineInbox"] = m.Inbox;
                }
            }
            work["EmailDoSound"] = "0";
        }
        settings.StoreChanged(intro.App);
        return rc;
    }

    // Makes the account of the page's values and appends it to the account list; the user
    // name it was made with, NULL when too little was given to make one.
    STRING MakeAccount(INTRO& intro, HWND owner, int type, STRING server, STRING user,
                       const STRING& password, STRING minutes, STRING seconds)
    {
        user.Strip('B', " \t");
        if (type != ACCOUNT_WEBMAIL && type != ACCOUNT_MAPI && (server.Length() == 0 || user.Length() == 0))
            return STRING();
        switch (type) {
        case ACCOUNT_PORTAL:
            type = ACCOUNT_POP3;
            server = ACCOUNT_PORTAL_SERVER;
            break;
        case ACCOUNT_WEBMAIL:
            server = WEBMAIL_SERVICENAME_DEFAULT;
            if (atoi(minutes) == 1) {
                minutes = "5";
                // Owned by the wizard: the main window is not on show yet.
                MessageInfo(owner, LangText(IDS_CAPTION), LangText(IDS_WEBMAILINTERVAL));
            }
            break;
        case ACCOUNT_MAPI:
            server = "mapi";
            user = "Mapi";
            minutes = "0";
            seconds = "0";
            break;
        default:
            break;
        }
        STRING interval(atoi(minutes) * 60 + atoi(seconds));
        STRING text = Entry("Name", STRING("Mail ") + user) + Entry("Source", server + "|" + user) +
                      Entry("Source2", password) + Entry("Email", intro.OwnAddress) +
                      "TimingCyclic=" + interval + "\nTrayCheck=1\nSpamFolder=bulkmail\nType=" + STRING(type) + "\n";
        HASH account(text);
        APP& app = intro.App;
        app.InitAccount(account);
        // The start prepares every account once more right after the wizard, a new mail
        // list with it.
        delete (HASHLIST*)account.GetUserData();
        account.SetUserData(NULL);
        app.AccountList.Lock();
        app.AccountList.Add(account);
        app.Refreshed(*app.AccountList.Get(app.AccountList.NumItems() - 1));
        app.AccountList.Unlock();
        logit("APP::IntroWizard account %s of type %d\n", (const char*)account.Value("Name"), type);
        return user;
    }

    int AccountPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        EnableWindow(FrameButton(frame, IDCANCEL), TRUE);
        APP& app = intro.App;
        if (app.AccountList.NumItems() > 0)
            return -1;
        int type = ACCOUNT_POP3, minutes = 1;
        STRING server(""), user(""), password("");
        for (const PRESET& p : kPresets) {
            if (!Contains(intro.OwnAddress, p.Address, true))
                continue;
            type = p.Type;
            server = p.Server;
            user = p.WholeAddress ? intro.OwnAddress : intro.OwnAddress.Token(0, "@", STRFIELD_EMPTY);
            minutes = p.Minutes;
            break;
        }
        STRINGARRAY types(LangText(IDS_ACCOUNTTYPES), "|");
        auto typeName = [&](int n) -> const char* {
            return n < types.NumItems() ? (const char*)*types.Get(n) : "";
        };
        STRING typeText(typeName(type)), mins(minutes), secs("0"), unused("");
        page->AddItem(new DATALISTTEXT(IDC_ACCOUNTTYPE, typeText, &types));
        page->AddItem(new DATAEDIT(201, server, 64));
        page->AddItem(new DATAEDIT(202, user, 64));
        page->AddItem(new DATAEDIT(203, password, 64));
        page->AddItem(new DATAEDIT(204, mins, 6));
        page->AddItem(new DATAEDIT(205, secs, 6));
        page->AddItem(new DATAPUSH(101, unused, TestLogin, 0));
        page->AddItem(new DATAPUSH(102, unused, TestLogin, 1));
        const int is = 2;
        for (int t : {ACCOUNT_MAPI, ACCOUNT_WEBMAIL})
            for (int id : {201, 101, 102})
                page->AddDisableItem(id, IDC_ACCOUNTTYPE, is, typeName(t));
        for (int id : {202, 203, 204, 205})
            page->AddDisableItem(id, IDC_ACCOUNTTYPE, is, typeName(ACCOUNT_MAPI));
        page->AddDisableItem(101, 201, 1);
        for (int id : {201, 202, 203})
            page->AddDisableItem(102, id, 1);
        int rc = frame->RunPage();
        if (rc != IDC_WIZNEXT)
            return rc;
        int chosen = types.Find(OrEmpty(typeText), 0);
        if (chosen < 0)
            chosen = ACCOUNT_POP3;
        STRING made = MakeAccount(intro, frame->Hwnd(), chosen, OrEmpty(server), OrEmpty(user), OrEmpty(password),
                                  OrEmpty(mins), OrEmpty(secs));
        if (made.NotNull())
            intro.AccountUser = made;
        return rc;
    }

    // The server of the last POP3, IMAP4 or web-mail account of the list; empty when none.
    STRING AccountServer(APP& app)
    {
        STRING found("");
        app.AccountList.Lock();
        for (int i = 0; i < app.AccountList.NumItems(); i++) {
            HASH& account = *app.AccountList.Get(i);
            int type = HANDLEFACTORY::Number(account, "Type");
            if (type == ACCOUNT_POP3 || type == ACCOUNT_IMAP4)
                found = account.Value("Source").Token(0, "|", STRFIELD_EMPTY);
            else if (type == ACCOUNT_WEBMAIL)
                found = kWebMailExchanger;
        }
        app.AccountList.Unlock();
        return found;
    }

    int SmtpPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        HWND back = FrameButton(frame, IDC_WIZBACK);
        EnableWindow(back, FALSE);
        SETTINGSCOPY settings(intro.App);
        HASH& work = settings.Work;
        STRING server = AccountServer(intro.App);
        if (OrEmpty(work["SpamSmtp"]).Length() == 0 && server.Length() > 0) {
            server = SmtpServerFor(server);
            work["SpamSmtp"] = server;
        }
        work["SpamSmtpTo"] = intro.OwnAddress;
        // A log-in stored before (the wizard runs again when the account list is gone) stays.
        if (OrEmpty(work["SpamSmptpAuthPass"]).Length() == 0) {
            work["SpamSmptpAuthUser"] = intro.AccountUser;
            work["SpamSmptpAuthPass"] = "";
        }
        int rc = IDC_WIZNEXT;
        if (!Contains(server, kWebMailDomain, false)) {
            std::deque<STRING> scratch;
            OPTIONPAGE p(page, work, scratch);
            p.Edit(201, "SpamSmtp", 96);
            p.Edit(202, "SpamSmtpTo", 96);
            p.PushScratch(101, STRING(""), TestSmtp, 201);
            p.Check(245, "SpamSmptpDoAuth");
            p.Edit(205, "SpamSmptpAuthUser", 96);
            p.OffDisables(205, {245});
            p.Edit(206, "SpamSmptpAuthPass", 96);
            p.OffDisables(206, {245});
            rc = frame->RunPage();
            if (rc == IDC_WIZNEXT)
                work["SpamSmtpTo"].Strip('B', " ;");
        }
        TidySmtpLogin(work);
        settings.StoreChanged(intro.App);
        EnableWindow(back, TRUE);
        return rc;
    }

    int NamePage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        STRING name = MachineValue("Software\\Microsoft\\Windows", "CurrentVersion", "RegisteredOwner");
        if (name.IsNull())
            name = MachineValue("Software\\Microsoft\\Windows NT", "CurrentVersion", "RegisteredOwner");
        name = OrEmpty(name);
        STRING addresses = intro.OwnAddress;
        page->AddItem(new DATAEDIT(201, name, 96));
        page->AddItem(new DATAEDIT(202, addresses, 96));
        int rc = frame->RunPage();
        if (rc == IDC_WIZNEXT) {
            addresses = OrEmpty(addresses);
            addresses.Replace("; ", ";");
            addresses.Replace(";", "\r\n");
            intro.App.SetSetting("SpamMyEmail", OrEmpty(name) + "\r\n" + addresses);
            intro.App.SetSetting("SpamSmtpTo", addresses.Token(0, "\r", STRFIELD_EMPTY));
        }
        return rc;
    }

    int RecipientsPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        SETTINGSCOPY settings(intro.App);
        std::deque<STRING> scratch;
        OPTIONPAGE p(page, settings.Work, scratch);
        STRINGARRAY factors(LangText(IDS_RECIPIENTFACTORS), "|");
        p.List(401, "SpamMultiReicipients", &factors);
        p.Check(241, "SpamHaveDistrLists");
        int rc = frame->RunPage();
        settings.StoreChanged(intro.App);
        return rc;
    }

    int DistrListsPage(WIZARD* frame, DATADIALOG* page, INTRO& intro)
    {
        APP& app = intro.App;
        if (app.GetSettingInt("SpamHaveDistrLists") == 0)
            return -1;
        SETTINGSCOPY settings(app);
        std::deque<STRING> scratch;
        OPTIONPAGE p(page, settings.Work, scratch);
        STRING typed("");
        page->AddItem(new DATAEDIT(201, typed, 512));
        STRINGARRAY factors(LangText(IDS_DISTRLISTFACTORS), "|");
        p.List(403, "SpamDistrLists", &factors);
        int rc = frame->RunPage();
        settings.StoreChanged(app);
        if (rc != IDC_WIZNEXT)
            return rc;
        typed = OrEmpty(typed);
        typed.Replace("; ", ";");
        typed.Replace("\r", "");
        typed.Replace(";", "\n");
        STRING interests = OrEmpty(app.GetSetting("SpamMyInterests"));
        interests.Strip('R', "\r\n");
        STRINGARRAY lines(typed, "\n");
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING line = *lines.Get(i);
            line.Strip('B', " ;\r");
            if (line.Length() == 0 || interests.Pos(line) >= 0)
                continue;
            if (interests.Length() > 0)
                interests += "\r\n";
            interests += line;
        }
        app.SetSetting("SpamMyInterests", interests);
        return rc;
    }
}

int APP::IntroWizardPage(WIZARD* frame, DATADIALOG* page, int type, void* data)
{
    INTRO& intro = *(INTRO*)data;
    if (HWND help = FrameButton(frame, 9))
        ShowWindow(help, type == TYPE_ACCOUNT ? SW_SHOW : SW_HIDE);
    switch (type) {
    case TYPE_ADDRESS:
        return AddressPage(frame, page, intro);
    case TYPE_CONNECTION:
        return ConnectionPage(frame, page, intro);
    case TYPE_ACCOUNT:
        return AccountPage(frame, page, intro);
    case TYPE_SMTP:
        return SmtpPage(frame, page, intro);
    case TYPE_NAME:
        return NamePage(frame, page, intro);
    case TYPE_RECIPIENTS:
        return RecipientsPage(frame, page, intro);
    case TYPE_DISTRLISTS:
        return DistrListsPage(frame, page, intro);
    case TYPE_READY:
    case TYPE_DONE:
        return frame->RunPage();
    default:
        ASSERTION(0, "FALSE", "introwizard", "");
        return -1;
    }
}

void APP::IntroWizard()
{
    logit("APP::IntroWizard\n");
    INTRO intro{*this};
    WIZARD wizard(IDD_INTROWIZARD, NULL, LangText(IDS_INTROCANCEL), -1);
    for (const STEP& s : kSteps)
        wizard.AddStep(s.Type, s.Page, NULL, IntroWizardPage, &intro);
    int finished = wizard.Run();
    logit("APP::IntroWizard done, %s\n", finished ? "finished" : "cancelled");
    // What the pages stored goes to disk now, as a dialog's OK saves it, also after Cancel:
    // a program that does not end cleanly keeps the set-up.
    SaveFiles(1);
    SaveSettings();
}
