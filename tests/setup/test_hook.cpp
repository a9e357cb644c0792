// The hook interface: the library is taken only from the folder given (setup's own), its
// exports replace the defaults, and the built-in hook is chosen only over the default.
#include <gtest/gtest.h>
#include <string>
#include "setup/hook.h"
#include "lib/core/osysfile.h"
#include "tests/support/testutil.h"

namespace
{
    std::string BinDir()
    {
        char path[MAX_PATH];
        GetModuleFileNameA(NULL, path, sizeof path);
        return testutil::S(FILENAME::MakeFullPath(path));
    }

    // The hook's log file for one test, named through SETUPHOOK_LOG.
    class HookLog
    {
    public:
        testutil::TempDir Tmp{ "vlhook" };
        std::string Path = Tmp.Path("hook.log");
        HookLog() { SetEnvironmentVariableA("SETUPHOOK_LOG", Path.c_str()); }
        ~HookLog() { SetEnvironmentVariableA("SETUPHOOK_LOG", NULL); }
        std::string Text() { return testutil::ReadBytes(Path, ""); }
    };
}

TEST(SetupHook, LibraryExportsReplaceTheDefaults)
{
    HookLog log;
    HMODULE lib = SETUP::LoadHookLibrary((BinDir() + "\\hook-full").c_str());
    ASSERT_TRUE(lib != NULL);
    ASSERT_TRUE(SETUP::SetupHook != NULL);
    ASSERT_TRUE(SETUP::NewSetupHook != NULL);
    EXPECT_TRUE(SETUP::SetupHook != SETUP::SetupHookDummy);
    SETUP::SetupHook(7, "C:\\Vt");
    SETUP::NewSetupHook(5, 4, NULL, NULL, NULL, 10781);
    SETUP::ChooseBuiltinHook("ORNEX");
    SETUP::NewSetupHook(1, 0, NULL, NULL, NULL, 0);
    EXPECT_EQ(log.Text(), "S7 C:\\Vt\nN5 4 00002a1d\nN1 0 00000000\n");
    SETUP::FreeHookLibrary(lib);
    EXPECT_TRUE(SETUP::SetupHook == NULL);
    EXPECT_TRUE(GetModuleHandleA("SETUPHOOK.dll") == NULL);
}

// With only "SetupHook" there are no other events, and ORNEX's hook is not chosen either.
TEST(SetupHook, PathOnlyLibraryRaisesNoOtherEvents)
{
    HookLog log;
    HMODULE lib = SETUP::LoadHookLibrary((BinDir() + "\\hook-pathonly").c_str());
    ASSERT_TRUE(lib != NULL);
    EXPECT_TRUE(SETUP::NewSetupHook == NULL);
    SETUP::ChooseBuiltinHook("ornex");
    EXPECT_TRUE(SETUP::NewSetupHook == NULL);
    SETUP::SetupHook(1, "C:\\Vt");
    EXPECT_EQ(log.Text(), "S1 C:\\Vt\n");
    SETUP::FreeHookLibrary(lib);
}

// A SETUPHOOK.dll in the current folder (a download or temporary folder) is never loaded.
TEST(SetupHook, NotFoundThroughTheCurrentFolder)
{
    testutil::TempDir own("vlhook");
    STRING before = OSYS::GetCurrentDirectory();
    ASSERT_TRUE(OSYS::SetCurrentDirectory((BinDir() + "\\hook-full").c_str()));
    HMODULE lib = SETUP::LoadHookLibrary(own.Dir.c_str());
    OSYS::SetCurrentDirectory(before);
    EXPECT_TRUE(lib == NULL);
    EXPECT_TRUE(GetModuleHandleA("SETUPHOOK.dll") == NULL);
    EXPECT_TRUE(SETUP::SetupHook == SETUP::SetupHookDummy);
    EXPECT_TRUE(SETUP::NewSetupHook == SETUP::NewSetupHookDummy);
}

TEST(SetupHook, BuiltinHookForOrnexOnly)
{
    testutil::TempDir own("vlhook");
    struct { const char* app; NEWSETUPHOOKFN hook; } cases[] = {
        { "Vorlithane", SETUP::NewSetupHookDummy }, { "", SETUP::NewSetupHookDummy },
        { NULL, SETUP::NewSetupHookDummy }, { "ORNEX2", SETUP::NewSetupHookDummy },
        { "ornex", SETUP::NewSetupHookORNEX }, { "OrNeX", SETUP::NewSetupHookORNEX },
    };
    for (auto& c : cases) {
        EXPECT_TRUE(SETUP::LoadHookLibrary(own.Dir.c_str()) == NULL);
        SETUP::ChooseBuiltinHook(c.app);
        EXPECT_TRUE(SETUP::NewSetupHook == c.hook) << (c.app ? c.app : "(null)");
    }
}

// ORNEX's hook at the copy step: its script host's option, whatever the migration.
TEST(SetupHook, OrnexCopyEventSetsTheScriptOption)
{
    testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\Calder Scripting");
    EXPECT_EQ(SETUP::NewSetupHookORNEX(0, 9, NULL, NULL, NULL, 0), 1);
    EXPECT_EQ(SETUP::NewSetupHookORNEX(7, 0, NULL, NULL, NULL, 0), 1);
    DWORD value = 1, size = sizeof value, type = 0;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\Calder Scripting\\SCRIPTHOST\\ExecOptions",
                           "GlobalSCBs", RRF_RT_ANY, &type, &value, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(value, 0u);
    testutil::DeleteRegTree(HKEY_CURRENT_USER, "Software\\Calder Scripting");
}
