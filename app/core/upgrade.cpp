// Upgrades and migration at start: the misspelled registry key and data folder of an early
// version, the takeover of the maker's older product, and the step-by-step upgrade of the
// settings by the version that stored them (old list files, the old master rule file), with
// the checks every start makes (autostart on the first start, the dial-up entry, accounts
// without an address). Versions are compared as text, without regard to case.
#include "app/core/upgrade.h"
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/mail/handlefactory.h"
#include "ids/core.h"
#include "ids/upgrade.h"
#include "lib/comm/winras.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"
#include "lib/core/workdir.h"
#include "lib/ui/winhelp.h"
#include "lib/ui/winmisc.h"

// The first string is the parent key of the two names after it; the last is a full path of its
// own, opened without a subkey.
MIGRATIONKEYS gMigrationKeys = {"Software\\Pellam", "VorlithaneDeskop", "VorlithaneDesktop",
                                "Software\\harvo\\Trevisk"};

namespace
{
    const char* const kDataDir = "ApplicationDataDir";
    // The settings that name files of the data folder, re-based when the folder moves.
    const char* const kMovedFiles[] = {"SpamMyFriends", "SpamBadSenders", "SpamFilename",
                                       "SpamUserFilename", "SpamVarsFile"};

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // The value names of an open key, empty names left out.
    STRINGARRAY ValueNames(REGISTRY& key)
    {
        STRING joined;
        STRINGARRAY names;
        key.EnumValueNames(joined);
        for (int i = 0; joined.NotNull() && i < joined.NumTokens("|"); i++) {
            STRING name = joined.Token(i, "|", STRFIELD_EMPTY);
            if (name.Length() > 0)
                names.Add(name);
        }
        return names;
    }

    STRING OrEmpty(const STRING& s)
    {
        return s.NotNull() ? s : STRING("");
    }

    // Loads the settings file of folder, re-bases its file settings from old to folder and
    // saves it; 1 when it was loaded.
    int RebaseSettingsFile(const STRING& folder, const STRING& old)
    {
        HASH settings;
        STRING path = JoinPath(folder, "vorlithane.ini");
        if (!settings.Load(path))
            return 0;
        for (const char* key : kMovedFiles) {
            if (!settings.Exists(key))
                continue;
            STRING value = settings[key];
            WORKDIR::RebasePath(old, folder, value);
            settings[key] = value;
        }
        settings.Save(path);
        return 1;
    }

    // Replaces find by with until no find is left.
    void ReplaceAll(STRING& s, const char* find, const char* with)
    {
        // One pass can leave a match behind: replacing ";a;" by ";" in ";a;a;" may leave ";a;",
        // which the next pass removes. The replacement must not contain the text looked for, or
        // the loop would not end.
        while (s.Pos(find) >= 0)
            s.Replace(find, with);
    }

    // A line of a rule file that holds rules: not empty and no comment or section line.
    int IsRuleLine(const STRING& line)
    {
        if (line.Length() == 0)
            return 0;
        char c = line[0][0];
        return c != '#' && c != '/' && c != '[';
    }
}

