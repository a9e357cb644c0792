#include "setup/copy.h"
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/core/registry.h"
#include "setup/unzip/unzipper.h"

#ifndef VL_SETUP_PUBLISHER
#define VL_SETUP_PUBLISHER "Pellam"
#endif
#ifndef VL_SETUP_URL
#define VL_SETUP_URL "https://vorlithane.invalid/"
#endif

int SETUP::Percent(long long done, long long total)
{
    return total > 0 ? (int)(done * 100 / total) : 0;
}

int SETUP::CopyArchives(HASH& cfg, const char* folder, COPYREPORT& report, STRING& files)
{
    files = "";
    STRING ask = cfg.Value("AskOverwrite"), prot = cfg.Value("ProtectedFiles");
    const char* archives[] = { "setup.fil", "custom.fil" };
    for (int a = 0; a < 2; a++) {
        if (a == 1 && !FILENAME(archives[a]).Exists())
            break;
        UNZIPPER zip(archives[a], ask, prot);
        long long total = UNZIPPER::Total(), done = 0;
        ASSERTION(total > 0, "total>0", "setup", archives[a]);
        char name[UNZIPPER::NAMESIZE];
        for (int size = zip.First(name); name[0]; size = zip.Next(name)) {
            while (!zip.Extract(name, folder, NULL))
                if (!report.AskRetry(name))
                    return 0;
            done += size;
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
    if (!FILENAME(folder).IsDirectory())
        return 1;
    if (!inikey || !*inikey)
        return 0;
    REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", inikey,
                 REGISTRY::MODE_READ);
    if (!reg.hkApp)
        return 0;
    STRING path = reg.Read("UninstallPath"), created = reg.Read("UninstallPathCreated");
    return path.NotNull() && created.NotNull() && StrICmp(path, folder) == 0 && StrICmp(created, "1") == 0;
}

int SETUP::WriteRegistration(HASH& cfg, const char* folder, const char* files, int created)
{
    STRING key = cfg.Value("IniKey");
    if (!key.Length())
        return 0;
    REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", key,
                 REGISTRY::MODE_CREATE);
    if (!reg.hkApp)
        return 0;
    STRING icon = JoinPath(folder, cfg.Value("UninstallIcon"));
    STRING uninstall;
    uninstall.Format("\"%s\\Setup.exe\" -remove \"%s\"", folder, (const char*)key);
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
    if (ok && email.Pos(";") >= 0)
        ok = reg.Write("UninstallEmail", email);
    return ok;
}
