// The proxy benchmark's floor: the least a relay can do under this platform. Accepts one
// connection at a time on 127.0.0.1:<port>, connects to the server and copies bytes both
// ways with blocking calls, one thread a direction; no reading of lines, no scoring.
//   barerelay <port> <server port>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

namespace
{

struct PAIR
{
    SOCKET From;
    SOCKET To;
};

DWORD WINAPI Copy(LPVOID param)
{
    PAIR* pair = (PAIR*)param;
    static thread_local char buffer[65536];
    for (;;) {
        int n = recv(pair->From, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        for (int sent = 0; sent < n;) {
            int w = send(pair->To, buffer + sent, n - sent, 0);
            if (w <= 0) {
                shutdown(pair->To, SD_SEND);
                return 0;
            }
            sent += w;
        }
    }
    shutdown(pair->To, SD_SEND);
    return 0;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((u_short)port);
    return a;
}
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: barerelay <port> <server port>\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in own = Loopback(atoi(argv[1]));
    if (bind(listener, (sockaddr*)&own, sizeof(own)) != 0 || listen(listener, 5) != 0) {
        fprintf(stderr, "cannot listen on port %s\n", argv[1]);
        return 1;
    }
    const int one = 1;
    for (;;) {
        SOCKET client = accept(listener, NULL, NULL);
        if (client == INVALID_SOCKET)
            break;
        SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer = Loopback(atoi(argv[2]));
        if (connect(server, (sockaddr*)&peer, sizeof(peer)) == 0) {
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof(one));
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof(one));
            PAIR up = {client, server}, down = {server, client};
            HANDLE threads[2] = {CreateThread(NULL, 0, Copy, &up, 0, NULL),
                                 CreateThread(NULL, 0, Copy, &down, 0, NULL)};
            WaitForMultipleObjects(2, threads, TRUE, INFINITE);
            CloseHandle(threads[0]);
            CloseHandle(threads[1]);
        }
        closesocket(server);
        closesocket(client);
    }
    return 0;
}
