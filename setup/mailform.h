// MAILFORM: shows a prepared outgoing mail (recipient read-only; sender, subject and body
// editable) and sends it by SMTP when the user presses Send, after asking to go online.
// The texts are built in: German for language 7, English otherwise.
#pragma once
#include "lib/comm/email.h"
#include "lib/ui/datadialogs.h"

class MAILFORM : public DATAPAGEDIALOG
{
public:
    EMAIL* Mail;
    STRING Title;
    STRING Receiver, Sender, Subject, Body;     // the form's copies of the mail's fields
    STRING Unused;
    int Sent;

    // Runs the form of template dialog for mail, titled title, owned by owner (may be NULL).
    // 1 when the mail was sent, else 0; Send writes the edited fields back into mail.
    static int Run(EMAIL& mail, int dialog, const char* title, HWND owner = NULL);
    // The push action of Send: finds its form through the dialog window.
    static STRING OnSend(int unused, HWND dialog, STRING value);
    // Text n (1..7) of the set of the language: online caption and question, sending,
    // sent, error prefix, error message with "$error", closing label.
    static STRING Text(int language, int n);

private:
    MAILFORM(EMAIL& mail, int dialog, const char* title, HWND owner);
    void Send();
};
