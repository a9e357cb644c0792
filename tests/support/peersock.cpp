// Loopback sockets of the tests (peersock.h).
#include "tests/support/peersock.h"
#include <stdlib.h>
#include "tests/support/testutil.h"

namespace testutil
{
    void StartSockets()
    {
        // Function-local statics are initialised on the first call alone, so WSAStartup runs once
        // per process, even when several threads arrive together.
        static WSADATA data;
        static int started = WSAStartup(MAKEWORD(2, 2), &data);
        (void)started;
    }

    SOCKET ConnectLocal(int port, DWORD wait)
    {
        StartSockets();
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        // Winsock takes this option as a DWORD of milliseconds; with wait 0 it is left unset and a
        // receive blocks until data comes or the connection ends.
        if (wait)
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&wait, sizeof wait);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((u_short)port);
        if (connect(s, (sockaddr*)&sa, sizeof sa) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }

    SOCKET ListenLocal(int* port, int backlog)
    {
        StartSockets();
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 from the initialiser, which makes the system choose a free port;
        // getsockname can report that choice only after the bind.
        bind(s, (sockaddr*)&sa, sizeof sa);
        listen(s, backlog);
        int len = sizeof sa;
        getsockname(s, (sockaddr*)&sa, &len);
        *port = ntohs(sa.sin_port);
        return s;
    }

    int RefusedPort()
    {
        int port;
        closesocket(ListenLocal(&port));
        return port;
    }

    bool SendAll(SOCKET s, const std::string& data)
    {
        size_t done = 0;
        // One send may accept only part of the data, so the loop goes on from the first unsent
        // byte.
        while (done < data.size()) {
            int n = send(s, data.data() + done, (int)(data.size() - done), 0);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    bool RecvLine(SOCKET s, std::string& line)
    {
        line.clear();
        char c;
        for (;;) {
            // Reading single bytes leaves whatever follows the LF in the socket for the next call.
            // "250 ok\r\n" gives "250 ok"; when the peer closes midway, line holds the part
            // received.
            if (recv(s, &c, 1, 0) <= 0)
                return false;
            if (c == '\n')
                return true;
            if (c != '\r')
                line += c;
        }
    }

    PEERSESSION::PEERSESSION(const char* portVar, const char* scenario, DWORD wait)
    {
        Control = ConnectLocal(atoi(Env(portVar).c_str()), wait);
        if (Control == INVALID_SOCKET)
            return;
        std::string line = std::string(scenario) + "\n";
        send(Control, line.c_str(), (int)line.size(), 0);
        char c;
        // The reply is the port number ended by LF; a close or a time-out also ends the loop.
        while (recv(Control, &c, 1, 0) == 1 && c != '\n')
            Port += c;
    }

    PEERSESSION::~PEERSESSION()
    {
        if (Control != INVALID_SOCKET)
            closesocket(Control);
    }

    std::string PEERSESSION::Heard()
    {
        std::string out;
        char buf[4096];
        int n;
        // Reads until the peer closes the control connection or a receive times out, so call it
        // after the session's own connection is finished.
        while ((n = recv(Control, buf, sizeof buf, 0)) > 0)
            out.append(buf, n);
        return out;
    }
}
