/*
 * Shows one list of word rules as rows, lets the user add or change a rule in a dialog, and picks
 * the window for the main window's right area. A rule is a HASH of text fields: its flags are one
 * decimal number in Options, and good words carry negative points. Adding and changing both go
 * through EditRule, which edits copies, shows good points as positive numbers and writes back only
 * after OK with words. Meanwhile RULEHOOK keeps preset and controls in step; it relies on the
 * combo box and Presets having the same order.
 */
#include "app/ui/wordlist.h"
#include <commctrl.h>
#include <stdio.h>
#include <string.h>
#include "app/core/approot.h"
#include "app/ui/userlist.h"
#include "ids/editors.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/winmisc.h"

namespace
{
    int gNextRowId = 4096;      // shared by every word-rule editor of the run

    const LISTEDITOR::NAMES kNames = {"WORDLIST", "WordList", "LastWordListSortColumn",
                                      "LastWordListSortOrder", IDS_WORDCOLUMNS, -1, &gNextRowId};

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // The rule dialog's hook: presets follow the controls and set them.
    struct RULEHOOK
    {
        // Both pointers are borrowed: the dialog and the preset list have to outlive the time the
        // hook is in use.
        DATADIALOG* Dialog;
        const std::vector<WORDLIST::PRESET>* Presets;
        // Set while Apply writes the controls, so that Hook ignores the notices this causes.
        int Busy;

        HWND H() const { return Dialog->Hwnd(); }
        int Selected() const { return (int)SendDlgItemMessageA(H(), IDC_RULEPRESETS, CB_GETCURSEL, 0, 0); }

