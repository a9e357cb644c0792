// Spam reasons, their summary and order, and the report.
#include "app/spam/spamreason.h"
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include "ids/spam.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/wincomcontrols.h"

namespace
{
    const char kIndent[] = "    +    -    .                 ";

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // A missing entry and a null one both read as "", so callers need no test of their own.
    STRING Field(HASH& r, const char* name)
    {
        if (!r.Exists(name))
            return STRING("");
        STRING v = r.Get(name);
        return v.NotNull() ? v : STRING("");
    }

    // Records hold their numbers as text. A missing field reads as 0, since atoi of "" is 0.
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
        // The operands are the other way round than for the type, so higher points come first:
        // with 5 in a and 9 in b, d is 4 and a goes after b.
        d = Number(b, "Points") - Number(a, "Points");
        if (d)
            return d;
        return StrICmp(Field(a, "Text"), Field(b, "Text"));
    }

    // The reasons dialog: sender, subject and the report's items as a tree; Close or the
    // close box ends it.
    void ShowReasonsDialog(HWND owner, const char* sender, const char* subject,
                           const REPORTTREE& items)
    {
        DATAPAGEDIALOG dlg(IDD_SPAMREASONS, owner);
        HWND h = dlg.Hwnd();
        if (!h)
            return;
        TREEVIEW tree(TVS_HASBUTTONS, 0, 0, 10, 10, h, IDC_REASONSTREE, WS_EX_CLIENTEDGE);
        tree.MakeImageList(0, 0, NULL, 0, 0, 0);
        HWND place = GetDlgItem(h, IDC_REASONSPLACE);
        // The tree takes over the rectangle of the placeholder control. GetWindowRect gives screen
        // coordinates, and MapWindowPoints turns both corners (hence the 2) into the dialog's own.
        // Without a placeholder the tree gets an empty rectangle.
        RECT r = {0, 0, 0, 0};
        if (place) {
            GetWindowRect(place, &r);
            MapWindowPoints(NULL, h, (POINT*)&r, 2);
            ShowWindow(place, SW_HIDE);
        }
        MoveWindow(tree.Hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        ShowWindow(tree.Hwnd(), SW_SHOW);
        SetDlgItemTextA(h, IDC_REASONSFROM, OrEmpty(sender));
        SetDlgItemTextA(h, IDC_REASONSSUBJECT, OrEmpty(subject));
        // Items are inserted in list order, so a parent has to stand before its children, as
        // SpamReport builds them.
        for (const REPORTITEM& item : items) {
            if (item.Parent)
                tree.InsertChildItem(item.Id, item.Parent, -1, item.Text);
            else
                tree.InsertRootItem(item.Id, -1, item.Text);
        }
        // Collapsed only once its source lines are in (each insert expands its parent).
        for (const REPORTITEM& item : items)
            if (item.Collapsed)
                tree.Expand(item.Id, 0);
        dlg.Run();
    }
}

namespace
{
    // Logs the finding; whether it is kept (points, or an exception).
    int Keeps(const char* source, int type, int points, int significance, const char* text,
              const char* why, const char* where)
    {
        (void)source;
        // Logged ahead of the test, so a finding that is dropped for having 0 points still shows
        // up in the log.
        logit("APP::AddSpamReason %d %3d %d %s %s %s\n", type, points, significance,
              OrEmpty(text), OrEmpty(why), OrEmpty(where));
        return points != 0 || type == SPAMREASON_EXCEPTION;
    }

    void AddRecord(HASHLIST& reasons, int type, int points, int significance, const char* text,
                   const char* why, const char* where, int howmany, const STRING& source)
    {
        HASH r;
        r["Type"] = STRING(type);
        r["Points"] = STRING(points);
        r["Significance"] = STRING(significance);
        r["Text"] = OrEmpty(text);
        r["Why"] = OrEmpty(why);
        r["Where"] = OrEmpty(where);
        r["Howmany"] = STRING(howmany);
        r["Source"] = source;
        reasons.Add(r);
    }

