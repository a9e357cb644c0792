// Settings defaults, per-start adjustments and the protected file form of the secrets.
#include "app/core/settings.h"
#include <windows.h>
#include <string.h>
#include "app/core/secrets.h"
#include "app/mail/bounce.h"
#include "app/mail/handlehotmail.h"
#include "app/mail/handlepop.h"
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/hash.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/workdir.h"
#include "ids/appcore.h"

// The number of a text id as the text a SETTING_TEXT row holds.
#define TEXTID_(n) #n
// The second macro level is needed: TEXTID has its argument expanded before TEXTID_ turns it into
// text. With # applied directly, the row would hold the letters "IDS_POPUPMAILDETAILS", and the
// atoi in ApplySettingDefaults would make 0 of them instead of the id.
#define TEXTID(n) TEXTID_(n)

// Every setting, in the order start-up applies the defaults.
const SETTINGDEFAULT gSettingDefaults[] = {
    {"Version", SETTING_LITERAL, "0.00"},
    {"ConnectionType", SETTING_LITERAL, "-1"},
    {"ConnectionDunAny", SETTING_LITERAL, "0"},
    {"ConnectionDunDial", SETTING_LITERAL, "0"},
    {"ConnectionDunDialTimed", SETTING_LITERAL, "0"},
    {"ConnectionDunDialTimedFrom", SETTING_LITERAL, "08:00"},
    {"ConnectionDunDialTimedTo", SETTING_LITERAL, "20:00"},
    {"ConnectionDunDialLimit", SETTING_LITERAL, "0"},
    {"ConnectionDunDialLimitMinutes", SETTING_LITERAL, "60"},
    {"EntryToMonitor", SETTING_LITERAL, ""},
    {"DoHttpProxy", SETTING_LITERAL, "0"},
    {"HttpProxy", SETTING_LITERAL, ""},
    // POP3 proxy: 1 lets other hosts reach the listeners (default: this computer only).
    {"ProxyListenAll", SETTING_LITERAL, "0"},
    {"UpdateThreads", SETTING_LITERAL, "5"},
    {"SplitRatio", SETTING_LITERAL, "100"},
    {"SplitVRatio", SETTING_LITERAL, "80"},
    {"SpamFilterDisabled", SETTING_LITERAL, "0"},
    {"RecoverDoAutoClose", SETTING_LITERAL, "0"},
    {"LastSidebarId", SETTING_LITERAL, "2125"},
    {"LastSortColumn", SETTING_LITERAL, "0"},
    {"LastSortOrder", SETTING_LITERAL, "0"},
    {"LastInboxSortColumn", SETTING_LITERAL, "0"},
    {"LastInboxSortOrder", SETTING_LITERAL, "0"},
    {"LastUserListSortColumn", SETTING_LITERAL, "0"},
    {"LastUserListSortOrder", SETTING_LITERAL, "0"},
    {"LastWordListSortColumn", SETTING_LITERAL, "0"},
    {"LastWOrdListSortOrder", SETTING_LITERAL, "0"},
    {"LastSelectedRecord", SETTING_LITERAL, "0"},
    {"DlgCloseMinimize", SETTING_LITERAL, "1"},
    {"DlgDblClickMode", SETTING_LITERAL, "1"},
    {"DlgShiftClickMode", SETTING_LITERAL, "5"},
    {"DlgCtrlClickMode", SETTING_LITERAL, "0"},
    {"DlgStartMinimized", SETTING_LITERAL, "0"},
    {"DlgHideToolbar", SETTING_LITERAL, "0"},
    {"DlgAutoRun", SETTING_LITERAL, "0"},
    {"DlgTaskbarClickReset", SETTING_LITERAL, "1"},
    // Main window: the close notice's do-not-show-again mark, the publisher's web page.
    {"DontShowAgainCloseMinimize", SETTING_LITERAL, "0"},
    {"PublisherWebPage", SETTING_LITERAL, "https://www.vorlithane.example/"},
    {"PopupTextColor", SETTING_LITERAL, "0"},
    {"PopupBackgroundColor", SETTING_LITERAL, "49407"},
    {"PopupFont", SETTING_LITERAL, ""},
    {"PopupPosition", SETTING_LITERAL, "1"},
    {"PopupDuration", SETTING_LITERAL, "10"},
    {"PopupDoMailDetails", SETTING_LITERAL, "1"},
    {"PopupMailDetails", SETTING_TEXT, TEXTID(IDS_POPUPMAILDETAILS)},
    {"PopupDoMailDetailsAll", SETTING_LITERAL, "0"},
    {"PopupDoButtons", SETTING_LITERAL, "1"},
    {"PopupLaterDelay", SETTING_LITERAL, "15"},
    {"PopupTransparency", SETTING_LITERAL, "0"},
    {"EmailDoSound", SETTING_LITERAL, "0"},
    {"EmailDoSoundLoop", SETTING_LITERAL, "0"},
    {"EmailSoundLoopRep", SETTING_LITERAL, "60"},
    {"EmailCmdline", SETTING_LITERAL, ""},
    {"EmailCmdlineNewMail", SETTING_LITERAL, ""},
    {"EmailCmdlineInbox", SETTING_LITERAL, ""},
    {"EmailDoWindowCheck", SETTING_LITERAL, "0"},
    {"EmailWindowTitle", SETTING_LITERAL, ""},
    // Mail program: the pages opened for web-mail and portal accounts.
    {"EmailWebMailPage", SETTING_LITERAL, WEBMAIL_STARTPAGE_DEFAULT},
    {"EmailPortalMailPage", SETTING_LITERAL, "http://portal.vorlithane.example/mail/"},
    {"EmailDoProgram", SETTING_LITERAL, "0"},
    {"EmailDoConfirmProgram", SETTING_LITERAL, "1"},
    {"EmailDoPopup", SETTING_LITERAL, "0"},
    {"EmailDoBlink", SETTING_LITERAL, "0"},
    {"EmailDoScrollBlink", SETTING_LITERAL, "0"},
    {"EmailTaskbarUnread", SETTING_LITERAL, "0"},
    {"InboxVisible", SETTING_LITERAL, "1"},
    {"InboxAskApply", SETTING_LITERAL, "1"},
    {"InboxDoApplyAuto", SETTING_LITERAL, "0"},
    {"InboxAskApplyAuto", SETTING_LITERAL, "1"},
    {"InboxAskRefresh", SETTING_LITERAL, "1"},
    {"InboxHideToolbar", SETTING_LITERAL, "0"},
    {"InboxDeleteToTrash", SETTING_LITERAL, "1"},
    {"InboxSkipAddEmailDlg", SETTING_LITERAL, "0"},
    {"InboxNoAskApply", SETTING_LITERAL, "0"},
    {"InboxNoAskApplyAuto", SETTING_LITERAL, "0"},
    {"TrashcanNoAskDel", SETTING_LITERAL, "0"},
    {"DontShowAgainAddSpamSender", SETTING_LITERAL, "0"},
    {"TrashcanHideToolbar", SETTING_LITERAL, "0"},
    {"SoundEmail", SETTING_LITERAL, "jingling.wav"},
    {"SpamMyFriends", SETTING_FILE, "friends.ini"},
    {"SpamMyGoodWords", SETTING_FILE, "goodwords.ini"},
    {"SpamMyEmail", SETTING_LITERAL, "me@example.com\r\nme.too@example.org\r\nMy Full Name"},
    {"SpamDoWab", SETTING_LITERAL, "1"},
    {"SpamBadSenders", SETTING_FILE, "spamsenders.ini"},
    {"SpamBadWords", SETTING_FILE, "badwords.ini"},
    {"SpamGoodWords", SETTING_LITERAL, "X-NTCR-JOB"},
    {"SpamMyInterests", SETTING_LITERAL, "vorlithane\r\ndilbert\r\nebay daily status"},
    {"SpamBadDynaWords", SETTING_LITERAL, "merchant; credit card\r\nincome; APR\r\nBusiness Proposal"},
    {"SpamBadWordsHdr", SETTING_LITERAL, "afternic; bcentral; steady monthly income\r\nwork from home; no experience needed"},
    {"SpamBadWordsBody", SETTING_LITERAL, "viagra; penis enlargement\r\ntemple kiff"},
    {"SpamNonSpamHdr", SETTING_LITERAL, ""},
    {"SpamMyData", SETTING_LITERAL, ""},
    // Spam engine: the installation's token of its own mails' marks, made at the first start.
    {"SpamMarkerToken", SETTING_LITERAL, ""},
    {"SpamDoDnxMX", SETTING_DNS, NULL},
    {"SpamSmtp", SETTING_LITERAL, ""},
    {"SpamSmptpDoAuth", SETTING_LITERAL, "0"},
    {"SpamSmptpAuthUser", SETTING_LITERAL, ""},
    {"SpamSmptpAuthPass", SETTING_LITERAL, ""},
    {"SpamSmtpTo", SETTING_LITERAL, ""},
    {"SpamReportMailbox", SETTING_LITERAL, ""},     // the spam-report mailbox; none built in
    {"SpamReportSmtp", SETTING_LITERAL, ""},        // and the SMTP host reports go through
    {"SpamDoIgnore", SETTING_LITERAL, "0"},
    {"SpamIgnorePoints", SETTING_LITERAL, "80"},
    {"SpamDoMark", SETTING_LITERAL, "0"},
    {"SpamMarkPoints", SETTING_LITERAL, "100"},
    {"SpamDoTrash", SETTING_LITERAL, "1"},
    {"SpamTrashPoints", SETTING_LITERAL, "250"},
    {"SpamDoBounce", SETTING_LITERAL, "0"},
    {"SpamBouncePoints", SETTING_LITERAL, "250"},
    {"SpamDoMove", SETTING_LITERAL, "0"},
    {"SpamMovePoints", SETTING_LITERAL, "200"},
    {"SpamDoDelete", SETTING_LITERAL, "0"},
    {"SpamDeletePoints", SETTING_LITERAL, "500"},
    {"SpamDoForward", SETTING_LITERAL, "0"},
    {"SpamForwardPoints", SETTING_LITERAL, "400"},
    {"SpamForwardAddress", SETTING_LITERAL, ""},
    {"SpamDoEmptyTrash", SETTING_LITERAL, "1"},
    {"SpamEmptyTrashDays", SETTING_LITERAL, "10"},
    {"SpamDoExpireSpammers", SETTING_LITERAL, "0"},
    {"SpamExpireSpammersMonths", SETTING_LITERAL, "3"},
    {"SpamDoCheckUpdates", SETTING_LITERAL, "7"},
    {"SpamDoConfirmSpamdef", SETTING_LITERAL, "0"},
    {"SpamDoCheckProgram", SETTING_LITERAL, "1"},
    {"SpamCheckUpdatesDays", SETTING_LITERAL, "10"},
    {"SpamCheckUpdatesLtime", SETTING_LITERAL, "0"},
    // The update check's server, "host" or "host:port"; empty: no check is made.
    {"UpdateHost", SETTING_LITERAL, ""},
    {"SpamDoDomain", SETTING_LITERAL, "1"},
    {"SpamDomainExceptions", SETTING_LITERAL, "gmail.com; yahoo.com"},
    {"SpamCopUrl", SETTING_LITERAL, ""},
    {"SpamDoCharsets", SETTING_LITERAL, "0"},
    {"SpamCharsets", SETTING_LITERAL, ""},
    {"SpamDoEightbit", SETTING_LITERAL, "1"},
    {"SpamDoLanguage.86", SETTING_LITERAL, "1"},
    {"SpamDoLanguage.82", SETTING_LITERAL, "1"},
    {"SpamDoLanguage.49", SETTING_LITERAL, "0"},
    {"SpamDoLanguage.33", SETTING_LITERAL, "0"},
    {"SpamDoLanguage.34", SETTING_LITERAL, "0"},
    {"SpamDoVerify", SETTING_LITERAL, "0"},
    {"SpamVerifyPoints", SETTING_LITERAL, "50"},
    {"SpamVerifyPoints2", SETTING_LITERAL, "500"},
    // Sender verification: the DNS probe domain, the HELO host (empty: this machine's name)
    // and the MAIL FROM address of the SMTP question.
    {"SpamVerifyProbeDomain", SETTING_LITERAL, "gmail.com"},
    {"SpamVerifyHelo", SETTING_LITERAL, ""},
    {"SpamVerifyMailFrom", SETTING_LITERAL, "<>"},
    {"SpamMultiReicipients", SETTING_LITERAL, "1"},
    {"SpamBccReceiver", SETTING_LITERAL, "2"},
    {"SpamDistrLists", SETTING_LITERAL, "0"},
    {"SpamHaveDistrLists", SETTING_LITERAL, "1"},
    {"SpamFilename", SETTING_FILE, "spamdef.dat"},
    {"SpamUserFilename", SETTING_FILE, "userdef.dat"},
    {"SpamVarsFile", SETTING_FILE, "spamvars.dat"},
    {"SpamDeletionLog", SETTING_FILE, "deletion_log.txt"},
    {"SpamMinWords", SETTING_LITERAL, "3"},
    {"PopNoCramDomains", SETTING_LITERAL, POP_NOCRAM_DEFAULT},
    {"WebMailServiceName", SETTING_LITERAL, WEBMAIL_SERVICENAME_DEFAULT},
    {"WebMailAltServiceName", SETTING_LITERAL, WEBMAIL_ALTSERVICENAME_DEFAULT},
    {"WebMailAltAddressSuffix", SETTING_LITERAL, WEBMAIL_ALTADDRESSSUFFIX_DEFAULT},
    {"WebMailEntryHost", SETTING_LITERAL, WEBMAIL_ENTRYHOST_DEFAULT},
    {"WebMailAltEntryHost", SETTING_LITERAL, WEBMAIL_ALTENTRYHOST_DEFAULT},
    {"WebMailNamespaceUrl", SETTING_LITERAL, WEBMAIL_NAMESPACEURL_DEFAULT},
    {"BounceFallbackDomain", SETTING_LITERAL, BOUNCE_FALLBACKDOMAIN_DEFAULT},
    {"BounceSkipDomains", SETTING_LITERAL, BOUNCE_SKIPDOMAINS_DEFAULT},
    {"ResetCounter", SETTING_LITERAL, "0"},
};

