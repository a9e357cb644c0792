// Data files of APP: loading with every fallback and seed at start, saving at the end.
#include "app/core/datafiles.h"
#include <string.h>
#include "app/core/appstate.h"
#include "app/core/approot.h"
#include "app/core/secrets.h"
#include "app/spam/spamstats.h"
#include "ids/appcore.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/winmisc.h"

namespace
{
    const char* kAccounts = "accounts.ini";
    const char* kMailTypes = "mailtypes.ini";
    const char* kStats = "stats.ini";
    const char* kPassword = "Source2";
    const char* kSealedPassword = "@SealedSource2";  // as stored, when it cannot be unprotected

    // Data files are opened under gFilesDir. The def_* names do not go through here, so they
    // resolve against the current directory.
    STRING DataPath(const char* name)
    {
        return JoinPath(gFilesDir, name);
    }

    // The whole text file (CR LF read as LF); 0 when it cannot be read.
    int ReadText(const char* path, STRING& text)
    {
        STRING t;
        if (!t.Load(path, "r"))
            return 0;
        // An empty file gives "" and not a NULL STRING. On failure text keeps what the caller put
        // in it, which SeedFromDefault relies on.
        text = t.IsNull() ? STRING("") : t;
        return 1;
    }

    // A word-rule record of the seed tables.
    struct WORDSEED
    {
        const char* Name;
        const char* Setting;
        const char* Options;
        const char* Value;
        const char* Significance;
    };

    // SeedWordRules takes a reference to an array of exactly three records, so adding or removing
    // a seed means changing its parameter type too.
    const WORDSEED kBadWords[] = {
        {"Spam Words (body)", "SpamBadWordsBody", "8", "500", "5"},
        {"Spam Words (header)", "SpamBadWordsHdr", "32", "500", "5"},
        {"Spam Indicators", "SpamBadDynaWords", "140", "80", "1"},
    };
    const WORDSEED kGoodWords[] = {
        {"My Interests", "SpamMyInterests", "65548", "0", "1"},
        {"Non Spam (Header)", "SpamNonSpamHdr", "65568", "0", "1"},
        {"Good Words (header)", "SpamGoodWords", "12", "-100", "-1"},
    };

    // An account record as it is written: no "@" keys, the password protected.
    HASH StoredAccount(HASH& account)
    {
        HASH copy(account);
        // The user data belongs to the live account, where SaveFiles(-1) deletes it as a HASHLIST;
        // the copy must not hold on to that pointer.
        copy.UserData = NULL;
        copy.AllowNewNames(1);
        // Read before the loop below, which deletes this key along with the other "@" names.
        STRING sealed = copy.Exists(kSealedPassword) ? copy[kSealedPassword] : STRING();
        STRINGARRAY names = copy.GetNames();
        for (int i = 0; i < names.NumItems(); i++)
            if (names.Get(i)->Length() > 0 && names.Get(i)->Buffer[0] == '@')
                copy.Delete(*names.Get(i));
        if (copy.Exists(kPassword)) {
            STRING plain = copy[kPassword];
            // An empty password is not handed to ProtectSecret but stored as "". That leaves a
            // NULL STRING as the sign that protecting failed, which the IsNull test below depends
            // on.
            STRING stored = plain.Length() > 0 ? ProtectSecret(plain) : STRING("");
            if (plain.Length() == 0 && sealed.Length() > 0)
                stored = sealed;            // kept until the user enters a new one
            if (stored.IsNull()) {
                logit("APP::SaveFiles the password of an account cannot be protected and is not saved\n");
                stored = "";
            }
            stored.SetFlags(STRINGFLAG_RAW);
            copy[kPassword] = stored;
        }
        return copy;
    }

    // A seed is written only where no file exists: one that cannot be read stays as it is.
    void SeedFromDefault(APP& app, const char* name, const char* defaultFile)
    {
        // Starts as "", so a name without a default file, or with one that cannot be read, still
        // gets an empty file. The next start then finds it and seeds nothing.
        STRING text("");
        if (FILENAME(DataPath(name)).Exists())
            return;
        if (defaultFile)
            ReadText(defaultFile, text);
        app.SaveDataFile(name, text);
    }

