// SHOWMESSAGE: the mail viewer, a modal dialog without an owner that shows one mail record:
// sender, subject, recipients, its readable text (the text part, HTML as plain text), on
// request the header and, for an HTML mail, the HTML source. Two extra buttons, labelled by
// the caller, end it with their ids (101, 102); OK gives 1, the close box and Escape 2.
// Its position ("ShowMsgPos") and the header switch ("ShowMsgHdr") live in the registry.
#pragma once
#include <windows.h>
#include "lib/core/hash.h"
#include "lib/core/strings.h"
#include "lib/ui/datadialogs.h"

class SHOWMESSAGE : public DATAPAGEDIALOG
{
public:
    // The viewer keeps its own copy of mail; a label that is NULL or empty hides its button.
    SHOWMESSAGE(HASH& mail, const char* button1, const char* button2, int dialog);
    ~SHOWMESSAGE() override;
    INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override;
    int Run();
    void ArrangeControls();

    HBRUSH WhiteBrush;
    HASH Mail;
    // The texts as their boxes hold them (each cut to 65,535 characters with a note).
    STRING From, Subject, To, Shown, Header, Readable, Source, ShowHeader, ShowSource;
    int ShownSource = 0;        // 1 while the shown text 203 holds the source

private:
    void ShowParts();
};
