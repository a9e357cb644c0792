/*
 * Lets the user edit copies of a mail's fields and sends the mail from inside the running dialog.
 * Run builds the form on the stack, binds the controls and returns Sent when the dialog ends; the
 * Send button reaches the form again through OnSend and the window's user data. A failed attempt
 * leaves the dialog open for another try.
 */
#include "setup/mailform.h"
#include <vector>
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    // Text picks these by position, so both sets need the same seven texts in the same order, and
    // no text may contain "|" itself.
    const char* const kGerman = "Internet Verbindung|Bitte klicken Sie auf OK, wenn Sie eine Internetverbindung "
                                "hergestellt haben.|Sende eMail ...|Die eMail wurde verschickt. Vielen Dank!|Fehler: |"
                                "Es ist ein Fehler aufgetreten ($error). Bitte versuchen Sie es noch einmal oder "
                                "schicken Sie den Text per Post, Fax oder mit Ihrem eigenen eMail Programm.|Fertig";
    const char* const kEnglish = "Internet Connection|Please press OK when an Internet connection is available|"
                                 "Sending mail ...|Your mail has been sent. Thank you!|Error: |An error occurred "
                                 "($error)!  Please try the send button again or use fax/mail or your own email "
                                 "program to send the text.|Done";
    enum { TO = 1001, FROM = 1002, SUBJECT = 1003, BODY = 1004, STATUS = 1005, SEND = 1009 };

    STRING ItemText(HWND dialog, int id)
    {
        HWND h = GetDlgItem(dialog, id);
        // The length excludes the terminator, hence the extra byte; a missing control yields an
        // empty string.
        std::vector<char> text(h ? GetWindowTextLengthA(h) + 1 : 1, 0);
        if (h)
            GetWindowTextA(h, text.data(), (int)text.size());
        return STRING(text.data());
    }
}

STRING MAILFORM::Text(int language, int n)
{
    // n counts from 1 and the token index from 0, so Text(7, 1) is "Internet Verbindung".
    return STRING(language == 7 ? kGerman : kEnglish).Token(n - 1, "|", STRFIELD_EMPTY);
}

MAILFORM::MAILFORM(EMAIL& mail, int dialog, const char* title, HWND owner)
    : DATAPAGEDIALOG(dialog, owner), Mail(&mail), Title(title ? title : ""), Receiver(mail.Receiver),
      Sender(mail.Sender), Subject(mail.Subject), Body(mail.Text), Unused(""), Sent(0)
{
}

int MAILFORM::Run(EMAIL& mail, int dialog, const char* title, HWND owner)
{
    MAILFORM form(mail, dialog, title, owner);
    if (!form.hWnd)
        return 0;
    SetWindowTextA(form.hWnd, form.Title);
    form.AddItem(new DATAEDIT(TO, form.Receiver, 128));
    form.AddItem(new DATAEDIT(FROM, form.Sender, 128));
    form.AddItem(new DATAEDIT(SUBJECT, form.Subject, 128));
    form.AddItem(new DATAEDIT(BODY, form.Body, 8192));
    form.AddItem(new DATAPUSH(SEND, form.Unused, OnSend, 0));
    SendDlgItemMessageA(form.hWnd, TO, EM_SETREADONLY, TRUE, 0);
    HWND body = GetDlgItem(form.hWnd, BODY);
    // Enter has to start a new line in the body instead of pressing the dialog's default button.
    SetWindowLongPtrA(body, GWL_STYLE, GetWindowLongPtrA(body, GWL_STYLE) | ES_WANTRETURN);
    SetDlgItemTextA(form.hWnd, IDCANCEL, gLanguage == 7 ? "Abbruch" : "Cancel");
    form.Sent = 0;
    // The base class is named because the static Run of this class hides the inherited one.
    form.DATAPAGEDIALOG::Run();
    return form.Sent;
}

STRING MAILFORM::OnSend(int, HWND dialog, STRING value)
{
    // The action gets only a window, so the form comes from its user data. The pointer is taken as
    // DIALOG* first, and the dynamic cast gives NULL for a dialog of another class.
    MAILFORM* form = dynamic_cast<MAILFORM*>((DIALOG*)GetWindowLongPtrA(dialog, GWLP_USERDATA));
    if (form)
        form->Send();
    return value;
}

void MAILFORM::Send()
{
    // The texts are read straight from the controls, and the caller's mail keeps these edits even
    // when sending fails.
    Mail->Receiver = ItemText(hWnd, TO);
    Mail->Sender = ItemText(hWnd, FROM);
    Mail->Subject = ItemText(hWnd, SUBJECT);
    Mail->Text = ItemText(hWnd, BODY);
    // Both buttons are off during the attempt, so it can be neither started twice nor cancelled
    // halfway.
    EnableWindow(GetDlgItem(hWnd, SEND), FALSE);
    EnableWindow(GetDlgItem(hWnd, IDCANCEL), FALSE);
    if (Mail->Text.Length() > 3) {
        MessageInfo(NULL, Text(gLanguage, 1), Text(gLanguage, 2));
        SetDlgItemTextA(hWnd, STATUS, Text(gLanguage, 3));
        UpdateWindow(hWnd);
        char error[256] = "";
        if (Mail->Send(error, sizeof error)) {
            SetDlgItemTextA(hWnd, STATUS, Text(gLanguage, 4));
            MessageInfo(hWnd, Title, Text(gLanguage, 4));
            // Becomes the result of Run; the dialog itself stays open until the user closes it.
            Sent = 1;
        } else {
            STRING message = Text(gLanguage, 6);
            message.Replace("$error", error);
            SetDlgItemTextA(hWnd, STATUS, Text(gLanguage, 5) + error);
            MessageError(hWnd, Title, message);
            // Send comes back here, after a failure; after a success it stays off, so the same
            // mail is not sent twice.
            EnableWindow(GetDlgItem(hWnd, SEND), TRUE);
        }
    }
    EnableWindow(GetDlgItem(hWnd, IDCANCEL), TRUE);
    SetDlgItemTextA(hWnd, IDCANCEL, Text(gLanguage, 7));
}
