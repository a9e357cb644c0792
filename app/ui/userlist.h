// USERLIST: the editor of one sender list in the main window's right area: the friends
// (kind 1, with the "SpamDoWab" box) or the known spam senders (kind 0). Adds, edits and
// deletes addresses and imports the addresses found in any text file; every change is saved
// at once through the merging save.
#pragma once
#include "app/ui/listeditor.h"

class USERLIST : public LISTEDITOR
{
public:
    // area: the rectangle in the parent's coordinates, or NULL.
    USERLIST(APP& app, HWND parent, int templateId, const STRING& file, int kind, const RECT* area);
    ~USERLIST() override;

    void ArrangeControls() override;
    STRING RowTexts(HASH& record) override;
    STRING ColumnText(HASH& record, int column) override;
    void MakeToolbar() override;
    int HelpContext() override;
    int AddNew() override;
    int EditCopy(HASH& record) override;
    int DeleteText(int several) override;
    // 241 the box, 2164 the import.
    int OwnCommand(int id, int* rc) override;
    enum { ADDRESS_MAX = 254 };     // longest address the import takes
    // Returns the number of addresses taken.
    int ImportAddresses();
    // The import of the chosen file: its addresses, one sort, one save, the result box.
    int ImportFile(const STRING& path);
    // Appends the addresses of the file's text by the import's rule; their number. A token
    // longer than ADDRESS_MAX is no address.
    int TakeAddresses(const STRING& text);
    // The box's state, written as "SpamDoWab" whether a click or the code set it.
    void SetWab(int on);

    // "<unknown>" when the stored date cannot be read or formatted.
    static STRING ShownDate(const STRING& stored);

private:
    // The shown text of each stored date met so far: many records share a date.
    std::unordered_map<std::string, STRING> DateTexts;
    STRING DateText(HASH& record);
};