// Counted from the table itself, so a row added above is applied without a change here.
const int gNumSettingDefaults = (int)(sizeof gSettingDefaults / sizeof gSettingDefaults[0]);

namespace
{
    // The two settings whose file form can be protected. Loading, saving and the raw flag find
    // them by these names, so the spelling has to stay equal to the keys in the table.
    const char* kPassword = "SpamSmptpAuthPass";
    const char* kProxy = "HttpProxy";

    // The eight settings that name files of the data folder.
    const char* const kFileSettings[] = {"SpamMyFriends", "SpamMyGoodWords", "SpamBadSenders",
                                         "SpamBadWords", "SpamFilename", "SpamUserFilename",
                                         "SpamVarsFile", "SpamDeletionLog"};

    // A value with the raw-bytes flag set.
    STRING Raw(const STRING& bytes)
    {
        // The length is passed along because binary values such as a LOGFONT or a protected blob
        // can hold zero bytes, where a zero-terminated text would end.
        STRING s(bytes.Buffer ? bytes.Buffer : "", bytes.Length());
        s.SetFlags(STRINGFLAG_RAW);
        return s;
    }

    // A plain text value (no flags).
    STRING Plain(const STRING& bytes)
    {
        return STRING(bytes.Buffer ? bytes.Buffer : "", bytes.Length());
    }