// Works in three passes: the old rule lines are brought into one form, each word of the new file
// is cut out of them, and what is left is written in readable form. With "S|5| aa; bb" in the old
// text and "X|9| aa" in the new one, the first pass makes "S|5| ;aa;bb;", the second "S|5| ;bb;"
// and the third "S|5| bb". A word is removed from all lines, whatever stands before the bars.
STRING UPGRADE::OwnRuleLines(const STRING& oldText, const STRING& newText)
{
    STRING collected("");
    int lines = oldText.NumTokens("\n");
    for (int i = 0; i < lines; i++) {
        STRING line = OrEmpty(oldText.Token(i, "\n", STRFIELD_EMPTY));
        line.Strip('B', "; \t\r\n");
        if (!IsRuleLine(line))
            continue;
        // The removal below looks for ";word;", so no blank may stand beside a semicolon.
        ReplaceAll(line, " ;", ";");
        ReplaceAll(line, "; ", ";");
        int first = line.Pos("|");
        int second = first >= 0 ? line.Pos("|", first + 1) : -1;
        if (second >= 0) {
            // The old format puts one blank after the second "|"; a line without it keeps
            // its first letter (the blanks go either way).
            STRING words = OrEmpty(line.Mid(second + 1));
            words.Strip('L', " \t");
            // The ";" put before the first word, like the one added after the last, lets each word
            // of the line match as ";word;".
            line = line.Left(second + 1) + " ;" + words;
        }
        collected = collected + line + ";\n";
    }
    lines = newText.NumTokens("\n");
    for (int i = 0; i < lines; i++) {
        STRING line = OrEmpty(newText.Token(i, "\n", STRFIELD_EMPTY));
        line.Strip('B', " \t\r\n");
        if (!IsRuleLine(line))
            continue;
        int first = line.Pos("|");
        int second = first >= 0 ? line.Pos("|", first + 1) : -1;
        if (second < 0)
            continue;
        STRING words = OrEmpty(line.Mid(second + 1));
        int count = words.NumTokens(";");
        for (int w = 0; w < count; w++) {
            STRING word = OrEmpty(words.Token(w, ";", STRFIELD_EMPTY));
            word.Strip('B', " \t");
            if (word.Length() > 0)
                ReplaceAll(collected, ";" + word + ";", ";");
        }
    }
    STRING result("");
    lines = collected.NumTokens("\n");
    for (int i = 0; i < lines; i++) {
        STRING line = OrEmpty(collected.Token(i, "\n", STRFIELD_EMPTY));
        // A line that lost all its words is now "S|5| ;" and becomes "S|5|" here; the test for a
        // closing "|" then drops it.
        line.Strip('R', "; ");
        line.Replace("| ;", "| ");
        line.Replace(";", "; ");
        if (line.Length() > 0 && line[line.Length() - 1][0] != '|')
            result = result + line + "\n";
    }
    return result;
}

// When HKLM has the misspelled key, the values move to the correct one under both roots; after
// that, and independently of it, the data folder's name is corrected. The result is 1 only when
// the folder was moved and its settings file re-based.
int APP::MigrateRegistryKey()
{
    const MIGRATIONKEYS& k = gMigrationKeys;
    if (REGISTRY::KeyExists(HKEY_LOCAL_MACHINE, k.Publisher, k.Misspelled, REGISTRY::MODE_READ)) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            {
                // The inner block ends both key objects before the parent deletes the misspelled
                // key.
                REGISTRY bad(root, k.Publisher, k.Misspelled, REGISTRY::MODE_WRITE);
                REGISTRY good(root, k.Publisher, k.Correct, REGISTRY::MODE_CREATE);
                // The names are listed before the loop, because it deletes values from the same
                // key.
                STRINGARRAY names = ValueNames(bad);
                for (int i = 0; i < names.NumItems(); i++) {
                    STRING value = bad.Read(*names.Get(i));
                    good.Write(*names.Get(i), OrEmpty(value));
                    bad.DeleteValue(*names.Get(i));
                }
            }
            REGISTRY publisher(root, k.Publisher, NULL, REGISTRY::MODE_WRITE);
            publisher.DeleteKey(k.Misspelled);
            logit("APP::MigrateRegistryKey moved %s\n", root == HKEY_CURRENT_USER ? "HKCU" : "HKLM");
        }
    }
    REGISTRY key(HKEY_CURRENT_USER, k.Publisher, k.Correct, REGISTRY::MODE_CREATE);
    STRING old = OrEmpty(key.Read(kDataDir));
    if (old.Length() < 6 || StrICmp(old.Right(6), "Deskop") != 0)
        return 0;
    // "...Deskop" without its last two letters is "...Desk"; adding "t" and "op" gives
    // "...Desktop".
    STRING moved = old.Left(old.Length() - 2) + "t" + old.Right(2);
    key.Write(kDataDir, moved);
    logit("APP::MigrateRegistryKey data folder %s -> %s\n", (const char*)old, (const char*)moved);
    // A folder that already has the corrected name is used as it is: nothing is moved and its
    // settings are not re-based.
    if (FILENAME(moved).Exists() || !MoveFileA(old, moved))
        return 0;
    return RebaseSettingsFile(moved, old);
}

