// Application frame: WinMain, the option table and its lookups, the language library, the
// start banner and the message loop.
#include "lib/core/harvoapp.h"
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"

// The constant NULL is in place before any static initialiser runs, so a pointer stored by one is
// not overwritten later. If it is still NULL, WinMain calls nothing and returns 0.
PROGRAMMAIN gProgramMain = NULL;
int (WINAPI* HARVOAPP::pMessageBox)(HWND, LPCSTR, LPCSTR, UINT) = MessageBoxA;
void (WINAPI* HARVOAPP::pExitProcess)(UINT) = ExitProcess;

namespace
{
    const int kTableSize = MAXPROGRAMARGS;

    // Entry i of the option table, or NULL past its end.
    const char* ArgAt(int i)
    {
        // The table ends at its first NULL entry, so the loops over ArgAt stop at a gap and
        // entries behind it would not be found.
        if (i < 0 || i >= kTableSize || gProgramArgs[i].IsNull())
            return NULL;
        return gProgramArgs[i];
    }

    int IsOption(const char* arg) { return arg && (arg[0] == '/' || arg[0] == '-'); }

    int EndsWithNoCase(const char* text, const char* tail)
    {
        // The lengths are compared first, since text + lt - lx would point before text when the
        // tail is the longer one.
        size_t lt = strlen(text), lx = strlen(tail);
        return lt >= lx && StrICmp(text + lt - lx, tail, 0) == 0;
    }

    // Index of the n-th entry that is an option beginning with name, or -1.
    int FindPrefix(const char* name, int n)
    {
        size_t len = strlen(name);
        for (int i = 0; ArgAt(i); i++) {
            // n is counted down on matches alone, because n-- stands last in the condition. With
            // the entries "/LOG:1", "x" and "-LOGDEBUG", the name "LOG" gives index 0 for n = 0,
            // index 2 for n = 1 and -1 for n = 2.
            const char* a = ArgAt(i);
            if (IsOption(a) && _strnicmp(a + 1, name, len) == 0 && n-- == 0)
                return i;
        }
        return -1;
    }

    void ReadOptionFile(const char* file)
    {
        logit("Trying %s\n", file);
        if (!FileExists(file))
            return;
        STRINGARRAY lines;
        lines.Load(file);
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING line = *lines.Get(i);
            if (line.Length() == 0)
                continue;
            line.Strip('B', " \t");
            // Tested again because a line of blanks and tabs becomes empty only through Strip.
            if (line.Length() == 0)
                continue;
            ParseLogOption(line);
            // A line becomes one entry and is not split at blanks. The dash form therefore needs
            // two lines, "-LANG" and then "7", while "/LANG:7" fits on one.
            AddProgramArg(line);
        }
        logit("Processing %s done\n", file);
    }
}

STRING HARVOAPP::ProgramFolder(const char* dir)
{
    STRING d(dir);
    if (d.IsNull())
        return d;
    static const char* const endings[] = {"\\Debug", "\\Debug2", "\\Release", "\\Release2"};
    if (!FileExists(d + "\\..\\main.cpp"))
        return d;
    // Each ending includes its backslash and must match to the very end, so "\Debug" does not
    // match a folder "\Debug2" and the order of the list does not matter. C:\app\Debug becomes
    // C:\app once C:\app\main.cpp exists.
    for (const char* e : endings) {
        if (EndsWithNoCase(d, e)) {
            d.CutRight((int)strlen(e));
            break;
        }
    }
    return d;
}

int HARVOAPP::LanguageNumber(const char* value)
{
    static const struct { const char* word; const char* number; } words[] = {
        {"GER", "7"}, {"ENGL", "9"}, {"FRENCH", "12"}, {"HUNGARIAN", "14"}};
    const char* v = value ? value : "";
    // The loop may run on after a match, as the digits now in v equal none of the later words. A
    // word outside the list, such as "GERMAN", reaches atoi and gives 0, for which LoadLanguageDll
    // takes the English library.
    for (const auto& w : words)
        if (StrICmp(v, w.word, 0) == 0)
            v = w.number;
    return atoi(v);
}

