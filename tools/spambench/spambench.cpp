// Scoring benchmark: every file of a folder (one RFC 822 mail a file) becomes a mail record
// through the mail-record builder and is scored by the spam engine with the default rule set,
// as a poll scores an account's new mails (one run per 100 mails, every record kept), with
// the sender's mail server not looked up. Prints mails per second and the peak memory and
// writes a CSV of file, points, significance and verdict; a reasons file, when named, gets each
// mail's stored "X-SpamReason" on a line of its own (to compare two builds' scoring). Also
// prints megabytes of mail per second and the whole run from the process start to the
// written CSV against its scoring. A rule file and a spam variables file, when named, stand in
// for the shipped rule file and the variables' defaults (the rule fitting scores through them).
//   spambench <mail folder> <csv file> [own address] [reasons file] [rule file] [variables file]
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "app/core/settings.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamcheck.h"
#include "app/spam/spamreason.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/progstate.h"

namespace
{
    class BENCHAPP : public SPAMSERVICES
    {
    public:
        HASH Settings;
        std::string Dir;
        HMODULE hDnsApi = NULL;

        STRING GetSetting(const char* key) override
        {
            Settings.Names.Lock();
            STRING v = Settings[key];
            Settings.Names.Unlock();
            return v;
        }
        int GetSettingInt(const char* key) override { return atoi(GetSetting(key)); }
        void SetSetting(const char* key, const STRING& value) override
        {
            Settings.Names.Lock();
            Settings[key] = value;
            Settings.Names.Unlock();
        }
        int HasSetting(const char* key) override { return Settings.Exists(key); }
        STRING DataFolder() override { return STRING(Dir.c_str()); }
        MXRESULT GetAddrViaDnsDLL(const char* name, STRING& best, STRING* list) override
        {
            return MAILDNS::GetAddrViaDnsDLL(hDnsApi, name, best, list);
        }
        int OnUiThread() override { return 0; }
        STRING MachineName() override { return STRING("localhost"); }
        void ShowAccountStatus(int, const char*) override {}
        int CancelRequested() override { return 0; }
        void ShowError(const char* text) override { fprintf(stderr, "error box: %s\n", text ? text : ""); }
    };

    std::string ReadFile(const std::string& path)
    {
        std::string data;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return data;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        fclose(f);
        return data;
    }

