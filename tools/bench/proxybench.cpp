// The program's POP3 proxy for the proxy benchmark: the application object on a data folder of
// its own, with one proxy account for the server (scoring on), serving until the stop file
// appears. Prints "ready" once the listener is up.
//   proxybench <data folder> <server host:port> <user> <proxy port> <stop file>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include "app/core/approot.h"
#include "app/core/proxypop3.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"

int main(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: proxybench <data folder> <host:port> <user> <proxy port> <stop file>\n");
        return 2;
    }
    gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    gProgramArgs[0] = "C:\\vorlithane.exe";
    gProgramArgs[1] = (STRING("/WORKDIR:") + argv[1]);
    APP* app = new APP(1);
    app->SetSetting("SpamDoDomain", STRING("0"));
    HASH account;
    account["Name"] = "Bench";
    account["Type"] = "5";
    account["Source"] = STRING(argv[2]) + "|" + argv[3];
    account["ProxyPort"] = argv[4];
    account["DoSpamFilter"] = argc > 6 ? argv[6] : "1";
    app->InitAccount(account);
    app->AccountList.Add(account);
    app->MakeProxy();
    printf("ready\n");
    fflush(stdout);
    while (GetFileAttributesA(argv[5]) == INVALID_FILE_ATTRIBUTES) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        // Wakes for messages the proxy thread sends to the main window, as a message loop does.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
    for (PROXYPOP3*& p : app->pProxy) {
        delete p;
        p = NULL;
    }
    delete app;
    return 0;
}