int HARVOAPP::SplitArguments(char* path, int pathsize, char* cmdline, char** argv, HINSTANCE instance)
{
    // The program's own module serves as the language module until LoadLanguageDll replaces it.
    gLangModule = instance;
    gInstance = instance;
    path[0] = 0;
    GetModuleFileNameA(instance, path, pathsize);
    // A path cut to the buffer size may come back without its NUL on older Windows versions.
    path[pathsize - 1] = 0;
    // Must be read before SetCurrentDirectory below, which replaces the directory the program was
    // started from.
    gWorkDir = OSYS::GetCurrentDirectory();
    gProgramDir = ProgramFolder(GetPathDir(path));
    OSYS::SetCurrentDirectory(gProgramDir);

    // Trim blanks (only blanks) at both ends.
    char* p = cmdline;
    while (*p == ' ')
        p++;
    for (size_t n = strlen(p); n > 0 && p[n - 1] == ' '; n--)
        p[n - 1] = 0;

    // Split in place: a quote opens an argument only as its first character.
    int argc = 0;
    // Each pass cuts one argument by writing a NUL over its end character, so argv points into
    // cmdline and that buffer must outlive argv. "a b"c gives the two arguments a b and c, while
    // /X:"a b" is split at the blank into /X:"a and b".
    while (*p) {
        char end = ' ';
        if (*p == '"') {
            end = '"';
            p++;
        }
        char* stop = strchr(p, end);
        // A lone quote at the end of the line makes no argument.
        if (!stop && !*p)
            break;
        if (argc < MAXARGS)
            argv[argc++] = p;
        else
            logit("HARVOAPP::SplitArguments too many arguments, dropped %s\n", p);
        if (!stop)
            break;
        *stop++ = 0;
        while (*stop == ' ')
            *stop++ = 0;
        p = stop;
    }
    // Even an empty command line yields one argument, because slot 0 takes the program path below.
    if (argc == 0)
        argc = 1;
    argv[argc] = NULL;

    // Log options take effect before the table and the option files are handled, so the lines
    // logged there already reach the log.
    for (int i = 1; i < argc; i++)
        ParseLogOption(argv[i]);
    // Whatever the caller typed as program name gives way to the full module path, which is then
    // entered in the table as well.
    argv[0] = path;
    for (int i = 0; i < kTableSize; i++)
        gProgramArgs[i] = (const char*)NULL;
    for (int i = 0; i < argc; i++)
        AddProgramArg(argv[i]);

    // The two option files can lie in different folders. For C:\app\Debug\tool.exe under the
    // build-folder rule they are C:\app\commandline.ini and C:\app\Debug\tool_commandline.ini.
    ReadOptionFile(FILENAME(gProgramDir, "commandline.ini"));
    if (EndsWithNoCase(path, ".exe")) {
        STRING own(path);
        own.CutRight(4);
        own += STRING("_commandline.ini");
        ReadOptionFile(own);
    }
    for (int i = 0; ArgAt(i); i++)
        logit("Program Argument %d= %s\n", i, ArgAt(i));
    // Lines from the option files are not counted and not in argv; the program reaches them
    // through the lookups.
    return argc;
}

int HARVOAPP::LoadLanguageDll(const char* programpath, const char* word, const char* version)
{
    // The capitalised copy, cut to 127 characters, serves the title only; the file name below uses
    // word as given.
    char w[128];
    lstrcpynA(w, word, sizeof w);
    if (w[0] >= 'a' && w[0] <= 'z')
        w[0] = (char)(w[0] - 'a' + 'A');
    gAppTitle = gAppTitle + " (" + w + " " + version + ")";

    STRING base = ProgramFolder(GetPathDir(programpath)) + "\\" + word;
    // At most two passes: a missing German, French or Hungarian library sets gLanguage to 9, which
    // the retry test does not accept again. Other numbers load English at once and leave gLanguage
    // as it was.
    for (;;) {
        const char* suffix = "english.dll";
        switch (gLanguage) {
        case 7: suffix = "german.dll"; break;
        case 12: suffix = "french.dll"; break;
        case 14: suffix = "hungarian.dll"; break;
        }
        STRING file = base + suffix;
        HMODULE lib = LoadLibraryA(file);
        if (lib) {
            gLangModule = lib;
            logit("HARVOAPP::LoadLanguageDll %s loaded\n", (const char*)file);
            return 1;
        }
        if (gLanguage == 7 || gLanguage == 12 || gLanguage == 14) {
            gLanguage = 9;
            continue;
        }
        STRING text;
        text.Format("DLL not found:\r%s", (const char*)file);
        logit("HARVOAPP::LoadLanguageDll %s\n", (const char*)text);
        pMessageBox(NULL, text, "Harvo Application", MB_OK | MB_ICONERROR);
        pExitProcess(99);
        return 0;                               // only a test's pExitProcess comes back
    }
}

void HARVOAPP::MainDispatchLoop(HWND window, int accelid)
{
    logit("HARVOAPP::MainDispatchLoop\n");
    HACCEL haccel = NULL;
    if (accelid != 0) {
        haccel = LoadAcceleratorsA(gLangModule, MAKEINTRESOURCEA(accelid & 0xFFFF));
        // This calls the function, not the macro, so it runs on success too and returns at once.
        // After a failure that the user lets pass, the loop works without accelerators.
        Assert(haccel != NULL, "haccel", __FILE__, __LINE__, "", 0);
    }
    MSG msg;
    for (;;) {
        BOOL rc = GetMessageA(&msg, NULL, 0, 0);
        // GetMessage reports an error as -1, which counts as true; without this test the loop
        // would dispatch a message that was not filled in.
        if (rc == -1) {
            logit("HARVOAPP::MainDispatchLoop GetMessage failed\n");
            break;
        }
        // A translated key is used up and must not be dispatched again. While another window is
        // active, such as a dialog, its keys pass through untouched.
        if (haccel && window && GetActiveWindow() == window && TranslateAcceleratorA(window, haccel, &msg))
            continue;
        TranslateMessage(&msg);
        if (msg.message == WM_QUIT)
            break;
        DispatchMessageA(&msg);
    }
    logit("HARVOAPP::MainDispatchLoop done\n");
}

