// Stand-in for the system DNS library: DnsQuery_A sends one standard query (RFC 1035) over
// UDP and hands back the records of the answer and additional sections as a list that
// DnsRecordListFree (or DnsFree) releases. The server is the first address of the caller's
// server list, else VL_DNS_SERVER (dotted), else 127.0.0.1; the port is VL_DNS_PORT, else 53.
// Data kept: A, MX, and the host of NS, CNAME and PTR records; others carry no data.
// Results: 0; 9000 + the reply's error code; 9501 for an answer without records;
// 1460 (ERROR_TIMEOUT) when no reply came; 13 (ERROR_INVALID_DATA) for a malformed reply.
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
// The records are the toolchain's DNS_RECORDA; its header makes DnsRecordListFree a name for
// DnsFree, and this library exports both.
#include <windns.h>
#undef DnsRecordListFree

#define EXPORT extern "C" __declspec(dllexport)

namespace {

enum
{
    T_A = 1, T_NS = 2, T_CNAME = 5, T_PTR = 12, T_MX = 15,
    SECTION_ANSWER = 1, SECTION_ADDITIONAL = 3,
    CHARSET_ANSI = 3,
    DNSST_RCODE_BASE = 9000,
    DNSST_NO_RECORDS = 9501,
    DNSST_TIMEOUT = 1460,
    DNSST_INVALID_DATA = 13,
    DNSST_INVALID_PARAMETER = 87,
    WAIT_MS = 2000,
    TRIES = 2,
};

CRITICAL_SECTION Lock;
std::string LastName;
std::string LastNameCopy;
LONG QueryCount;

// Reads a possibly compressed name at pos into out (dotted, no final dot); the position
// after the name in the record is returned, or -1 for a malformed name.
int ReadName(const unsigned char* msg, int len, int pos, std::string& out)
{
    out.clear();
    int after = -1, jumps = 0;
    while (true)
    {
        if (pos >= len)
            return -1;
        int n = msg[pos];
        if ((n & 0xC0) == 0xC0)
        {
            if (pos + 1 >= len || ++jumps > 64)
                return -1;
            if (after < 0)
                after = pos + 2;
            pos = ((n & 0x3F) << 8) | msg[pos + 1];
            continue;
        }
        if (n & 0xC0)
            return -1;
        pos++;
        if (n == 0)
            break;
        if (pos + n > len || out.size() + n + 1 > 255)
            return -1;
        if (!out.empty())
            out += '.';
        out.append((const char*)msg + pos, n);
        pos += n;
    }
    return after >= 0 ? after : pos;
}

char* CopyText(const std::string& s)
{
    char* p = (char*)LocalAlloc(LMEM_FIXED, s.size() + 1);
    if (p)
        memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void FreeList(DNS_RECORDA* r)
{
    while (r)
    {
        DNS_RECORDA* next = r->pNext;
        if (r->pName)
            LocalFree(r->pName);
        if (r->wType == T_MX && r->Data.MX.pNameExchange)
            LocalFree(r->Data.MX.pNameExchange);
        if ((r->wType == T_NS || r->wType == T_CNAME || r->wType == T_PTR) && r->Data.PTR.pNameHost)
            LocalFree(r->Data.PTR.pNameHost);
        LocalFree(r);
        r = next;
    }
}

std::string Env(const char* name)
{
    char buffer[256];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string();
}

// Builds the query; false when the name does not fit.
bool MakeQuery(const char* name, WORD type, WORD id, std::string& q)
{
    unsigned char header[12] = {(unsigned char)(id >> 8), (unsigned char)id, 0x01, 0x00, 0, 1};
    q.assign((const char*)header, 12);
    std::string n(name);
    if (!n.empty() && n.back() == '.')
        n.pop_back();
    size_t start = 0;
    while (start <= n.size())
    {
        size_t dot = n.find('.', start);
        if (dot == std::string::npos)
            dot = n.size();
        size_t l = dot - start;
        if (l == 0 || l > 63)
            return false;
        q += (char)l;
        q.append(n, start, l);
        start = dot + 1;
    }
    if (q.size() - 12 > 254)
        return false;
    q += '\0';
    q += (char)(type >> 8);
    q += (char)type;
    q += '\0';
    q += '\1';
    return true;
}

// Parses the reply into *list; returns the status.
LONG ParseReply(const unsigned char* msg, int len, DNS_RECORDA** list)
{
    if (len < 12)
        return DNSST_INVALID_DATA;
    int rcode = msg[3] & 0x0F;
    if (rcode)
        return DNSST_RCODE_BASE + rcode;
    int qd = (msg[4] << 8) | msg[5], an = (msg[6] << 8) | msg[7];
    int ns = (msg[8] << 8) | msg[9], ar = (msg[10] << 8) | msg[11];
    int pos = 12;
    std::string name;
    for (int i = 0; i < qd; i++)
    {
        pos = ReadName(msg, len, pos, name);
        if (pos < 0 || pos + 4 > len)
            return DNSST_INVALID_DATA;
        pos += 4;
    }
    DNS_RECORDA** tail = list;
    int kept = 0;
    for (int i = 0; i < an + ns + ar; i++)
    {
        pos = ReadName(msg, len, pos, name);
        if (pos < 0 || pos + 10 > len)
            return DNSST_INVALID_DATA;
        WORD type = (WORD)((msg[pos] << 8) | msg[pos + 1]);
        DWORD ttl = ((DWORD)msg[pos + 4] << 24) | (msg[pos + 5] << 16) | (msg[pos + 6] << 8) | msg[pos + 7];
        int rdlen = (msg[pos + 8] << 8) | msg[pos + 9];
        int rd = pos + 10;
        if (rd + rdlen > len)
            return DNSST_INVALID_DATA;
        pos = rd + rdlen;
        int section = i < an ? SECTION_ANSWER : i < an + ns ? 2 : SECTION_ADDITIONAL;
        if (section == 2)
            continue;           // authority records are not handed out
        DNS_RECORDA* r = (DNS_RECORDA*)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(DNS_RECORDA));
        if (!r)
            return ERROR_OUTOFMEMORY;
        r->wType = type;
        r->dwTtl = ttl;
        r->Flags.DW = section | (CHARSET_ANSI << 3);
        r->pName = CopyText(name);
        *tail = r;
        tail = &r->pNext;
        std::string host;
        if (type == T_A && rdlen == 4)
        {
            memcpy(&r->Data.A.IpAddress, msg + rd, 4);    // network order, as the system gives it
            r->wDataLength = 4;
        }
        else if (type == T_MX && rdlen >= 3)
        {
            if (ReadName(msg, len, rd + 2, host) < 0)
                return DNSST_INVALID_DATA;
            r->Data.MX.wPreference = (WORD)((msg[rd] << 8) | msg[rd + 1]);
            r->Data.MX.pNameExchange = CopyText(host);
            r->wDataLength = (WORD)sizeof(r->Data.MX);
        }
        else if (type == T_NS || type == T_CNAME || type == T_PTR)
        {
            if (ReadName(msg, len, rd, host) < 0)
                return DNSST_INVALID_DATA;
            r->Data.PTR.pNameHost = CopyText(host);
            r->wDataLength = (WORD)sizeof(char*);
        }
        if (section == SECTION_ANSWER)
            kept++;
    }
    return kept ? 0 : DNSST_NO_RECORDS;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&Lock);
    return TRUE;
}