    // Decides whether the proxy setting is protected in the file: "user:word@host:8080" contains
    // an '@' and is, "host:8080" does not and stays readable.
    int HasCredentials(const STRING& proxy)
    {
        return proxy.NotNull() && strchr(proxy, '@') != NULL;
    }
}

// Expects the settings file to be loaded already: a value found there is kept, and only a NULL one
// is filled from the table. A text that is empty but not NULL counts as set. Names may be closed
// only after the loop, because the loop itself brings in the keys the file did not have.
void ApplySettingDefaults(HASH& state, const char* filesdir)
{
    // -1 means not asked yet. The DNS library is probed at the first SETTING_DNS row that needs
    // its default and the answer is reused for later ones; when the file already gives such a row
    // a value, there is no probe.
    int dns = -1;
    for (int i = 0; i < gNumSettingDefaults; i++) {
        const SETTINGDEFAULT& row = gSettingDefaults[i];
        STRING& value = state[row.Key];
        // "ResetCounter" takes the default even when the file holds a value, so what an earlier
        // run saved there does not carry over into this one.
        if (value.IsNull() || strcmp(row.Key, "ResetCounter") == 0) {
            switch (row.Kind) {
            case SETTING_LITERAL:
                value = row.Value;
                break;
            case SETTING_TEXT:
                // The row holds the id as decimal text (see TEXTID); atoi makes the number of it
                // again. The text comes from the language library loaded at this moment, and once
                // saved it stays as it is when the language changes.
                value = OSYS::GetStringFromResource(atoi(row.Value), gLangModule);
                break;
            case SETTING_FILE:
                value = JoinPath(filesdir, row.Value);
                break;
            case SETTING_DNS:
                if (dns < 0)
                    dns = IsDnsApiAvailable();
                value = dns ? "1" : "0";
                break;
            }
        }
        // Stands outside the NULL test so that a password loaded from the file gets the flag as
        // well as a default one.
        if (strcmp(row.Key, kPassword) == 0)
            value.SetFlags(STRINGFLAG_RAW);
    }
    state.AllowNewNames(0);
}

