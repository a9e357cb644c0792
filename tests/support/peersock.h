// Test-side sockets on loopback: Winsock started once, a client connection to a local port, a
// listener on a free port, a port nobody listens on, whole sends and line reads, and the
// control session of a scripted peer (tests/lib/comm/smtppeer.py, tests/app/mail/imappeer.py).
// Include before <windows.h>.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <string>
#include "lib/comm/tcpio.h"

namespace testutil
{
    void StartSockets();

    // A connection to 127.0.0.1:port, INVALID_SOCKET when refused; a wait (ms) other than 0
    // limits every receive on it.
    SOCKET ConnectLocal(int port, DWORD wait = 0);

    // A socket listening on 127.0.0.1 at a free port (in *port).
    SOCKET ListenLocal(int* port, int backlog = 5);
    // A port of 127.0.0.1 that was free a moment ago and has no listener now: a connection
    // to it is refused.
    int RefusedPort();

    // Sends every byte; false when the connection failed.
    bool SendAll(SOCKET s, const std::string& data);
    // One line without its CR and LF; false when the peer closed or went silent.
    bool RecvLine(SOCKET s, std::string& line);

    // The time limit of one exchange set to ms for the lifetime (TCP::ExchangeTimeLimit).
    struct EXCHANGELIMIT
    {
        int Before;
        explicit EXCHANGELIMIT(int ms) : Before(TCP::ExchangeTimeLimit) { TCP::ExchangeTimeLimit = ms; }
        ~EXCHANGELIMIT() { TCP::ExchangeTimeLimit = Before; }
        EXCHANGELIMIT(const EXCHANGELIMIT&) = delete;
        EXCHANGELIMIT& operator=(const EXCHANGELIMIT&) = delete;
    };

    // One session with a scripted peer: the scenario is chosen on the control port (the port
    // in variable portVar), which then names the port of the session and at its end returns
    // every byte the client sent. wait limits each receive on the control connection.
    class PEERSESSION
    {
    public:
        PEERSESSION(const char* portVar, const char* scenario, DWORD wait);
        ~PEERSESSION();

        std::string Address() const { return "127.0.0.1:" + Port; }
        // Everything the client sent, once the session has ended.
        std::string Heard();

        std::string Port;   // empty when the control port did not answer

        PEERSESSION(const PEERSESSION&) = delete;
        PEERSESSION& operator=(const PEERSESSION&) = delete;

    private:
        SOCKET Control;
    };
}
