// HANDLEHOTMAILACCOUNT: logon by three PROPFINDs read as text lines, the inbox list, message
// GET and MOVE.
// RFC 4918 WebDAV sections 9.1 (PROPFIND, 207 multistatus) and 9.9 (MOVE, Destination).
#include "app/mail/handlehotmail.h"
#include <string.h>
#include "lib/comm/mime.h"
#include "lib/comm/webget.h"
#include "lib/core/harvo.h"
#include "lib/core/html.h"
#include "lib/core/progstate.h"

// Only the tail of a request body: HotmailLoginToInbox writes the XML head and the opening
// propfind element in front of it, because the namespace bound to "h" is a service value known
// only at run time. The D and hm prefixes used here are bound in that head.
static const char* const ROOT_PROPFIND_END =
    "<D:prop>\n"
    "<hm:inbox/>\n"
    "<hm:sendmsg/>\n"
    "<hm:deleteditems/>\n"
    "<hm:msgfolderroot/>\n"
    "</D:prop>\n"
    "</D:propfind>\n";

// Asks for the special role of each folder. The answer is read line by line in
// HotmailLoginToInbox, which tells inbox, deleted items and ordinary folders apart by the
// hm:special value.
static const char* const FOLDER_PROPFIND =
    "<?xml version=\"1.0\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\n"
    "<D:prop>\n"
    "<D:isfolder/>\n"
    "<hm:special/>\n"
    "</D:prop>\n"
    "</D:propfind>\n";

// A property asked for here reaches a mail record only if INBOX_FIELDS turns its tag into a header
// line and Logon then reads that header, so the three places change together.
static const char* const INBOX_PROPFIND =
    "<?xml version=\"1.0\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\" xmlns:m=\"urn:schemas:mailheader:\">\n"
    "<D:prop>\n"
    "<D:isfolder/>\n"
    "<hm:read/>\n"
    "<m:hasattachment/>\n"
    "<m:to/>\n"
    "<m:from/>\n"
    "<m:subject/>\n"
    "<m:date/>\n"
    "<D:getcontentlength/>\n"
    "</D:prop>\n"
    "</D:propfind>\n";

static const char* const ROOT_FOLDER_TAG = "<hm:msgfolderroot>";

// Inbox answer to header lines, in this order, every occurrence, case-sensitive.
static const struct
{
    // The "\x01" row must stay ahead of the "</D:response>" row: it first blanks any such byte the
    // server sent, so that afterwards "\x01" marks nothing but the end of a mail. In the opposite
    // order the separators themselves would be blanked and Logon would see one single piece.
    const char* Tag;
    // The names before the colon are the ones Logon passes to MimeGetHeaderValue.
    const char* Line;
} INBOX_FIELDS[] = {
    { "<m:to>", "To: " },
    { "<m:from>", "From: " },
    { "<m:subject>", "Subject: " },
    { "<hm:read>", "Seen: " },
    { "<m:date>", "Date: " },
    { "<D:href>", "MsgLink: " },
    { "<D:getcontentlength>", "Size: " },
    { "\x01", " " },
    { "</D:response>", "\x01" },
};

// Takes the whole 2xx range because a PROPFIND succeeds with 207, not 200. The value 0, used for a
// logon without folder links, counts as failure.
static int IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

static STRING FirstLine(const STRING& text)
{
    STRING line = text.Line(0, STRFIELD_EMPTY);
    line.Strip('R', "\r");
    return line;
}

// The domain a service's hosts share: the entry host's name without its first label when it
// has at least three labels, else the name itself.
static STRING ServiceDomain(const char* entryHost)
{
    STRING name = HANDLEACCOUNT::HostName(entryHost);
    int dot = name.Pos(".", 0);
    int labels = name.NumTokens(".");
    // Stays 1 only for a name made of digits and dots. Such a numeric address is returned whole,
    // since cutting its first number would leave no valid host.
    int address = 1;
    for (int i = 0; i < name.Length(); i++)
        if (!((*name[i] >= '0' && *name[i] <= '9') || *name[i] == '.'))
            address = 0;
    if (!address && dot > 0 && labels >= 3)
        return name.Mid(dot + 1);
    return name;
}