    void Conclude(SPAMSUMMARY& s, int minWords)
    {
        // One exception is enough, whatever the significance. Otherwise, with minWords 2, a
        // significance of 1 means no spam and 2 does not. Points have no say here.
        s.NoSpam = s.Exceptions > 0 || s.Significance < minWords;
        logit("APP::ReasonSummary returns points= %d, significance= %d, exceptions= %d, nospam= %d\n",
              s.Points, s.Significance, s.Exceptions, s.NoSpam);
    }
}

// Looks through the records one by one for a word's text and adds to the first that matches; other
// types get a record of their own even when the text repeats. An exception with 0 points is stored
// although the result is 0, so the result doesn't tell whether something was added.
int SPAMREASONS::AddSpamReason(HASHLIST& reasons, const char* source, int type, int points,
                               int significance, const char* text, const char* why,
                               const char* where)
{
    if (!Keeps(source, type, points, significance, text, why, where))
        return 0;
    // The line end closes this finding's source, so that merged sources can be taken apart again
    // by EachSourceLine.
    STRING src = STRING(OrEmpty(source)) + "\n";
    if (type == SPAMREASON_WORD) {
        // The lock covers the direct use of ppItems. Both ways out of the loop, the merge and the
        // miss, have to release it.
        reasons.Lock();
        for (int i = 0; i < reasons.ItemCount; i++) {
            HASH& r = *reasons.ppItems[i];
            if (StrICmp(Field(r, "Text"), OrEmpty(text)) != 0)
                continue;
            // A word found with 3 points and then with 4 ends as one record with 7 points and
            // Howmany 2. Type, Why and Where stay those of the first finding. Points of opposite
            // sign may add up to 0, and the record stays.
            r["Points"] = STRING(Number(r, "Points") + points);
            r["Significance"] = STRING(Number(r, "Significance") + significance);
            r["Howmany"] = STRING(Number(r, "Howmany") + 1);
            // Appended in place: a word found on every line of a long mail.
            if (r.Exists("Source") && r.Get("Source").NotNull())
                r["Source"] += src;
            else
                r["Source"] = src;
            reasons.Unlock();
            return points != 0;
        }
        reasons.Unlock();
    }
    AddRecord(reasons, type, points, significance, text, why, where, 1, src);
    return points != 0;
}

namespace
{
    char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

    // FNV-1a over the n bytes of text in lower case.
    unsigned LowerHash(const char* text, size_t n)
    {
        unsigned h = 2166136261u;
        for (size_t i = 0; i < n; i++)
            h = (h ^ (unsigned char)LowerAscii(text[i])) * 16777619u;
        return h;
    }
}

// Items keeps its size and only Used goes back to 0, so the entries' strings can be filled again
// without new memory. ByText keeps its size too, but must be zeroed, as its indexes belong to the
// old list.
void REASONBUILDER::Clear()
{
    // A long mail's sources are let go of: what is kept stays small.
    for (int i = 0; i < Used; i++)
        if (Items[i].Source.capacity() > 65536)
            std::string().swap(Items[i].Source);
    Used = 0;
    std::fill(ByText.begin(), ByText.end(), 0);
}

// The first item whose text is the n bytes of text ignoring case, or -1.
int REASONBUILDER::FindText(const char* text, size_t n, unsigned hash) const
{
    // The table size is 64 doubled some number of times, a power of two, so the mask picks a place
    // from the hash. With an empty table the mask is meaningless, and the empty() test stops the
    // loop before ByText is read. The walk ends because at least half of the places are free.
    size_t mask = ByText.size() - 1;
    for (size_t k = hash & mask; !ByText.empty() && ByText[k]; k = (k + 1) & mask) {
        const ITEM& r = Items[ByText[k] - 1];
        // Hash and length are compared first, so the letters are only gone through for a text that
        // is very likely the same.
        if (r.Hash != hash || r.Text.size() != n)
            continue;
        size_t i = 0;
        while (i < n && LowerAscii(r.Text[i]) == LowerAscii(text[i]))
            i++;
        if (i == n)
            return ByText[k] - 1;
    }
    return -1;
}