// Gives 1 after a takeover, 0 when HKLM has no values of the old product or the user declines. The
// question comes before the first write, and the old product's registry values are left in place.
int APP::MigrateOldProduct()
{
    const MIGRATIONKEYS& k = gMigrationKeys;
    {
        REGISTRY machine(HKEY_LOCAL_MACHINE, k.OldProduct, NULL, REGISTRY::MODE_READ);
        if (ValueNames(machine).NumItems() == 0)
            return 0;
    }
    if (!MessageYesNo(hWnd, NULL, Text(IDS_TAKEOLDPRODUCT)))
        return 0;
    STRING from, to;
    {
        REGISTRY old(HKEY_CURRENT_USER, k.OldProduct, NULL, REGISTRY::MODE_READ);
        REGISTRY product(HKEY_CURRENT_USER, k.Publisher, Text(IDS_APPKEY), REGISTRY::MODE_CREATE);
        STRINGARRAY names = ValueNames(old);
        for (int i = 0; i < names.NumItems(); i++) {
            if (StrICmp(*names.Get(i), kDataDir) == 0)
                continue;
            STRING value = OrEmpty(old.Read(*names.Get(i)));
            product.Write(*names.Get(i), (const char*)value, value.Length());
        }
        from = OrEmpty(old.Read(kDataDir));
        to = OrEmpty(product.Read(kDataDir));
    }
    // A key without a data folder means this program's folder, never the current one.
    if (to.Length() == 0)
        to = gFilesDir;
    logit("APP::MigrateOldProduct %s -> %s\n", (const char*)from, (const char*)to);
    if (from.Length() > 0)
        OSYS::CopyFiles(from, to, "*.*", 1, 1);
    // The copied settings file still has the old product's name; it is renamed first because
    // RebaseSettingsFile opens "vorlithane.ini".
    MoveFileIfAbsent(JoinPath(to, "trevisk.ini"), JoinPath(to, "vorlithane.ini"));
    RebaseSettingsFile(to, from);
    return 1;
}

// The steps run from the oldest up, so settings of version "1.00" pass through each conversion to
// 2.09. Comparing as text keeps the right order only while versions have one digit before the dot:
// "10.00" would sort before "2.09".
void APP::UpgradeSettings()
{
    pState.Names.Lock();
    pState.AllowNewNames(1);
    pState.Names.Unlock();
    STRING version = GetSetting("Version");
    logit("APP::UpgradeSettings from %s\n", (const char*)version);
    // "0.00" and an empty version skip the conversions and take the first-start branch below
    // instead.
    if (StrICmp(version, "0.00") > 0) {
        if (StrICmp(version, "1.02") < 0) {
            AccountList.Lock();
            if (AccountList.NumItems() > 0)
                AccountList.Get(0)->SetValue("TrayCheck", STRING("1"));
            AccountList.Unlock();
        }
        if (StrICmp(version, "2.01") < 0)
            DeleteFileA(JoinPath(gProgramDir, "spamcheck.log"));
        // This must run before the 2.09 step, which reads "SpamBadWords" and "SpamBadWordsInBody"
        // as set here. The value is copied before the old name is deleted.
        if (StrICmp(version, "2.03") < 0 && HasSetting("SpamBadSubject")) {
            SetSetting("SpamBadWords", GetSetting("SpamBadSubject"));
            SetSetting("SpamBadWordsInBody", "0");
            pState.Names.Lock();
            pState.Delete("SpamBadSubject");
            pState.Names.Unlock();
        }
        if (StrICmp(version, "2.09") < 0) {
            DeleteFileA(JoinPath(gProgramDir, "items.tmp"));
            ConvertOldLists();
            UpgradeSpamdef();
            STRING badWords = JoinPath(gFilesDir, "badwords.ini");
            STRING words = GetSetting("SpamBadWords");
            pState.Names.Lock();
            pState.Delete("SpamDoEastern");
            pState.Delete("SpamEasternCharsets");
            pState.Names.Unlock();
            // Only an old word list moves; the path the defaults gave stays as it is.
            if (StrICmp(words, badWords) != 0) {
                if (HasSetting("SpamBadWordsInBody") && GetSettingInt("SpamBadWordsInBody") != 0)
                    SetSetting("SpamBadWordsHdr", words);
                if (HasSetting("SpamBadWordsInSubject") && GetSettingInt("SpamBadWordsInSubject") != 0)
                    SetSetting("SpamBadWordsBody", words);
                SetSetting("SpamBadWords", badWords);
            }
            pState.Names.Lock();
            pState.Delete("SpamBadWordsInBody");
            pState.Delete("SpamBadWordsInSubject");
            pState.Names.Unlock();
        }
    }
    if (StrICmp(version, "0.99") < 0) {
        SetSetting("DlgAutoRun", "1");
        OSYS::SetAutoStart(Text(IDS_APPKEY), AUTOSTART_SELF);
        gHelp.ShowContext(IDH_FIRSTSTART);
    }
    {
        // Bars on both sides make only whole entry names match: "|Home|" is not found in "|Home
        // Office|". An empty entry is tested apart, because its "||" would be found when there are
        // no entries at all.
        STRING names = "|" + OrEmpty(WINRAS::GetEntryNames()) + "|";
        int type = GetSettingInt("ConnectionType");
        STRING entry = GetSetting("EntryToMonitor");
        STRING wanted = "|" + OrEmpty(entry) + "|";
        if (type == -1 || (type == 1 && (entry.Length() == 0 || names.iPos(wanted) < 0))) {
            MessageInfo(hWnd, NULL, Text(IDS_DIALUPGONE));
            SetSetting("ConnectionType", "0");
        }
    }
    // The lock covers only the look at the list, not the boxes, which can stay open for long; the
    // count is read anew on each pass. Proxy accounts are not asked about.
    for (int i = 0;; i++) {
        AccountList.Lock();
        HASH* account = i < AccountList.NumItems() ? AccountList.Get(i) : NULL;
        int ask = account && HANDLEFACTORY::Number(*account, "Type") != ACCOUNT_PROXY &&
                  account->Value("Email").Length() == 0;
        AccountList.Unlock();
        if (!account)
            break;
        if (ask) {
            MessageInfo(hWnd, Text(IDS_PRODUCTNAME), Text(IDS_ACCOUNTNOEMAIL));
            EditAccount(*account, 0);
        }
    }
    // The version is stored last, so an upgrade cut short before this starts over. The steps must
    // therefore bear a second run, as ConvertOldLists and UpgradeSpamdef do by recognizing files
    // in the new form.
    pState.Names.Lock();
    pState.AllowNewNames(0);
    pState["Version"] = gProgramVersion;
    pState.Names.Unlock();
}

