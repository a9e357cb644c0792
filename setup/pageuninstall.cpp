/*
 * Runs the uninstall wizard's pages and the thread that does the removal. The feedback page and
 * the remove-mode page can both open the mail form through SendUninstallMail, which sets
 * FeedbackFlag so that the second one makes no further offer. RemoveThread takes the RemoveMode
 * chosen before it, reads the registration, deletes in a fixed order and then looks at the disk
 * for what is left. It changes the frame and its page by messages to the frame window.
 */
#include "setup/pageuninstall.h"
#include <windows.h>
#include <commctrl.h>
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "setup/hook.h"
#include "setup/mailform.h"
#include "setup/remove.h"
#include "setup/threadpage.h"
#include "setup/uninstall.h"
#include "lang/ids/setup.h"
#include "lang/ids/setupuninstall.h"

// The publisher's feedback mailbox and mail server, a build setting.
#ifndef VL_SETUP_FEEDBACK
#define VL_SETUP_FEEDBACK "uninstall@vorlithane.invalid;mail.vorlithane.invalid"
#endif

static STRING Text(int id)
{
    STRING t = OSYS::GetStringFromResource(id, gLangModule);
    t.Replace("$PROGRAM", SETUP::UninstallProduct);
    return t;
}

static int Ask(HWND owner, int id)
{
    return MessageYesNo(owner, SETUP::UninstallCaption, Text(id));
}

int SETUP::FeedbackTarget(const char* registered, STRING& address, STRING& server)
{
    // NULL or an empty value falls back to the built-in target. Without a semicolon the whole text
    // becomes the address and the server stays empty, so the result is 0 and SendUninstallMail
    // opens no form.
    STRING target(registered && *registered ? registered : VL_SETUP_FEEDBACK);
    int semicolon = target.Pos(";");
    address = semicolon >= 0 ? target.Left(semicolon) : target;
    server = semicolon >= 0 ? target.Mid(semicolon + 1) : STRING("");
    address.Strip('B', " ");
    server.Strip('B', " ");
    return address.Pos("@") >= 0 && server.Pos(".") >= 0;
}

STRING SETUP::SendUninstallMail(int id, HWND window, STRING)
{
    STRING comment("");
    HWND edit = GetDlgItem(window, id);
    if (edit) {
        // Room for the 1024 characters the feedback page's edit takes, plus the closing zero.
        char text[1025] = "";
        GetWindowTextA(edit, text, sizeof text);
        comment = text;
    }
    STRING version = RegisteredValue(UninstallKey, "Version");
    if (!version.Length())
        version = "0.00";
    STRING address, server;
    if (FeedbackTarget(RegisteredValue(UninstallKey, "UninstallEmail"), address, server)) {
        STRING subject = UninstallProduct + " V" + version + " uninstall";
        EMAIL mail("", address, subject, comment, server);
        STRING title = OSYS::GetStringFromResource(IDS_MAILFORM_TITLE, gLangModule).Token(0, "|", STRFIELD_EMPTY);
        MAILFORM::Run(mail, IDD_MAILFORM, title, GetAncestor(window, GA_ROOT));
        // Set once the form has run, whatever came of it.
        FeedbackFlag = "1";
    }
    return STRING("");
}

// The setup program's own icon in the frame's header.
static void HeaderIcon(SETUPDIALOG* frame, int id)
{
    HWND h = GetDlgItem(frame->hWnd, 10793);
    HICON icon = LoadIconA(gInstance, MAKEINTRESOURCEA(id));
    if (!h || !icon)
        return;
    // The type of a static is a number in the low bits, not a set of flags, so the old one is
    // cleared first: SS_BITMAP (0x0E) combined with SS_ICON (0x03) would give 0x0F, another type.
    SetWindowLongPtrA(h, GWL_STYLE, (GetWindowLongPtrA(h, GWL_STYLE) & ~SS_TYPEMASK) | SS_ICON | SS_CENTERIMAGE);
    SendMessageA(h, STM_SETICON, (WPARAM)icon, 0);
}

int SETUP::PageUninstallFeedback(SETUPDIALOG* frame, DATADIALOG* page)
{
    HeaderIcon(frame, IDI_SETUP_FEEDBACK);
    STRING comment(""), unused("");
    page->AddItem(new DATAEDIT(202, comment, 1024));
    page->AddItem(new DATAPUSH(110, unused, SendUninstallMail, 202));
    page->AddDisableItem(110, 202, 1);
    EnableWindow(GetDlgItem(page->hWnd, 110), FALSE);     // the comment starts empty
    SetFocus(GetDlgItem(page->hWnd, 202));
    return frame->RunPage();
}