// Enters an item whose text is not in the table yet; the caller has checked that with FindText.
// The item must be the last one in use, since the rebuilding loop covers just those before it.
void REASONBUILDER::Place(int item)
{
    auto put = [this](int i) {
        size_t mask = ByText.size() - 1, k = Items[i].Hash & mask;
        while (ByText[k])
            k = (k + 1) & mask;
        ByText[k] = i + 1;
    };
    // With 64 places, the 33rd item makes 66 > 64 and the table grows to 128. Used also counts
    // repeats that have no place, so the table may grow earlier than its distinct texts require,
    // never later.
    if ((size_t)Used * 2 > ByText.size()) {
        // Grown, and the first item of each text placed anew, in their order.
        std::vector<int>(ByText.empty() ? 64 : ByText.size() * 2, 0).swap(ByText);
        for (int i = 0; i < item; i++)
            if (FindText(Items[i].Text.data(), Items[i].Text.size(), Items[i].Hash) < 0)
                put(i);
    }
    put(item);
}

// Follows the same merging rules as SPAMREASONS::AddSpamReason, with the hash table in place of
// the walk. A change to the rules belongs in both, or the two lists would differ for the same
// mail.
int REASONBUILDER::Add(const char* source, int type, int points, int significance,
                       const char* text, const char* why, const char* where)
{
    if (!Keeps(source, type, points, significance, text, why, where))
        return 0;
    source = OrEmpty(source);
    text = OrEmpty(text);
    // The first reason of each text (ignoring case), looked up instead of walked: a long
    // mail may hit thousands of words.
    size_t n = strlen(text);
    unsigned hash = LowerHash(text, n);
    int known = FindText(text, n, hash);
    // The known item may be of another type: a word whose text a subject reason already has is
    // added to that reason.
    if (type == SPAMREASON_WORD && known >= 0) {
        ITEM& r = Items[known];
        r.Points += points;
        r.Significance += significance;
        r.Howmany++;
        r.Source += source;
        r.Source += '\n';
        return points != 0;
    }
    // Grows only when no entry is left over from an earlier list. A reused entry still holds its
    // old values, so each field is set below, with assign writing over the old text.
    if (Used == (int)Items.size())
        Items.emplace_back();
    ITEM& r = Items[Used++];
    r.Type = type;
    r.Points = points;
    r.Significance = significance;
    r.Howmany = 1;
    r.Hash = hash;
    r.Text.assign(text, n);
    r.Why.assign(OrEmpty(why));
    r.Where.assign(OrEmpty(where));
    r.Source.assign(source);
    r.Source += '\n';
    // A repeat that was not merged gets an item but no place in the table; FindText goes on
    // returning the first one.
    if (known < 0)
        Place(Used - 1);
    return points != 0;
}

// Points and significance of an exception are left out of the sums; it only counts as an
// exception.
SPAMSUMMARY REASONBUILDER::Summary(int minWords) const
{
    SPAMSUMMARY s = {0, 0, 0, 0};
    for (int i = 0; i < Used; i++) {
        const ITEM& r = Items[i];
        if (r.Type == SPAMREASON_EXCEPTION) {
            s.Exceptions++;
            continue;
        }
        s.Points += r.Points;
        s.Significance += r.Significance;
    }
    Conclude(s, minWords);
    return s;
}

// EscapedText writes the same entries with the same labels in the same order, so the two have to
// be changed together.
STRING REASONBUILDER::Text() const
{
    auto escaped = [](const std::string& v) {
        return STRING(v.data(), (int)v.size()).Escape("={}");
    };
    // A record's entries come in the order of their names, escaped as a record's text is.
    STRING text("");
    for (int i = 0; i < Used; i++) {
        const ITEM& r = Items[i];
        text.AppendFormat("[#%d]\nHowmany=%d\nPoints=%d\nSignificance=%d\nSource=", i,
                          r.Howmany, r.Points, r.Significance);
        text += escaped(r.Source);
        text += "\nText=";
        text += escaped(r.Text);
        text.AppendFormat("\nType=%d\nWhere=", r.Type);
        text += escaped(r.Where);
        text += "\nWhy=";
        text += escaped(r.Why);
        text += "\n\n";
    }
    return text;
}

