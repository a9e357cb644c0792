// The update check (RFC 1945 HTTP/1.0 through WEBGET): on a thread of its own, at most one at
// a time, when it is switched on and due, or forced by "TESTUPDATEFEATURE". It asks the
// update host ("UpdateHost"; empty: no check is made) for "/kxq_update?..." and runs the line
// script of the answer ("UPDATEFILE" reads the answer from a file instead). A "spamdef:" rule
// file replaces the master only when it comes from the update host, is signed by the key
// beside the program ("updatekey.pem", signature at the rule file's address + ".sig", in
// base64) and is a rule file; else the old file stays and the log says why.
#include <string.h>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/updatecheck.h"
#include "ids/appcore.h"
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "lib/ui/winmisc.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    const char* const kKeyFile = "updatekey.pem";
    // The update server's time limits: to connect, and for the status line and the whole answer.
    const int kConnectMs = 15000, kAnswerMs = 30000;
}

// A text that begins "#V2.10#" gives "210". CheckForUpdates sends the result in its request, so a
// master that could not be loaded is reported with an empty version.
STRING UPDATECHECK::RuleFileVersion(const STRING& text)
{
    if (text.Length() <= 8 || text[0][0] != '#' || text[1][0] != 'V')
        return STRING("");
    STRING version = text.MidUntil(2, "#");
    version.Replace(".", "");
    return version.NotNull() ? version : STRING("");
}

// Version "2.09", language 1, rule version "210" and check value "1" give
// "/kxq_update?kxq_version=209&lang=1&spamdefvers=210&checkappvers=1". The values are joined as
// they come, with no encoding here.
STRING UPDATECHECK::Request(const char* programVersion, int language, const STRING& ruleVersion,
                            const STRING& checkProgram)
{
    STRING version(programVersion);
    version.Replace(".", "");
    STRING doc = "/kxq_update?kxq_version=" + version;
    doc.AppendFormat("&lang=%d", language);
    doc = doc + "&spamdefvers=" + ruleVersion + "&checkappvers=" + checkProgram;
    return doc;
}

// The line "question: Load it?{cr}Now|Update" gives the keyword "question:", the argument "Load
// it?", CR, "Now", and the caption "Update".
UPDATECHECK::LINE UPDATECHECK::ParseLine(const STRING& text)
{
    LINE line;
    STRING s = text.NotNull() ? text : STRING("");
    s.Strip('R', " \r\n");
    int colon = s.Pos(":");
    if (colon < 0) {
        line.Keyword = "";
        line.Argument = "";
        return line;
    }
    line.Keyword = s.Left(colon + 1);
    line.Argument = s.Mid(colon + 1);
    if (line.Argument.IsNull())
        line.Argument = "";
    // Trimming comes before "{cr}" is turned into CR; the other way round, a CR wanted at either
    // end of the text would be trimmed off.
    line.Argument.Strip('B', " \t\r\n");
    line.Argument.Replace("{cr}", "\r");
    int bar = line.Argument.Pos("|");
    if (bar >= 0) {
        line.Caption = line.Argument.MidUntil(bar + 1, "|");
        if (line.Caption.IsNull())
            line.Caption = "";
        line.Argument.Truncate(bar);
        line.HasCaption = 1;
    }
    return line;
}

int UPDATECHECK::FromUpdateHost(const STRING& url, const STRING& updateHost)
{
    if (updateHost.Length() == 0 || PrefixICmp(url, "http://") != 0)
        return 0;
    STRING host = url.Mid(7);
    int end = 0;
    while (end < host.Length() && host[end][0] != '/' && host[end][0] != '?' && host[end][0] != '#')
        end++;
    host.Truncate(end);
    if (host.Pos("@") >= 0)
        return 0;
    return StrICmp(host, updateHost) == 0;
}