// NULL and an empty string both select the fallback.
static void SetValue(STRING& target, const char* value, const char* fallback)
{
    target = value && *value ? value : fallback;
}

// The empty RootFolderLink makes the first logon start at the entry host. The service values get
// their defaults here, so the handler can log on even if SetServiceValues is not called again.
HANDLEHOTMAILACCOUNT::HANDLEHOTMAILACCOUNT(const char* serviceName, int useHttpProxy,
                                           const char* httpProxy)
    : HANDLEACCOUNT(serviceName, useHttpProxy, httpProxy),
      CurrentHost(""),
      InboxAnswer(""),
      LoginTime(0),
      LoginName("<null>"),
      InboxLink(""),
      TrashLink(""),
      RootFolderLink("")
{
    SetServiceValues(NULL, NULL, NULL, NULL, NULL);
}

HANDLEHOTMAILACCOUNT::~HANDLEHOTMAILACCOUNT()
{
    MailList.FreeItems();
    FolderLinks.FreeItems();
}

// Sets all five values on each call: an argument left NULL goes back to its default and does not
// keep what an earlier call set.
void HANDLEHOTMAILACCOUNT::SetServiceValues(const char* entryHost, const char* altEntryHost,
                                            const char* namespaceUrl, const char* altServiceName,
                                            const char* altAddressSuffix)
{
    SetValue(WebMailEntryHost, entryHost, WEBMAIL_ENTRYHOST_DEFAULT);
    SetValue(WebMailAltEntryHost, altEntryHost, WEBMAIL_ALTENTRYHOST_DEFAULT);
    SetValue(WebMailNamespaceUrl, namespaceUrl, WEBMAIL_NAMESPACEURL_DEFAULT);
    SetValue(WebMailAltServiceName, altServiceName, WEBMAIL_ALTSERVICENAME_DEFAULT);
    SetValue(WebMailAltAddressSuffix, altAddressSuffix, WEBMAIL_ALTADDRESSSUFFIX_DEFAULT);
}

// The alternative host is chosen by the user's address or by the handler's service name, both
// compared without regard to case. An empty suffix never selects it by address.
STRING HANDLEHOTMAILACCOUNT::EntryHostFor(const char* user)
{
    STRING who(user ? user : "");
    if ((WebMailAltAddressSuffix.Length() > 0 && who.iPos(WebMailAltAddressSuffix, 0) >= 0) ||
        StrICmp(Host.NotNull() ? (const char*)Host : "", WebMailAltServiceName) == 0)
        return WebMailAltEntryHost;
    return WebMailEntryHost;
}

