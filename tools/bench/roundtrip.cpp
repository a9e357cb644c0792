// The line exchange's round trip for one command: logs in to a POP3 server through TCPIPIO and
// TCP::WriteCmd, as the program's handlers do, and times NOOP after NOOP, each answer read
// before the next is sent. Prints the median and the mean in milliseconds.
//   roundtrip <host:port> <user> <password> [count]
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <vector>
#include "lib/comm/tcpio.h"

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
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    std::vector<double> ms;
    for (int i = 0; i < count + count / 10; i++) {
        QueryPerformanceCounter(&a);
        if (!TCP::WriteCmd(device, "NOOP", reply, sizeof reply, 10000) || reply[0] != '+') {
            fprintf(stderr, "NOOP failed\n");
            return 1;
        }
        QueryPerformanceCounter(&b);
        if (i >= count / 10)    // the first tenth warms up
            ms.push_back((double)(b.QuadPart - a.QuadPart) * 1000.0 / (double)f.QuadPart);
    }
    TCP::WriteCmd(device, "QUIT", reply, sizeof reply, 10000);
    device->DropCall();
    delete device;
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::sort(ms.begin(), ms.end());
    printf("median_ms=%.4f mean_ms=%.4f count=%d\n", ms[ms.size() / 2], sum / ms.size(), (int)ms.size());
    return 0;
}
