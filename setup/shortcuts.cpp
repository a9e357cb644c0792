/*
 * Turns a "|"-separated entry list into .LNK and .URL files through the shell's COM objects and
 * records the result in the registry. MakeShortcuts splits each entry, picks start menu or desktop
 * from the marks before the target and calls SaveShellLink or SaveInternetShortcut, which both
 * write through SaveThroughFile. The names that were saved come back in two lists, in the form
 * RegisterShortcuts takes. DesktopEntry turns an entry marked "*" into one marked "#", the mark
 * that sends it to the desktop.
 */
#include "setup/shortcuts.h"
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <intshcut.h>
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/registry.h"

namespace
{
    // The file path as the shell's save wants it; 0 when it does not fit a path.
    int WidePath(const char* file, WCHAR (&wide)[MAX_PATH])
    {
        // The length must stay below MAX_PATH because the -1 makes the conversion write the
        // terminating zero as well.
        return strlen(file) < MAX_PATH && MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH) > 0;
    }

    // Releases the IPersistFile it asked for and nothing else; object still belongs to the caller,
    // who releases it.
    int SaveThroughFile(IUnknown* object, const WCHAR* wide)
    {
        IPersistFile* pf = NULL;
        HRESULT hres = object->QueryInterface(IID_IPersistFile, (void**)&pf);
        if (!ASSERTION(SUCCEEDED(hres), "SUCCEEDED(hres)", "setup", "Programgroup entry or desktop icon"))
            return 0;
        hres = pf->Save(wide, TRUE);
        pf->Release();
        return SUCCEEDED(hres);
    }

    void AddName(STRING& list, const char* name)
    {
        if (list.Length())
            list += "|";
        list += name;
    }
}

int SETUP::IsWebAddress(const char* target)
{
    return target && (_strnicmp(target, "http://", 7) == 0 || _strnicmp(target, "https://", 8) == 0);
}

STRING SETUP::DesktopEntry(const char* entries)
{
    // Each match overwrites desktop, so the last one wins. "App;*app.exe;-x;app.exe:0" becomes
    // "App;#app.exe;-x": the mark is changed and the icon field dropped.
    STRING all(entries ? entries : ""), desktop;
    for (int i = 0, n = all.NumTokens("|"); i < n; i++) {
        STRING entry = all.Token(i, "|", STRFIELD_EMPTY);
        STRING target = entry.Token(1, ";", STRFIELD_EMPTY);
        if (target.Length() && *target[0] == '*')
            desktop.Format("%s;#%s;%s", (const char*)entry.Token(0, ";", STRFIELD_EMPTY),
                           (const char*)target.Mid(1), (const char*)entry.Token(2, ";", STRFIELD_EMPTY));
    }
    return desktop;
}

STRING SETUP::UninstallEntry(HASH& cfg, const char* linkname)
{
    // Builds an ordinary entry that MakeShortcuts can parse: name, target, arguments and icon. A
    // linkname of "Remove $PROGRAM" with the AppName "Foo" gives "Remove Foo;setup.exe;-remove
    // "key";setup.exe:1".
    STRING name(linkname ? linkname : "");
    name.Replace("$PROGRAM", cfg.Value("AppName"));
    STRING entry;
    // The key is quoted: a key with blanks is still one argument.
    entry.Format("%s;setup.exe;-remove \"%s\";setup.exe:1", (const char*)name, (const char*)cfg.Value("IniKey"));
    return entry;
}

int SETUP::SaveShellLink(const char* file, const char* description, const char* path, const char* arguments,
                         const char* workdir, const char* iconfile, int iconindex)
{
    WCHAR wide[MAX_PATH];
    if (!WidePath(file, wide))
        return 0;
    IShellLinkA* link = NULL;
    HRESULT hres = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link);
    if (!ASSERTION(SUCCEEDED(hres), "SUCCEEDED(hres)", "setup", ""))
        return 0;
    link->SetDescription(description);
    link->SetPath(path);
    link->SetArguments(arguments);
    link->SetWorkingDirectory(workdir);
    // Without an icon file no location is set, and the shell then shows the icon of the target
    // itself.
    if (iconfile)
        link->SetIconLocation(iconfile, iconindex);
    int saved = SaveThroughFile(link, wide);
    link->Release();
    return saved;
}