    // A readable older file wins, even an empty one, and its text goes into the new file
    // unchanged. The default list is read only when that fails, and it is converted through
    // ParseOldList first.
    void SeedSenderList(APP& app, const char* name, const char* olderFile, const char* defaultFile)
    {
        STRING text;
        if (FILENAME(DataPath(name)).Exists())
            return;
        if (!ReadText(DataPath(olderFile), text)) {
            STRING older("");
            ReadText(defaultFile, older);
            HASHLIST senders;
            APP::ParseOldList(older, senders);
            text = senders.ToString();
        }
        app.SaveDataFile(name, text);
    }

    void SeedWordRules(APP& app, const char* name, const WORDSEED (&rules)[3])
    {
        // Leaving here also leaves the seed settings alone; they are cleared only after this
        // function has written the file itself.
        if (FILENAME(DataPath(name)).Exists())
            return;
        HASHLIST list;
        for (const WORDSEED& r : rules) {
            HASH rule;
            rule["Name"] = r.Name;
            rule["Words"] = app.GetSetting(r.Setting);
            rule["Options"] = r.Options;
            rule["Value"] = r.Value;
            rule["Significance"] = r.Significance;
            list.Add(rule);
        }
        // The seed settings are used once; they stay when the file could not be written.
        if (app.SaveDataFile(name, list.ToString()))
            for (const WORDSEED& r : rules)
                app.SetSetting(r.Setting, "");
    }
}

namespace
{
    // The value of a name=value line is a raw-bytes value or a well-formed escaped text, so
    // that reading it raises no assertion (whose text could carry a password).
    int IsEscapedValue(const char* line, int len)
    {
        // The line must contain '=', or memchr gives NULL and the pointer is meaningless.
        // IsDataText tests for it first in the same condition.
        const char* v = (const char*)memchr(line, '=', len) + 1;
        int n = (int)(line + len - v);
        // The shortest raw value is "={{}}" with 5 characters; below that the opening and closing
        // marks would overlap and "={{}" could pass.
        if (n >= 5 && memcmp(v, "={{", 3) == 0 && memcmp(v + n - 2, "}}", 2) == 0)
            return 1;
        for (int i = 0; i < n; i++) {
            if (v[i] != '\\')
                continue;
            // A backslash as the last character escapes nothing, so the value is refused.
            if (i + 1 >= n)
                return 0;
            char c = v[++i];
            if (c == 'x') {
                // Here i stands on the 'x', and two hex digits must still fit. For \x4 at the end
                // of a value n is 3 and i is 1, so i + 2 reaches n and the value is refused.
                if (i + 2 >= n || HexValue((unsigned char)v[i + 1]) < 0 || HexValue((unsigned char)v[i + 2]) < 0)
                    return 0;
                // Moves to the second hex digit; the loop's own i++ then steps past the escape.
                i += 2;
            } else if (!strchr("0\\nrtz", c)) {
                // A NUL character would match the terminator strchr also searches, but IsDataText
                // has already refused text that contains one.
                return 0;
            }
        }
        return 1;
    }
}

// The fields have fixed widths and run from year to second, so comparing two of these strings as
// text compares the times. LoadFiles uses that to tell which rule file is newer.
STRING GetFileTimeString(const char* path)
{
    STRING text;
    if (!FILENAME(path).GetTimeString(text))
        return STRING();
    return text;
}