// "a b" becomes "a%20b". A "%" passes unchanged, so sequences that are already encoded are not
// encoded twice.
STRING UPDATECHECK::SafeWebAddress(const STRING& url)
{
    STRING safe("");
    for (int i = 0; i < url.Length(); i++) {
        // Unsigned, because a plain char may be negative from 0x80 on, and "%02X" would then print
        // eight digits instead of two.
        unsigned char c = (unsigned char)url[i][0];
        if (c <= 0x20 || c >= 0x7f || strchr("\"<>\\^`{|}", c))
            safe.AppendFormat("%%%02X", c);
        else
            safe.AppendBytes(&c, 1);
    }
    return safe;
}

int UPDATECHECK::IsRuleFile(const STRING& text)
{
    return text.Length() > 0 && PrefixICmp(text, "#V2.") == 0;
}

DWORD WINAPI APP::UpdateCheckThread(LPVOID app)
{
    return (DWORD)((APP*)app)->CheckForUpdates();
}

int APP::StartUpdateCheck()
{
    if (hUpdateThread) {
        if (!OSYS::WaitThread(hUpdateThread, 0)) {
            logit("APP::Housekeeping the last update check still runs\n");
            return 0;
        }
        hUpdateThread = NULL;
    }
    // Cleared before the thread exists: a cancel left from the last check would otherwise stop the
    // new one as well.
    bUpdateCancel = 0;
    DWORD id = 0;
    hUpdateThread = OSYS::CreateThread(UpdateCheckThread, this, &id);
    UpdateThreadId = id;
    return hUpdateThread != NULL;
}

// The flag is set before the lock is taken, and GetUpdateDocument tests it under the same lock
// after publishing its WEBGET. So the cancel arrives either way: a transfer already published is
// cancelled here, one published later finds the flag set.
void APP::CancelUpdateCheck()
{
    bUpdateCancel = 1;
    UpdateWebLock.Enter();
    if (UpdateWeb)
        UpdateWeb->Cancel();
    UpdateWebLock.Leave();
}

// Returns only when the thread has ended. The windows are searched again on each pass, since a box
// can open after the last search.
void APP::EndUpdateCheck()
{
    if (!hUpdateThread)
        return;
    CancelUpdateCheck();
    // A box the script shows ends as if answered No; a transfer ends at its next piece.
    while (!OSYS::WaitThread(hUpdateThread, 0)) {
        EnumThreadWindows(UpdateThreadId, [](HWND w, LPARAM) WINAPI -> BOOL {
            char cls[16] = "";
            ::GetClassNameA(w, cls, sizeof cls);
            // "#32770" is the window class of dialog boxes, message boxes included. Posting does
            // not wait for the other thread.
            if (lstrcmpA(cls, "#32770") == 0)
                PostMessageA(w, WM_COMMAND, IDNO, 0);
            return TRUE;
        }, 0);
        WINDOWS::SleepServingSent(50);
    }
    hUpdateThread = NULL;
    logit("APP::~APP update check ended\n");
}

namespace
{
    // WEBGET's progress: a non-zero answer to kind 3 cancels the transfer.
    int CancelTransfer(void* flag, int kind, int)
    {
        return kind == 3 && *(volatile int*)flag != 0;
    }
}

// Gives the HTTP status and, in body, the answer's text, never null and with LF line ends.
// InstallRuleFile checks the signature against this text, so a rule file has to be signed in its
// LF form.
int APP::GetUpdateDocument(const STRING& host, const STRING& doc, STRING& body)
{
    WEBGET web(CancelTransfer, (void*)&bUpdateCancel);
    web.SetProxy(GetSettingInt("DoHttpProxy"), GetSetting("HttpProxy"));
    web.ConnectTimeout = kConnectMs;
    web.ReadTimeout = kAnswerMs;
    // UpdateWeb points to a local object, so it is set and cleared under the lock; otherwise
    // CancelUpdateCheck could call into a WEBGET that has gone out of scope.
    UpdateWebLock.Enter();
    UpdateWeb = &web;
    if (bUpdateCancel)
        web.Cancel();
    UpdateWebLock.Leave();
    STRING result;
    int status = web.Get(host, doc, result);
    UpdateWebLock.Enter();
    UpdateWeb = NULL;
    UpdateWebLock.Leave();
    if (bUpdateCancel)
        logit("APP::CheckForUpdates cancelled, the connection closed\n");
    body = WEBGET::GetBody(result);
    if (body.IsNull())
        body = "";
    body.Replace("\r\n", "\n");
    return status;
}