// Each step needs the link found by the one before: the entry host names the root folder, the root
// folder lists inbox and trash, and the inbox lists the mails. Returns the status of the last
// request, or 0 when the requests succeeded but a link is missing. On success answer starts at the
// first "<D:response>"; on failure LastErrorText says why.
int HANDLEHOTMAILACCOUNT::HotmailLoginToInbox(const char* user, const char* password,
                                              STRING& currentHost, HASH& cookies, STRING& answer)
{
    answer = "";
    LastErrorText = "";
    logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox\n");

    STRING entryHost = EntryHostFor(user);
    LoginDomain = ServiceDomain(entryHost);

    // The known root folder is used again for the same user up to 300 after the last successful
    // logon, which saves the first request. With LoginTime 1000, a logon at 1300 still uses it and
    // one at 1301 asks the entry host again.
    if (RootFolderLink.Length() > 0 &&
        !(OSYS::Time() - LoginTime <= 300 && StrICmp(LoginName, user ? user : "") == 0))
        RootFolderLink = "";

    int rc = 200;
    STRING finalDoc("");
    if (RootFolderLink.Length() == 0) {
        STRING body("<?xml version=\"1.0\"?>\n<D:propfind xmlns:D=\"DAV:\" xmlns:h=\"");
        body += WebMailNamespaceUrl;
        body += "\" xmlns:hm=\"urn:schemas:httpmail:\">\n";
        body += ROOT_PROPFIND_END;
        rc = WebAction("PROPFIND", entryHost, "/cgi-bin/hmdata", user, password, body, answer,
                       cookies, currentHost, finalDoc, NULL);
        if (IsSuccess(rc)) {
            logit("MAILGET HOTMAILMeta-Equiv\n");
            // A fresh start at the entry host must not keep the folders of an earlier logon; the
            // folder answer below fills both links again.
            InboxLink = "";
            TrashLink = "";
            STRINGARRAY lines(answer, "\n");
            for (int i = 0; i < lines.NumItems(); i++) {
                const STRING& line = *lines.Get(i);
                // For "<hm:msgfolderroot>/root/</hm:msgfolderroot>" the text from the end of the
                // tag up to the next "<" is "/root/". Tag and value have to stand on the same
                // line.
                int tag = line.iPos(ROOT_FOLDER_TAG, 0);
                if (tag >= 0)
                    RootFolderLink = line.MidUntil(tag + (int)strlen(ROOT_FOLDER_TAG), "<");
            }
        }
    }
    logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox rc= %d, rootfolderlink= %s\n", rc,
          (const char*)RootFolderLink);

    if (RootFolderLink.Length() > 0) {
        STRING host, doc;
        WEBGET::UrlToHostDoc(RootFolderLink, host, doc, currentHost, "/");
        rc = WebAction("PROPFIND", host, doc, user, password, FOLDER_PROPFIND, answer, cookies,
                       currentHost, finalDoc, NULL);
        if (!IsSuccess(rc)) {
            // Dropping the link makes the check for all three links fail below, and makes the next
            // logon start at the entry host instead of repeating a link that did not work.
            RootFolderLink = "";
        } else {
            answer.Replace("\r\n", "\n");
            STRING folders = WEBGET::GetBody(answer);
            FolderLinks.FreeItems();
            // The two values are collected over several lines and used when the closing response
            // tag comes, so href and special must each start a line ahead of it.
            STRING href(""), special("");
            STRINGARRAY lines(folders, "\n");
            for (int i = 0; i < lines.NumItems(); i++) {
                STRING line(*lines.Get(i));
                line.Strip('L', " \t");
                logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox rootfolder line= %s\n",
                      (const char*)line);
                if (strncmp(line, "<D:href>", 8) == 0) {
                    href = line.MidUntil(8, "<");
                } else if (strncmp(line, "<hm:special", 11) == 0) {
                    // The 11 characters leave out the tag's ">", which therefore stays in the
                    // value: "<hm:special>inbox</hm:special>" gives ">inbox", and an empty element
                    // gives ">".
                    special = line.MidUntil(11, "<");
                } else if (strncmp(line, "</D:response", 12) == 0) {
                    // A bare ">" is a folder without a special role. Only these go into
                    // FolderLinks, so MoveTo cannot find the inbox there by name.
                    if (StrICmp(special, ">") == 0)
                        FolderLinks.Add(href);
                    else if (StrICmp(special, ">inbox") == 0)
                        InboxLink = href;
                    else if (StrICmp(special, ">deleteditems") == 0)
                        TrashLink = href;
                }
            }
        }
    }
    logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox rc= %d, \n      rootfolderlink= %s"
          "      inboxlink= %s\n      trashlink= %s\n",
          rc, (const char*)RootFolderLink, (const char*)InboxLink, (const char*)TrashLink);

    // The inbox request needs only InboxLink, but a logon without TrashLink would leave Delete
    // with no destination.
    if (InboxLink.Length() > 0 && TrashLink.Length() > 0 && RootFolderLink.Length() > 0) {
        STRING host, doc;
        WEBGET::UrlToHostDoc(InboxLink, host, doc, currentHost, "/");
        rc = WebAction("PROPFIND", host, doc, user, password, INBOX_PROPFIND, answer, cookies,
                       currentHost, finalDoc, NULL);
        if (IsSuccess(rc)) {
            int start = answer.Pos("<D:response>", 0);
            // Taken before answer is cut, because the cut removes the status line that the log
            // shows. An inbox without any response element leaves answer empty, which Logon treats
            // as zero mails.
            STRING first = FirstLine(answer);
            answer = start >= 0 ? answer.Mid(start) : STRING("");
            // Set only after all steps succeeded, so a failed logon does not lengthen the time the
            // root link may be used again.
            LoginTime = OSYS::Time();
            LoginName = user ? user : "";
            logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox done, output= %s, rc= %d\n",
                  (const char*)first, rc);
            return rc;
        }
        LastErrorText = FirstLine(answer);
    } else {
        if (finalDoc.Pos("toobusy.html", 0) >= 0)
            LastErrorText = "Server too busy";
        else
            LastErrorText = "Could not read folder list";
        // A 2xx status without the needed links must not look like a logon to callers that test
        // the status.
        if (IsSuccess(rc))
            rc = 0;
    }
    if (LastErrorText.Length() == 0) {
        STRING first = FirstLine(answer);
        if (strncmp(first, "HTTP/1.1 ", 9) == 0)
            first.CutLeft(9);
        LastErrorText = STRING("Could not log in: ") + first;
    }
    logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox done, output= %s, rc= %d\n",
          (const char*)FirstLine(answer), rc);
    return rc;
}

