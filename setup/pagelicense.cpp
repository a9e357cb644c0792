/*
 * Shows the licence agreement and holds the user there until it is accepted or the page is left
 * another way. One text, loaded and normalised once, serves both the edit control and the print
 * button. Acceptance is enforced twice: the window hook switches the Next button while the page
 * runs, and the loop in PageLicense checks the box again afterwards.
 */
#include "setup/pagelicense.h"
#include <stdlib.h>
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "setup/install.h"
#include "setup/winprint.h"
#include "lang/ids/setuppages.h"

// The built-in agreements, for a package without a licence file; "$PROGRAM" is the product.
static const char kGermanLicense[] =
    "Lizenzvereinbarung f\xfcr $PROGRAM\n"
    "\n"
    "Bitte lesen Sie diese Vereinbarung sorgf\xe4ltig, bevor Sie $PROGRAM installieren.\n"
    "\n"
    "1. Sie d\xfcrfen $PROGRAM auf Ihren eigenen Rechnern installieren und benutzen.\n"
    "2. Sie d\xfcrfen $PROGRAM nicht ver\xe4ndern, zerlegen oder ohne Erlaubnis des Herausgebers "
    "weitergeben oder verkaufen.\n"
    "3. $PROGRAM wird ohne jede Gew\xe4hr geliefert, so wie es ist. Der Herausgeber haftet nicht "
    "f\xfcr Sch\xe4" "den, die aus der Benutzung entstehen, soweit das Gesetz dies erlaubt.\n"
    "4. Mit dem Setzen des H\xe4kchens stimmen Sie dieser Vereinbarung zu. Wenn Sie nicht "
    "zustimmen, brechen Sie die Installation ab.\n";

// Also used for language 12, which has a file name of its own but no built-in text.
static const char kEnglishLicense[] =
    "Licence agreement for $PROGRAM\n"
    "\n"
    "Please read this agreement carefully before you install $PROGRAM.\n"
    "\n"
    "1. You may install and use $PROGRAM on computers of your own.\n"
    "2. You may not change, take apart, pass on or sell $PROGRAM without the publisher's "
    "permission.\n"
    "3. $PROGRAM comes as it is, without any warranty. As far as the law allows, the publisher "
    "is not liable for any damage that comes from its use.\n"
    "4. By ticking the box you accept this agreement. If you do not accept it, cancel the "
    "installation.\n";

STRING SETUP::LicenseText(int lang, const char* title)
{
    const char* file = lang == 49 ? "LIZENZ.TXT" : lang == 12 ? "LICENSEFR.TXT" : "LICENSE.TXT";
    STRING text;
    if (!text.Load(file, "r"))
        text = lang == 49 ? kGermanLicense : kEnglishLicense;
    text.Replace("$PROGRAM", title ? title : "");
    // Existing pairs are reduced to "\n" first; expanding at once would turn "\r\n" into "\r\r\n".
    // So "a\r\nb\n" passes through "a\nb\n" and ends as "a\r\nb\r\n".
    text.Replace("\r\n", "\n");
    text.Replace("\n", "\r\n");
    return text;
}

STRING SETUP::PrintLicense(int parameter, HWND page, STRING value)
{
    (void)parameter;
    WINPRINT printer;
    // When no printer is selected, nothing is printed and the page simply goes on.
    if (printer.SelectPrinter(page, NULL, NULL, -1, NULL, 0)) {
        printer.SetFont("Courier New", 12, 0, 0);
        printer.SetMargins(25, 25, 15, 20);
        printer.StartJob("ORDER", 0);
        printer.NewPage();
        printer.Print(value, value.Length());
        printer.EndJob();
    }
    return value;
}

LRESULT SETUP::LicenseAcceptHook(HWND page, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)wp;
    (void)lp;
    // Any command of the page refreshes the button, not just a click on the box, because the state
    // is read from the box itself. The page's parent is the wizard frame that owns Next.
    if (msg == WM_COMMAND)
        EnableWindow(GetDlgItem(GetParent(page), SETUPDIALOG::NEXT),
                     IsDlgButtonChecked(page, IDC_SETUP_LICENSE_ACCEPT) == BST_CHECKED);
    return 0;
}

int SETUP::PageLicense(SETUPDIALOG* frame, DATADIALOG* page)
{
    if (InstallMode == 1)
        return -1;
    // The licence language is a number kept as text in the language module, so a translation
    // chooses its own agreement.
    int lang = atoi(OSYS::GetStringFromResource(IDS_SETUP_LICENSE_LANGUAGE, gLangModule));
    STRING text = LicenseText(lang, ProductTitle);
    // The push item carries the whole agreement as its value, which is how PrintLicense receives
    // the text.
    page->AddItem(new DATAPUSH(IDC_SETUP_LICENSE_PRINT, text, PrintLicense, 0));
    HWND edit = GetDlgItem(page->hWnd, IDC_SETUP_LICENSE_TEXT);
    SendMessageA(edit, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextA(edit, text);
    SendMessageA(edit, EM_SETSEL, 0, 1);
    // Set before the page runs, so that the first tick of the box already reaches Next.
    page->SetHook(LicenseAcceptHook);
    HWND next = GetDlgItem(frame->hWnd, SETUPDIALOG::NEXT);
    int result;
    // Next counts only with the agreement accepted, however it was reached.
    do {
        SendMessageA(next, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        // Gives the button its starting state on each pass, for the hook acts only when a command
        // arrives. A box that is still ticked enables Next right away.
        EnableWindow(next, IsDlgButtonChecked(page->hWnd, IDC_SETUP_LICENSE_ACCEPT) == BST_CHECKED);
        InvalidateRect(next, NULL, TRUE);
        // Back and Cancel leave the loop at once; only NEXT with an unticked box runs the page
        // again.
        result = frame->RunPage();
    } while (result == SETUPDIALOG::NEXT && IsDlgButtonChecked(page->hWnd, IDC_SETUP_LICENSE_ACCEPT) != BST_CHECKED);
    return result;
}
