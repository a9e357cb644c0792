// The SMTP question to a sender's mail server (RFC 5321): greeting, HELO, MAIL FROM, RCPT TO,
// QUIT.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "app/spam/spamcheck.h"
#include "lib/comm/tcpio.h"
#include "lib/core/harvo.h"

namespace
{
    // A line without leading digits gives 0, so an emptied reply buffer fails the 200 to 299 tests
    // in VerifySender; "220-mx ready" gives 220.
    int ReplyCode(const char* line) { return atoi(line); }

    // An address that can go into "RCPT TO:<...>" unchanged, within the path limit.
    int SafeAddress(const char* address)
    {
        // The 2 counts the angle brackets that are put around the address.
        if (!address || !*address || strlen(address) + 2 > SMTP_MAXPATH)
            return 0;
        // The bytes are read unsigned: as signed char, those above 0x7F would be negative and fail
        // the test against space. Refusing control characters keeps a CR or LF from ending the
        // RCPT line early and starting a second command.
        for (const unsigned char* p = (const unsigned char*)address; *p; p++)
            if (*p <= ' ' || *p == 0x7F || *p == '<' || *p == '>')
                return 0;
        return 1;
    }

    // Takes the first name that is not empty: setting, machine name, then "localhost", so HELO
    // always carries an argument.
    STRING HeloHost(SPAMSERVICES& app)
    {
        STRING host = app.GetSetting("SpamVerifyHelo");
        if (host.Length() > 0)
            return host;
        host = app.MachineName();
        if (host.Length() > 0)
            return host;
        return STRING("localhost");
    }
}

int IsLocalAddress(unsigned long address)
{
    // The address is in network order, so b[0] is the first number of the dotted form. The mask
    // 0xF0 keeps 172.16 to 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
    const unsigned char* b = (const unsigned char*)&address;
    return b[0] == 0 || b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
           (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
}

// Returns 1 once RCPT TO has been tried, whatever the answer; the verdict is in code, which stays
// 0 if no reply text came. Returns 0 with code 0 when an earlier step failed, so the caller has
// learned nothing about the address.
int VerifySender(SPAMSERVICES& app, const char* host, const char* address, int& code)
{
    code = 0;
    if (!SafeAddress(address) || !host || !*host) {
        logit("VerifySender refused address or host\n");
        return 0;
    }
    enum { GREETINGLINES = 50, GREETINGTIME = 2500 };
    // The address is looked up once and called as it was checked.
    STRING target(host);
    target += ":smtp";
    char port[32], name[256];
    unsigned long ip = 0;
    if (!TCPIPIO::Resolv(target, port, name, &ip, 1)) {
        logit("VerifySender cannot resolve %s\n", host);
        return 0;
    }
    if (IsLocalAddress(ip) && !app.AllowsLocalMailServers()) {
        logit("VerifySender will not call %s: a local address\n", host);
        return 0;
    }
    const unsigned char* b = (const unsigned char*)&ip;
    char literal[64];
    snprintf(literal, sizeof literal, "%u.%u.%u.%u:smtp", b[0], b[1], b[2], b[3]);
    TCPIPIO io("", "", "");
    io.ConnectTimeout = 2500;
    if (!io.MakeCall(literal)) {
        logit("VerifySender no connection to %s\n", host);
        return 0;
    }
    char reply[256];
    // A bounded greeting: a server can hold the spam-engine lock no longer than this.
    DWORD started = GetTickCount();
    int lines = 0;
    for (;;) {
        // The 2500 ms cover the whole greeting, not each line: after 900 ms the next read gets
        // 1600. The unsigned subtraction stays right when the tick counter wraps.
        int left = GREETINGTIME - (int)(GetTickCount() - started);
        reply[0] = 0;
        if (left <= 0 || !TCP::ReadLine(&io, reply, sizeof reply, left))
            reply[0] = 0;
        lines++;
        // A hyphen after the code announces another line: "220-hello" reads on, "220 ready" ends
        // the loop, and so does a timeout, which leaves the buffer empty.
        if (strlen(reply) < 4 || reply[3] != '-' || lines >= GREETINGLINES)
            break;
    }
    int c = ReplyCode(reply);
    // The hyphen test catches a greeting cut off at the line limit, whose code alone would pass.
    if (c < 200 || c > 299 || (strlen(reply) >= 4 && reply[3] == '-')) {
        logit("VerifySender greeting failed: %s\n", reply);
        return 0;
    }
    STRING cmd("HELO ");
    cmd += HeloHost(app);
    reply[0] = 0;
    if (!TCP::WriteCmd(&io, cmd, reply, sizeof reply, 2500) ||
        (c = ReplyCode(reply)) < 200 || c > 299)
        return 0;
    cmd = "MAIL FROM:";
    // The setting goes in as it stands, without added brackets, unlike the address in RCPT TO.
    cmd += app.GetSetting("SpamVerifyMailFrom");
    reply[0] = 0;
    if (!TCP::WriteCmd(&io, cmd, reply, sizeof reply, 1000) ||
        (c = ReplyCode(reply)) < 200 || c > 299)
        return 0;
    // Joined, not formatted: the address is outside text of any length.
    cmd = "RCPT TO:<";
    cmd += address;
    cmd += ">";
    reply[0] = 0;
    TCP::WriteCmd(&io, cmd, reply, sizeof reply, 1000);
    code = ReplyCode(reply);
    reply[0] = 0;
    // The buffer is used again here, so code had to be taken from it before; the answer to QUIT
    // changes nothing.
    TCP::WriteCmd(&io, "QUIT", reply, sizeof reply, 500);
    logit("VerifySender %s answered %d for %s\n", host, code, address);
    return 1;
}