// Turns the inbox XML into text that reads like mail headers, so the MIME functions can pick out
// the values. Returns 0 with an empty MailList when the logon fails; count may be NULL.
int HANDLEHOTMAILACCOUNT::Logon(int* count)
{
    MailList.FreeItems();
    InboxAnswer = "";
    logit("HANDLEHOTMAILACCOUNT::Logon\n");
    Progress(Text(IDS_MAIL_CONNECTING) + Host);

    int rc = HotmailLoginToInbox(LoginUser, LoginPassword, CurrentHost, Cookies, InboxAnswer);
    if (!IsSuccess(rc)) {
        logit("HANDLEHOTMAILACCOUNT::HotmailLoginToInbox rc= %d, \n      rootfolderlink= %s"
              "      inboxlink= %s\n      trashlink= %s\n",
              rc, (const char*)RootFolderLink, (const char*)InboxLink, (const char*)TrashLink);
        return 0;
    }

    STRING xml(InboxAnswer);
    // "<m:subject>Hi</m:subject>" becomes "Subject: Hi</m:subject>", and SplitHtml then takes the
    // closing tag away. This has to come before SplitHtml, which would otherwise remove the tags
    // that name the values.
    for (size_t i = 0; i < sizeof(INBOX_FIELDS) / sizeof(INBOX_FIELDS[0]); i++)
        xml.Replace(INBOX_FIELDS[i].Tag, INBOX_FIELDS[i].Line);
    STRING text;
    STRINGARRAY tags;
    SplitHtml(xml, text, tags);
    tags.FreeItems();
    if (text.IsNull())
        text = "";
    // The removed tags leave empty lines behind, and an empty line ends a mail header, hiding the
    // values after it.
    text.Replace("\n\n\n", "\n");
    text.Replace("\n\n", "\n");

    STRINGARRAY pieces(text, "\x01");
    for (int i = 0; i < pieces.NumItems(); i++) {
        STRING piece(*pieces.Get(i));
        piece.Strip('L', " \n\t");
        STRING from = MimeGetHeaderValue(piece, "From");
        STRING date = MimeGetHeaderValue(piece, "Date");
        STRING subject = MimeGetHeaderValue(piece, "Subject");
        STRING link = MimeGetHeaderValue(piece, "MsgLink");
        STRING seen = MimeGetHeaderValue(piece, "Seen");
        STRING size = MimeGetHeaderValue(piece, "Size");
        if (subject.Length() == 0)
            subject = "(none)";
        // Also drops what follows the last separator, which holds no mail.
        if (from.Length() == 0 || LoginUser.Length() == 0 || link.Length() == 0)
            continue;
        // "2004-05-01T10:00:00Z" is stored as "ISO:2004-05-01 10:00:00Z".
        date.Replace("T", " ");
        HASH record;
        record["To"] = LoginUser;
        record["From"] = from;
        // The link serves as the id too, which is why MoveTo can split an id into host and
        // document.
        record["MsgId"] = link;
        record["Subject"] = subject;
        record["Seen"] = seen;
        record["MsgLink"] = link;
        record["Date"] = STRING("ISO:") + date;
        record["Size"] = size;
        MailList.Add(record);
    }
    MailCount = MailList.NumItems();
    if (count)
        *count = MailCount;
    logit("HANDLEHOTMAILACCOUNT::Logon ok= %d, mails= %d\n", 1, MailCount);
    return 1;
}