// Each test returns before the save, so a refusal at any step leaves the master as it was. The
// address is tested before anything is requested from it, and the signature is fetched only for a
// text that looks like a rule file.
void APP::InstallRuleFile(const STRING& url)
{
    STRING updateHost = GetSetting("UpdateHost");
    if (!UPDATECHECK::FromUpdateHost(url, updateHost)) {
        logit("APP::CheckForUpdates rule file %s refused: not from the update host %s\n",
              (const char*)WEBGET::MaskCredentials(url), (const char*)updateHost);
        return;
    }
    STRING host, doc, text, signature;
    WEBGET::UrlToHostDoc(url, host, doc, NULL, NULL);
    int status = GetUpdateDocument(host, doc, text);
    if (status < 200 || status > 299) {
        logit("APP::CheckForUpdates rule file refused: status %d\n", status);
        return;
    }
    if (!UPDATECHECK::IsRuleFile(text)) {
        logit("APP::CheckForUpdates rule file refused: %s, not a rule file\n",
              text.Length() ? "it does not begin #V2." : "it is empty");
        return;
    }
    status = GetUpdateDocument(host, doc + ".sig", signature);
    if (status < 200 || status > 299) {
        logit("APP::CheckForUpdates rule file refused: no signature (status %d)\n", status);
        return;
    }
    signature.Replace("\n", "");
    signature.Replace("\r", "");
    signature.Replace(" ", "");
    STRING key, keyFile = JoinPath(gProgramDir, kKeyFile);
    if (!key.Load(keyFile, "rb")) {
        logit("APP::CheckForUpdates rule file refused: no key %s\n", (const char*)keyFile);
        return;
    }
    if (!UPDATECHECK::VerifySignature(key, text, signature.FromBase64())) {
        logit("APP::CheckForUpdates rule file refused: the signature is not valid\n");
        return;
    }
    STRING path = GetSetting("SpamFilename");
    // The lock spans only the write, because the transfers above can last up to their time limits.
    SpamEngine.TakeLock();
    int saved = text.Save(path, "w");
    SpamEngine.ReleaseLock();
    logit("APP::CheckForUpdates rule file %s %s\n", (const char*)path,
          saved ? "replaced" : "could not be written, the old one stays");
}

