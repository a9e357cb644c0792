// HANDLEHOTMAILACCOUNT: the account handler for web-mail accounts (Type 3) whose service offers
// the mailbox over WebDAV with the "httpmail" vocabulary. Logon is three PROPFINDs (root
// folder link, folder list with the special folders, inbox contents), the first of which is
// saved for 300 seconds by a handler kept between polls; a header fetch GETs the whole message
// and the body is served from that copy; Delete and MoveTo MOVE the messages to the deleted
// items or an own folder. Logoff sends nothing.
// RFC 4918 WebDAV (PROPFIND, MOVE with Destination), over the web request layer.
//
// The service's values are settings (keys below) with these defaults; the login goes only to
// hosts within the domain of the entry host in use.
#pragma once
#include "app/mail/handlecommon.h"
#include "lib/core/hashlist.h"
#include "lib/core/stringarray.h"

#define WEBMAIL_SERVICENAME_DEFAULT "webmail.example.com"        // "WebMailServiceName"
#define WEBMAIL_ALTSERVICENAME_DEFAULT "webmail.example.net"     // "WebMailAltServiceName"
#define WEBMAIL_ALTADDRESSSUFFIX_DEFAULT "@example.net"          // "WebMailAltAddressSuffix"
#define WEBMAIL_ENTRYHOST_DEFAULT "services.example.com"         // "WebMailEntryHost"
#define WEBMAIL_ALTENTRYHOST_DEFAULT "services.example.net"      // "WebMailAltEntryHost"
#define WEBMAIL_STARTPAGE_DEFAULT "http://webmail.vorlithane.example/"   // "EmailWebMailPage"
#define WEBMAIL_NAMESPACEURL_DEFAULT "http://schemas.example.com/httpmail/"   // "WebMailNamespaceUrl"

class HANDLEHOTMAILACCOUNT : public HANDLEACCOUNT
{
public:
    HASH Cookies;               // lives as long as the handler
    STRING CurrentHost;         // host of the last request; default host of links without one
    STRING InboxAnswer;         // the inbox answer from its first "<D:response>" on
    HASHLIST MailList;          // "To", "From", "MsgId", "Subject", "Seen", "MsgLink", "Date",
                                // "Size", and "FullMessage" once fetched
    int LoginTime;              // seconds since 1970 of the last complete logon
    STRING LoginName;           // user of that logon
    STRING InboxLink;
    STRING TrashLink;
    STRING RootFolderLink;
    STRINGARRAY FolderLinks;    // the user's own folders

    STRING WebMailEntryHost;
    STRING WebMailAltEntryHost;
    STRING WebMailNamespaceUrl;
    STRING WebMailAltServiceName;
    STRING WebMailAltAddressSuffix;

    // serviceName becomes Host (WebMailServiceName or WebMailAltServiceName).
    HANDLEHOTMAILACCOUNT(const char* serviceName, int useHttpProxy, const char* httpProxy);
    ~HANDLEHOTMAILACCOUNT() override;
    // The settings' values; NULL or empty keeps the default of each.
    void SetServiceValues(const char* entryHost, const char* altEntryHost, const char* namespaceUrl,
                          const char* altServiceName, const char* altAddressSuffix);

    // 1 with the inbox in MailList; on failure LastErrorText holds "Server too busy",
    // "Could not read folder list", the inbox answer's first line or "Could not log in: ...".
    int Logon(int* count) override;
    // The status of the inbox request (200..299) after a complete logon, else the status of
    // the request that failed, or 0 when a folder link is missing.
    int HotmailLoginToInbox(const char* user, const char* password, STRING& currentHost,
                            HASH& cookies, STRING& answer);
    int EnumMails(HASHLIST& list) override;                    // always 1
    int GetMessageHeader(int index, STRING& header) override;  // GETs and keeps the message
    // The whole body of the message GetMessageHeader fetched, whatever maxBytes says; 0 when
    // it was not fetched.
    int GetMessageBody(int index, STRING& body, int maxBytes) override;
    int Delete(const STRING& ids) override;                    // MoveTo(ids, "trash")
    // Stops at the first refused MOVE (those before stay moved); "Folder %s not found" when
    // the folder has no link.
    int MoveTo(const STRING& ids, const STRING& folder) override;
    int Logoff() override;                                     // always 1, sends nothing

private:
    STRING EntryHostFor(const char* user);
};