// Reads the whole record first and then replaces the two secrets in place, so the rest of the
// program sees plain values only. A secret that cannot be unprotected does not fail the load: the
// result is still 1, the value is empty, and sealed carries the stored bytes on to
// SaveSettingsFile.
int LoadSettingsFile(HASH& state, const char* path, HASH* sealed)
{
    if (!state.Load(path))
        return 0;
    // A key the file does not have is left alone here; ApplySettingDefaults gives it its default
    // later.
    if (state.Exists(kPassword)) {
        STRING plain;
        if (!RevealSecret(state[kPassword], plain)) {
            logit("APP settings: the stored SMTP password cannot be unprotected, it reads as empty\n");
            // Has to come before the assignment below, which replaces the stored bytes in state
            // with the empty text.
            if (sealed)
                (*sealed)[kPassword] = Raw(state[kPassword]);
        }
        state[kPassword] = Raw(plain);
    }
    if (state.Exists(kProxy)) {
        STRING plain;
        if (!RevealSecret(state[kProxy], plain)) {
            logit("APP settings: the stored HTTP proxy cannot be unprotected, it reads as empty\n");
            if (sealed)
                (*sealed)[kProxy] = Raw(state[kProxy]);
        }
        // Rebuilt without flags, since the proxy is ordinary text in memory. An address that was
        // saved without protection comes back from RevealSecret unchanged, so both file forms end
        // up the same here.
        state[kProxy] = Plain(plain);
    }
    return 1;
}

