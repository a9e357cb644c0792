// What the options dialogs share: the settings copy their items are bound to, the builder of
// a page's items and rules, the caption from the main menu, and the page titles.
#pragma once
#include <windows.h>
#include <deque>
#include <initializer_list>
#include "lib/core/hash.h"
#include "lib/core/stringarray.h"
#include "lib/core/strings.h"
#include "lib/ui/datadialogs.h"

class APP;

// The settings as the dialog opened, taken under the record's lock, and the working copy the
// items store into. StoreChanged writes back, under the lock, only the values the dialog
// changed, so that what other threads wrote meanwhile stays; a name the record lacks is added.
struct SETTINGSCOPY
{
    HASH Before, Work;
    explicit SETTINGSCOPY(APP& app);
    void StoreChanged(APP& app);
};

// The SMTP log-in of the working copy as it is stored: the user name without blanks around
// it, the password marked to be kept protected.
void TidySmtpLogin(HASH& work);

// Adds the items and rules of one page, in the order they are called. Values are the working
// copy's (a missing key is made empty); Scratch holds working values that have no setting.
class OPTIONPAGE
{
public:
    OPTIONPAGE(DATADIALOG* page, HASH& values, std::deque<STRING>& scratch)
        : Page(page), Values(values), Scratch(scratch) {}
    void Check(int id, const char* key);
    void Radio(int id, const char* key, int number);
    void List(int id, const char* key, STRINGARRAY* entries);
    void ListText(int id, const char* key, STRINGARRAY* entries);
    void Edit(int id, const char* key, int maxlength);
    void Spin(int id, const char* key, int lowest, int highest);
    void Push(int id, const char* key, PUSHACTION action, int parameter = 0);
    // A push button with a working value of its own (initial).
    void PushScratch(int id, const STRING& initial, PUSHACTION action, int parameter = 0);
    // target is disabled while any of the check boxes or radio buttons depends is off.
    void OffDisables(int target, std::initializer_list<int> depends);
    // target is disabled while the edit depend meets condition (DATADIALOG's numbers).
    void EditRule(int target, int depend, int condition);
    HWND Hwnd() const { return Page->Hwnd(); }
    void Disable(int id) { EnableWindow(GetDlgItem(Page->Hwnd(), id), FALSE); }

private:
    DATADIALOG* Page;
    HASH& Values;
    std::deque<STRING>& Scratch;
    STRING& Value(const char* key);
};

// The caption of a dialog opened by command id: the main menu's text of that item, every "&"
// removed, cut at the first tab or ".".
STRING CaptionFromMenu(int command);
// Text id of the language library.
STRING LangText(int id);
// Field n of the "|"-separated text id.
STRING TextField(int id, int n);
// The working value of a file-choice button: text 2917 followed by the given texts.
STRING BrowseValue(std::initializer_list<int> texts);
// The dial-up entry names, sorted; none without dial-up networking.
void DialupEntries(STRINGARRAY& entries);
