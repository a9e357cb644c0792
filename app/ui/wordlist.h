// WORDLIST: the editor of one word-rule list in the main window's right area: the good words
// (kind 1) or the bad words (kind 0). Rules are edited in the rule dialog, whose six point
// presets follow the controls and set them. The dialog works on a copy: only an accepted OK
// (with words) changes the record, so Cancel leaves the rule as it was.
#pragma once
#include <vector>
#include "app/ui/listeditor.h"

class WORDLIST : public LISTEDITOR
{
public:
    struct PRESET
    {
        STRING Name, Type;
        int Value, Significance, Dynamic, Exception;
    };

    WORDLIST(APP& app, HWND parent, int templateId, const STRING& file, int kind, const RECT* area);
    ~WORDLIST() override;

    void ArrangeControls() override;
    STRING RowTexts(HASH& record) override;
    void MakeToolbar() override;
    int HelpContext() override;
    int AddNew() override;
    int EditCopy(HASH& record) override;
    int DeleteText(int several) override;
    // 1 when the user confirmed the rule with words (the record then holds the dialog's
    // values), 0 when cancelled (the record unchanged).
    int EditRule(HASH& rule);

    // The six presets with their names, and those offered for the kind ("F" good, "S" bad).
    static std::vector<PRESET> AllPresets();
    static std::vector<PRESET> OfferedPresets(int kind);
    // The place list of Options: fields of text 3110, trailing commas and blanks stripped.
    static STRING Places(unsigned options);
    // The new-rule defaults of the kind.
    static HASH NewRule(int kind);

    std::vector<PRESET> Presets;    // offered in the open rule dialog
};
