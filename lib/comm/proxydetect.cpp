// GetSystemProxy: Internet Explorer's and Netscape 3's registry values, Netscape 4's prefs.js.
#include "lib/comm/proxydetect.h"
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Reads a value of at most size - 1 bytes; the text is always NUL-ended. 1 on success.
static int ReadText(HKEY key, const char* name, char* out, DWORD size)
{
    // The query is offered one byte less than the buffer holds, because a registry string can be
    // stored without its NUL. With the buffer cleared first and the last byte set afterwards, the
    // text ends properly at any stored length.
    DWORD type = 0, len = size - 1;
    memset(out, 0, size);
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)out, &len) != ERROR_SUCCESS)
        return 0;
    out[size - 1] = 0;
    return 1;
}

static int ReadDword(HKEY key, const char* name, DWORD* out)
{
    // Zero is stored first, so a caller that gets 0 back still has a defined value in out.
    DWORD type = 0, len = sizeof(*out);
    *out = 0;
    return RegQueryValueExA(key, name, NULL, &type, (BYTE*)out, &len) == ERROR_SUCCESS;
}

static void InternetExplorer(STRING& report)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD enable;
    char server[513];
    // "ProxyEnable" only has to exist.
    if (ReadDword(key, "ProxyEnable", &enable) && ReadText(key, "ProxyServer", server, sizeof(server)) &&
        server[0] && strchr(server, ':')) {
        STRING text(server);
        // ProxyServer is either one "host:port" for all protocols or a list by protocol. From
        // "ftp=a:21;http=b:8080;https=c:443" the first cut leaves "b:8080;https=c:443", the second
        // "b:8080", and the report shows b and 8080.
        int http = text.Pos("http=", 0);
        if (http >= 0)
            text = text.Mid(http + 5);
        int semi = text.Pos(";", 0);
        if (semi >= 0)
            text = text.Left(semi);
        int colon = text.Pos(":", 0);
        STRING host = colon >= 0 ? text.Left(colon) : text;
        // The colon test above looked at the whole value, so the http entry itself may have none:
        // "http=b;ftp=a:21" gets here as "b" and is reported with port 80.
        int port = colon >= 0 ? atoi((const char*)text + colon + 1) : 80;
        report.AppendFormat("MS-Internet Explorer: %s:%d\n", (const char*)host, port);
    }
    RegCloseKey(key);
}

static void Netscape3(STRING& report)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy INformation", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD port;
    if (ReadDword(key, "Http_ProxyPort", &port)) {
        char host[257];
        ReadText(key, "Http_Proxy", host, sizeof(host));
        report.AppendFormat("Netscape 3.0: %s:%d (%s)\n", host, (int)port, "disabled");
    }
    RegCloseKey(key);
}

static void Netscape4(STRING& report)
{
    const char* users = "Software\\Netscape\\Netscape Navigator\\Users";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, users, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    char user[257];
    // The profile is found in two steps: CurrentUser names a subkey of Users, and that subkey's
    // DirRoot is the directory holding prefs.js.
    int ok = ReadText(key, "CurrentUser", user, sizeof(user));
    RegCloseKey(key);
    if (!ok)
        return;
    STRING userKey = STRING(users) + "\\" + user;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, userKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    char dir[257];
    ok = ReadText(key, "DirRoot", dir, sizeof(dir));
    RegCloseKey(key);
    if (!ok)
        return;
    FILE* f = fopen(STRING(dir) + "\\prefs.js", "r");
    if (!f)
        return;
    // An empty host and port -1 mean "not seen yet"; the report needs both lines, in either order,
    // and a later line replaces an earlier one.
    char host[256] = "";
    int port = -1;
    char line[256];
    // The lead stops before the closing quote of the preference name, so one comparison admits
    // both network.proxy.http and network.proxy.http_port; the next character tells them apart.
    const char* lead = "user_pref(\"network.proxy.http";
    size_t leadLen = strlen(lead);
    while (fgets(line, sizeof(line), f)) {
        if (_strnicmp(line, lead, leadLen) != 0)
            continue;
        const char* rest = line + leadLen;
        if (*rest == '"') {
            // The text inside the next pair of quotes after the comma; a blank in the pattern
            // matches any white space, none included.
            char value[256] = "";
            // An empty pair of quotes does not match %[ and leaves host as it was. The width 255
            // keeps room for the NUL in value.
            if (sscanf(rest, "\" , \"%255[^\"]", value) == 1)
                strcpy(host, value);
        } else {
            int value;
            if (sscanf(rest, "_port\" , %d", &value) == 1)
                port = value;
        }
    }
    fclose(f);
    if (host[0] && port != -1)
        report.AppendFormat("Netscape 4.0: %s:%d (%s)\n", host, port, "disabled");
}

STRING GetSystemProxy()
{
    STRING report("");
    InternetExplorer(report);
    Netscape3(report);
    Netscape4(report);
    return report;
}
