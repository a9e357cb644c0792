// The poll of one account through the handler factory, timed: a first poll into an empty mail
// list, then a repeat poll with nothing new. Prints one line of "key=value" pairs.
//   pollbench <type 1|2> <host:port> <user> <password> <with body 0|1> [more repeat polls]
// More repeat polls are timed one by one after the first and printed as "more=" seconds.
#include <windows.h>
#include <psapi.h>
#include "tools/bench/privatebytes.h"
#include "tools/bench/heapwalk.h"
#include <stdio.h>
#include <stdlib.h>
#include "app/mail/handlefactory.h"
#include "app/mail/mailservices.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"

namespace
{
class BENCHAPP : public MAILSERVICES
{
public:
    STRING GetSetting(const char* key) override
    {
        (void)key;
        return STRING("");
    }
    int GetSettingInt(const char* key) override
    {
        (void)key;
        return 0;
    }
    void ShowAccountStatus(int, const char*) override {}
    int CancelRequested() override { return 0; }
    void ShowError(const char* text) override { fprintf(stderr, "error box: %s\n", text ? text : ""); }
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER freq)
{
    return (double)(to.QuadPart - from.QuadPart) / (double)freq.QuadPart;
}

// Bytes of every name and value of the records.
long long RecordText(HASHLIST& mails)
{
    long long n = 0;
    for (int i = 0; i < mails.NumItems(); i++) {
        HASH* rec = mails.Get(i);
        for (int k = 0; k < rec->Names.NumItems(); k++)
            n += rec->Names.Get(k)->Length() + rec->Values.Get(k)->Length();
    }
    return n;
}

void DumpMails(const char* path, HASHLIST& mails, const STRING& result)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    for (int i = 0; i < mails.NumItems(); i++) {
        HASH* rec = mails.Get(i);
        for (int k = 0; k < rec->Names.NumItems(); k++) {
            const STRING* pair[2] = {rec->Names.Get(k), rec->Values.Get(k)};
            for (const STRING* s : pair) {
                fprintf(f, "%d:", s->Length());
                if (s->Length())
                    fwrite((const char*)*s, 1, (size_t)s->Length(), f);
                fputc(s == pair[0] ? '=' : '\n', f);
            }
        }
        fputs("--\n", f);
    }
    if (result.Length())
        fwrite((const char*)result, 1, (size_t)result.Length(), f);
    fclose(f);
}

}

int main(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: pollbench <1|2> <host:port> <user> <password> <body 0|1>\n");
        return 2;
    }
    BENCHAPP app;
    volatile int cancel = 0;
    HANDLEFACTORY factory(&app, NULL, &cancel);
    HASHLIST mails;
    HASH account;
    account["Name"] = "Bench";
    account["Email"] = "bench@home.test";
    account["Type"] = argv[1];
    account["Source"] = STRING(argv[2]) + "|" + argv[3];
    account["Source2"] = argv[4];
    account["@Handle"] = "1";
    account["DownloadMailTexts"] = argv[5];
    account["DownloadMailSize"] = "8";
    account.SetUserData(&mails);

    SIZE_T before = PrivateBytes(0);
    LARGE_INTEGER freq, t0, t1, t2;
    QueryPerformanceFrequency(&freq);
    STRING first, repeat;
    QueryPerformanceCounter(&t0);
    int ok1 = factory.GetMailbox(account, first);
    QueryPerformanceCounter(&t1);
    int ok2 = factory.GetMailbox(account, repeat);
    QueryPerformanceCounter(&t2);
    SIZE_T peak = PrivateBytes(1);
    int more = argc > 6 ? atoi(argv[6]) : 0;
    if (more > 0) {
        STRING times;
        for (int i = 0; i < more && ok2; i++) {
            LARGE_INTEGER a, b;
            QueryPerformanceCounter(&a);
            ok2 = factory.GetMailbox(account, repeat);
            QueryPerformanceCounter(&b);
            times.AppendFormat("%s%.4f", i ? "," : "", Seconds(a, b, freq));
        }
        printf("more=%s\n", (const char*)times);
    }
    printf("ok=%d poll=%.3f repeat=%.3f mails=%d records=%lld peak=%lld base=%lld\n",
           ok1 && ok2, Seconds(t0, t1, freq), Seconds(t1, t2, freq), mails.NumItems(),
           RecordText(mails), (long long)peak, (long long)before);
    // DUMPMAILS=<file>: every record's names and values as "length:bytes" pairs, and the
    // poll's result text, for a byte comparison of two builds' records
    if (getenv("DUMPMAILS"))
        DumpMails(getenv("DUMPMAILS"), mails, first);
    // HEAPWALK=1: where the memory held at the end lies (to stderr)
    if (getenv("HEAPWALK") && atoi(getenv("HEAPWALK")))
        PrintHeapWalk(stderr);
    if (!ok1 || !ok2)
        fprintf(stderr, "first: %s\nrepeat: %s\n", (const char*)first, (const char*)repeat);
    return ok1 && ok2 ? 0 : 1;
}
