// The mail viewer.
#include "app/ui/showmessage.h"
#include <string.h>
#include "app/core/approot.h"
#include "app/mail/mailformat.h"
#include "ids/core.h"
#include "ids/imap.h"
#include "ids/inbox.h"
#include "lib/core/harvo.h"
#include "lib/core/html.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // Line ends as the edit controls want them: CR LF.
    STRING CrLf(const STRING& text)
    {
        STRING s = text.NotNull() ? text : STRING("");
        // Going to plain LF first keeps existing pairs from being doubled: "a\r\nb\n" becomes
        // "a\nb\n", then "a\r\nb\r\n".
        s.Replace("\r\n", "\n");
        s.Replace("\n", "\r\n");
        return s;
    }

    // Gives the item's place in the dialog's client coordinates, the same ones PlaceItem takes. A
    // missing item gives an empty rectangle at 0, 0.
    RECT ItemRect(HWND dialog, int id)
    {
        RECT r = {0, 0, 0, 0};
        HWND item = GetDlgItem(dialog, id);
        if (item) {
            GetWindowRect(item, &r);
            MapWindowPoints(NULL, dialog, (POINT*)&r, 2);
        }
        return r;
    }

    void PlaceItem(HWND dialog, int id, int x, int y, int width, int height)
    {
        HWND item = GetDlgItem(dialog, id);
        // A missing item is skipped and negative sizes become 0, so callers can subtract without
        // checking in a very small window.
        if (item)
            SetWindowPos(item, NULL, x, y, width > 0 ? width : 0, height > 0 ? height : 0,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }

    const char* kRegPath = "Software\\Harvo\\";

    // What a text box holds at most.
    const int kBoxMax = 65535;

    // A text as its box takes it, its line ends CR LF: a longer one is cut (not between CR
    // and LF) and ends with note 3200, the whole within kBoxMax. Only the part that fits is
    // converted.
    STRING FitBox(const STRING& text)
    {
        const char* p = text.Length() ? (const char*)text : "";
        int length = text.Length();
        long long whole = length;
        // Counts the length after conversion without converting: each LF without a CR before it
        // adds one, so "a\nb" counts as 4. The sum is wider than int because a text of bare line
        // ends nearly doubles.
        for (int i = 0; i < length; i++)
            if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
                whole++;
        if (whole <= kBoxMax)
            return CrLf(text);
        STRING note;
        note.Format(Text(IDS_MSGCUT), (int)(whole < 0x7fffffff ? whole : 0x7fffffff));
        // Conversion never shortens a text, so its first kBoxMax characters are enough to fill the
        // box.
        STRING cut = CrLf(text.Left(kBoxMax));
        int keep = kBoxMax - note.Length();
        // If the cut would fall between CR and LF, the CR goes too, and the note doesn't follow
        // half a line end.
        if (keep > 0 && cut[keep - 1][0] == '\r' && cut[keep][0] == '\n')
            keep--;
        cut.Truncate(keep > 0 ? keep : 0);
        cut += note;
        return cut;
    }
}

SHOWMESSAGE::SHOWMESSAGE(HASH& mail, const char* button1, const char* button2, int dialog)
    : DATAPAGEDIALOG(dialog, NULL), WhiteBrush(CreateSolidBrush(RGB(255, 255, 255))), Mail(mail)
{
    logit("SHOWMESSAGE::SHOWMESSAGE\n");
    SetHook(CloseOnCancelHook);
    if (!RestoreWindowPos(Text(IDS_APPKEY), "ShowMsgPos"))
        Move(50, 50, 450, 400);
    // The header box is laid over the top of the text box, 64 high. ShowParts relies on this
    // shared top edge when it moves the text below the header or back.
    RECT text = ItemRect(hWnd, IDC_MSGTEXT);
    PlaceItem(hWnd, IDC_MSGHEADER, text.left, text.top, text.right - text.left, 64);
    ArrangeControls();
    Show(SW_SHOW);
    // A stored position can lie off the screen, for instance after a monitor was removed.
    if (!IsOnScreen())
        Move(20, 20, 350, 150);
    const char* labels[2] = {button1, button2};
    for (int i = 0; i < 2; i++) {
        // The two button ids must be consecutive. A null or empty label hides its button.
        HWND button = GetDlgItem(hWnd, IDC_MSGBUTTON1 + i);
        if (labels[i] && *labels[i])
            SetWindowTextA(button, labels[i]);
        else
            ShowWindow(button, SW_HIDE);
    }
    logit("SHOWMESSAGE::SHOWMESSAGE done\n");
}

