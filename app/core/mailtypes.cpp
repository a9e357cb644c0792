// Mail types of APP: the notification rules' defaults and the classification of one mail.
#include "app/core/approot.h"
#include <stdlib.h>
#include "lib/core/harvo.h"
#include "lib/core/stringarray.h"

namespace
{
    // The fields of a mail-type record in the order their defaults are given.
    const char* const kTypeFields[][2] = {
        {"Name", ""}, {"Keywords", ""}, {"DoHeader", ""}, {"DoBody", ""}, {"DoImportance", ""},
        {"DoPopup", ""}, {"DoSpam", ""}, {"SpamPoints", "1"}, {"DoColor", ""}, {"Color", ""},
        {"TextColor", ""}, {"DoSound", ""}, {"SoundFile", ""},
    };

    // Reads through APP::TypeValue, so an absent field arrives as its default text and not as
    // null; the atoi calls below depend on that.
    STRING Field(HASH& type, const char* key)
    {
        return APP::TypeValue(type, key);
    }

    // Gives exactly 0 or 1. An empty text converts to 0, so a switch that was never set counts as
    // off.
    int Switch(HASH& type, const char* key)
    {
        return atoi(Field(type, key)) != 0;
    }

    // What one type looks for, read once per mail.
    struct TYPETEST
    {
        int Header, Body, Importance;
        STRINGARRAY Keywords;
    };

    // Keywords may be parted by ";" or by line breaks, so both are brought to "\n" before the
    // split: " invoice ;;offer\r\n" yields "invoice" and "offer". Blank parts are dropped, so no
    // empty word reaches the line search.
    void ReadType(HASH& type, TYPETEST& test)
    {
        test.Header = Switch(type, "DoHeader");
        test.Body = Switch(type, "DoBody");
        test.Importance = Switch(type, "DoImportance");
        STRING words = Field(type, "Keywords");
        words.Replace(";", "\n");
        words.Replace("\r", "");
        STRINGARRAY lines(words, "\n");
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING& word = *lines.Get(i);
            word.Strip('B', " \t");
            if (word.Length() > 0)
                test.Keywords.Add(word);
        }
    }
}

STRING APP::TypeValue(HASH& type, const char* key)
{
    // The lock spans lookup and read, because the position found is good only while the names stay
    // unchanged.
    type.Names.Lock();
    int at = type.IndexOf(key);
    STRING v = at >= 0 ? type.ValueAt(at) : STRING();
    type.Names.Unlock();
    if (v.NotNull())
        return v;
    // A null or absent value takes the table's default: a record without "SpamPoints" answers "1".
    // A key outside the table answers "".
    for (const auto& f : kTypeFields)
        if (StrICmp(f[0], key) == 0)
            return STRING(f[1]);
    return STRING("");
}

void APP::InitLoadedRule(HASH& type)
{
    // Fills in nothing: fields missing from a loaded record get their defaults on reading, in
    // TypeValue.
    type.AllowNewNames(0);
}

void APP::InitRule(HASH& type)
{
    type.Names.Lock();
    // New names are allowed just for this loop, which has to create missing fields; SetIfNull
    // leaves values already present alone.
    type.AllowNewNames(1);
    for (const auto& f : kTypeFields)
        type[f[0]].SetIfNull(f[1]);
    type.AllowNewNames(0);
    type.Names.Unlock();
}

// Returns the lowest index of a matching type, or -1. The points test runs first over the types,
// then the text is scanned line by line and can only lower that result.
int APP::GetTypeIndex(const STRING& text, int points)
{
    // Read under the list's lock: the mail-types page may replace the list meanwhile.
    MailTypes.Lock();
    int count = MailTypes.ItemCount;
    TYPETEST* tests = new TYPETEST[count > 0 ? count : 1];
    int result = -1;
    for (int k = 0; k < count; k++) {
        HASH& type = *MailTypes.ppItems[k];
        ReadType(type, tests[k]);
        // The points test, once per mail whatever the text holds.
        if (Switch(type, "DoSpam") && points >= atoi(Field(type, "SpamPoints")) &&
            (result == -1 || result > k)) {
            logit("APP::GetTypeIndex spampoints%d, typendx= %d\n", points, k);
            result = k;
        }
    }
    // The scan below uses the copied tests alone, so the list need not stay locked for a long
    // text. The returned index belongs to the list as it was here.
    MailTypes.Unlock();
    int inHeader = 1;
    STRINGARRAY lines(text.IsNull() ? STRING("") : text, "\n");
    for (int i = 0, n = lines.NumItems(); i < n; i++) {
        const STRING& line = *lines.Get(i);
        if (inHeader) {
            STRING bare(line);
            // With CRLF line ends the blank line after the header still holds "\r", and would not
            // count as empty without this.
            bare.Strip('R', "\r");
            if (bare.Length() == 0) {
                inHeader = 0;
                continue;
            }
        }
        for (int k = 0; k < count; k++) {
            TYPETEST& t = tests[k];
            // A type at or behind the present result cannot improve it: with result 2, later lines
            // are tried against types 0 and 1 only, and with result 0 against none.
            if (result != -1 && result <= k)
                break;
            int found = 0;
            if (inHeader ? t.Header : t.Body) {
                for (int w = 0; w < t.Keywords.NumItems() && !found; w++) {
                    const STRING& word = *t.Keywords.Get(w);
                    if (line.iPos(word) >= 0) {
                        logit("APP::GetTypeIndex keyword %s found in %s typendx= %d\n",
                              (const char*)word, (const char*)line, k);
                        found = 1;
                    }
                }
            }
            // Applies to header lines even when the type's "DoHeader" is off, and needs no
            // keyword.
            if (!found && inHeader && t.Importance && line.iPos("tance: high") >= 0) {
                logit("APP::GetTypeIndex important typendx= %d\n", k);
                found = 1;
            }
            if (found)
                result = k;
        }
    }
    delete[] tests;
    logit("APP::GetTypeIndex returns typendx= %d\n", result);
    return result;
}
