// The shared part of every account handler.
#include "app/mail/handlecommon.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"

// Stores what an account handler needs for one logon and supplies the default behaviour that the
// protocol handlers share. The setters only fill fields; ConnectHost then opens the connection and
// EndLogon closes the logon with result text, mail count and log line. ReplyBuffer links these
// steps: ConnectHost and NoteLongLine write "-ERR" texts into it, and SetLogonResult turns it into
// the LastErrorText that GetLastError hands out. ListMails and GetHeaderField work on records and
// header text alone and need no connection of their own.
HANDLEACCOUNT::HANDLEACCOUNT(const char* server, int useHttpProxy, const char* httpProxy)
    : Device(new TCPIPIO("", "", "")),
      LastErrorText("Unknown error"),
      Host(server ? server : ""),
      RelaxedTimeout(0),
      UseHttpProxy(useHttpProxy),
      NonsecureLogin(0),
      HttpProxy(httpProxy ? httpProxy : ""),
      ProgressCallback(NULL),
      ProgressData(NULL),
      MailCount(0),
      AccountHandle(0),
      LoginDomain("")
{
    // SetLogonResult reads a zero first byte as "no reply came", so the buffer must not start with
    // stray bytes.
    memset(ReplyBuffer, 0, sizeof(ReplyBuffer));
}

HANDLEACCOUNT::~HANDLEACCOUNT()
{
    delete Device;
    Device = NULL;
}

void HANDLEACCOUNT::SetLastError(const char* text)
{
    LastErrorText = text;
}

void HANDLEACCOUNT::SetLogin(const char* user, const char* password)
{
    LoginUser = user;
    LoginPassword = password;
}

void HANDLEACCOUNT::SetRelaxedTimeout(int on)
{
    RelaxedTimeout = on;
}

void HANDLEACCOUNT::SetCallback(ACCOUNTPROGRESS callback, MAILSERVICES* data, int accountHandle)
{
    ProgressCallback = callback;
    ProgressData = data;
    AccountHandle = accountHandle;
}

void HANDLEACCOUNT::SetAltFolder(const char* folder)
{
    AltFolder = folder;
}

void HANDLEACCOUNT::SetNonsecureLogin(int on)
{
    NonsecureLogin = on;
}

STRING& HANDLEACCOUNT::GetLastError()
{
    if (LastErrorText.Length() == 0)
        LastErrorText = "unknown error or no response";
    return LastErrorText;
}

STRING& HANDLEACCOUNT::GetServer()
{
    return Host;
}

STRING HANDLEACCOUNT::GetUserPass()
{
    // The ":" is there even without a login, so a result of length 1 means neither user nor
    // password.
    STRING s(LoginUser.NotNull() ? (const char*)LoginUser : "");
    s += ":";
    if (LoginPassword.NotNull())
        s += LoginPassword;
    return s;
}

int HANDLEACCOUNT::ListMails(std::vector<LISTEDMAIL>& listed)
{
    listed.clear();
    HASHLIST ids;
    int ok = EnumMails(ids);
    int n = ids.NumItems();
    listed.reserve(n);
    for (int i = 0; i < n; i++) {
        HASH* item = ids.Get(i);
        STRING id = item->Value("X-Message-Id");
        STRING seen = item->Value("X-Seen");
        // The length goes along, so a NUL byte inside an id is kept; std::string must not be given
        // a null pointer, hence the "".
        listed.push_back(LISTEDMAIL{std::string(id.Buffer ? id.Buffer : "", id.Length()),
                                    std::string(seen.Buffer ? seen.Buffer : "", seen.Length()),
                                    atoi(item->Value("X-Idx")), item->Exists("X-Message-Id") != 0});
    }
    // Returned after the copying: when EnumMails fails, the caller still gets the records it had
    // put into ids.
    return ok;
}

void HANDLEACCOUNT::WillFetch(const int*, int, int)
{
}

STRING HANDLEACCOUNT::GetFolderList()
{
    return STRING("Not available");
}

void HANDLEACCOUNT::Progress(const char* text)
{
    if (ProgressCallback)
        ProgressCallback(ProgressData, AccountHandle, text);
}

STRING HANDLEACCOUNT::CopyText(const STRING& text)
{
    return text;
}

STRING HANDLEACCOUNT::GetHeaderField(const STRING& headerText, const char* name, int n)
{
    STRING pattern(name);
    pattern += ": ";
    STRINGARRAY lines(headerText, "\n");
    int count = lines.NumItems();
    int seen = 0;
    for (int i = 0; i < count; i++) {
        const STRING* line = lines.Get(i);
        if (!line || line->Length() == 0)
            break;
        if (line->Length() >= pattern.Length() &&
            _strnicmp(*line, pattern, pattern.Length()) == 0) {
            // With n = 1 the first matching line only raises seen from 0 to 1, and the second one
            // is returned.
            if (seen == n)
                return line->Mid(pattern.Length());
            seen++;
        }
    }
    // SetCookie ends its loop when this text-less result comes back.
    return STRING();
}

int HANDLEACCOUNT::NoteLongLine()
{
    int limit = TCP::LineLimitHit();
    if (limit > 0)
        snprintf(ReplyBuffer, sizeof(ReplyBuffer), "-ERR Server line longer than %d bytes", limit);
    return limit > 0;
}

void HANDLEACCOUNT::SetLogonResult(int ok)
{
    // A reply already in the buffer is kept; the line limit is looked up only when there is none.
    if (!ok && !ReplyBuffer[0])
        NoteLongLine();
    LastErrorText = "";
    // A failed "NO denied" becomes "-ERR NO denied", while "-ERR denied" stays as it is.
    if (!ok && _strnicmp(ReplyBuffer, "-ERR ", 5) != 0)
        LastErrorText += "-ERR ";
    LastErrorText += ReplyBuffer;
}

int HANDLEACCOUNT::ConnectHost(const char* port)
{
    STRING address = STRING(Host.NotNull() ? (const char*)Host : "") + port;
    if (Device->MakeCall(address))
        return 1;
    STRING err = Device->GetInfo("LastErrorString");
    // The same log text for POP3 and IMAP4 logons.
    logit("TCP::PopGet error: %s\n", SafeStr(err, "err"));
    // Starting with "-ERR " keeps SetLogonResult from adding the prefix again; snprintf cuts a
    // text too long for the buffer.
    snprintf(ReplyBuffer, sizeof(ReplyBuffer), "-ERR %s", SafeStr(err, "err"));
    return 0;
}

int HANDLEACCOUNT::EndLogon(int ok, int* count, const char* handler, int setResult)
{
    // With setResult 0 the LastErrorText the handler has set stays and is the one logged.
    if (setResult)
        SetLogonResult(ok);
    if (count)
        *count = MailCount;
    logit("%s::Logon done ok= %d, lasterror= %s\n", handler, ok,
          SafeStr(LastErrorText, "lasterror"));
    return ok;
}

STRING HANDLEACCOUNT::Text(int id)
{
    return OSYS::GetStringFromResource(id, gLangModule);
}
