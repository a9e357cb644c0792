// The options dialogs' settings copy and page builder.
#include "app/ui/optionpage.h"
#include <string.h>
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "ids/options.h"
#include "lib/comm/winras.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/ui/wincontrols.h"

namespace
{
    // NULL and "" count as different, so a value that went from one to the other is stored.
    // Comparing length and bytes also covers texts with zero bytes inside.
    int Same(const STRING& a, const STRING& b)
    {
        if (a.IsNull() || b.IsNull())
            return a.IsNull() == b.IsNull();
        return a.Length() == b.Length() && memcmp(a.Buffer, b.Buffer, a.Length()) == 0;
    }
}

SETTINGSCOPY::SETTINGSCOPY(APP& app)
{
    app.pState.Names.Lock();
    Before = app.pState;
    app.pState.Names.Unlock();
    // Pages may ask for keys the settings lack, and Value then creates them in Work. The lock is
    // needed only while the shared record is copied.
    Before.AllowNewNames(1);
    Work = Before;
    Work.AllowNewNames(1);
}

void SETTINGSCOPY::StoreChanged(APP& app)
{
    STRINGARRAY names = Work.GetNames();
    app.pState.Names.Lock();
    int allowed = app.pState.AllowNewNames(1);
    for (int i = 0; i < names.NumItems(); i++) {
        const char* name = *names.Get(i);
        STRING& now = Work.Get(name);
        // With "5" in both copies and "8" written by another thread meanwhile, the value is
        // skipped and "8" stays. With "6" in Work, "6" replaces whatever is there now. A name that
        // has since vanished from the settings is written again even if unchanged.
        if (Before.Exists(name) && Same(Before.Get(name), now) && app.pState.Exists(name))
            continue;
        app.pState[name] = now;
    }
    app.pState.AllowNewNames(allowed);
    app.pState.Names.Unlock();
}

void TidySmtpLogin(HASH& work)
{
    work["SpamSmptpAuthUser"].Strip('B', " \t");
    // Kept protected in the settings file, never as plain text.
    work["SpamSmptpAuthPass"].SetFlags(STRINGFLAG_RAW);
}

// Returns a reference into the working copy, not a text of its own, so what an item stores there
// is what StoreChanged later finds.
STRING& OPTIONPAGE::Value(const char* key)
{
    STRING& v = Values[key];
    if (v.IsNull())
        v = "";
    return v;
}

void OPTIONPAGE::Check(int id, const char* key)
{
    Page->AddItem(new DATACHECK(id, Value(key)));
}

void OPTIONPAGE::Radio(int id, const char* key, int number)
{
    Page->AddItem(new DATARADIO(id, Value(key), number));
}

void OPTIONPAGE::List(int id, const char* key, STRINGARRAY* entries)
{
    Page->AddItem(new DATALIST(id, Value(key), entries));
}

void OPTIONPAGE::ListText(int id, const char* key, STRINGARRAY* entries)
{
    Page->AddItem(new DATALISTTEXT(id, Value(key), entries));
}

void OPTIONPAGE::Edit(int id, const char* key, int maxlength)
{
    Page->AddItem(new DATAEDIT(id, Value(key), maxlength));
}

void OPTIONPAGE::Spin(int id, const char* key, int lowest, int highest)
{
    Page->AddItem(new DATASPIN(id, Value(key), lowest, highest));
}

void OPTIONPAGE::Push(int id, const char* key, PUSHACTION action, int parameter)
{
    Page->AddItem(new DATAPUSH(id, Value(key), action, parameter));
}

void OPTIONPAGE::PushScratch(int id, const STRING& initial, PUSHACTION action, int parameter)
{
    // The item is given a reference to the new element. A deque keeps such references valid when
    // more are appended; a vector could move its elements and break them.
    Scratch.push_back(initial);
    Page->AddItem(new DATAPUSH(id, Scratch.back(), action, parameter));
}

void OPTIONPAGE::OffDisables(int target, std::initializer_list<int> depends)
{
    for (int d : depends)
        Page->AddDisableItem(target, d, 1);
}

void OPTIONPAGE::EditRule(int target, int depend, int condition)
{
    Page->AddDisableItem(target, depend, condition);
}

// A menu text "&Options...\tCtrl+O" gives "Options". Without a tab or "." strcspn returns the full
// length and nothing is cut; an unknown command gives "".
STRING CaptionFromMenu(int command)
{
    MENU menu(IDR_MAINWINDOW, gLangModule);
    STRING text = menu.GetString(command);
    if (text.IsNull())
        return STRING("");
    text.Replace("&", "", 1);
    return text.Left((int)strcspn(text, "\t."));
}

STRING LangText(int id)
{
    return OSYS::GetStringFromResource(id, gLangModule);
}

STRING TextField(int id, int n)
{
    STRING field = LangText(id).Token(n, "|");
    // Callers get "" for a field past the last one, never NULL.
    return field.NotNull() ? field : STRING("");
}

STRING BrowseValue(std::initializer_list<int> texts)
{
    STRING value = LangText(IDS_BROWSETITLE);
    for (int id : texts)
        value += LangText(id);
    return value;
}

void DialupEntries(STRINGARRAY& entries)
{
    STRING names = WINRAS::GetEntryNames();
    // Without names the caller's array is left as it was passed, not emptied.
    if (names.Length() == 0)
        return;
    STRINGARRAY split(names, "|");
    entries = split;
    if (entries.NumItems() > 1)
        entries.Sort(0);
}