int SETUP::PageRemoveMode(SETUPDIALOG* frame, DATADIALOG* page)
{
    RemoveMode = "0";
    SetDlgItemTextA(page->hWnd, 201, Text(IDS_REMOVEMODE_TEXT) + Text(IDS_REMOVEMODE_TEXT2));
    page->AddItem(new DATARADIO(221, RemoveMode, 0));
    page->AddItem(new DATARADIO(222, RemoveMode, 1));
    int result = frame->RunPage();
    int confirmed = 0;
    // Removing everything needs a Yes. A No runs the same page again, where the user can change
    // the mode or cancel.
    while (result != 0 && RemoveMode.AsInt() == 1) {
        if (Ask(frame->hWnd, IDS_REMOVE_ALL_CONFIRM)) {
            confirmed = 1;
            break;
        }
        result = frame->RunPage();
    }
    if (confirmed && StrICmp(FeedbackFlag, "1") != 0 && Ask(frame->hWnd, IDS_FEEDBACK_OFFER) &&
        Ask(frame->hWnd, IDS_FEEDBACK_SECOND))
        SendUninstallMail(0, page->hWnd, STRING(""));     // no control 0: an empty comment
    return result;
}

int SETUP::PageRemove(SETUPDIALOG* frame, DATADIALOG* page)
{
    return RunThreadPage(frame, page, RemoveThread);
}

DWORD WINAPI SETUP::RemoveThread(void* param)
{
    PAGETHREAD* b = (PAGETHREAD*)param;
    HWND frame = b->Frame->hWnd, bar = b->Bar->hWnd;
    int mode = RemoveMode.AsInt();
    if (NewSetupHook)
        NewSetupHook(8, 0, frame, bar, NULL, mode);
    REMOVAL r;
    // What the later steps need is copied into r here, because RemoveRegistration deletes the key
    // it comes from and Leftovers still uses the lists after that.
    ReadRemoval(UninstallKey, r);
    if (SetupHook)
        SetupHook(2, UninstallFolder);
    // Fetched before RemoveData, which deletes product keys and can take this value with them.
    // Mode 0 passes "", so a data folder that was meant to stay is not reported.
    STRING data = mode == 1 ? DataFolder(UninstallKey) : STRING("");
    RemoveFiles(r, mode);
    RemoveShortcuts(r);
    if (mode == 1) {
        RemoveFolders(r);
        RemoveData(UninstallKey);
    }
    RemoveRegistration(UninstallKey);
    STRING left = Leftovers(r, mode, data);
    if (SetupHook)
        SetupHook(3, NULL);
    if (NewSetupHook)
        NewSetupHook(9, 0, frame, bar, NULL, 0);
    for (int pos = 0; pos <= 100; pos += 5) {
        PostMessageA(bar, PBM_SETPOS, pos, 0);
        Sleep(50);
    }
    PostMessageA(frame, SETUPDIALOG::MSG_FRAMETEXT, SETUPDIALOG::TITLE,
                 left.Length() ? IDS_REMOVE_INCOMPLETE_TITLE : IDS_REMOVE_DONE_TITLE);
    PostMessageA(frame, SETUPDIALOG::MSG_FRAMETEXT, SETUPDIALOG::SUBTITLE, 0);
    if (left.Length()) {
        // Never "removed" for what is still there: the list of it instead.
        logit("SETUP::RemoveThread left %s\n", (const char*)left);
        PostMessageA(frame, SETUPDIALOG::MSG_PAGESHOW, 201, 0);
        PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 202, IDS_REMOVE_LEFT);
        PostMessageA(frame, SETUPDIALOG::MSG_PAGESHOW, 202, 1);
        // Sent, not posted: lParam points into left, a local of this thread, so the call has to
        // wait until the frame has taken the text. The other texts travel as resource ids and can
        // be posted.
        SendMessageA(frame, SETUPDIALOG::MSG_PAGESTRING, IDC_REMOVE_LEFTLIST, (LPARAM)(const char*)left);
    } else if (mode == 1) {
        PostMessageA(frame, SETUPDIALOG::MSG_PAGESHOW, 201, 0);
        PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 202, IDS_REMOVE_DONE_ALL);
        PostMessageA(frame, SETUPDIALOG::MSG_PAGESHOW, 202, 1);
    }
    PostMessageA(frame, WM_USER + 9, IDCANCEL, 0);
    PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, SETUPDIALOG::BACK, 1);
    PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, IDCANCEL, 1);
    // Posted last: messages from one thread arrive in the order posted, so the buttons are set
    // before Busy falls and DlgProc accepts clicks and closing again.
    PostMessageA(frame, SETUPDIALOG::MSG_DONE, 0, 0);
    return 0;
}
