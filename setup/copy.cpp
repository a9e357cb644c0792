/*
 * Unpacks the setup archives into the install folder and records the install under the Windows
 * Uninstall key. CopyArchives builds a "|"-separated list of names, the form in which
 * WriteRegistration stores the files for removal. InstallMakesFolder reads back the path and the
 * created mark that WriteRegistration writes. It judges the folder as it is at the call, so it
 * must be asked before anything creates the folder.
 */
#include "setup/copy.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "setup/unzip/unzipper.h"
#include "lang/ids/setup.h"

#ifndef VL_SETUP_PUBLISHER
#define VL_SETUP_PUBLISHER "Pellam"
#endif
#ifndef VL_SETUP_URL
#define VL_SETUP_URL "https://vorlithane.invalid/"
#endif

int SETUP::Percent(long long done, long long total)
{
    // Multiplies first, so 3 of 8 gives 300 / 8 = 37 and not 0. The 64-bit type keeps the product
    // from overflowing, and a total of 0 gives 0.
    return total > 0 ? (int)(done * 100 / total) : 0;
}

// The message for an archive the driver refused (or a "setup.fil" without entries).
static STRING Refused(const char* archive, const UNZIPPER& zip)
{
    static const struct { int refusal; int text; } reasons[] = {
        { UNZIPPER::REFUSED_NONE, IDS_SETUP_WHY_EMPTY }, { UNZIPPER::REFUSED_MISSING, IDS_SETUP_WHY_MISSING },
        { UNZIPPER::REFUSED_UNREADABLE, IDS_SETUP_WHY_UNREADABLE }, { UNZIPPER::REFUSED_TOOMANY, IDS_SETUP_WHY_TOOMANY },
        { UNZIPPER::REFUSED_LONGNAME, IDS_SETUP_WHY_LONGNAME }, { UNZIPPER::REFUSED_OUTSIDE, IDS_SETUP_WHY_OUTSIDE },
        { UNZIPPER::REFUSED_TOOLARGE, IDS_SETUP_WHY_TOOLARGE },
    };
    // Stands for any refusal that the table does not list.
    int id = IDS_SETUP_WHY_UNREADABLE;
    for (auto& r : reasons)
        if (r.refusal == zip.Refusal)
            id = r.text;
    STRING why = OSYS::GetStringFromResource(id, gLangModule);
    why.Replace("$NAME", zip.RefusedName);
    STRING text = OSYS::GetStringFromResource(IDS_SETUP_ARCHIVE_REFUSED, gLangModule);
    // $FILE is replaced before the reason goes in, so an entry name that contains "$FILE" stays as
    // it is.
    text.Replace("$FILE", archive);
    text.Replace("$WHY", why);
    return text;
}

int SETUP::CopyArchives(HASH& cfg, const char* folder, COPYREPORT& report, STRING& files)
{
    files = "";
    report.Problem = "";
    STRING ask = cfg.Value("AskOverwrite"), prot = cfg.Value("ProtectedFiles");
    const char* archives[] = { "setup.fil", "custom.fil" };
    for (int a = 0; a < 2; a++) {
        // Only the second archive may be missing.
        if (a == 1 && !FILENAME(archives[a]).Exists())
            break;
        UNZIPPER zip(archives[a], ask, prot);
        // Total is a static function, so it is asked after this archive's UNZIPPER has been
        // constructed.
        long long total = UNZIPPER::Total(), done = 0;
        char name[UNZIPPER::NAMESIZE];
        int size = zip.First(name);
        // The first archive must hold at least one entry; an empty second one is just passed over.
        if (zip.ListError || (a == 0 && !name[0])) {
            report.Problem = Refused(archives[a], zip);
            logit("SETUP::CopyArchives %s\n", (const char*)report.Problem);
            return 0;
        }
        for (; name[0]; size = zip.Next(name)) {
            // Repeats the same entry until it succeeds or the user gives up. Then files lists only
            // the entries done before it, and report.Problem stays empty.
            while (!zip.Extract(name, folder, NULL))
                if (!report.AskRetry(name))
                    return 0;
            done += size;
            // The percentage covers the first archive alone; the final 100 follows after all
            // copying.
            if (a == 0)
                report.Progress(Percent(done, total));
            if (files.Length())
                files += "|";
            files += name;
        }
    }
    STRING copy = cfg.Value("CopyToDest");
    int n = copy.NumTokens("|");
    for (int i = 0; i < n; i++) {
        STRING name = copy.Token(i, "|", STRFIELD_EMPTY);
        if (!name.Length())
            continue;
        CopyFileA(name, JoinPath(folder, name), FALSE);
        files += "|";
        files += name;
    }
    report.Progress(100);
    return 1;
}