        // Sets the controls to offered preset i (i from 1; 0 changes nothing).
        void Apply(int i)
        {
            // Also catches -1, which CB_GETCURSEL returns when nothing is selected.
            if (i < 1 || i >= (int)Presets->size())
                return;
            const WORDLIST::PRESET& p = (*Presets)[i];
            // SetDlgItemInt raises EN_CHANGE. Going from 75/1 to 500/5, Follow would otherwise see
            // 500/1 halfway, match nothing and throw the selection back to 0.
            Busy = 1;
            CheckDlgButton(H(), IDC_RULEDYNAMIC, p.Dynamic ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(H(), IDC_RULEEXCEPTION, p.Exception ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemInt(H(), IDC_RULEVALUE, (UINT)p.Value, FALSE);
            SetDlgItemInt(H(), IDC_RULESIGNIFICANCE, (UINT)p.Significance, FALSE);
            // Checking the box sends no click: the rules that hang on it are looked at here.
            Dialog->EvaluateRules(IDC_RULEEXCEPTION, GetDlgItem(H(), IDC_RULEEXCEPTION));
            Busy = 0;
        }

        // The first offered preset from 1 on that the controls show; 0 when none.
        int Matching() const
        {
            int d = IsDlgButtonChecked(H(), IDC_RULEDYNAMIC) == BST_CHECKED;
            int e = IsDlgButtonChecked(H(), IDC_RULEEXCEPTION) == BST_CHECKED;
            // An empty or unreadable field gives 0, which no preset from 1 on uses, so it cannot
            // match by its numbers.
            int v = (int)GetDlgItemInt(H(), IDC_RULEVALUE, NULL, FALSE);
            int s = (int)GetDlgItemInt(H(), IDC_RULESIGNIFICANCE, NULL, FALSE);
            for (int i = 1; i < (int)Presets->size(); i++) {
                const WORDLIST::PRESET& p = (*Presets)[i];
                if ((p.Exception != 0) != (e != 0))
                    continue;
                // For an exception the numbers and Dynamic do not count: with the box ticked in a
                // good rule, 40/3 still matches preset 2.
                if (e || (p.Value == v && p.Significance == s && (p.Dynamic != 0) == (d != 0)))
                    return i;
            }
            return 0;
        }

        void Follow()
        {
            int found = Matching();
            // Stopping when the selection already fits keeps the controls from being rewritten
            // while the user types.
            if (found == Selected())
                return;
            SendDlgItemMessageA(H(), IDC_RULEPRESETS, CB_SETCURSEL, (WPARAM)found, 0);
            // A selection set by code sends no notice: it sets the controls here.
            Apply(found);
        }

        // A choice in the combo box sets the controls; a click or an edit elsewhere goes the other
        // way and looks for the fitting preset.
        static void Hook(void* data, UINT msg, WPARAM wp, LPARAM)
        {
            RULEHOOK* h = (RULEHOOK*)data;
            if (msg != WM_COMMAND || h->Busy)
                return;
            int code = HIWORD(wp), id = LOWORD(wp);
            if (id == IDC_RULEPRESETS && code == CBN_SELCHANGE)
                h->Apply(h->Selected());
            else if (code == BN_CLICKED || code == EN_CHANGE)
                h->Follow();
        }
    };

    // Words with trailing blanks, line ends and tabs left out are empty.
    int NoWords(const STRING& words)
    {
        int n = words.Length();
        while (n > 0 && strchr(" \r\n\t", words.Buffer[n - 1]))
            n--;
        return n == 0;
    }

    // Turns stored good points into the dialog's numbers and back: "-100" gives "100". A null or
    // non-numeric text gives 0.
    STRING Negated(const STRING& number)
    {
        return STRING(-atoi(number.NotNull() ? (const char*)number : "0"));
    }
}

std::vector<WORDLIST::PRESET> WORDLIST::AllPresets()
{
    STRING bad = Text(IDS_RULEPRESETSBAD), good = Text(IDS_RULEPRESETSGOOD);
    auto field = [](const STRING& t, int n) { return t.Token(n, "|", STRFIELD_EMPTY); };
    // The first entry has both types, so it is at index 0 in either offered list, the index that
    // Apply and Matching treat as no preset.
    return {{field(bad, 0), "SF", 0, 0, 0, 0},     {field(bad, 1), "S", 75, 1, 1, 0},
            {field(bad, 2), "S", 150, 2, 1, 0},    {field(bad, 3), "S", 500, 5, 0, 0},
            {field(good, 0), "F", 100, 1, 0, 0},   {field(good, 1), "F", 100, 1, 0, 1}};
}

// Keeps the table's order, since the positions serve as combo box indexes: kind 0 gets four
// entries, kind 1 gets three.
std::vector<WORDLIST::PRESET> WORDLIST::OfferedPresets(int kind)
{
    std::vector<PRESET> offered;
    for (const PRESET& p : AllPresets())
        if (strchr(p.Type, kind ? 'F' : 'S'))
            offered.push_back(p);
    return offered;
}

STRING WORDLIST::Places(unsigned options)
{
    STRING names = Text(IDS_RULEPLACES);
    // Entry i belongs to field i of the text. Options 140 is 128 + 8 + 4, so fields 2 and 3 are
    // listed and 128 names no place.
    const unsigned bits[5] = {0x1, 0x2, 0x4, 0x8, 0x20};
    STRING list("");
    for (int i = 0; i < 5; i++)
        if (options & bits[i])
            list += names.Token(i, "|", STRFIELD_EMPTY);
    // The fields are joined without a separator and bring their own, so the last one leaves a tail
    // to remove.
    list.Strip('R', ", ");
    return list;
}

HASH WORDLIST::NewRule(int kind)
{
    HASH rule;
    rule["Name"] = "";
    // By the bit numbers in EditRule, 65548 is exception, body and subject (65536 + 8 + 4), and
    // 140 is Dynamic, body and subject. A new rule thus opens on preset 2 for good words and
    // preset 1 for bad ones.
    rule["Options"] = kind ? "65548" : "140";
    rule["Significance"] = kind ? "-1" : "1";
    rule["Value"] = kind ? "-100" : "75";
    rule["Words"] = "";
    return rule;
}

WORDLIST::WORDLIST(APP& app, HWND parent, int templateId, const STRING& file, int kind,
                   const RECT* area)
    : LISTEDITOR(app, parent, templateId, file, kind, kNames)
{
    logit("WORDLIST::WORDLIST\n");
    const int icons[3] = {2070, 2034, 2035};
    // Called from this constructor, where virtual calls already reach this class's overrides; from
    // the base constructor they would not.
    Build(area, icons);
    pListView->SetFocus();
    logit("WORDLIST::WORDLIST done\n");
}

WORDLIST::~WORDLIST()
{
    logit("WORDLIST::~WORDLIST\n");
    logit("WORDLIST::~WORDLIST done\n");
}

void WORDLIST::MakeToolbar()
{
    const int icons[3] = {Kind ? IDI_EDITORADDGOOD : IDI_EDITORADDBAD, Kind ? 2034 : 2035,
                          IDI_EDITORDELETE};
    MakeToolbarWith(icons, 3);
}

void WORDLIST::ArrangeControls()
{
    RECT client = GetClientRect();
    // The toolbar is sized first because its height fixes the list's top: a bar of 28 in a client
    // height of 400 leaves the list 372.
    pToolbar->Resize();
    RECT bar = pToolbar->GetRect();
    int top = bar.bottom - bar.top;
    pListView->Move(0, top, client.right, client.bottom - top);
    for (int id : {IDC_EDITORADD, IDC_EDITOREDIT, IDC_EDITORDELETE})
        ShowWindow(GetDlgItem(hWnd, id), SW_HIDE);
}

STRING WORDLIST::RowTexts(HASH& rule)
{
    STRING words = rule.Value("Words");
    // Carriage returns go first so that the cut at the line feed leaves none behind:
    // "cheap\r\nfree" becomes "cheap ...".
    words.Replace("\r", "");
    int lf = words.IndexOfByte('\n');
    if (lf >= 0) {
        words.CutRight(words.Length() - lf);
        words += " ...";
    }
    // The row shows the stored sign, so a new good rule reads "-100/-1 points in", unlike the
    // dialog.
    STRING points;
    points.Format("%s/%s points in ", (const char*)rule.Value("Value"),
                  (const char*)rule.Value("Significance"));
    points += Places((unsigned)strtoul(rule.Value("Options"), NULL, 10));
    STRING texts = rule.Value("Name");
    texts += "\t";
    texts += words;
    texts += "\t";
    texts += points;
    return texts;
}

int WORDLIST::HelpContext()
{
    return Kind ? IDH_GOODWORDS : IDH_BADWORDS;
}

int WORDLIST::EditRule(HASH& rule)
{
    // Working copies: the record changes only on an accepted OK.
    STRING name = rule.Value("Name"), words = rule.Value("Words"), options = rule.Value("Options");
    STRING value = rule.Value("Value"), significance = rule.Value("Significance");
    // The spin fields start at 0, so the negative points of good words are turned positive here
    // and back after the loop.
    if (Kind) {
        value = Negated(value);
        significance = Negated(significance);
    }
    Presets = OfferedPresets(Kind);
    // Each pass builds a new dialog from the working copies, so after the message about missing
    // words the user's other entries are still there.
    for (;;) {
        DATAPAGEDIALOG dialog(IDD_WORDRULE, App.Hwnd());
        RULEHOOK hook = {&dialog, &Presets, 0};
        dialog.SetCallback(RULEHOOK::Hook, &hook);
        HWND h = dialog.Hwnd();
        SetWindowTextA(h, Text(IDS_RULETITLES).Token(Kind ? 1 : 0, "|", STRFIELD_EMPTY));
        for (const PRESET& p : Presets)
            SendDlgItemMessageA(h, IDC_RULEPRESETS, CB_ADDSTRING, 0, (LPARAM)(const char*)p.Name);
        SendDlgItemMessageA(h, IDC_RULEPRESETS, CB_SETCURSEL, 0, 0);
        dialog.AddItem(new DATAEDIT(IDC_RULENAME, name, 128));
        dialog.AddItem(new DATAEDIT(IDC_RULEWORDS, words, 2048));
        // Each box owns one bit of "Options" (given by its number): the others survive.
        dialog.AddItem(new DATACHECK(IDC_RULEBODY, options, 3));
        dialog.AddItem(new DATACHECK(IDC_RULESUBJECT, options, 2));
        dialog.AddItem(new DATACHECK(IDC_RULEHEADER, options, 5));
        dialog.AddItem(new DATACHECK(IDC_RULEUPPERCASE, options, 8));
        dialog.AddItem(new DATACHECK(IDC_RULEEXCEPTION, options, 16));
        // Bit 7 is 128: clearing Dynamic in a new bad rule takes Options from 140 to 12 and leaves
        // body and subject set.
        dialog.AddItem(new DATACHECK(IDC_RULEDYNAMIC, options, 7));
        dialog.AddItem(new DATASPIN(IDC_RULEVALUE, value, 0, 1000));
        dialog.AddItem(new DATASPIN(IDC_RULESIGNIFICANCE, significance, 0, 100));
        // These three fields hang on the Exception box, which is shown only for good words, so bad
        // rules get no such dependence.
        if (Kind) {
            dialog.AddDisableItem(IDC_RULEVALUE, IDC_RULEEXCEPTION, 0);
            dialog.AddDisableItem(IDC_RULESIGNIFICANCE, IDC_RULEEXCEPTION, 0);
            dialog.AddDisableItem(IDC_RULEDYNAMIC, IDC_RULEEXCEPTION, 0);
        }
        ShowWindow(GetDlgItem(h, IDC_RULEEXCEPTION), Kind ? SW_SHOW : SW_HIDE);
        ShowWindow(GetDlgItem(h, IDC_RULEGOODNOTE), Kind ? SW_SHOW : SW_HIDE);
        ShowWindow(GetDlgItem(h, IDC_RULEBADNOTE), Kind ? SW_HIDE : SW_SHOW);
        // Once the controls are loaded the preset that they show is selected.
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_RULESIGNIFICANCE, EN_CHANGE),
                     (LPARAM)GetDlgItem(h, IDC_RULESIGNIFICANCE));
        if (dialog.Run() != IDOK)
            return 0;
        if (!NoWords(words))
            break;
        MessageInfo(App.Hwnd(), NULL, Text(IDS_RULENOWORDS));
    }
    if (Kind) {
        value = Negated(value);
        significance = Negated(significance);
    }
    rule.SetValue("Name", name);
    rule.SetValue("Words", words);
    rule.SetValue("Options", options);
    rule.SetValue("Value", value);
    rule.SetValue("Significance", significance);
    return 1;
}

int WORDLIST::AddNew()
{
    HASH rule = NewRule(Kind);
    // The rule is local until OK, so cancelling adds nothing to the list and returns 0.
    return EditRule(rule) ? AddRecord(rule) : 0;
}

int WORDLIST::EditCopy(HASH& record)
{
    return EditRule(record);
}

int WORDLIST::DeleteText(int several)
{
    return several ? IDS_RULEDELETEMANY : IDS_RULEDELETEONE;
}

WINDOW* APP::NewRightArea(int value, int templateId, const STRING& file, int kind,
                          const RECT& area)
{
    // Kind 2 decides alone, before the template id is looked at.
    if (kind == 2)
        return NewTrashcan();
    DIALOG* editor = NULL;
    if (templateId == IDD_USERLIST)
        editor = new USERLIST(*this, hWnd, templateId, file, kind, &area);
    else if (templateId == IDD_WORDLIST)
        editor = new WORDLIST(*this, hWnd, templateId, file, kind, &area);
    if (editor) {
        // The main window finds its right-area window by the sidebar value.
        SetWindowLongPtrA(editor->Hwnd(), GWLP_ID, value);
        return editor;
    }
    logit("APP::NewRightArea %d: no window of its own\n", value);
    return NULL;   // the account list shows
}