// One line of the script; recurses once per "ifyes:"/"ifno:".
void APP::RunScriptLine(const STRING& text, UPDATESCRIPT& state)
{
    UPDATECHECK::LINE line = UPDATECHECK::ParseLine(text);
    const char* caption = line.HasCaption ? (const char*)line.Caption : NULL;
    STRING keyword = line.Keyword;
    keyword.ToLower();
    // state.Yes starts at 1, so an "ifyes:" line runs even before the first question. The argument
    // is itself a script line: "ifno:break:" runs "break:" after a No. Other keywords beginning
    // with "if" do nothing.
    if (PrefixICmp(keyword, "if") == 0) {
        if ((StrICmp(keyword, "ifyes:") == 0 && state.Yes) || (StrICmp(keyword, "ifno:") == 0 && !state.Yes))
            RunScriptLine(line.Argument, state);
    } else if (StrICmp(keyword, "break:") == 0) {
        state.Ended = 1;
    } else if (StrICmp(keyword, "msg:") == 0) {
        // A message with text is the script's last act, so lines meant to run must stand before
        // it. Without text it is passed over.
        if (line.Argument.Length() > 0) {
            MessageInfo(hWnd, caption, line.Argument);
            state.Ended = 1;
        }
    } else if (StrICmp(keyword, "question:") == 0) {
        if (line.Argument.Length() > 0)
            state.Yes = MessageYesNo(hWnd, caption, line.Argument) ? 1 : 0;
    } else if (StrICmp(keyword, "browser:") == 0) {
        // Web pages only: no program, file or other scheme is opened from an answer.
        if (PrefixICmp(line.Argument, "http://") == 0 || PrefixICmp(line.Argument, "https://") == 0)
            pShellExecute(hWnd, "open", UPDATECHECK::SafeWebAddress(line.Argument), NULL, ".", SW_SHOW);
        else
            logit("APP::CheckForUpdates browser: %s is no web address, not opened\n",
                  (const char*)line.Argument);
    } else if (StrICmp(keyword, "spamdef:") == 0) {
        // With the setting at 0 the file is installed without asking.
        if (GetSettingInt("SpamDoConfirmSpamdef") != 0 && !MessageYesNo(hWnd, NULL, Text(IDS_NEWERSPAMDEF)))
            return;
        if (PrefixICmp(line.Argument, "http://") == 0)
            InstallRuleFile(line.Argument);
        else
            logit("APP::CheckForUpdates rule file %s refused: no http address\n",
                  (const char*)WEBGET::MaskCredentials(line.Argument));
    }
    // EndUpdateCheck closes a box as if answered No; ending the script here keeps a following
    // "ifno:" line from acting on an answer nobody gave.
    if (bUpdateCancel)
        state.Ended = 1;
}

int APP::CheckForUpdates()
{
    // Whole days: with a stamp of 20000 and an interval of 7 the check is due from day 20007 on.
    long today = (long)(OSYS::Time() / 86400);
    int forced = TestArg("TESTUPDATEFEATURE");
    int due = GetSettingInt("SpamDoCheckUpdates") != 0 &&
              today - atol(SafeStr(GetSetting("SpamCheckUpdatesLtime"), "atol")) >=
                  atol(SafeStr(GetSetting("SpamCheckUpdatesDays"), "atol"));
    if (!due && !forced)
        return 0;
    STRING file = GetArgValue("UPDATEFILE", 0);
    STRING host = GetSetting("UpdateHost");
    if (file.IsNull() && host.Length() == 0) {
        logit("APP::CheckForUpdates no update host, no check\n");
        return 0;
    }
    STRING rules;
    if (!rules.Load(GetSetting("SpamFilename")))
        rules = "";
    STRING doc = UPDATECHECK::Request(gProgramVersion, gLanguage, UPDATECHECK::RuleFileVersion(rules),
                                      GetSetting("SpamDoCheckProgram"));
    logit("APP::CheckForUpdates %s\n", (const char*)doc);
    STRING body;
    int status = 200;
    if (file.NotNull()) {
        if (!body.Load(file))
            body = "";
        body.Replace("\r\n", "\n");
    } else {
        status = GetUpdateDocument(host, doc, body);
    }
    if (status >= 200 && status <= 299) {
        // One pass over the lines; a NUL ends the text as it ends the line search.
        UPDATESCRIPT state;
        const char* p = body.Length() ? (const char*)body : "";
        const char* end = p + strlen(p);
        while (p < end && !state.Ended && !bUpdateCancel) {
            const char* lf = FindByte(p, '\n', end - p);
            int length = (int)((lf ? lf : end) - p);
            // An empty line ends the script instead of being skipped. CR LF was turned into LF
            // before, so a blank line counts as empty in either form.
            if (length == 0)
                break;
            STRING line("");
            line.AppendBytes(p, length);
            RunScriptLine(line, state);
            p += length + 1;
        }
    } else {
        logit("APP::CheckForUpdates status %d, no script\n", status);
    }
    // The day is stamped after a failed or cancelled check too, so the next try waits for the
    // interval unless it is forced.
    STRING stamp;
    stamp.Format("%ld", today);
    SetSetting("SpamCheckUpdatesLtime", stamp);
    return 0;
}