// The new file is written before the old one is set aside and the setting changed, so a failed
// write of addresses leaves both as they were. A file that begins "[#0]" counts as converted and
// is passed over.
void APP::ConvertOldLists()
{
    static const char* const lists[][2] = {{"SpamMyFriends", "friends.ini"},
                                           {"SpamBadSenders", "spamsenders.ini"}};
    for (const auto& l : lists) {
        STRING path = GetSetting(l[0]), text;
        if (!text.Load(path) || PrefixICmp(OrEmpty(text), "[#0]") == 0)
            continue;
        HASHLIST senders;
        ParseOldList(OrEmpty(text), senders);
        STRING target = JoinPath(GetPathDir(path), l[1]);
        // A failed save matters only when there were addresses to lose; with an empty list the
        // setting still moves to the new name.
        if (!senders.Save(target) && senders.NumItems() > 0) {
            logit("APP::ConvertOldLists %s could not be written, %s stays\n", (const char*)target,
                  (const char*)path);
            continue;
        }
        if (path.Length() >= 3 && StrICmp(path.Right(3), "dat") == 0)
            MoveFileA(path, path.Left(path.Length() - 3) + "bak");
        SetSetting(l[0], target);
        logit("APP::ConvertOldLists %s -> %s, %d addresses\n", (const char*)path, (const char*)target,
              senders.NumItems());
    }
}

// The user's own rules are worked out from the old master and saved to the user file before that
// master is overwritten. A master that cannot be read or already begins "#V2." is left alone.
void APP::UpgradeSpamdef()
{
    STRING master = GetSetting("SpamFilename"), old, fresh;
    if (!old.Load(master) || PrefixICmp(OrEmpty(old), "#V2.") == 0)
        return;
    // Without the new master nothing is touched: the old one stays in use.
    if (!fresh.Load("def_spamdef.dat")) {
        logit("APP::UpgradeSpamdef def_spamdef.dat cannot be read, %s stays\n", (const char*)master);
        return;
    }
    STRING own = UPGRADE::OwnRuleLines(old, fresh);
    STRING userFile = GetSetting("SpamUserFilename"), user;
    if (!user.Load(userFile))
        user = "";
    // The line break keeps the first added rule from running into a last line that has no LF.
    user = user + "\n" + own;
    user.Save(userFile, "w");
    STRING backup = master.Length() >= 4 && StrICmp(master.Right(4), ".dat") == 0
                        ? master.Left(master.Length() - 4) + ".bak"
                        : master + ".bak";
    // TRUE makes the copy fail when the backup exists, so an earlier backup is kept.
    CopyFileA(master, backup, TRUE);
    fresh.Save(master, "w");
    logit("APP::UpgradeSpamdef %s upgraded, the old one in %s\n", (const char*)master, (const char*)backup);
}