namespace
{
    void PutNumber(std::string& out, int n)
    {
        // Room for the longest int, "-2147483648", which takes 11 characters. The digits are
        // written from the back, lowest first.
        char digits[12];
        int k = sizeof digits;
        // Negated as unsigned, because -n would overflow for the smallest int.
        unsigned v = n < 0 ? 0u - (unsigned)n : (unsigned)n;
        // The body runs once before the test, so 0 comes out as "0" and not as nothing.
        do
            digits[--k] = (char)('0' + v % 10);
        while (v /= 10);
        if (n < 0)
            digits[--k] = '-';
        out.append(digits + k, sizeof digits - k);
    }

    // A field as Text() writes it (escaped with "={}" extra) and then escaped again as a
    // whole: only the backslashes of the first escaping are doubled by the second.
    // The bytes that both escapings leave as they are.
    const struct PLAINBYTES
    {
        unsigned char Is[256];
        // Is() zeroes the table first, so control bytes and those from 0x80 up stay marked as
        // needing an escape.
        PLAINBYTES() : Is()
        {
            for (int c = 0x20; c <= 0x7F; c++)
                Is[c] = c != '\\' && c != '=' && c != '{' && c != '}';
        }
    } Plain;

    // A line end becomes \n in the first escaping and \\n in the second. A backslash becomes two
    // and then four. "=" is 0x3D, so it turns into \x3d and then \\x3d.
    void PutTwiceEscaped(std::string& out, const std::string& field)
    {
        static const char hex[] = "0123456789abcdef";
        const unsigned char* p = (const unsigned char*)field.data();
        for (size_t i = 0, n = field.size(); i < n; i++) {
            // A run of bytes that stay as they are goes in at once.
            size_t run = i;
            while (run < n && Plain.Is[p[run]])
                run++;
            if (run > i) {
                out.append((const char*)p + i, run - i);
                // One less than the end of the run, since the loop's own i++ adds it back.
                i = run - 1;
                continue;
            }
            unsigned char c = p[i];
            // Each continue here belongs to the for loop and goes on to the next byte, past the
            // hex form below.
            switch (c) {
            case '\\': out += "\\\\\\\\"; continue;
            case 0x00: out += "\\\\0"; continue;
            case '\r': out += "\\\\r"; continue;
            case '\n': out += "\\\\n"; continue;
            case '\t': out += "\\\\t"; continue;
            case 0x1A: out += "\\\\z"; continue;
            }
            if (c >= 0x20 && c <= 0x7F && c != '=' && c != '{' && c != '}') {
                out += (char)c;
            } else {
                out += "\\\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
}

STRING REASONBUILDER::EscapedText()
{
    // Text() and then Escape(), in one pass: the line ends of the record text become "\n".
    std::string& out = Escaped;
    out.clear();
    for (int i = 0; i < Used; i++) {
        const ITEM& r = Items[i];
        auto number = [&](const char* label, int n) {
            out += label;
            PutNumber(out, n);
        };
        auto field = [&](const char* label, const std::string& v) {
            out += label;
            PutTwiceEscaped(out, v);
        };
        // The labels hold a backslash and an "n", not a real line end: the record's own line ends
        // are escaped once, while the field texts go through both escapings.
        number("[#", i);
        number("]\\nHowmany=", r.Howmany);
        number("\\nPoints=", r.Points);
        number("\\nSignificance=", r.Significance);
        field("\\nSource=", r.Source);
        field("\\nText=", r.Text);
        number("\\nType=", r.Type);
        field("\\nWhere=", r.Where);
        field("\\nWhy=", r.Why);
        out += "\\n\\n";
    }
    // The text is taken from the buffer before the buffer may be released below.
    STRING text(out.data(), (int)out.size());
    // A long list's buffer is let go of: what is kept stays small.
    if (out.capacity() > 65536)
        std::string().swap(out);
    return text;
}

// The counterpart of REASONBUILDER::Summary for a HASHLIST: the same sums, read from the records'
// text fields, and the same Conclude.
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
    Conclude(s, minWords);
    return s;
}

// Neighbours are exchanged until a whole pass changes nothing. Only the pointers move, not the
// records. The test has to be > 0: equal records then keep their order, whereas with >= they would
// be swapped for ever.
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

// Points 5, significance 2 and Howmany 3 give "5**", the reason word, the text, "(3x)" and the why
// in brackets. Negative points are shown without their sign, followed by the wording for fewer
// points.
STRING FormatReason(HASH& reason)
{
    int points = Number(reason, "Points");
    STRING line;
    if (points < 0)
        line = STRING(-points) + " " + Text(IDS_SPAM_LESSPOINTS);
    else
        line = STRING(points);
    // One star per unit of significance. The length test keeps a huge significance from building a
    // huge line that would be cut anyway.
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

namespace
{
    void AppendReportBytes(STRING& report, int level, const char* text, int len)
    {
        // The line before has ended with its own line end, so level 0 leaves one blank line above
        // the text and level 1 leaves two. Levels 2 and 3 follow directly.
        if (level == 0)
            report += "\n";
        else if (level == 1)
            report += "\n\n";
        // The indentation is the start of kIndent, 4 characters per level: level 1 gets blanks
        // only, level 2 takes in the "+" and level 3 the "+" and the "-". The limit keeps a higher
        // level from reading past the array.
        int indent = 4 * level;
        if (indent > (int)sizeof kIndent - 1)
            indent = (int)sizeof kIndent - 1;
        report.AppendBytes(kIndent, indent);
        report.AppendBytes(text, len);
        report += "\n";
    }

    // The stored source lines of a reason (up to the first NUL), or NULL.
    const STRING* SourceOf(HASH& r)
    {
        if (!r.Exists("Source"))
            return NULL;
        const STRING& v = r.Get("Source");
        return v.NotNull() ? &v : NULL;
    }

    // Calls line(p, n) for every non-empty line of the source; the number of them.
    template <class LINE>
    int EachSourceLine(const STRING* source, LINE line)
    {
        if (!source)
            return 0;
        const char* p = *source;
        const char* end = p + strlen(p);
        int n = 0;
        while (p < end) {
            const char* lf = FindByte(p, '\n', end - p);
            const char* stop = lf ? lf : end;
            if (stop > p) {
                line(p, (int)(stop - p));
                n++;
            }
            p = lf ? lf + 1 : end;
        }
        return n;
    }
}

// A NULL text gives a line with nothing but its indentation.
void AppendReportLine(STRING& report, int level, const char* text)
{
    text = OrEmpty(text);
    AppendReportBytes(report, level, text, (int)strlen(text));
}

// Each line is written twice, into the report text and as an item of the tree, so both show the
// same content in the same order. First come the verdict and the exceptions if it is no spam, then
// the total, and below it the groups with their reasons and source lines.
STRING& SPAMREASONS::SpamReport(STRING& result, const char* sender, const char* subject,
                                HASHLIST& reasons, int mode, int minWords, HWND owner,
                                REPORTTREE* tree)
{
    // The items go straight into the caller's tree, held once, with room for all of them.
    REPORTTREE own;
    REPORTTREE& items = tree ? *tree : own;
    items.clear();
    int next = REPORTID_RUNNING;
    // Gives the id back, so that a heading's call can supply the parent for what follows.
    auto item = [&](int id, int parent, const STRING& text) {
        items.emplace_back();
        REPORTITEM& made = items.back();
        made.Id = id;
        made.Parent = parent;
        made.Text = text;
        made.Collapsed = 0;
        return id;
    };

    SPAMSUMMARY sum = ReasonSummary(reasons, minWords);
    // Needed before the items are built: a new group opens where "Where" changes from one reason
    // to the next, and the exceptions' ids are made from the sorted index.
    SortSpamReasons(reasons);

    // Room for the report and the items: the source lines, at most two lines per reason
    // and the headings.
    size_t lines = 16;
    long long bytes = 2048;
    for (int i = 0; i < reasons.NumItems(); i++) {
        HASH& r = *reasons.Get(i);
        const STRING* source = SourceOf(r);
        int count = EachSourceLine(source, [](const char*, int) {});
        // The 3 covers a reason, a possible group heading and one to spare.
        lines += 3 + (size_t)count;
        // A source line takes 12 bytes of indentation and a line end beyond its text, which fits
        // in the 14. The sum is 64 bits wide, as many long sources could exceed an int.
        bytes += 300 + 2LL * Field(r, "Where").Length() + Field(r, "Text").Length() +
                 (source ? source->Length() + 14LL * count : 0);
    }
    items.reserve(lines);
    STRING report("");
    // Keeps the cast to int in range. A larger estimate reserves nothing, and the report then
    // grows as lines are appended.
    if (bytes < 0x40000000) {
        report.Make((int)bytes);
        report.Truncate(0);
    }
    if (sum.NoSpam) {
        STRING heading = Text(IDS_SPAM_NOTSPAM);
        AppendReportLine(report, 0, heading);
        item(REPORTID_NOTSPAM, 0, heading);
        // With minWords 3 and significance 1 this line appears; a negative significance gets none.
        // It may stand next to the exceptions, as both can hold at once.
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
                // The ids stay below REPORTID_RUNNING up to index 100000, which gives 200000.
                item(REPORTID_EXCEPTIONBASE + i, REPORTID_EXCEPTIONS, line);
            }
        }
    }

    STRING total;
    total.Format(Text(IDS_SPAM_TOTAL), sum.Points);
    // A negative significance adds nothing to the total line.
    if (sum.Significance > 0) {
        STRING s;
        s.Format(Text(IDS_SPAM_SIGNIF), sum.Significance);
        total += s;
    } else if (sum.Significance == 0) {
        total += Text(IDS_SPAM_NOSIGNIF);
    }
    AppendReportLine(report, 0, total);
    item(REPORTID_TOTAL, 0, total);

    // Unless a "Where" has this very text, the first one met differs from group and opens a
    // heading.
    STRING group("<something-different-than-anything-else>");
    int groupId = REPORTID_TOTAL;
    for (int i = 0; i < reasons.NumItems(); i++) {
        HASH& r = *reasons.Get(i);
        if (Number(r, "Type") == SPAMREASON_EXCEPTION)
            continue;
        STRING where = Field(r, "Where");
        // A reason without a "Where" hangs directly below the total. It leaves group and groupId
        // alone, so a later reason with the same "Where" as the last heading still joins that
        // heading, even if its type is another.
        int parent = REPORTID_TOTAL;
        if (where.Length() > 0) {
            if (StrICmp(where, group) != 0) {
                STRING heading(where);
                // The length test above ensures that there is a first character to change. group
                // is set from where and not from the heading.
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
        // An index and not a reference, because adding the source lines may move the items in
        // memory.
        size_t reasonAt = items.size() - 1;
        // Each line's text fitted to its length: a long mail has thousands of them.
        int sources = EachSourceLine(SourceOf(r), [&](const char* p, int n) {
            AppendReportBytes(report, 3, p, n);
            items.emplace_back();
            REPORTITEM& made = items.back();
            made.Id = next++;
            made.Parent = reasonId;
            made.Text.BlockSize = 16;
            made.Text.AppendBytes(p, n);
            made.Collapsed = 0;
        });
        // Only a reason that has source lines below it starts collapsed.
        if (sources)
            items[reasonAt].Collapsed = 1;
    }

    // The dialog runs here until it is closed, while items is still alive. In other modes the tree
    // is filled just the same.
    if (mode == 0)
        ShowReasonsDialog(owner, sender, subject, items);
    // Hands the text over without copying it; what result held before goes away with the local
    // report.
    result.Swap(report);
    return result;
}
