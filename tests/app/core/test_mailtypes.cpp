// Mail types: the record's defaults and the classification of a mail (header, empty line,
// body; its points) by keywords, importance and points, where the first type in the list wins.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using testutil::Bytes;

namespace
{
    // One mail type as a table row. The four flags are "0" or "1" texts, and a NULL Points leaves
    // the threshold to InitRule.
    struct TYPE
    {
        const char* Name;
        const char* Keywords;
        const char* Header, *Body, *Importance, *Spam, *Points;
    };

    // The values go in before InitRule, because that call adds what is absent and then refuses new
    // names.
    HASH Type(const TYPE& t)
    {
        HASH h;
        h["Name"] = t.Name;
        h["Keywords"] = t.Keywords;
        h["DoHeader"] = t.Header;
        h["DoBody"] = t.Body;
        h["DoImportance"] = t.Importance;
        h["DoSpam"] = t.Spam;
        // Absent and empty differ: NULL keeps the name out, so InitRule puts in its "1", while ""
        // would stay as a value.
        if (t.Points)
            h["SpamPoints"] = t.Points;
        APP::InitRule(h);
        return h;
    }

    class MailTypes : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vltypes"};
        APP* App = NULL;
        void SetUp() override { App = Folders.Start(); }
        // The order of the rows matters, as GetTypeIndex answers with an index into this list. The
        // list is built aside and handed over in one assignment.
        void Use(const std::vector<TYPE>& types)
        {
            HASHLIST list;
            for (const TYPE& t : types)
                list.Add(Type(t));
            App->MailTypes = list;
        }
    };
}

TEST(MailType, DefaultsOnlyWhereNoValue)
{
    HASH t;
    t["Name"] = "Boss";
    t["SpamPoints"] = "";
    APP::InitRule(t);
    // Two names were given above, so InitRule added the other 11.
    EXPECT_EQ(t.Names.NumItems(), 13);
    EXPECT_EQ(Bytes(t["Name"]), "Boss");
    EXPECT_EQ(Bytes(t["SpamPoints"]), "") << "an empty value stays";
    EXPECT_EQ(Bytes(t["DoPopup"]), "");
    HASH fresh;
    APP::InitRule(fresh);
    EXPECT_EQ(Bytes(fresh["SpamPoints"]), "1");
    EXPECT_EQ(fresh.AllowNewNames(0), 0) << "new names refused";
}

TEST_F(MailTypes, Classification)
{
    const TYPE urgent = {"Urgent", "boss; urgent", "1", "0", "0", "0", NULL};
    // The keywords here are "bossa" and "nova". The empty pieces around ";;" must not count, since
    // an empty text is found in every line and would give this type to mails without either word.
    const TYPE body = {"Body", "bossa\r\n  nova \n;; ", "0", "1", "0", "0", NULL};
    const TYPE important = {"Important", "", "0", "0", "1", "0", NULL};
    const TYPE spam = {"Spam", "", "0", "0", "0", "1", "100"};
    // A mail never scored has -1 points, which reaches this threshold but not the 100 of Spam.
    const TYPE unscored = {"Unscored", "", "0", "0", "0", "1", "-1"};
    // Ends with the empty line, so whatever a case appends is body.
    const std::string hdr = "From: a@x.test\nSubject: URGENT: call back\n\n";
    struct CASE
    {
        const char* what;
        std::vector<TYPE> types;
        std::string text;
        int points, index;
    } cases[] = {
        {"keyword in the header, case ignored", {urgent}, hdr + "hello\n", 0, 0},
        {"a keyword is a plain substring", {urgent}, "Subject: bossa nova\n\n", 0, 0},
        {"header keywords do not look at the body", {urgent}, "Subject: hi\n\nurgent\n", 0, -1},
        {"body keywords, CR and blanks stripped", {urgent, body}, "Subject: hi\n\nla NOVA\n", 0, 1},
        {"body keywords do not look at the header", {body}, "Subject: nova\n\nhi\n", 0, -1},
        {"the first type in the list wins", {body, urgent}, hdr + "nova\n", 0, 0},
        {"a later line cannot give a later type", {urgent, body}, "Subject: nova\nX: boss\n\nnova\n", 0, 0},
        {"importance in the header", {important}, "Importance: High\n\n", 0, 0},
        {"importance in the body does not count", {important}, "Subject: x\n\nImportance: high\n", 0, -1},
        {"X-MSMail-Priority style", {important}, "X-Importance: HIGH\n\n", 0, 0},
        {"points from the threshold on", {urgent, spam}, "Subject: hi\n\nhi\n", 100, 1},
        {"points below it", {spam}, "Subject: hi\n\n", 99, -1},
        {"points even when the first line is empty", {spam}, "\nbody only\n", 250, 0},
        {"points of a mail without text", {spam}, "", 100, 0},
        {"a mail never scored", {spam}, "Subject: hi\n\n", -1, -1},
        {"a threshold of -1 takes it", {spam, unscored}, "Subject: hi\n\n", -1, 1},
        {"no empty line: all header", {body}, "Subject: hi\nnova\n", 0, -1},
        {"CR LF header end", {body}, "Subject: hi\r\n\r\nnova\r\n", 0, 0},
        {"no types", {}, hdr + "urgent\n", 500, -1},
    };
    for (const CASE& c : cases) {
        Use(c.types);
        // With {body, urgent} the subject line fits index 1 and the body line "nova" then brings
        // it down to 0. With the two swapped, "X: boss" gives 0 and "nova" cannot raise it to 1.
        EXPECT_EQ(App->GetTypeIndex(STRING(c.text.c_str()), c.points), c.index) << c.what;
    }
}

// The mail-types dialog replaces the list on the UI thread while workers classify.
TEST_F(MailTypes, ClassifiesWhileTheListIsReplaced)
{
    // Fits the thread's mail: at index 0 when alone, at index 1 behind Other, whose keyword the
    // mail lacks.
    const TYPE urgent = {"Urgent", "urgent", "1", "0", "0", "0", NULL};
    const TYPE other = {"Other", "nothing", "1", "0", "0", "0", NULL};
    // Set before the thread starts, so that its first answer is not the -1 of an empty list.
    Use({urgent});
    struct ARG { APP* App; volatile LONG Stop; int Bad; } arg = {App, 0, 0};
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ARG* a = (ARG*)p;
        while (!a->Stop) {
            int r = a->App->GetTypeIndex(STRING("Subject: urgent\n\n"), 0);
            // Both lists hold Urgent, so another number, -1 included, means the classification met
            // a list in the middle of its replacement.
            if (r != 0 && r != 1)
                a->Bad++;
        }
        return 0;
    }, &arg, 0, NULL);
    for (int i = 0; i < 300; i++)
        Use(i % 2 ? std::vector<TYPE>{urgent} : std::vector<TYPE>{other, urgent});
    InterlockedExchange(&arg.Stop, 1);
    // Bad is written by the thread alone, so it is read after the thread has ended.
    ASSERT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(arg.Bad, 0);
}