// Works from the list Logon built and sends nothing. X-Idx is the position in MailList that
// GetMessageHeader and GetMessageBody expect, valid until the next Logon rebuilds that list.
int HANDLEHOTMAILACCOUNT::EnumMails(HASHLIST& list)
{
    list.FreeItems();
    logit("HANDLEHOTMAILACCOUNT::EnumMails\n");
    int count = MailList.NumItems();
    for (int i = 0; i < count; i++) {
        HASH* mail = MailList.Get(i);
        if (!mail)
            continue;
        HASH record;
        record["X-Message-Id"] = (*mail)["MsgId"];
        record["X-Seen"] = (*mail)["Seen"];
        record["X-Idx"] = STRING(i);
        list.Add(record);
    }
    logit("HANDLEHOTMAILACCOUNT::EnumMails done ... %d\n", list.NumItems());
    return 1;
}

// Fetches the whole message, not just its header, and keeps it in the mail's record for
// GetMessageBody, so it must be called first for each index. A bad index or a failed request
// returns 0 and leaves header as it was.
int HANDLEHOTMAILACCOUNT::GetMessageHeader(int index, STRING& header)
{
    logit("HANDLEHOTMAILACCOUNT::GetMessageHdr %d\n", index);
    HASH* mail = index >= 0 && index < MailList.NumItems() ? MailList.Get(index) : NULL;
    int ok = 0;
    if (mail) {
        STRING link = (*mail)["MsgLink"];
        STRING host, doc, answer, finalDoc;
        WEBGET::UrlToHostDoc(link, host, doc, CurrentHost, "/");
        int rc = WebAction("GET", host, doc, LoginUser, LoginPassword, NULL, answer, Cookies,
                           CurrentHost, finalDoc, NULL);
        if (IsSuccess(rc)) {
            STRING message = WEBGET::GetBody(answer);
            (*mail)["FullMessage"] = message;
            header = STRING("X-Transport: ") + MimeGetHeader(message).Escape("") +
                     "\nX-Message-Id: " + link + "\nX-Size: " + (*mail)["Size"] +
                     "\nX-Seen: " + (*mail)["Seen"] + "\n";
            ok = 1;
        }
    }
    logit("HANDLEHOTMAILACCOUNT::GetMessageHdr done ok= %d\n", ok);
    return ok;
}

int HANDLEHOTMAILACCOUNT::GetMessageBody(int index, STRING& body, int maxBytes)
{
    (void)maxBytes;     // the whole message is already here
    logit("HANDLEHOTMAILACCOUNT::GetMessageBody\n");
    HASH* mail = index >= 0 && index < MailList.NumItems() ? MailList.Get(index) : NULL;
    int ok = 0;
    if (mail) {
        STRING message = (*mail)["FullMessage"];
        Assert(message.Length() > 0, "fullmsg.NotEmpty()", "handlehotmail.cpp", __LINE__, "", 1);
        // GetMessageHeader already cut off the HTTP head; this second cut removes the mail's own
        // header.
        body = WEBGET::GetBody(message);
        if (message.Length() > 0)
            ok = 1;
        else
            LastErrorText = "Message not fetched";
    }
    logit("HANDLEHOTMAILACCOUNT::GetMessageBody done ok= %d\n", ok);
    return ok;
}

