// The mails of tests/app/mail/charsetmails.py (UTF-8 and other charsets) with what python's
// email package reads in them, as windows-1252 bytes. Header only: tests include it.
#pragma once
#include <string>
#include <vector>
#include "tests/probe/probe.h"
#include "tests/support/testutil.h"

namespace mailpeers {

struct CHARSETMAIL
{
    std::string Raw;            // the mail as sent
    std::string From, To, Subject, Text;
};

inline std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)strtol(hex.substr(i, 2).c_str(), NULL, 16);
    return out;
}

// Every mail, or only the UTF-8 ones; empty when python could not be run.
inline std::vector<CHARSETMAIL> CharsetMails(bool utf8Only)
{
    std::string script = probe::UnixPath(testutil::SourceFolder(__FILE__) + "charsetmails.py");
    std::string out;
    std::vector<CHARSETMAIL> mails;
    if (probe::RunUnixOutput("python3 " + probe::ShellQuoted(script) + (utf8Only ? " --utf8" : ""), out) != 0)
        return mails;
    for (const std::string& line : testutil::SplitLines(out)) {
        std::vector<std::string> f = testutil::SplitLines(line, "\t");
        if (f.size() == 5)
            mails.push_back({FromHex(f[0]), FromHex(f[1]), FromHex(f[2]), FromHex(f[3]), FromHex(f[4])});
    }
    return mails;
}

// text without CRs and without its line ends at the end.
inline std::string Trimmed(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}
