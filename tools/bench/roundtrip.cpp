// The line exchange's round trip for one command: logs in to a POP3 server through TCPIPIO and
// TCP::WriteCmd, as the program's handlers do, and times NOOP after NOOP, each answer read
// before the next is sent. Then the same over bare blocking Winsock calls on one thread (send,
// recv until the line ends), the least one command's round trip costs under Wine. Prints the
// medians and the line exchange's mean in milliseconds.
//   roundtrip <host:port> <user> <password> [count]
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <vector>
#include <string>
#include "lib/comm/tcpio.h"

namespace
{

// The median and the mean in ms of count timed calls of one exchange (after a tenth more that
// warm up); 0 when an exchange failed.
template <typename EXCHANGE>
int Time(int count, EXCHANGE exchange, double& median, double& mean)
{
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    std::vector<double> ms;
    for (int i = 0; i < count + count / 10; i++) {
        QueryPerformanceCounter(&a);
        if (!exchange())
            return 0;
        QueryPerformanceCounter(&b);
        if (i >= count / 10)
            ms.push_back((double)(b.QuadPart - a.QuadPart) * 1000.0 / (double)f.QuadPart);
    }
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::sort(ms.begin(), ms.end());
    median = ms[ms.size() / 2];
    mean = sum / ms.size();
    return 1;
}

// A reply line over a bare socket: 1 when it came and starts with "+".
int BareReply(SOCKET s)
{
    char reply[512];
    int got = 0;
    while (got == 0 || reply[got - 1] != '\n') {
        if (got == (int)sizeof reply)
            got = 0;    // a long line: only its end matters
        int rc = recv(s, reply + got, (int)sizeof reply - got, 0);
        if (rc <= 0)
            return 0;
        got += rc;
    }
    return 1;
}

int BareCommand(SOCKET s, const std::string& command)
{
    std::string line = command + "\r\n";
    return send(s, line.data(), (int)line.size(), 0) == (int)line.size() && BareReply(s);
}

// The bare round trip on a connection of its own; 0 when it could not log in.
int TimeBare(const char* address, const char* user, const char* password, int count,
             double& median, double& mean)
{
    std::string host(address);
    size_t colon = host.find(':');
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr(host.substr(0, colon).c_str());
    peer.sin_port = htons((u_short)atoi(colon == std::string::npos ? "110" : host.c_str() + colon + 1));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof one);
    int ok = connect(s, (sockaddr*)&peer, sizeof peer) == 0 && BareReply(s) &&
             BareCommand(s, std::string("USER ") + user) &&
             BareCommand(s, std::string("PASS ") + password) &&
             Time(count, [&] { return BareCommand(s, "NOOP"); }, median, mean);
    if (ok)
        BareCommand(s, "QUIT");
    closesocket(s);
    return ok;
}
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: roundtrip <host:port> <user> <password> [count]\n");
        return 2;
    }
    int count = argc > 4 ? atoi(argv[4]) : 2000;
    TCPIPIO* device = new TCPIPIO("", "", "");
    char reply[512];
    STRING user = STRING("USER ") + argv[2], pass = STRING("PASS ") + argv[3];
    if (!device->MakeCall(argv[1]) || !TCP::ReadLine(device, reply, sizeof reply, 10000) ||
        !TCP::WriteCmd(device, user, reply, sizeof reply, 10000) ||
        !TCP::WriteCmd(device, pass, reply, sizeof reply, 10000) || reply[0] != '+') {
        fprintf(stderr, "login failed: %s\n", reply);
        return 1;
    }
    double median = 0, mean = 0, bareMedian = 0, bareMean = 0;
    int ok = Time(count, [&] {
        return TCP::WriteCmd(device, "NOOP", reply, sizeof reply, 10000) && reply[0] == '+';
    }, median, mean);
    TCP::WriteCmd(device, "QUIT", reply, sizeof reply, 10000);
    device->DropCall();
    delete device;
    if (!ok || !TimeBare(argv[1], argv[2], argv[3], count, bareMedian, bareMean)) {
        fprintf(stderr, "NOOP failed\n");
        return 1;
    }
    printf("median_ms=%.4f mean_ms=%.4f count=%d bare_median_ms=%.4f\n", median, mean, count,
           bareMedian);
    return 0;
}
