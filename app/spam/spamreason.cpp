// Spam reasons, their summary and order, and the report.
#include "app/spam/spamreason.h"
#include <stdlib.h>
#include <string.h>
#include "ids/spam.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

namespace
{
    const char kIndent[] = "    +    -    .                 ";

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    STRING Field(HASH& r, const char* name)
    {
        if (!r.Exists(name))
            return STRING("");
        STRING v = r.Get(name);
        return v.NotNull() ? v : STRING("");
    }

    int Number(HASH& r, const char* name)
    {
        return atoi(Field(r, name));
    }

    const char* OrEmpty(const char* s) { return s ? s : ""; }

    // >0 when a comes after b.
    int Order(HASH& a, HASH& b)
    {
        int d = Number(a, "Type") - Number(b, "Type");
        if (d)
            return d;
        d = StrICmp(Field(a, "Where"), Field(b, "Where"));
        if (d)
            return d;
        d = Number(b, "Points") - Number(a, "Points");
        if (d)
            return d;
        return StrICmp(Field(a, "Text"), Field(b, "Text"));
    }

    // The reasons dialog needs the dialog classes of the window library, which this build
    // does not have yet: the tree is built in full and only its showing is left out.
    void ShowReasonsDialog(const char* sender, const char* subject, const REPORTTREE& tree)
    {
        logit("APP::SpamReport reasons dialog not available (%s, %s, %d items)\n",
              OrEmpty(sender), OrEmpty(subject), (int)tree.size());
    }
}

int SPAMREASONS::AddSpamReason(HASHLIST& reasons, const char* source, int type, int points,
                               int significance, const char* text, const char* why,
                               const char* where)
{
    logit("APP::AddSpamReason %d %3d %d %s %s %s\n", type, points, significance, OrEmpty(text),
          OrEmpty(why), OrEmpty(where));
    if (points == 0 && type != SPAMREASON_EXCEPTION)
        return 0;
    STRING src = STRING(OrEmpty(source)) + "\n";
    if (type == SPAMREASON_WORD) {
        reasons.Lock();
        for (int i = 0; i < reasons.ItemCount; i++) {
            HASH& r = *reasons.ppItems[i];
            if (StrICmp(Field(r, "Text"), OrEmpty(text)) != 0)
                continue;
            r["Points"] = STRING(Number(r, "Points") + points);
            r["Significance"] = STRING(Number(r, "Significance") + significance);
            r["Howmany"] = STRING(Number(r, "Howmany") + 1);
            r["Source"] = Field(r, "Source") + src;
            reasons.Unlock();
            return points != 0;
        }
        reasons.Unlock();
    }
    HASH r;
    r["Type"] = STRING(type);
    r["Points"] = STRING(points);
    r["Significance"] = STRING(significance);
    r["Text"] = OrEmpty(text);
    r["Why"] = OrEmpty(why);
    r["Where"] = OrEmpty(where);
    r["Howmany"] = "1";
    r["Source"] = src;
    reasons.Add(r);
    return points != 0;
}

SPAMSUMMARY SPAMREASONS::ReasonSummary(HASHLIST& reasons, int minWords)
{
    SPAMSUMMARY s = {0, 0, 0, 0};
    reasons.Lock();
    for (int i = 0; i < reasons.ItemCount; i++) {
        HASH& r = *reasons.ppItems[i];
        if (Number(r, "Type") == SPAMREASON_EXCEPTION) {
            s.Exceptions++;
            continue;
        }
        s.Points += Number(r, "Points");
        s.Significance += Number(r, "Significance");
    }
    reasons.Unlock();
    s.NoSpam = s.Exceptions > 0 || s.Significance < minWords;
    logit("APP::ReasonSummary returns points= %d, significance= %d, exceptions= %d, nospam= %d\n",
          s.Points, s.Significance, s.Exceptions, s.NoSpam);
    return s;
}

void SPAMREASONS::SortSpamReasons(HASHLIST& reasons)
{
    reasons.Lock();
    for (int swapped = 1; swapped && reasons.ItemCount > 1;) {
        swapped = 0;
        for (int i = 0; i + 1 < reasons.ItemCount; i++) {
            if (Order(*reasons.ppItems[i], *reasons.ppItems[i + 1]) > 0) {
                HASH* t = reasons.ppItems[i];
                reasons.ppItems[i] = reasons.ppItems[i + 1];
                reasons.ppItems[i + 1] = t;
                swapped = 1;
            }
        }
    }
    reasons.Unlock();
}