namespace
{
    // The stored bytes kept for a key, or a NULL STRING when there is no sealed record or it lacks
    // the key. The callers test the length, so both cases count as nothing kept. The lookup runs
    // on a copy because the record passed in is const.
    STRING SealedValue(const HASH* sealed, const char* key)
    {
        if (!sealed)
            return STRING();
        HASH copy(*sealed);
        return copy.Exists(key) ? copy[key] : STRING();
    }
}

// Works on a copy, so the running program keeps its plain secrets while the file gets the
// protected ones. For each secret there are three outcomes: a value in state is written in its
// file form, an empty one gives way to bytes kept in sealed, and one the system refuses to protect
// is written empty. The result is that of writing the file, so a refused secret shows in the log
// only.
int SaveSettingsFile(const HASH& state, const char* path, const HASH* sealed)
{
    HASH copy(state);
    // ApplySettingDefaults closed the record to new names, and the copy is opened while its values
    // are replaced. The earlier state is kept in allowed and put back before the file is written.
    int allowed = copy.AllowNewNames(1);
    if (copy.Exists(kPassword)) {
        STRING plain = copy[kPassword];
        // An empty password is written as an empty value without asking the system to protect it,
        // so an unused setting does not become a blob in the file.
        STRING stored = plain.Length() > 0 ? ProtectSecret(plain) : Raw(STRING(""));
        // When protection is refused the password is dropped, not written in plain form; the other
        // settings are still saved.
        if (stored.IsNull()) {
            logit("APP settings: the SMTP password cannot be protected and is not saved\n");
            stored = Raw(STRING(""));
        }
        // Example: the data folder is opened by another Windows user. Loading gives "" and puts
        // the blob into sealed; this save writes the same blob again, so the first user can still
        // read the password later. Once a new password is entered, its length is above 0 and it
        // replaces the blob.
        if (plain.Length() == 0 && SealedValue(sealed, kPassword).Length() > 0)
            stored = SealedValue(sealed, kPassword);
        copy[kPassword] = stored;
    }
    // The kept bytes are looked at first, since an empty proxy has no '@' and would otherwise be
    // saved as empty, losing the blob. A proxy without credentials meets neither condition and is
    // written as it stands.
    if (copy.Exists(kProxy) && copy[kProxy].Length() == 0 &&
        SealedValue(sealed, kProxy).Length() > 0) {
        copy[kProxy] = SealedValue(sealed, kProxy);
    } else if (copy.Exists(kProxy) && HasCredentials(copy[kProxy])) {
        STRING stored = ProtectSecret(copy[kProxy]);
        if (stored.IsNull()) {
            logit("APP settings: the HTTP proxy credentials cannot be protected and are not saved\n");
            // The whole address is given up, host included, because the credentials are part of
            // the same text.
            stored = "";
        }
        copy[kProxy] = stored;
    }
    copy.AllowNewNames(allowed);
    return copy.Save(path);
}