SHOWMESSAGE::~SHOWMESSAGE()
{
    DeleteObject(WhiteBrush);
}

// Prepares the texts, binds them to the controls, runs the dialog and keeps the header choice. The
// texts are members, so they outlast this preparation and ShowParts can switch between them while
// the dialog runs.
int SHOWMESSAGE::Run()
{
    From = Mail.Value("From");
    STRING email = Mail.Value("FromEmail");
    // A sender "Ann" gets the address added in angle brackets; where name and address are the
    // same, it is shown once.
    if (email.Length() > 0 && StrICmp(From, email) != 0)
        From = From + " <" + email + ">";
    Subject = Mail.Value("Subject");
    To = Mail.Value("To");
    STRING type("text/plain");
    GetMailTextPart(Mail.Value("X-Transport"), Mail.Value("Body"), Header, Source, type, NULL);
    // The type alone is not enough: without an html or body tag in the text it is shown as it
    // stands, and the source box is hidden.
    int html = StrICmp(type, "text/html") == 0 && (Source.iFind("<html") || Source.iFind("<body"));
    if (html) {
        STRINGARRAY tags;
        HtmlToText(Source, Readable, tags, 0);
    } else {
        Readable = Source;
    }
    ShowWindow(GetDlgItem(hWnd, IDC_MSGSHOWSOURCE), html ? SW_SHOW : SW_HIDE);
    // Fewer than 3 characters count as no body, so stray line ends don't leave an apparently empty
    // window.
    if (Readable.Length() < 3)
        Readable = Text(IDS_MAIL_NOBODY);
    // Fitted before the items are made, so each text is within the 65535 given to its box.
    Readable = FitBox(Readable);
    Source = FitBox(Source);
    Header = CrLf(Header);
    Header.Strip('R', "\r\n");
    Header = FitBox(Header);
    REGISTRY reg(Text(IDS_APPKEY), kRegPath, 1);
    STRING stored = reg.Read("ShowMsgHdr");
    ShowHeader = stored.Length() > 0 && atoi(stored) != 0 ? "1" : "0";
    ShowSource = "0";
    // The visible box has a string of its own, so what it stores at the end overwrites neither the
    // readable text nor the source.
    Shown = Readable;
    AddItem(new DATAEDIT(IDC_MSGFROM, From, 128));
    AddItem(new DATAEDIT(IDC_MSGSUBJECT, Subject, 512));
    AddItem(new DATAEDIT(IDC_MSGTO, To, 512));
    AddItem(new DATAEDIT(IDC_MSGTEXT, Shown, 65535));
    AddItem(new DATAEDIT(IDC_MSGHEADER, Header, 65535));
    AddItem(new DATAEDIT(IDC_MSGREADABLE, Readable, 65535));
    AddItem(new DATAEDIT(IDC_MSGSOURCE, Source, 65535));
    AddItem(new DATACHECK(IDC_MSGSHOWHEADER, ShowHeader));
    AddItem(new DATACHECK(IDC_MSGSHOWSOURCE, ShowSource));
    LoadAll();
    // Comes after LoadAll, because it reads the state of the check boxes.
    ShowParts();
    INT_PTR rc = Process(0);
    if (EndedByQuit)
        NoSave();
    StoreAll();
    // A result of 0 leaves the stored header choice as it was.
    if (rc != 0)
        reg.Write("ShowMsgHdr", ShowHeader.NotNull() && atoi(ShowHeader) != 0 ? "1" : "0");
    return (int)rc;
}

// The shown text by box 242, the header box by 241.
void SHOWMESSAGE::ShowParts()
{
    // The box is set only when the choice changes: a long text costs its wrap each time.
    int source = IsDlgButtonChecked(hWnd, IDC_MSGSHOWSOURCE) == BST_CHECKED;
    if (source != ShownSource) {
        SetDlgItemTextA(hWnd, IDC_MSGTEXT, source ? Source : Readable);
        ShownSource = source;
    }
    // The bottom edge of the text stays fixed and only its top moves. With the header at 100 to
    // 164 the text starts at 172; with the header hidden it starts at 100 again.
    RECT header = ItemRect(hWnd, IDC_MSGHEADER), text = ItemRect(hWnd, IDC_MSGTEXT);
    int top = header.top;
    if (IsDlgButtonChecked(hWnd, IDC_MSGSHOWHEADER) == BST_CHECKED) {
        ShowWindow(GetDlgItem(hWnd, IDC_MSGHEADER), SW_SHOW);
        top = header.bottom + 8;
    } else {
        ShowWindow(GetDlgItem(hWnd, IDC_MSGHEADER), SW_HIDE);
    }
    PlaceItem(hWnd, IDC_MSGTEXT, text.left, top, text.right - text.left, text.bottom - top);
    InvalidateRect(hWnd, NULL, TRUE);
}

