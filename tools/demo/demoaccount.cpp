// The demo mailbox account: written into the program's data folder when it holds no account
// yet, with the settings that let the program poll at once and announce new mail.
//   demoaccount <host:port> <user> <password> [/WORKDIR:<data folder>]
// Without /WORKDIR the data folder is found as the program finds it (registry, else the
// user's application-data folder). The demo account is the one whose server is host (any
// port) and whose user is user: a later run points it at the new port and lets it poll and
// announce its mails again. A data folder with any other account is left alone.
// Exit code 0 when the folder was set up or left alone on purpose, 1 on a failure.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "app/core/datafiles.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/mail/handlefactory.h"
#include "lib/core/harvo.h"
#include "lib/core/hashlist.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/workdir.h"

namespace
{
    const char* kAccounts = "accounts.ini";
    const char* kSettings = "vorlithane.ini";
    const char* kPublisher = "Pellam";      // the program's registry key and folder parent

    // The data folder the program uses when it is started without /WORKDIR.
    STRING ProgramDataFolder()
    {
        gLangModule = LoadLibraryA("vorlithaneenglish.dll");
        if (!gLangModule)
            return STRING();
        WORKDIR workdir(NULL, kPublisher);
        STRING pending;
        STRING folder = workdir.WorkDirInit(pending);
        if (folder.NotNull() && strcmp(folder, ".") == 0)
            return STRING();
        return folder;
    }

    // 1 when the account is the demo account of host and user.
    int IsDemoAccount(HASH& account, const STRING& host, const STRING& user)
    {
        STRING source = account.Value("Source");
        STRING server = source.Token(0, "|", STRFIELD_EMPTY);
        STRING name = source.Token(1, "|", STRFIELD_EMPTY);
        STRING serverHost = server.Token(0, ":", STRFIELD_EMPTY);
        return HANDLEFACTORY::Number(account, "Type") == ACCOUNT_POP3 &&
               StrICmp(serverHost, host) == 0 && strcmp(name, user) == 0;
    }

    // The run-time state that would keep the demo account from polling and announcing its
    // mails at once: the time of its last poll and the mails it has seen.
    void ClearPollState(HASH& account)
    {
        account["LastRefresh"] = "";
        account["LastRefreshString"] = "";
        account["LastSeenIds"] = "";
        account["LastRC"] = "";
    }

    // The password as the program stores it: protected for this Windows user.
    int SetPassword(HASH& account, const STRING& password)
    {
        STRING stored = ProtectSecret(password);
        if (stored.IsNull())
            return 0;
        account["Source2"] = stored;
        return 1;
    }

    // Polls at once (always online), shows the pop-up for new mail.
    int SaveDemoSettings(const STRING& folder)
    {
        STRING path = JoinPath(folder, kSettings);
        HASH settings;
        LoadSettingsFile(settings, path);
        settings["ConnectionType"] = "0";
        settings["EmailDoPopup"] = "1";
        return SaveSettingsFile(settings, path);
    }
}

int main(int argc, char** argv)
{
    ParseLogOption("/NOASSERT");
    STRING folder;
    const char* positional[3] = {NULL, NULL, NULL};
    int n = 0;
    for (int i = 1; i < argc; i++) {
        if (PrefixICmp(argv[i], "/WORKDIR:") == 0)
            folder = argv[i] + 9;
        else if (n < 3)
            positional[n++] = argv[i];
    }
    if (n < 3) {
        fprintf(stderr, "usage: demoaccount <host:port> <user> <password> [/WORKDIR:<data folder>]\n");
        return 1;
    }
    STRING server(positional[0]), user(positional[1]), password(positional[2]);
    STRING host = server.Token(0, ":", STRFIELD_EMPTY);

    if (folder.IsNull())
        folder = ProgramDataFolder();
    if (folder.IsNull() || (!FILENAME(folder).IsDirectory() && !CreateDirectoryA(folder, NULL))) {
        fprintf(stderr, "demoaccount: no data folder\n");
        return 1;
    }
    printf("data folder: %s\n", (const char*)folder);

    STRING path = JoinPath(folder, kAccounts);
    HASHLIST accounts;
    if (FILENAME(path).Exists()) {
        STRING text;
        if (!text.Load(path, "r") || !IsListText(text.IsNull() ? STRING("") : text)) {
            // The program shows this file's fault itself; it is not overwritten here.
            printf("%s cannot be read: no demo account\n", (const char*)path);
            return 0;
        }
        accounts.Load(path);
    }

    int demo = -1, own = 0;
    for (int i = 0; i < accounts.NumItems(); i++) {
        if (demo < 0 && IsDemoAccount(*accounts.Get(i), host, user))
            demo = i;
        else
            own++;
    }
    if (own > 0) {
        printf("the data folder has accounts of its own: no demo account\n");
        return 0;
    }

    int added = demo < 0;
    if (added) {
        HASH account;
        account["Name"] = "Demo mailbox";
        account["Type"] = STRING((int)ACCOUNT_POP3);
        account["Email"] = user + "@vorlithane.test";
        account["TimingCyclic"] = "600";
        accounts.Add(account);
        demo = accounts.NumItems() - 1;
    }
    HASH& account = *accounts.Get(demo);
    account["Source"] = server + "|" + user;
    ClearPollState(account);
    if (!SetPassword(account, password)) {
        fprintf(stderr, "demoaccount: the password cannot be protected\n");
        return 1;
    }
    if (!accounts.Save(path)) {
        fprintf(stderr, "demoaccount: %s not written\n", (const char*)path);
        return 1;
    }
    if (added && !SaveDemoSettings(folder)) {
        fprintf(stderr, "demoaccount: the settings were not written\n");
        return 1;
    }
    printf("%s the demo account (%s)\n", added ? "added" : "updated", (const char*)account.Value("Source"));
    return 0;
}