int SETUP::SaveInternetShortcut(const char* file, const char* url)
{
    WCHAR wide[MAX_PATH];
    if (!WidePath(file, wide))
        return 0;
    IUniformResourceLocatorA* shortcut = NULL;
    HRESULT hres = CoCreateInstance(CLSID_InternetShortcut, NULL, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorA,
                                    (void**)&shortcut);
    if (!ASSERTION(SUCCEEDED(hres), "SUCCEEDED(hres)", "setup", url))
        return 0;
    // The file is written only if the address was accepted. The flag lets the shell complete an
    // address that lacks its protocol.
    int saved = SUCCEEDED(shortcut->SetURL(url, IURL_SETURL_FL_GUESS_PROTOCOL)) && SaveThroughFile(shortcut, wide);
    shortcut->Release();
    return saved;
}

void SETUP::MakeShortcuts(const char* entries, const char* folder, const char* startmenu, const char* desktop,
                          STRING& startfiles, STRING& desktopfiles)
{
    // The lists are cleared first, so they name the shortcuts of this call alone and stay empty if
    // none is saved.
    startfiles = "";
    desktopfiles = "";
    int instartmenu = startmenu && *startmenu;
    HRESULT com = CoInitialize(NULL);
    STRING all(entries ? entries : "");
    for (int i = 0, n = all.NumTokens("|"); i < n; i++) {
        STRING entry = all.Token(i, "|", STRFIELD_EMPTY);
        if (!entry.Length())
            continue;
        STRING name = entry.Token(0, ";", STRFIELD_EMPTY), target = entry.Token(1, ";", STRFIELD_EMPTY);
        STRING arguments = entry.Token(2, ";", STRFIELD_EMPTY), icon = entry.Token(3, ";", STRFIELD_EMPTY);
        // Must be read before the loop below strips the marks. "#app.exe" goes to the desktop and
        // "*app.exe" to the start menu; both end up as "app.exe".
        int ondesktop = target.Length() && *target[0] == '#';
        while (target.Length() && (*target[0] == '*' || *target[0] == '#'))
            target.CutLeft(1);
        STRING file;
        if (IsWebAddress(target)) {
            // Web addresses go to the start menu only, never to the desktop.
            if (!instartmenu || ondesktop)
                continue;
            file.Format("%s\\%s.URL", startmenu, (const char*)name);
            if (SaveInternetShortcut(file, target))
                AddName(startfiles, name);
            continue;
        }
        if (!ondesktop && !instartmenu)
            continue;
        STRING path, iconfile;
        // Target and icon are taken as relative to the install folder, which is also the link's
        // working directory.
        path.Format("%s\\%s", folder, (const char*)target);
        if (icon.Length())
            iconfile.Format("%s\\%s", folder, (const char*)icon.Token(0, ":", STRFIELD_EMPTY));
        file.Format("%s\\%s.LNK", ondesktop ? desktop : startmenu, (const char*)name);
        // The icon field is "file:index", so "setup.exe:1" gives folder\setup.exe and index 1. A
        // missing index reads as 0 through atoi. A name is listed only after its file was saved.
        if (SaveShellLink(file, name, path, arguments, folder, icon.Length() ? (const char*)iconfile : NULL,
                          atoi(icon.Token(1, ":", STRFIELD_EMPTY))))
            AddName(ondesktop ? desktopfiles : startfiles, name);
    }
    // CoInitialize also succeeds when COM was already initialised on the thread, and that success
    // needs its own CoUninitialize. A failed call must not be balanced.
    if (SUCCEEDED(com))
        CoUninitialize();
}

void SETUP::RegisterShortcuts(HASH& cfg, const char* startmenu, const char* startfiles, const char* desktopfiles)
{
    STRING key = cfg.Value("IniKey");
    if (!key.Length())
        return;
    REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", key,
                 REGISTRY::MODE_CREATE);
    if (!reg.hkApp)
        return;
    // An empty list leaves the values already in the registry as they are; it does not clear them.
    if (startfiles && *startfiles) {
        reg.Write("UninstallStartmenu", startmenu);
        reg.Write("UninstallStartmenuFiles", startfiles);
    }
    if (desktopfiles && *desktopfiles)
        reg.Write("UninstallDesktopFiles", desktopfiles);
}