EXPORT DNS_STATUS WINAPI DnsQuery_A(PCSTR name, WORD type, DWORD options, PIP4_ARRAY servers,
                                    PDNS_RECORDA* results, PVOID* reserved)
{
    (void)options;
    (void)reserved;
    if (results)
        *results = NULL;
    if (!name || !*name || !results)
        return DNSST_INVALID_PARAMETER;
    EnterCriticalSection(&Lock);
    LastName = name;
    QueryCount++;
    LeaveCriticalSection(&Lock);

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return DNSST_TIMEOUT;
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    std::string port = Env("VL_DNS_PORT"), server = Env("VL_DNS_SERVER");
    to.sin_port = htons(port.empty() ? 53 : (u_short)atoi(port.c_str()));
    const IP4_ARRAY* list = (const IP4_ARRAY*)servers;
    if (list && list->AddrCount > 0)
        to.sin_addr.s_addr = list->AddrArray[0];
    else
        to.sin_addr.s_addr = inet_addr(server.empty() ? "127.0.0.1" : server.c_str());

    WORD id = (WORD)(GetTickCount() ^ (GetCurrentThreadId() << 5) ^ (DWORD)QueryCount);
    std::string q;
    if (!MakeQuery(name, type, id, q))
    {
        WSACleanup();
        return DNSST_INVALID_PARAMETER;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    LONG status = DNSST_TIMEOUT;
    unsigned char reply[4096];
    for (int attempt = 0; s != INVALID_SOCKET && attempt < TRIES && status == DNSST_TIMEOUT; attempt++)
    {
        if (sendto(s, q.data(), (int)q.size(), 0, (sockaddr*)&to, sizeof to) != (int)q.size())
            break;
        DWORD until = GetTickCount() + WAIT_MS;
        while (status == DNSST_TIMEOUT)
        {
            DWORD now = GetTickCount();
            if ((LONG)(until - now) <= 0)
                break;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval tv = {(long)((until - now) / 1000), (long)((until - now) % 1000) * 1000};
            if (select(0, &set, NULL, NULL, &tv) <= 0)
                break;
            sockaddr_in from;
            int fromLen = sizeof from;
            int n = recvfrom(s, (char*)reply, sizeof reply, 0, (sockaddr*)&from, &fromLen);
            if (n < 0)
            {
                // An ICMP refusal from a closed port: wait out the attempt.
                Sleep(50);
                continue;
            }
            // Only the reply to this query counts.
            if (n < 12 || from.sin_addr.s_addr != to.sin_addr.s_addr ||
                from.sin_port != to.sin_port || reply[0] != (id >> 8) ||
                reply[1] != (id & 0xFF) || !(reply[2] & 0x80))
                continue;
            status = ParseReply(reply, n, results);
            if (status != 0)
            {
                FreeList(*results);
                *results = NULL;
            }
        }
    }
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return status;
}

EXPORT VOID WINAPI DnsRecordListFree(PDNS_RECORDA list, DNS_FREE_TYPE freeType)
{
    (void)freeType;
    FreeList(list);
}

EXPORT VOID WINAPI DnsFree(PVOID data, DNS_FREE_TYPE freeType)
{
    if (freeType == DnsFreeRecordList)
        FreeList((DNS_RECORDA*)data);
    else if (data)
        LocalFree(data);
}

// For tests: the name of the latest query (valid until the next call) and the query count.
EXPORT const char* WINAPI VlDnsLastQuery()
{
    EnterCriticalSection(&Lock);
    LastNameCopy = LastName;
    LeaveCriticalSection(&Lock);
    return LastNameCopy.c_str();
}

EXPORT LONG WINAPI VlDnsQueryCount()
{
    return QueryCount;
}