int TestArg(const char* name)
{
    int rc = 0;
    // The whole name must match: "/LOG:1" is no hit for "LOG" here, though it is one for
    // TestArgValue.
    for (int i = 0; ArgAt(i) && !rc; i++)
        rc = IsOption(ArgAt(i)) && StrICmp(ArgAt(i) + 1, name, 0) == 0;
    logit("TestArg(\"%s\") returned %d\n", name, rc);
    return rc;
}

int TestArgValue(const char* name, int n)
{
    int rc = FindPrefix(name, n) >= 0;
    logit("TestArgValue(\"%s\", %d) returned %d\n", name, n, rc);
    return rc;
}

STRING GetArgValue(const char* name, int n)
{
    STRING value;
    int i = FindPrefix(name, n);
    if (i >= 0) {
        const char* a = ArgAt(i);
        // "/LANG:7" and "/LANG7" both give 7. The dash form takes the next entry whatever it looks
        // like, and "-LANG" as the last entry leaves the value NULL.
        if (a[0] == '/') {
            const char* rest = a + 1 + strlen(name);
            if (*rest == ':')
                rest++;
            value = rest;
        } else if (ArgAt(i + 1)) {
            value = ArgAt(i + 1);
        }
    }
    logit("GetArgValue(\"%s\", %d) returned %s\n", name, n, value.IsNull() ? "<NULL>" : (const char*)value);
    return value;
}

int FileExists(const char* path)
{
    return FILENAME(path).Exists();
}

int MoveFileIfAbsent(const char* source, const char* target)
{
    if (!FileExists(source) || FileExists(target))
        return 0;
    MoveFileA(source, target);
    return 1;
}

void LogStartBanner(const char* name, const char* version, const char* build)
{
    static const char* const systems[] = {"Windows 95/98", "Windows NT4", "Windows 2000"};
    int os = OSYS::GetOsVersion();
    STRING lines[8];
    lines[0] = STRING(name) + " Version " + version;
    lines[1] = STRING("Started ") + OSYS::GetDate() + " " + OSYS::GetTime();
    lines[2] = STRING("Compiled ") + build;
    lines[3] = STRING("Current Directory: ") + OSYS::GetCurrentDirectory() + " (exe directory)";
    lines[4] = STRING("Working Directory: ") + gWorkDir + " (gWorkDir, program started from here)";
    lines[5] = "Running under ";
    // The range test keeps the index inside the three names.
    lines[6] = (os >= 0 && os <= 2) ? systems[os] : "<unknown>";
    lines[7] = "";
    // each its own line: a value's line end would be written escaped
    for (const STRING& l : lines)
        logit("%s\n", (const char*)l);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR param, int)
{
    static char path[256];
    static char* argv[HARVOAPP::MAXARGS + 1];
    // SplitArguments writes NULs into the text, so it gets a copy. argv points into that copy,
    // which is why it is freed only after the program's main has returned.
    char* cmdline = _strdup(GetCommandLineA());
    OSYS::GetMilliseconds(0);
    int argc = HARVOAPP::SplitArguments(path, sizeof path, cmdline, argv, instance);
    logit("APP::WinMain instance=%08x parm=%s\n", (unsigned)(UINT_PTR)instance, param ? param : "");

    STRING lang = GetArgValue("LANG", 0);
    // The low ten bits of a locale identifier are its primary language: 0x407 gives 7, the number
    // LanguageNumber also returns for GER.
    if (lang.IsNull())
        lang = STRING((int)(GetThreadLocale() & 0x3FF));
    gLanguage = HARVOAPP::LanguageNumber(lang);

    if (TestArgValue("STARTDELAY", 0)) {
        // The option can be present without a value, as with "-STARTDELAY" in last place, so the
        // NULL passes through SafeStr before atoi.
        int seconds = atoi(SafeStr(GetArgValue("STARTDELAY", 0), "atoi"));
        if (seconds > 0)
            Sleep((DWORD)seconds * 1000);
    }

    int rc = gProgramMain ? gProgramMain(argc, argv, _environ) : 0;

    ParseLogOption("/LOGITCLOSE");
    free(cmdline);
    STRING::ReleasePool();
    return rc;
}
