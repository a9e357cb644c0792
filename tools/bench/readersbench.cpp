// The readers on large generated inputs (tools/bench-readers.sh runs it): one case per run, so
// each peak of memory is its own. Prints the case, its input size, the seconds the reader took,
// the peak private bytes above those before it, and a check of its result. SCALE (default 1)
// multiplies the size of the input, so runs at two scales show how cost grows with it.
//   readersbench.exe mime|page|quoted|search|list|hash|hashlist|headerwords|reasons|languages [SCALE]
#include <windows.h>
#include <psapi.h>
#include "tools/bench/privatebytes.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "app/mail/imapsyntax.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamcheck.h"
#include "app/spam/spamreason.h"
#include "lib/comm/mime.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/html.h"
#include "lib/core/stringarray.h"

namespace
{

int gScale = 1;   // the input's size in multiples of the base case

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// A multipart mail of about 4 MB in small parts.
std::string MimeMail(int* partsMade)
{
    std::string m = "From: a@example.org\r\nSubject: parts\r\n"
                    "Content-Type: multipart/mixed; boundary=\"BOUND\"\r\n\r\n";
    int n = 0;
    while (m.size() < 4000000u * gScale) {
        m += "--BOUND\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\npart ";
        m += std::to_string(n++);
        m += "\r\n";
    }
    m += "--BOUND--\r\n";
    *partsMade = n;
    return m;
}

// A 1.2 MB web page: a header of many lines, then HTML of lines with tags.
std::string Page()
{
    std::string p = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    for (int i = 0; i < 2000; i++)
        p += "X-Filler-" + std::to_string(i) + ": value\r\n";
    p += "Set-Cookie: a=b\r\n\r\n<html><body>\n";
    while (p.size() < 1200000u * gScale)
        p += "<p>Some <b>text</b> in a <a href=\"http://example.org/x\">line</a> of the page<br>\n";
    p += "</body></html>\n";
    return p;
}

std::string Quoted()
{
    std::string q;
    while (q.size() < 980000u * gScale)
        q += "> > quoted text of an earlier mail, one line of it\r\n";
    return q;
}

std::string SearchLine()
{
    std::string s = "* SEARCH";
    for (int i = 1; i <= 200000 * gScale; i++)
        s += " " + std::to_string(i);
    return s;
}

std::string Lines(int count)
{
    std::string t;
    for (int i = 0; i < count; i++)
        t += "line number " + std::to_string(i) + " of the list file\n";
    return t;
}

std::string Names(int count)
{
    std::string t;
    // Distinct names in a scattered order: 7919 steps modulo a prime above count.
    const long long prime = count < 100003 ? 100003 : 1000003;
    for (int i = count; i > 0; i--)
        t += "Name" + std::to_string(i * 7919LL % prime) + "=value " + std::to_string(i) + "\n";
    return t;
}

std::string HeaderWords()
{
    std::string t;
    while (t.size() < 1000000u * gScale)
        t += "=?ISO-8859-1?Q?Gr=FC=DFe_aus?= =?UTF-8?B?SGFsbG8=?= ";
    return t;
}

// Source lines of one spam word found on 40,000 lines of a mail.
std::string HitLines()
{
    std::string t;
    for (int i = 0; i < 40000 * gScale; i++)
        t += "line " + std::to_string(i) + " offers a casino bonus\n";
    return t;
}

// A language record with 40,000 common words.
std::string LanguageList()
{
    std::string t = "[#0]\nId=7\nName.Engl=Test\nNationalChars=\nCharSet=koi8-r; big5\n"
                    "CommonWords=";
    for (int i = 0; i < 40000 * gScale; i++)
        t += "word" + std::to_string(i) + "; ";
    return t + "\n\n";
}

std::string TempFile(const std::string& text)
{
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof(dir), dir);
    GetTempFileNameA(dir, "vlr", 0, path);
    FILE* f = fopen(path, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
}
}