int SETUP::InstallMakesFolder(const char* inikey, const char* folder)
{
    // A folder that is not there yet will be made by this install.
    if (!FILENAME(folder).IsDirectory())
        return 1;
    if (!inikey || !*inikey)
        return 0;
    REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", inikey,
                 REGISTRY::MODE_READ);
    if (!reg.hkApp)
        return 0;
    STRING path = reg.Read("UninstallPath"), created = reg.Read("UninstallPathCreated");
    // An existing folder still counts as made by setup when the earlier registration names the
    // same path with the mark "1", so installing again keeps that mark.
    return path.NotNull() && created.NotNull() && StrICmp(path, folder) == 0 && StrICmp(created, "1") == 0;
}

int SETUP::WriteRegistration(HASH& cfg, const char* folder, const char* files, int created, STRING* why)
{
    STRING key = cfg.Value("IniKey");
    // Without a key name there is no subkey to write; why is left untouched.
    if (!key.Length())
        return 0;
    const char* root = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    REGISTRY reg(HKEY_LOCAL_MACHINE, root, key, REGISTRY::MODE_CREATE);
    if (!reg.hkApp) {
        if (why)
            *why = OSYS::GetErrorText(-4711);
        return 0;
    }
    STRING icon = JoinPath(folder, cfg.Value("UninstallIcon"));
    STRING uninstall;
    // The quotes keep paths with spaces whole: folder C:\My App and key Foo give "C:\My
    // App\Setup.exe" -remove "Foo".
    uninstall.Format("\"%s\\Setup.exe\" -remove \"%s\"", folder, (const char*)key);
    // The chain stops at the first value that cannot be written.
    int ok = reg.Write("DisplayName", cfg.Value("StartmenuName")) &&
             reg.Write("DisplayVersion", cfg.Value("AppVersion")) &&
             reg.Write("DisplayIcon", icon) &&
             reg.Write("Publisher", VL_SETUP_PUBLISHER) &&
             reg.Write("URLInfoAbout", VL_SETUP_URL) &&
             reg.Write("AppName", cfg.Value("AppName")) &&
             reg.Write("Version", cfg.Value("AppVersion")) &&
             reg.Write("UninstallString", uninstall) &&
             reg.Write("UninstallFiles", files ? files : "") &&
             reg.Write("UninstallPath", folder) &&
             reg.Write("UninstallProtect", cfg.Value("ProtectedFiles")) &&
             reg.Write("UninstallPathCreated", created ? "1" : "0");
    STRING email = cfg.Value("UninstallEmail");
    // The address is written only when it contains a ";".
    if (ok && email.Pos(";") >= 0)
        ok = reg.Write("UninstallEmail", email);
    if (!ok) {
        // Half a registration would let the removal act on a part of the install.
        if (why)
            *why = OSYS::GetErrorText(-4711);
        // The key is closed before its tree is deleted. A name with a backslash is not a direct
        // child of root, so it is not deleted.
        reg.Close();
        if (key.Pos("\\") < 0)
            REGISTRY::DeleteTree(HKEY_LOCAL_MACHINE, root, key);
    }
    return ok;
}