void SHOWMESSAGE::ArrangeControls()
{
    logit("SHOWMESSAGE::ArrangeControls\n");
    RECT client;
    ::GetClientRect(hWnd, &client);
    // The text box's left edge serves as the margin for the whole layout, so moving it in the
    // template shifts the right and bottom spacing too.
    int margin = ItemRect(hWnd, IDC_MSGTEXT).left;
    int right = client.right - margin;
    for (int id : {IDC_MSGFROM, IDC_MSGSUBJECT, IDC_MSGTO, IDC_MSGHEADER, IDC_MSGTEXT}) {
        RECT r = ItemRect(hWnd, id);
        // Only the widths change here, and an item that starts beyond the right margin is left
        // alone.
        if (r.left < right)
            PlaceItem(hWnd, id, r.left, r.top, right - r.left, r.bottom - r.top);
    }
    for (int id : {IDC_MSGBUTTON1, IDC_MSGBUTTON2, IDOK}) {
        RECT r = ItemRect(hWnd, id);
        int height = r.bottom - r.top, width = r.right - r.left;
        // OK keeps to the right margin while the other two stay at their left edge. All sit half a
        // margin above the bottom: height 400, margin 10 and button height 24 give a top of 371.
        int x = id == IDOK ? client.right - margin - width : r.left;
        PlaceItem(hWnd, id, x, client.bottom - margin / 2 - height, width, height);
    }
    // The text comes last because it fills the space down to OK, whose new position must be known.
    RECT ok = ItemRect(hWnd, IDOK), text = ItemRect(hWnd, IDC_MSGTEXT);
    if (text.top < ok.top - margin)
        PlaceItem(hWnd, IDC_MSGTEXT, text.left, text.top, text.right - text.left, ok.top - margin - text.top);
    logit("SHOWMESSAGE::~ArrangeControls\n");
}

INT_PTR SHOWMESSAGE::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "SHOWMESSAGE WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    INT_PTR rc = 0;
    switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
        ArrangeControls();
        // A position off the screen is not stored, so the last usable one remains for the next
        // time.
        if (IsOnScreen())
            StoreWindowPos(Text(IDS_APPKEY), "ShowMsgPos");
        rc = DATAPAGEDIALOG::DlgProc(msg, wp, lp);
        break;
    case WM_COMMAND:
        // A high word of 0 is a button click, so notifications such as text changes don't trigger
        // a new layout.
        if (HIWORD(wp) == 0)
            ShowParts();
        rc = DATAPAGEDIALOG::DlgProc(msg, wp, lp);
        break;
    case WM_CTLCOLORSTATIC:
        // A read-only edit asks for its colours with this message. Both the text background and
        // the returned brush are white, so the box looks the same behind and beside the letters.
        if ((HWND)lp == GetDlgItem(hWnd, IDC_MSGTEXT)) {
            SetBkColor((HDC)wp, RGB(255, 255, 255));
            rc = (INT_PTR)WhiteBrush;
        } else {
            rc = DATAPAGEDIALOG::DlgProc(msg, wp, lp);
        }
        break;
    case WM_SIZING: {
        RECT* r = (RECT*)lp;
        // The edge being dragged gives way, so the opposite one stays put: dragging the left edge
        // to 600 with the right at 900 sets left to 500.
        if (r->right - r->left < 400) {
            if (wp == WMSZ_LEFT || wp == WMSZ_TOPLEFT || wp == WMSZ_BOTTOMLEFT)
                r->left = r->right - 400;
            else
                r->right = r->left + 400;
        }
        if (r->bottom - r->top < 350) {
            if (wp == WMSZ_TOP || wp == WMSZ_TOPLEFT || wp == WMSZ_TOPRIGHT)
                r->top = r->bottom - 350;
            else
                r->bottom = r->top + 350;
        }
        // TRUE tells Windows that the rectangle was handled here.
        rc = TRUE;
        break;
    }
    default:
        rc = DATAPAGEDIALOG::DlgProc(msg, wp, lp);
    }
    logit_level(7, "SHOWMESSAGE WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
}

int APP::ShowMessage(HASH& mail, const char* button1, const char* button2)
{
    // The viewer works on a copy, which lives until Run has returned, so the caller's mail stays
    // untouched.
    HASH copy(mail);
    SHOWMESSAGE viewer(copy, button1, button2, IDD_SHOWMESSAGE);
    return viewer.Run();
}