namespace
{
    // The text form of a data file: list (with "[#n]" section lines) or one record.
    int IsDataText(const STRING& text, int list)
    {
        int n = text.Length();
        const char* p = text.Buffer;
        if (n > 0 && memchr(p, 0, n))
            return 0;
        // A last line without its line end is cut: reading would drop it.
        if (n > 0 && p[n - 1] != '\n')
            return 0;
        // A single record has no section lines, so its name=value lines are accepted from the
        // start; a list needs a section line first.
        int inSection = !list;
        for (int at = 0; at < n;) {
            // Cannot give NULL: the text was found to end with a line feed, so one lies at or
            // after every position below n.
            const char* nl = (const char*)memchr(p + at, '\n', n - at);
            int len = (int)(nl - (p + at));
            const char* line = p + at;
            at += len + 1;
            // Empty lines are allowed anywhere, also before the first section.
            if (len == 0)
                continue;
            // In a list a line that begins with '[' must be a section line, so a name there cannot
            // start with that character. In a single record it is judged like the other lines.
            if (list && line[0] == '[') {
                int digits = 0;
                while (2 + digits < len && line[2 + digits] >= '0' && line[2 + digits] <= '9')
                    digits++;
                // For "[#12]" len is 5 and digits 2, so 2 + 2 equals len - 1 and the last
                // character is ']'. "[#1x]" stops at one digit and is refused. The length test
                // comes first and keeps line[1] within the line. The numbers are not checked for
                // order or repeats.
                if (len < 4 || line[1] != '#' || digits == 0 || 2 + digits != len - 1 ||
                    line[len - 1] != ']')
                    return 0;
                inSection = 1;
            } else if (!inSection || !memchr(line, '=', len) || !IsEscapedValue(line, len)) {
                return 0;
            }
        }
        return 1;
    }
}

int IsListText(const STRING& text)
{
    return IsDataText(text, 1);
}

namespace
{
    // The same values as the DATAFILE_ results, so LoadList can hand on what CheckDataFile
    // returned without translating it.
    enum { LIST_LOADED = DATAFILE_READABLE, LIST_MISSING = DATAFILE_MISSING,
           LIST_UNREADABLE = DATAFILE_UNREADABLE };
    // Loads a list file that reads and has the list form; the list is untouched otherwise.
    int LoadList(const char* path, HASHLIST& list)
    {
        // The file is read twice, here for the check and again by list.Load. Testing the form
        // beforehand keeps malformed text away from the list's own parser.
        int readable = CheckDataFile(path, 1);
        if (readable == DATAFILE_READABLE)
            list.Load(path);
        return readable;
    }

    void AddLine(STRING& lines, const STRING& line)
    {
        if (lines.Length() > 0)
            lines += "\r\n";
        lines += line;
    }
}

long long DataFileBytes(const STRING& text)
{
    // Counts the characters and adds one for each line feed: "a\nb\n" has 4 characters and 2 line
    // feeds, so 6 bytes.
    long long bytes = text.Length();
    // A NULL Buffer ends the loop at the first test. After a match p steps past the line feed, so
    // the search goes on with the rest and ends when none is left.
    for (const char* p = text.Buffer, *end = p + text.Length();
         p && (p = (const char*)memchr(p, '\n', end - p)) != NULL; p++)
        bytes++;
    return bytes;
}

// The tests run from cheap to costly: attributes, size, reading, then form. The log lines name the
// path and the reason but quote nothing from the file, which may hold passwords.
int CheckDataFile(const char* path, int list)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // Failing to get the attributes does not prove that the file is missing. The difference
    // matters: a missing file may be seeded or replaced, an unreadable one must stay.
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &attributes))
        return FILENAME(path).Exists() ? DATAFILE_UNREADABLE : DATAFILE_MISSING;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    long long size = ((long long)attributes.nFileSizeHigh << 32) | attributes.nFileSizeLow;
    // Tested before ReadText, so an oversized file is not brought into memory. A file of exactly
    // kDataFileMax bytes is accepted, as it is in SaveDataFile.
    if (size > kDataFileMax) {
        logit("APP::LoadFiles %s has %lld bytes, more than a data file may have (%lld): not loaded\n",
              path, size, kDataFileMax);
        return DATAFILE_UNREADABLE;
    }
    STRING text;
    if (!ReadText(path, text)) {
        logit("APP::LoadFiles %s cannot be read, not loaded\n", path);
        return DATAFILE_UNREADABLE;
    }
    if (!IsDataText(text, list)) {
        logit("APP::LoadFiles %s is not in its text form, not loaded\n", path);
        return DATAFILE_UNREADABLE;
    }
    return DATAFILE_READABLE;
}

// The bit set here makes SaveFiles skip the file, so the nearly empty list in memory cannot
// replace what is on disk. The path waits in UnreadableNames for TellStartNotices.
void APP::NoteUnreadableFile(int file, const char* path)
{
    UnreadableFiles |= file;
    logit("APP::LoadFiles %s cannot be read: left as it is and not saved in this run\n", path);
    AddLine(UnreadableNames, path);
}