// Brings the stored font into a usable form: a LOGFONT is corrected and stored again, an empty
// value is replaced by the font Windows uses for icon titles, and a value of another size is left
// as it is. Running it twice changes nothing more in a font it has corrected.
void AdjustPopupFont(HASH& state)
{
    STRING& font = state["PopupFont"];
    if (font.Length() > 0) {
        // The bytes are copied into a LOGFONTA below, so the value must have exactly that size; a
        // shorter one would be read past its end.
        if (font.Length() != (int)sizeof(LOGFONTA))
            return;
        LOGFONTA lf;
        memcpy(&lf, font.Buffer, sizeof lf);
        // The comparison runs up to the terminating zero, so only the full name "System" matches;
        // "System Bold" keeps its name.
        if (strncmp(lf.lfFaceName, "System", sizeof lf.lfFaceName) == 0) {
            // Clears the full name field first, so no bytes of the old name stay behind the new
            // one in the stored record.
            memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
            strcpy(lf.lfFaceName, "Arial");
        }
        // 400 is the normal weight (FW_NORMAL), so a font stored as bold becomes normal here.
        lf.lfWeight = 400;
        font = Raw(STRING(&lf, (int)sizeof lf));
        return;
    }
    LOGFONTA lf;
    // Cleared first so that lf has defined contents even if the system call fills in nothing.
    memset(&lf, 0, sizeof lf);
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
    // With width 0 Windows picks the width that suits the font's height.
    lf.lfWidth = 0;
    lf.lfWeight = 400;
    font = Raw(STRING(&lf, (int)sizeof lf));
}

void RebaseFileSettings(HASH& state, const char* olddir, const char* newdir)
{
    // kFileSettings has to name the same keys as the SETTING_FILE rows of the table. A file
    // setting added to the table but not to that list would still point into the old folder after
    // a move, because ApplySettingDefaults does not touch a value that is already set. RebasePath
    // gets the value in the record itself and changes it there.
    for (const char* key : kFileSettings)
        WORKDIR::RebasePath(olddir, newdir, state[key]);
}
