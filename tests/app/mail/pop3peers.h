// Peers of the POP3 tests: a mailbox filler over IMAP4 (RFC 3501 LOGIN, SELECT, APPEND, FETCH,
// STORE, EXPUNGE) for the real Dovecot of tests/servers/start-dovecot.sh, and a scripted POP3
// peer inside the test for the replies Dovecot never gives. Header only: tests include it.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "tests/support/peersock.h"

namespace mailpeers {

using testutil::RecvLine;
using testutil::SendAll;

inline int EnvPort(const char* name)
{
    const char* v = getenv(name);
    return v ? atoi(v) : 0;
}

// A logged-on IMAP4 session on the INBOX of user u<n> (password pw<n>).
class IMAPBOX
{
public:
    explicit IMAPBOX(int user)
        : Sock(testutil::ConnectLocal(EnvPort("VL_IMAP_PORT"), 15000)), Tag(0)
    {
        std::string line;
        Ok = Sock != INVALID_SOCKET && RecvLine(Sock, line);
        char cmd[64];
        snprintf(cmd, sizeof(cmd), "LOGIN u%d pw%d", user, user);
        Ok = Ok && Command(cmd) && Command("SELECT INBOX");
    }
    ~IMAPBOX()
    {
        if (Sock != INVALID_SOCKET) {
            Command("LOGOUT");
            closesocket(Sock);
        }
    }
    bool Ok;

    // Sends a tagged command; untagged lines go to Untagged. True for a tagged OK.
    bool Command(const std::string& cmd, const std::string* literal = NULL)
    {
        char tag[16];
        snprintf(tag, sizeof(tag), "t%d", ++Tag);
        Untagged.clear();
        std::string line = std::string(tag) + " " + cmd;
        if (literal) {
            char size[32];
            snprintf(size, sizeof(size), " {%u}", (unsigned)literal->size());
            line += size;
        }
        if (!SendAll(Sock, line + "\r\n"))
            return false;
        if (literal) {
            std::string cont;
            if (!RecvLine(Sock, cont) || cont.empty() || cont[0] != '+')
                return false;
            if (!SendAll(Sock, *literal + "\r\n"))
                return false;
        }
        std::string reply;
        for (;;) {
            if (!RecvLine(Sock, reply))
                return false;
            if (reply.compare(0, strlen(tag) + 1, std::string(tag) + " ") == 0)
                return reply.compare(strlen(tag) + 1, 2, "OK") == 0;
            Untagged.push_back(reply);
        }
    }
    bool Empty()
    {
        int n = Count();
        if (n == 0)
            return true;
        return n > 0 && Command("STORE 1:* +FLAGS.SILENT (\\Deleted)") && Command("EXPUNGE");
    }
    // The numbers of the mails whose subject holds text (" 1 3"), "" when none, "<failed>".
    std::string SearchSubject(const std::string& text)
    {
        if (!Ok || !Command("SEARCH SUBJECT \"" + text + "\""))
            return "<failed>";
        for (const std::string& l : Untagged)
            if (l.compare(0, 8, "* SEARCH") == 0)
                return l.substr(8);
        return "<none>";
    }
    // The mail with LF line ends; sent with CR LF as a mail store keeps it.
    bool Append(const std::string& mail)
    {
        std::string crlf;
        for (char c : mail) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        return Command("APPEND INBOX", &crlf);
    }
    int Count()
    {
        if (!Command("STATUS INBOX (MESSAGES)"))
            return -1;
        for (const std::string& l : Untagged) {
            size_t p = l.find("MESSAGES ");
            if (p != std::string::npos)
                return atoi(l.c_str() + p + 9);
        }
        return -1;
    }
    // Number of mails carrying \Seen.
    int SeenCount()
    {
        if (!Command("NOOP") || !Command("FETCH 1:* (FLAGS)"))
            return -1;
        int seen = 0;
        for (const std::string& l : Untagged)
            if (l.find("\\Seen") != std::string::npos)
                seen++;
        return seen;
    }
    // Expunges the mails whose Subject header contains text.
    bool ExpungeSubject(const std::string& text)
    {
        if (!Command("SEARCH SUBJECT \"" + text + "\""))
            return false;
        std::string numbers;
        for (const std::string& l : Untagged)
            if (l.compare(0, 9, "* SEARCH ") == 0)
                numbers = l.substr(9);
        if (numbers.empty())
            return false;
        for (char& c : numbers)
            if (c == ' ')
                c = ',';
        return Command("STORE " + numbers + " +FLAGS.SILENT (\\Deleted)") && Command("EXPUNGE");
    }
    std::vector<std::string> Untagged;

private:
    SOCKET Sock;
    int Tag;
};

// A scripted POP3 peer on a loopback port. It serves connections one after the other; each
// gets Greeting (GreetingN for the n-th when set) and then the replies of Reply for every
// command line, which is also recorded in Wire ("<conn>:<command>"). A reply of "<STALL>"
// answers nothing for StallMs; one that begins with "<LATE>" sends its other lines after
// LateMs, one that begins with "<SPLIT>" each of them in three pieces 200 ms apart, one that
// ends in "<PIECES:n>" goes out n bytes at a time; a mailbox of Mails answers the ordinary
// commands.
class POPPEER
{
public:
    struct MAIL { std::string Uid; std::string Text; bool Deleted; };
    std::vector<MAIL> Mails;
    std::string Greeting = "+OK scripted peer ready";
    std::vector<std::string> GreetingN;
    // Called first; lines to send, or an empty vector for the mailbox's own answer.
    std::function<std::vector<std::string>(int conn, const std::string& cmd)> Reply;
    int StallMs = 12000;
    int LateMs = 11000;