void APP::NoteSealedSecret(const STRING& owner)
{
    logit("APP::LoadFiles a stored password cannot be unprotected: kept as stored, reads as empty\n");
    AddLine(SealedNames, owner);
}

// Shows at most one message for files and one for passwords, with the names gathered during
// loading as lines in it. Both lists are emptied afterwards, so a later call does not repeat them.
void APP::TellStartNotices()
{
    if (UnreadableNames.Length() > 0) {
        STRING message = OSYS::GetStringFromResource(IDS_FILESUNREADABLE, gLangModule);
        message.Replace("$FILE", UnreadableNames);
        MessageError(hWnd, NULL, message);
    }
    if (SealedNames.Length() > 0) {
        STRING message = OSYS::GetStringFromResource(IDS_SECRETSLOST, gLangModule);
        message.Replace("$NAME", SealedNames);
        MessageError(hWnd, NULL, message);
    }
    UnreadableNames = "";
    SealedNames = "";
}

// Stores the text without touching the window, so any thread may call it. ShowStatusBar fetches it
// through GetStatusText when it next shows the bar.
void APP::SetStatusText(const STRING& text)
{
    StatusLock.Enter();
    StatusText = text;
    StatusLock.Leave();
}

STRING APP::GetStatusText()
{
    StatusLock.Enter();
    STRING text = StatusText;
    StatusLock.Leave();
    return text;
}

// Returns 1 when the file was written. Both failures return 0 and leave a status text, so callers
// may ignore the result unless a further step depends on it, as in SeedWordRules.
int APP::SaveDataFile(const char* name, const STRING& text)
{
    STRING path = DataPath(name);
    long long bytes = DataFileBytes(text);
    // Tested before Save opens the file for writing, which is what leaves the old contents in
    // place.
    if (bytes > kDataFileMax) {
        logit("APP::SaveFiles %s would have %lld bytes, more than a data file may have (%lld): "
              "not saved, the file stays as it was\n", (const char*)path, bytes, kDataFileMax);
        STRING status = OSYS::GetStringFromResource(IDS_DATAFILETOOLARGE, gLangModule);
        status.Replace("$FILE", path);
        // Shifting by 20 turns bytes into megabytes: 64 << 20 becomes 64.
        status.Replace("$MB", STRING((int)(kDataFileMax >> 20)));
        SetStatusText(status);
        return 0;
    }
    // A NULL text is written as an empty file. The first copy of the rule file in LoadFiles needs
    // this when its default cannot be read.
    if (STRING(text.IsNull() ? STRING("") : text).Save(path, "w"))
        return 1;
    logit("APP::SaveFiles cannot save %s\n", (const char*)path);
    STRING status = OSYS::GetStringFromResource(IDS_SAVEFAILED, gLangModule);
    status.Replace("$FILE", path);
    SetStatusText(status);
    return 0;
}

void APP::ParseOldList(const STRING& text, HASHLIST& list)
{
    // Text already in the list form is not an old list. Split at its line ends, it would turn
    // section and name=value lines into addresses, so nothing is added.
    if (text.Length() >= 4 && PrefixICmp(text, "[#0]") == 0)
        return;
    STRING lines(text.IsNull() ? STRING("") : text);
    // Semicolons and line ends both separate entries: "a; b;c" gives a, b and c. Blanks left
    // around an entry are stripped below.
    lines.Replace("; ", "\n");
    lines.Replace(";", "\n");
    // The old form has no dates, so the entries get today's. SenderExpired counts from this date,
    // so a converted sender starts a full term.
    STRING today = OSYS::GetDate();
    STRINGARRAY parts(lines, "\n");
    for (int i = 0, n = parts.NumItems(); i < n; i++) {
        STRING address(*parts.Get(i));
        address.Strip('B', " \t\r");
        // Doubled or trailing separators, as in "a;;b;", leave empty parts, which are dropped.
        if (address.Length() == 0)
            continue;
        HASH sender;
        sender["Email"] = address;
        sender["Date"] = today;
        list.Add(sender);
    }
}