// Nothing is erased: the mails move to the deleted items folder, so this fails if no logon has
// found TrashLink.
int HANDLEHOTMAILACCOUNT::Delete(const STRING& ids)
{
    logit("HANDLEHOTMAILACCOUNT::Delete to %s\n", (const char*)TrashLink);
    int ok = MoveTo(ids, STRING("trash"));
    logit("HANDLEHOTMAILACCOUNT::Delete done ok= %d\n", ok);
    return ok;
}

// ids holds one message link per line. Moves go one by one and stop at the first failure; those
// already done are not undone. Returns 1 only if at least one mail was named and every move
// succeeded.
int HANDLEHOTMAILACCOUNT::MoveTo(const STRING& ids, const STRING& folder)
{
    STRING destination(""), prefix;
    const char* name = folder.NotNull() ? (const char*)folder : "";
    if (StrICmp(name, "trash") == 0) {
        destination = TrashLink;
        prefix = Text(IDS_MAIL_DELETING);
    } else {
        // The name "Archive" gives "folders/Archive/", which fits a link ending in
        // "/folders/archive/" because case is ignored. The leading "folders/" keeps it from
        // fitting "/folders/OldArchive/".
        STRING ending = STRING("folders/") + name + "/";
        for (int i = 0; i < FolderLinks.NumItems(); i++) {
            const STRING& link = *FolderLinks.Get(i);
            if (link.Length() >= ending.Length() && StrICmp(link.Right(ending.Length()), ending) == 0)
                destination = link;
        }
        prefix = Text(IDS_MAIL_MOVING);
    }
    logit("HANDLEHOTMAILACCOUNT::MoveTo to %s/%s\n", name, (const char*)destination);
    if (destination.Length() == 0) {
        LastErrorText.Format("Folder %s not found", name);
        logit("HANDLEHOTMAILACCOUNT::MoveTo done ok= %d\n", 0);
        return 0;
    }
    // The message part added below begins with its own slash, so one left here would double it.
    while (destination.Length() > 0 && *destination[destination.Length() - 1] == '/')
        destination.Truncate(destination.Length() - 1);

    STRINGARRAY lines(ids, "\n");
    int n = lines.NumItems();
    int k = 0, rc = 0;
    STRING answer("");
    for (int i = 0; i < n; i++) {
        STRING id(*lines.Get(i));
        id.Strip('R', "\r");
        if (id.Length() == 0)
            continue;
        // Leaving at once keeps the failed status in rc and its answer for LastErrorText; another
        // request would overwrite both.
        if (k > 0 && !IsSuccess(rc))
            break;
        k++;
        STRING text;
        text.Format("%s %d/%d", (const char*)prefix, k, n);
        Progress(text);
        STRING host, doc, finalDoc;
        WEBGET::UrlToHostDoc(id, host, doc, "*", "/");
        // An id whose document is "/folders/ACTIVE/MSG12" gives "/MSG12", so the mail keeps its
        // name under the new folder. Without "/MSG" the destination is the folder link alone.
        int msg = doc.Pos("/MSG", 0);
        STRING part = msg >= 0 ? doc.Mid(msg) : STRING("");
        STRING extra = STRING("Destination: ") + destination + part + "\nAllow-Rename: t";
        rc = WebAction("MOVE", host, doc, LoginUser, LoginPassword, "", answer, Cookies,
                       CurrentHost, finalDoc, extra);
    }
    int ok = k > 0 && IsSuccess(rc);
    // Set after success as well, so the return value and not this text tells whether the move
    // worked. It is empty when nothing was sent.
    LastErrorText = FirstLine(answer);
    logit("HANDLEHOTMAILACCOUNT::MoveTo done ok= %d\n", ok);
    return ok;
}

// Sends nothing and keeps cookies, links and LoginTime, so a handler that is kept between polls
// can log on again without the first request.
int HANDLEHOTMAILACCOUNT::Logoff()
{
    logit("HANDLEHOTMAILACCOUNT::Logoff\n");
    return 1;
}