    POPPEER() : Port(0), Listener(INVALID_SOCKET), Thread(NULL), Stop(0)
    {
        InitializeCriticalSection(&Lock);
        Listener = testutil::ListenLocal(&Port);
    }
    ~POPPEER()
    {
        Stop = 1;
        closesocket(Listener);
        if (Thread) {
            WaitForSingleObject(Thread, 20000);
            CloseHandle(Thread);
        }
        DeleteCriticalSection(&Lock);
    }
    void Start() { Thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
    std::string Address() const
    {
        char a[64];
        snprintf(a, sizeof(a), "127.0.0.1:%d", Port);
        return a;
    }
    std::vector<std::string> WireCopy()
    {
        EnterCriticalSection(&Lock);
        std::vector<std::string> w = Wire;
        LeaveCriticalSection(&Lock);
        return w;
    }
    // The commands of the wire without their connection numbers.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const std::string& w : WireCopy())
            out.push_back(w.substr(w.find(':') + 1));
        return out;
    }
    bool Sent(const std::string& cmd)
    {
        for (const std::string& c : Commands())
            if (c == cmd)
                return true;
        return false;
    }
    int Port;

private:
    SOCKET Listener;
    HANDLE Thread;
    volatile LONG Stop;
    CRITICAL_SECTION Lock;
    std::vector<std::string> Wire;

    static DWORD WINAPI Run(LPVOID p)
    {
        POPPEER* self = (POPPEER*)p;
        for (int conn = 0; !self->Stop; conn++) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(self->Listener, &set);
            timeval tv = {30, 0};
            if (select(0, &set, NULL, NULL, &tv) <= 0)
                break;
            SOCKET s = accept(self->Listener, NULL, NULL);
            if (s == INVALID_SOCKET)
                break;
            self->Serve(conn, s);
            closesocket(s);
        }
        return 0;
    }

