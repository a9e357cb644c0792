// Upgrades and migration at start (upgrade.cpp): the registry keys they read, and the merge
// of an old master rule file's own words that UpgradeSpamdef appends to the user rule file.
#pragma once
#include "lib/core/strings.h"

// Where the migration looks; tests point it at keys of their own.
struct MIGRATIONKEYS
{
    const char* Publisher;      // "Software\Pellam": the product keys below it
    const char* Misspelled;     // "VorlithaneDeskop"
    const char* Correct;        // "VorlithaneDesktop"
    const char* OldProduct;     // "Software\harvo\Trevisk"
};
extern MIGRATIONKEYS gMigrationKeys;

namespace UPGRADE
{
    // The rule lines of an old master rule file (oldText) with only the words that the new
    // master (newText) does not hold, in the rule-file format; lines left without a word go.
    STRING OwnRuleLines(const STRING& oldText, const STRING& newText);
}