STRING FormatReason(HASH& reason)
{
    int points = Number(reason, "Points");
    STRING line;
    if (points < 0)
        line = STRING(-points) + " " + Text(IDS_SPAM_LESSPOINTS);
    else
        line = STRING(points);
    for (int k = Number(reason, "Significance"); k > 0 && line.Length() < 255; k--)
        line += "*";
    line += " ";
    line += Text(IDS_SPAM_REASONWORD);
    line += " ";
    line += Field(reason, "Text");
    line += " ";
    int howmany = Number(reason, "Howmany");
    if (howmany > 1)
        line += STRING("(") + STRING(howmany) + "x) ";
    STRING why = Field(reason, "Why");
    if (why.Length() > 0)
        line += STRING(" (") + why + ")";
    if (line.Length() > 255)
        line.Truncate(255);
    return line;
}

void AppendReportLine(STRING& report, int level, const char* text)
{
    if (level == 0)
        report += "\n";
    else if (level == 1)
        report += "\n\n";
    int indent = 4 * level;
    if (indent > (int)sizeof kIndent - 1)
        indent = (int)sizeof kIndent - 1;
    report.AppendBytes(kIndent, indent);
    report += OrEmpty(text);
    report += "\n";
}

STRING& SPAMREASONS::SpamReport(STRING& result, const char* sender, const char* subject,
                                HASHLIST& reasons, int mode, int minWords, REPORTTREE* tree)
{
    REPORTTREE items;
    int next = REPORTID_RUNNING;
    auto item = [&](int id, int parent, const STRING& text) {
        items.push_back(REPORTITEM{id, parent, text, 0});
        return id;
    };

    SPAMSUMMARY sum = ReasonSummary(reasons, minWords);
    SortSpamReasons(reasons);

    STRING report("");
    if (sum.NoSpam) {
        STRING heading = Text(IDS_SPAM_NOTSPAM);
        AppendReportLine(report, 0, heading);
        item(REPORTID_NOTSPAM, 0, heading);
        if (sum.Significance >= 0 && sum.Significance < minWords) {
            STRING low = Text(IDS_SPAM_LOWSIGNIF);
            low.Replace("$HOWMANY", STRING(sum.Significance));
            low.Replace("$MIN", STRING(minWords));
            AppendReportLine(report, 1, low);
            item(REPORTID_LOWSIGNIF, REPORTID_NOTSPAM, low);
        }
        if (sum.Exceptions > 0) {
            STRING found = Text(IDS_SPAM_EXCEPTIONS);
            found.Replace("$HOWMANY", STRING(sum.Exceptions));
            AppendReportLine(report, 1, found);
            item(REPORTID_EXCEPTIONS, REPORTID_NOTSPAM, found);
            for (int i = 0; i < reasons.NumItems(); i++) {
                HASH& r = *reasons.Get(i);
                if (Number(r, "Type") != SPAMREASON_EXCEPTION)
                    continue;
                STRING line = Field(r, "Text") + " (" + Field(r, "Where") + ")";
                AppendReportLine(report, 3, line);
                item(REPORTID_EXCEPTIONBASE + i, REPORTID_EXCEPTIONS, line);
            }
        }
    }

    STRING total;
    total.Format(Text(IDS_SPAM_TOTAL), sum.Points);
    if (sum.Significance > 0) {
        STRING s;
        s.Format(Text(IDS_SPAM_SIGNIF), sum.Significance);
        total += s;
    } else if (sum.Significance == 0) {
        total += Text(IDS_SPAM_NOSIGNIF);
    }
    AppendReportLine(report, 0, total);
    item(REPORTID_TOTAL, 0, total);

    STRING group("<something-different-than-anything-else>");
    int groupId = REPORTID_TOTAL;
    for (int i = 0; i < reasons.NumItems(); i++) {
        HASH& r = *reasons.Get(i);
        if (Number(r, "Type") == SPAMREASON_EXCEPTION)
            continue;
        STRING where = Field(r, "Where");
        int parent = REPORTID_TOTAL;
        if (where.Length() > 0) {
            if (StrICmp(where, group) != 0) {
                STRING heading(where);
                char* c = heading[0];
                if (*c >= 'a' && *c <= 'z')
                    *c = (char)(*c - 'a' + 'A');
                AppendReportLine(report, 1, heading);
                groupId = item(next++, REPORTID_TOTAL, heading);
                group = where;
            }
            parent = groupId;
        }
        STRING line = FormatReason(r);
        line.Strip('R', "\n");
        AppendReportLine(report, 2, line);
        int reasonId = item(next++, parent, line);
        size_t reasonAt = items.size() - 1;
        STRING source = Field(r, "Source");
        int sources = 0;
        for (int k = 0;; k++) {
            STRING s = source.Line(k);
            if (s.IsNull())
                break;
            if (s.Length() == 0)
                continue;
            AppendReportLine(report, 3, s);
            item(next++, reasonId, s);
            sources++;
        }
        if (sources)
            items[reasonAt].Collapsed = 1;
    }

    if (mode == 0)
        ShowReasonsDialog(sender, subject, items);
    if (tree)
        *tree = items;
    result = report;
    return result;
}