    std::string ProgramDir()
    {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
        std::string p(path, n);
        return p.substr(0, p.rfind('\\') + 1);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: spambench <mail folder> <csv file> [own address] [reasons file] "
                        "[rule file] [variables file]\n");
        return 2;
    }
    std::string folder = argv[1], own = argc > 3 ? argv[3] : "";
    gLangModule = LoadLibraryA((ProgramDir() + "vorlithaneenglish.dll").c_str());

    // A data folder of the run's own, made from the shipped defaults as a first start does.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    BENCHAPP app;
    app.Dir = std::string(temp) + "vlbench" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(app.Dir.c_str(), NULL);
    const char* files[][2] = {{"def_spamdef.dat", "spamdef.dat"}, {"def_spamuserdef.dat", "userdef.dat"},
                              {"def_languages.ini", "languages.ini"}};
    for (auto& f : files)
        CopyFileA((ProgramDir() + f[0]).c_str(), (app.Dir + "\\" + f[1]).c_str(), FALSE);
    if (argc > 5 && argv[5][0] && !CopyFileA(argv[5], (app.Dir + "\\spamdef.dat").c_str(), FALSE)) {
        fprintf(stderr, "cannot read %s\n", argv[5]);
        return 1;
    }
    ApplySettingDefaults(app.Settings, app.Dir.c_str());
    // A folder left by an earlier run of the same process id keeps no variables of that run.
    DeleteFileA(app.GetSetting("SpamVarsFile"));
    if (argc > 6 && argv[6][0] && !CopyFileA(argv[6], app.GetSetting("SpamVarsFile"), FALSE)) {
        fprintf(stderr, "cannot read %s\n", argv[6]);
        return 1;
    }
    app.SetSetting("SpamDoDomain", "0");
    app.SetSetting("SpamMyEmail", own.c_str());
    SPAMRULES rules;
    rules.WordLogPath = (app.Dir + "\\spamwords.log").c_str();
    SPAMENGINE engine(app, rules);

    HASH account;
    account["Name"] = "bench";
    account["Email"] = own.c_str();
    account["DoSpamFilter"] = "1";
    account["DoSpamSpecial"] = "0";
    account["@Handle"] = "4096";

    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (names.empty()) {
        fprintf(stderr, "no mail files in %s\n", folder.c_str());
        return 1;
    }

    // The texts are read first: the figure is the scoring's, not the disk's.
    std::vector<std::string> texts;
    size_t total = 0;
    for (const std::string& n : names) {
        texts.push_back(ReadFile(folder + "\\" + n));
        total += texts.back().size();
    }

    // The rule load alone, which every run does first.
    LARGE_INTEGER l0, l1, lf;
    QueryPerformanceFrequency(&lf);
    QueryPerformanceCounter(&l0);
    rules.LoadSpamdef(app);
    QueryPerformanceCounter(&l1);
    double loadMs = (double)(l1.QuadPart - l0.QuadPart) * 1000.0 / lf.QuadPart;
    // And once more, as every later run finds the sources: what is left of a load then.
    rules.LoadSpamdef(app);
    QueryPerformanceCounter(&l1);
    rules.LoadSpamdef(app);
    QueryPerformanceCounter(&l0);
    double againMs = (double)(l0.QuadPart - l1.QuadPart) * 1000.0 / lf.QuadPart;

    enum { POLL = 100 };
    std::vector<HASHLIST*> polls;
    LARGE_INTEGER freq, start, stop, t0, t1;
    LONGLONG building = 0;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    for (size_t i = 0; i < texts.size(); i += POLL) {
        QueryPerformanceCounter(&t0);
        HASHLIST* mails = new HASHLIST;
        for (size_t k = i; k < texts.size() && k < i + POLL; k++) {
            const std::string& t = texts[k];
            size_t split = t.find("\r\n\r\n");
            size_t skip = 4;
            if (split == std::string::npos || t.find("\n\n") < split)
                split = t.find("\n\n"), skip = 2;
            std::string header = t.substr(0, split == std::string::npos ? t.size() : split + skip / 2);
            std::string body = split == std::string::npos ? "" : t.substr(split + skip);
            STRING record("X-Transport: ");
            record += STRING(header.data(), (int)header.size()).Escape();
            record.AppendFormat("\nX-Size: %u\n", (unsigned)t.size());
            HASH mail;
            MAILBUILDER::MakeMailItem(account, record, STRING(body.data(), (int)body.size()), mail);
            mails->Add(mail);
            std::string().swap(texts[k]);
        }
        QueryPerformanceCounter(&t1);
        building += t1.QuadPart - t0.QuadPart;
        engine.SpamFilter(account, *mails);
        polls.push_back(mails);
    }
    QueryPerformanceCounter(&stop);
    double seconds = (double)(stop.QuadPart - start.QuadPart) / freq.QuadPart;

    FILE* csv = fopen(argv[2], "wb");
    if (!csv) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(csv, "file,points,significance,verdict\r\n");
    int trash = app.GetSettingInt("SpamTrashPoints"), del = app.GetSettingInt("SpamDeletePoints");
    int minWords = app.GetSettingInt("SpamMinWords");
    int counts[3] = {0, 0, 0};
    size_t n = 0;
    for (HASHLIST* mails : polls)
        for (int k = 0; k < mails->NumItems(); k++, n++) {
            HASH* m = mails->Get(k);
            int points = atoi(m->Get("X-SpamPoints"));
            HASHLIST reasons(m->Get("X-SpamReason").Unescape());
            SPAMSUMMARY sum = SPAMREASONS::ReasonSummary(reasons, minWords);
            int v = points >= del ? 2 : points >= trash ? 1 : 0;
            counts[v]++;
            const char* verdicts[] = {"nospam", "trash", "delete"};
            fprintf(csv, "\"%s\",%d,%d,%s\r\n", names[n].c_str(), points, sum.Significance,
                    verdicts[v]);
        }
    fclose(csv);
    // The whole run so far: from the process start (the clock the system keeps for it).
    FILETIME created, ended, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER c0, c1;
    c0.LowPart = created.dwLowDateTime;
    c0.HighPart = created.dwHighDateTime;
    c1.LowPart = now.dwLowDateTime;
    c1.HighPart = now.dwHighDateTime;
    double whole = (double)(c1.QuadPart - c0.QuadPart) / 1e7;
    if (argc > 4 && argv[4][0]) {
        FILE* dump = fopen(argv[4], "wb");
        if (!dump) {
            fprintf(stderr, "cannot write %s\n", argv[4]);
            return 1;
        }
        n = 0;
        for (HASHLIST* mails : polls)
            for (int k = 0; k < mails->NumItems(); k++, n++) {
                STRING why = mails->Get(k)->Get("X-SpamReason");
                fprintf(dump, "%s\t%s\n", names[n].c_str(), why.NotNull() ? (const char*)why : "");
            }
        fclose(dump);
    }

    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("mail bytes %u, rule load %.1f ms (one per run of %d mails), %.2f ms with the sources "
           "unchanged\n", (unsigned)total, loadMs, (int)POLL, againMs);
    double built = (double)building / freq.QuadPart;
    printf("record building %.3f s, scoring runs %.3f s, rule tables made %d times\n", built,
           seconds - built, rules.Loads);
    double per = seconds > 0 ? seconds : 1e-9;
    printf("mails %u, seconds %.3f, mails per second %.0f, MB per second %.1f, peak memory "
           "%.1f MB\n", (unsigned)texts.size(), seconds, texts.size() / per, total / per / 1e6,
           pmc.PeakWorkingSetSize / 1048576.0);
    printf("whole run %.3f s from the start to the CSV, %.2f times the scoring\n", whole,
           whole / per);
    printf("nospam %d, trash %d, delete %d\n", counts[0], counts[1], counts[2]);
    for (HASHLIST* mails : polls)
        delete mails;
    return 0;
}