void APP::LoadAccountList()
{
    STRING path = DataPath(kAccounts);
    if (!FILENAME(path).Exists()) {
        // The first start: the wizard makes the first account (or none).
        logit("APP::LoadFiles no %s: the first-run wizard\n", (const char*)path);
        IntroWizard();
        return;
    }
    // Existence was tested above, so a file that vanished in between counts as unreadable here
    // too; the accounts are then not saved in this run.
    if (LoadList(path, AccountList) != LIST_LOADED) {
        NoteUnreadableFile(DATAFILE_ACCOUNTS, path);
        return;
    }
    AccountList.Lock();
    for (int i = 0; i < AccountList.ItemCount; i++) {
        HASH& account = *AccountList.ppItems[i];
        if (!account.Exists(kPassword))
            continue;
        STRING plain;
        // On failure the stored form is put aside under the "@" key while the password itself
        // reads as empty. StoredAccount finds both and writes the stored form back, so saving does
        // not destroy it.
        if (!RevealSecret(account[kPassword], plain)) {
            account.AllowNewNames(1);
            account[kSealedPassword] = account[kPassword];
            NoteSealedSecret(account.Value("Name"));
        }
        plain.SetFlags(STRINGFLAG_RAW);
        account[kPassword] = plain;
    }
    AccountList.Unlock();
}

void APP::LoadFiles()
{
    logit("APP::LoadFiles at .1\n");
    LoadAccountList();

    logit("APP::LoadFiles at .2\n");
    int types = LoadList(DataPath(kMailTypes), MailTypes);
    if (types == LIST_UNREADABLE)
        NoteUnreadableFile(DATAFILE_MAILTYPES, DataPath(kMailTypes));
    // A missing and an unreadable file both fall back on the default types. After a missing one
    // the types are later saved as the user's own; after an unreadable one SaveFiles refuses to.
    if (types != LIST_LOADED)
        LoadList("def_types.ini", MailTypes);

    logit("APP::LoadFiles at .3\n");
    // Accounts are set up after both lists are loaded, including accounts the first-run wizard has
    // just added.
    for (int i = 0; i < AccountList.NumItems(); i++)
        InitAccount(*AccountList.Get(i));

    logit("APP::LoadFiles at .4\n");
    for (int i = 0; i < MailTypes.NumItems(); i++)
        InitLoadedRule(*MailTypes.Get(i));

    logit("APP::LoadFiles at .5\n");
    STRING spamdef = DataPath("spamdef.dat");
    int refused = 0;
    {
        // NULL when there is no own rule file. The question is then skipped, and step .7 copies
        // the default without asking.
        STRING own = GetFileTimeString(spamdef);
        STRING shipped = GetFileTimeString("def_spamdef.dat");
        // Sorts before any real time, so a missing default file never counts as newer.
        if (shipped.IsNull())
            shipped = "0000-00-00 00:00:00";
        if (own.NotNull() && StrICmp(shipped, own) > 0) {
            STRING question = OSYS::GetStringFromResource(IDS_NEWERSPAMDEF, gLangModule);
            if (MessageYesNo(hWnd, NULL, question)) {
                STRING text;
                if (!ReadText("def_spamdef.dat", text) || !SaveDataFile("spamdef.dat", text))
                    logit("APP::LoadFiles the newer rule file was not copied\n");
            } else {
                refused = 1;
            }
        }
    }

    logit("APP::LoadFiles at .6\n");
    // A missing statistics file is not noted: the list starts empty and may be saved.
    if (LoadList(DataPath(kStats), StatList) == LIST_UNREADABLE)
        NoteUnreadableFile(DATAFILE_STATS, DataPath(kStats));
    // Seconds divided by 86400 give a day number: 172800 is day 2.
    SPAMSTATS::ExpireStatistics(StatList, (unsigned long)(unsigned)OSYS::Time() / 86400UL);

    logit("APP::LoadFiles at .7\n");
    {
        STRING text;
        if (!FILENAME(spamdef).Exists()) {
            ReadText("def_spamdef.dat", text);
            SaveDataFile("spamdef.dat", text);
        } else if (!ReadText(spamdef, text)) {
            logit("APP::LoadFiles %s cannot be read: left as it is\n", (const char*)spamdef);
        } else if (refused) {
            // Written back as it is: the new last-write time keeps the question from coming
            // again until a still newer default file is installed.
            SaveDataFile("spamdef.dat", text);
        }
    }

    logit("APP::LoadFiles at .8\n");
    SeedFromDefault(*this, "userdef.dat", "def_spamuserdef.dat");
    logit("APP::LoadFiles at .9\n");
    SeedFromDefault(*this, "spamvars.dat", NULL);
    logit("APP::LoadFiles at .10\n");
    SeedFromDefault(*this, "languages.ini", "def_languages.ini");
    logit("APP::LoadFiles at .11\n");
    SeedSenderList(*this, "friends.ini", "myfriends.dat", "def_friends.dat");
    logit("APP::LoadFiles at .12\n");
    SeedWordRules(*this, "badwords.ini", kBadWords);
    logit("APP::LoadFiles at .13\n");
    SeedWordRules(*this, "goodwords.ini", kGoodWords);
    // The same step text again, before the spam senders.
    logit("APP::LoadFiles at .13\n");
    SeedSenderList(*this, "spamsenders.ini", "badsenders.dat", "def_badsenders.dat");
    // Comes last so that one message can cover what the earlier steps noted.
    TellStartNotices();
    logit("APP::LoadFiles done\n");
}