int main(int argc, char** argv)
{
    std::string which = argc > 1 ? argv[1] : "";
    if (argc > 2 && atoi(argv[2]) > 0)
        gScale = atoi(argv[2]);
    std::string input, path;
    int expect = 0;
    if (which == "mime")
        input = MimeMail(&expect);
    else if (which == "page")
        input = Page();
    else if (which == "quoted")
        input = Quoted();
    else if (which == "search")
        input = SearchLine();
    else if (which == "list")
        path = TempFile(input = Lines(40000 * gScale));
    else if (which == "hash")
        input = Names(40000 * gScale);
    else if (which == "hashlist")
        path = TempFile(input = "[#1]\n" + Names(40000 * gScale) + "\n");
    else if (which == "headerwords")
        input = HeaderWords();
    else if (which == "reasons")
        input = HitLines();
    else if (which == "languages")
        input = LanguageList();
    else {
        fprintf(stderr, "usage: readersbench mime|page|quoted|search|list|hash|hashlist|"
                        "headerwords|reasons|languages [SCALE]\n");
        return 2;
    }
    STRING text(input.data(), (int)input.size());
    long long size = (long long)input.size();
    std::string().swap(input);
    // The peak is watched from here on, so it is the reader's own.
    SIZE_T before = PrivateBytes(0);
    PEAKWATCH watch;
    double t0 = Now();
    long long check = 0;
    if (which == "mime") {
        HASHLIST parts;
        MimeSplitParts(text, parts);
        // The text before the first boundary is a part of its own.
        check = parts.NumItems() == expect + 1 ? 1 : 0;
        printf("mime parts %d of %d made\n", parts.NumItems() - 1, expect);
    } else if (which == "page") {
        STRINGARRAY lines(text, "\n");
        STRING plain;
        STRINGARRAY tags;
        HtmlToText(text, plain, tags, 1);
        check = lines.NumItems() > 0 && plain.Length() > 0;
    } else if (which == "quoted") {
        STRING plain;
        STRINGARRAY tags;
        HtmlToText(text, plain, tags, 0);
        check = plain.Length() > 0;
    } else if (which == "search") {
        IMAPLINE line;
        line.Text = text;
        STRING numbers;
        check = IMAP::SearchNumbers(line, numbers) == 1 && numbers.Length() > 0;
    } else if (which == "list") {
        STRINGARRAY list;
        check = list.Load(path.c_str()) == 40000 * gScale;
    } else if (which == "hash") {
        HASH record(text);
        check = record.Names.NumItems() == 40000 * gScale;
    } else if (which == "hashlist") {
        HASHLIST list;
        check = list.Load(path.c_str()) == 1 && list.Get(0)->Names.NumItems() == 40000 * gScale;
    } else if (which == "headerwords") {
        STRING words(text);
        MAILBUILDER::DecodeHeaderCharset(words);
        check = words.Length() > 0;
    } else if (which == "reasons") {
        // Each hit's source line joins the word's reason; the report lists every line.
        STRINGARRAY lines(text, "\n");
        HASHLIST reasons;
        for (int i = 0; i < lines.NumItems(); i++)
            if (lines.Get(i)->Length() > 0)
                SPAMREASONS::AddSpamReason(reasons, *lines.Get(i), 7, 100, 1, "'casino'", NULL,
                                           "Spam rules");
        STRING report;
        REPORTTREE tree;
        SPAMREASONS::SpamReport(report, "a@example.org", "offer", reasons, 1, 1, NULL, &tree);
        check = reasons.NumItems() == 1 && tree.size() > 40000u * gScale;
    } else if (which == "languages") {
        HASHLIST list(text);
        std::vector<LANGUAGECHECK> checks = LanguageChecks(list);
        check = checks.size() == 1 && checks[0].Words.size() == 40000u * gScale &&
                checks[0].Charsets.size() == 2;
    }
    double seconds = Now() - t0;
    SIZE_T peak = watch.Stop();
    if (!path.empty())
        DeleteFileA(path.c_str());
    printf("%-12s input %9lld bytes  %8.3f s  peak %8.1f MB  (%.1fx input)  ok=%lld\n",
           which.c_str(), size, seconds, (double)(peak - before) / 1e6,
           (double)(peak - before) / (double)size, check);
    return check ? 0 : 1;
}
