// Test-side sockets on loopback: Winsock started once, a client connection to a local port,
// and the control session of a scripted peer (tests/lib/comm/smtppeer.py, tests/app/mail/imappeer.py).
// Include before <windows.h>.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <string>

namespace testutil
{
    void StartSockets();

    // A connection to 127.0.0.1:port, INVALID_SOCKET when refused; a wait (ms) other than 0
    // limits every receive on it.
    SOCKET ConnectLocal(int port, DWORD wait = 0);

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