// The flags are bits: 1 saves the accounts, 2 the mail types, 4 the statistics, so 5 saves
// accounts and statistics. -1 has every bit set and also strips the run-time data from the live
// accounts first.
void APP::SaveFiles(int flags)
{
    logit("APP::SaveFiles %d\n", flags);
    if (flags == -1) {
        AccountList.Lock();
        for (int i = 0; i < AccountList.ItemCount; i++) {
            HASH& account = *AccountList.ppItems[i];
            account.Names.Lock();
            // Deleted through its real type so that the list's destructor runs. Setting the
            // pointer to NULL afterwards makes a second call with -1 harmless, as deleting NULL
            // does nothing.
            delete (HASHLIST*)account.GetUserData();
            account.SetUserData(NULL);
            account.AllowNewNames(1);
            STRINGARRAY names = account.GetNames();
            // The sealed password is spared because StoredAccount reads it further down. If it
            // went too, a password that could not be unprotected would be saved as empty. The
            // other "@" keys, such as "@Handle", are gone from the live accounts after this.
            for (int k = 0; k < names.NumItems(); k++)
                if (names.Get(k)->Length() > 0 && names.Get(k)->Buffer[0] == '@' &&
                    StrICmp(*names.Get(k), kSealedPassword) != 0)
                    account.Delete(*names.Get(k));
            account.Names.Unlock();
        }
        AccountList.Unlock();
    }
    if ((flags & 4) && (UnreadableFiles & DATAFILE_STATS)) {
        logit("APP::SaveFiles %s was unreadable at start: not overwritten\n", kStats);
    } else if (flags & 4) {
        // The lock covers building the text but not writing it, so other threads do not wait for
        // the disk.
        StatList.Lock();
        STRING text = StatList.ToString();
        StatList.Unlock();
        SaveDataFile(kStats, text);
    }
    if (flags & 1) {
        if (UnreadableFiles & DATAFILE_ACCOUNTS) {
            logit("APP::SaveFiles %s was unreadable at start: not overwritten\n", kAccounts);
        } else {
            AccountList.SortBy("Name");
            // The text is built from the StoredAccount copies and not from AccountList, whose
            // records hold the plain passwords.
            HASHLIST stored;
            AccountList.Lock();
            for (int i = 0; i < AccountList.ItemCount; i++)
                stored.Add(StoredAccount(*AccountList.ppItems[i]));
            AccountList.Unlock();
            SaveDataFile(kAccounts, stored.ToString());
        }
    }
    if ((flags & 2) && (UnreadableFiles & DATAFILE_MAILTYPES)) {
        logit("APP::SaveFiles %s was unreadable at start: not overwritten\n", kMailTypes);
    } else if (flags & 2) {
        // The text straight from the list, under its lock: no copy of every type.
        MailTypes.Lock();
        STRING text = MailTypes.ToString();
        MailTypes.Unlock();
        SaveDataFile(kMailTypes, text);
    }
}
