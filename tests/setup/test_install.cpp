// The install run's rules on "setup.cfg": language keys and the install folder.
#include <gtest/gtest.h>
#include <string>
#include "setup/install.h"
#include "lib/core/registry.h"
#include "tests/support/testutil.h"

using testutil::S;

TEST(SetupInstall, LanguageKeysReplaceOrGo)
{
    HASH cfg;
    cfg["WelcomeMsg"] = "plain";
    cfg["WelcomeMsg.eng"] = "english";
    cfg["WelcomeMsg.ger"] = "german";
    cfg["FinishMsg"] = "kept";
    cfg["FinishMsg.ger"] = "gone";
    // The suffix matches in any case, so ".ENG" answers to ".eng", and it sets AppName though no
    // plain AppName came before.
    cfg["AppName.ENG"] = "case";
    cfg["Url.fr"] = "other";
    // One suffix is cut and the rest of the name stays: "a.b.eng" becomes "a.b", whose own dot
    // does not get it dropped as "Url.fr" is.
    cfg["a.b.eng"] = "dotted";
    cfg[".eng"] = "suffix alone";
    SETUP::ApplyLanguageKeys(cfg, ".eng");
    EXPECT_EQ(S(cfg.ToString()), "a.b=dotted\nAppName=case\nFinishMsg=kept\nWelcomeMsg=english\n");
}

TEST(SetupInstall, InstallFolderRule)
{
    const char* pf = "C:\\Program Files\\";
    // A leading "*" marks a full path, taken without the star; any other name is put behind pf, so
    // an empty one gives pf itself.
    EXPECT_EQ(S(SETUP::InstallFolder("", "*C:\\Vt", pf)), "C:\\Vt");
    EXPECT_EQ(S(SETUP::InstallFolder("", "Vt", pf)), "C:\\Program Files\\Vt");
    EXPECT_EQ(S(SETUP::InstallFolder(NULL, "", pf)), "C:\\Program Files\\");

    // A registered folder that still exists wins; a vanished one is ignored.
    testutil::TempDir there("vlinst");
    std::string key = "VlTestInstall" + std::to_string(GetCurrentProcessId());
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    {
        REGISTRY reg(HKEY_LOCAL_MACHINE, uninstall, key.c_str(), REGISTRY::MODE_CREATE);
        ASSERT_TRUE(reg.hkApp != NULL);
        reg.Write("UninstallPath", there.Dir.c_str());
    }
    // The registered folder wins even over a "*" path.
    EXPECT_EQ(S(SETUP::InstallFolder(key.c_str(), "*C:\\Vt", pf)), there.Dir);
    {
        REGISTRY reg(HKEY_LOCAL_MACHINE, uninstall, key.c_str(), REGISTRY::MODE_WRITE);
        // "gone" is never created, so the lookup falls back to the configured path.
        reg.Write("UninstallPath", (there.Dir + "\\gone").c_str());
    }
    EXPECT_EQ(S(SETUP::InstallFolder(key.c_str(), "*C:\\Vt", pf)), "C:\\Vt");
    testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, std::string(uninstall) + "\\" + key);
}
