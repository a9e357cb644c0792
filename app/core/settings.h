// The settings record "vorlithane.ini": the table of every setting with its default, the
// changes start-up makes on every start, and the file form, in which the secrets
// ("SpamSmptpAuthPass", and "HttpProxy" when it carries credentials) are stored protected.
// In memory the secrets are plain; "SpamSmptpAuthPass" is flagged as raw bytes.
#pragma once
#include "lib/core/strings.h"

class HASH;

enum SETTINGKIND
{
    SETTING_LITERAL,    // the text itself
    SETTING_TEXT,       // the language library's text with the number in Value
    SETTING_FILE,       // the data folder joined with the file name in Value
    SETTING_DNS,        // "1" when the system's DNS library loads, else "0"
};

struct SETTINGDEFAULT
{
    const char* Key;
    SETTINGKIND Kind;
    const char* Value;
};

extern const SETTINGDEFAULT gSettingDefaults[];
extern const int gNumSettingDefaults;

// Gives every key that holds no value its default, in table order; "ResetCounter" becomes "0"
// in every case and "SpamSmptpAuthPass" is flagged raw. Then the record refuses new names.
void ApplySettingDefaults(HASH& state, const char* filesdir);
// Loads the file into state and turns stored secrets back into plain ones; 0 and state
// unchanged when the file cannot be read. A secret that cannot be unprotected (another user
// or machine) reads as empty; sealed, when given, keeps its stored bytes by key.
int LoadSettingsFile(HASH& state, const char* path, HASH* sealed = NULL);
// Saves state with its secrets protected; state itself is not changed. 1 when written. A
// secret that is empty in state and has stored bytes in sealed is written as those bytes.
int SaveSettingsFile(const HASH& state, const char* path, const HASH* sealed = NULL);
// The once-per-start adjustment of "PopupFont" (a 60-byte LOGFONT).
void AdjustPopupFont(HASH& state);
// After a move of the data folder: the file settings inside the old folder name the new one.
void RebaseFileSettings(HASH& state, const char* olddir, const char* newdir);