    std::vector<std::string> Own(const std::string& cmd)
    {
        std::string word = cmd.substr(0, cmd.find(' '));
        for (char& c : word)
            c = (char)toupper((unsigned char)c);
        int arg = cmd.find(' ') != std::string::npos ? atoi(cmd.c_str() + cmd.find(' ') + 1) : 0;
        auto valid = [&](int n) { return n >= 1 && n <= (int)Mails.size() && !Mails[n - 1].Deleted; };
        char buf[256];
        if (word == "USER" || word == "PASS" || word == "APOP" || word == "RSET" || word == "NOOP") {
            if (word == "RSET")
                for (MAIL& m : Mails)
                    m.Deleted = false;
            return {"+OK"};
        }
        if (word == "STAT") {
            int n = 0, size = 0;
            for (MAIL& m : Mails)
                if (!m.Deleted) {
                    n++;
                    size += (int)m.Text.size();
                }
            snprintf(buf, sizeof(buf), "+OK %d %d", n, size);
            return {buf};
        }
        if (word == "UIDL" && cmd.find(' ') == std::string::npos) {
            std::vector<std::string> out = {"+OK"};
            for (size_t i = 0; i < Mails.size(); i++)
                if (!Mails[i].Deleted)
                    out.push_back(std::to_string(i + 1) + " " + Mails[i].Uid);
            out.push_back(".");
            return out;
        }
        if (word == "UIDL" && valid(arg))
            return {"+OK " + std::to_string(arg) + " " + Mails[arg - 1].Uid};
        if (word == "LIST" && valid(arg))
            return {"+OK " + std::to_string(arg) + " " + std::to_string(Mails[arg - 1].Text.size())};
        if (word == "DELE" && valid(arg)) {
            Mails[arg - 1].Deleted = true;
            return {"+OK deleted"};
        }
        if ((word == "TOP" || word == "RETR") && valid(arg)) {
            int lines = word == "TOP" ? atoi(cmd.c_str() + cmd.rfind(' ') + 1) : 1 << 30;
            std::vector<std::string> out = {"+OK"};
            const std::string& t = Mails[arg - 1].Text;
            bool inBody = false;
            size_t pos = 0;
            while (pos < t.size()) {
                size_t lf = t.find('\n', pos);
                std::string l = t.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
                pos = lf == std::string::npos ? t.size() : lf + 1;
                if (inBody && lines-- <= 0)
                    break;
                if (!inBody && l.empty())
                    inBody = true;
                out.push_back(!l.empty() && l[0] == '.' ? "." + l : l);
            }
            out.push_back(".");
            return out;
        }
        if (word == "QUIT")
            return {"+OK bye"};
        return {"-ERR unknown command"};
    }

    void Serve(int conn, SOCKET s)
    {
        DWORD ms = 20000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof(ms));
        std::string greet = conn < (int)GreetingN.size() ? GreetingN[conn] : Greeting;
        if (!SendAll(s, greet + "\r\n"))
            return;
        std::string cmd;
        while (!Stop && RecvLine(s, cmd)) {
            EnterCriticalSection(&Lock);
            Wire.push_back(std::to_string(conn) + ":" + cmd);
            LeaveCriticalSection(&Lock);
            std::vector<std::string> out;
            if (Reply)
                out = Reply(conn, cmd);
            if (out.empty())
                out = Own(cmd);
            if (out.size() == 1 && out[0] == "<STALL>") {
                Sleep(StallMs);
                return;
            }
            if (!out.empty() && out.front() == "<LATE>") {
                out.erase(out.begin());
                Sleep(LateMs);
            }
            if (!out.empty() && out.front() == "<SPLIT>") {
                out.erase(out.begin());
                bool sent = true;
                for (const std::string& l : out) {
                    std::string line = l + "\r\n";
                    size_t cut1 = line.size() / 2, cut2 = line.size() - 1;   // CR apart from LF
                    sent = sent && SendAll(s, line.substr(0, cut1));
                    Sleep(200);
                    sent = sent && SendAll(s, line.substr(cut1, cut2 - cut1));
                    Sleep(200);
                    sent = sent && SendAll(s, line.substr(cut2));
                }
                continue;
            }
            if (!out.empty() && out.back() == "<DRIP>") {
                // the lines before it, then one more line every 100 ms, never an end
                out.pop_back();
                std::string data;
                for (const std::string& l : out)
                    data += l + "\r\n";
                bool sent = SendAll(s, data);
                for (int i = 0; sent && !Stop && i < 300; i++) {
                    Sleep(100);
                    sent = SendAll(s, std::to_string(i + 1) + " drip\r\n");
                }
                return;
            }
            if (!out.empty() && out.back().compare(0, 8, "<PIECES:") == 0) {
                // the lines before it in pieces of n bytes, each sent on its own after a pause
                size_t n = (size_t)atoi(out.back().c_str() + 8);
                out.pop_back();
                std::string data;
                for (const std::string& l : out)
                    data += l + "\r\n";
                BOOL on = TRUE;
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
                for (size_t at = 0; at < data.size() && !Stop; at += n) {
                    if (at)
                        Sleep(2);
                    if (!SendAll(s, data.substr(at, n)))
                        break;
                }
                continue;
            }
            std::string data;
            for (const std::string& l : out)
                data += l + "\r\n";
            SendAll(s, data);
            if (cmd == "QUIT")
                return;
        }
    }
};

}  // namespace mailpeers
