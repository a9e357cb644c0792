// MAPICLASS: session, stores table, inbox, notification, inbox rows and moves (Extended MAPI,
// bound by name from "MAPI32"). The folder walk is in mapimisc.cpp.
#include "lib/comm/mapiclass.h"
#include <mapitags.h>
#include <mapicode.h>
#include <stdio.h>
#include <string.h>
#include "lib/comm/charset.h"
#include "lib/comm/webget.h"
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"

namespace
{
    // Logs on to the local MAPI profile, lists its stores and serves one open inbox: reading its
    // rows, watching it for changes and moving messages out of it. The constructor binds and logs
    // on, and sets bUpAndRunning last, so that flag tells the other methods whether the session is
    // usable. OpenInboxFolder fills MDBMainObject and the inbox entry id, which notification,
    // reading and moving share until CloseInboxFolder gives them back. Rows pass from
    // GetInboxMessages through ReadInboxMessage to ReleaseInboxMessages, and the hex id in a
    // header record is the form MoveInboxMessage takes. Undo in reverse order: callback, inbox,
    // then the object.
    void CopyName(char* out, const char* text)
    {
        snprintf(out, 256, "%s", text ? text : "");
    }
}

// A failure leaves the object constructed but with bUpAndRunning still 0. Whatever was obtained by
// then stays in its member, and the destructor tests each one before giving it back.
MAPICLASS::MAPICLASS()
    : pMAPIInitialize(NULL), pMAPIUninitialize(NULL), pMAPILogonEx(NULL), pHrAllocAdviseSink(NULL),
      pFreeProws(NULL), pHrQueryAllRows(NULL), pMAPIAllocateBuffer(NULL), pMAPIFreeBuffer(NULL),
      pHrGetOneProp(NULL), pWrapCompressedRTFStream(NULL), hMapi(NULL), Session(NULL),
      StoresTable(NULL), MDBMainObject(NULL), cbInboxEntryId(0), pInboxEntryId(NULL),
      bUpAndRunning(0), bInboxOpen(0), ulAdviseConnection(0), bInitialized(0)
{
    // The lists are made before anything can fail, because the destructor deletes them and the
    // count methods read them even when the logon did not succeed.
    pStores = new DYNARRAY<MAPIMDBRECORD>(128, 64);
    pContactFolders = new DYNARRAY<MAPIFOLDERRECORD>(128, 64);
    pMailFolders = new DYNARRAY<MAPIFOLDERRECORD>(128, 64);
    logit("MAPICLASS::Constructor\n");
    STRING dir = OSYS::GetCurrentDirectory();
    LPSRowSet rows = NULL;
    // The loop runs once; it exists so that any failing step can break to the common end, where
    // the rows are freed and the working directory is set back.
    do {
        hMapi = DLLINTERFACE::Load("MAPI32");
        if (!hMapi) {
            logit("MAPICLASS::Constructor LoadLibrary failed\n");
            break;
        }
        // The number after @ is the stdcall argument size in bytes on 32-bit Windows:
        // HrQueryAllRows takes six 4-byte arguments, hence @24. The chain stops at the first name
        // that cannot be bound, and even an entry point that is not called here must be present
        // for the object to come up.
        if (!DLLINTERFACE::Bind(hMapi, pMAPIInitialize, "MAPIInitialize") ||
            !DLLINTERFACE::Bind(hMapi, pMAPIUninitialize, "MAPIUninitialize") ||
            !DLLINTERFACE::Bind(hMapi, pMAPILogonEx, "MAPILogonEx") ||
            !DLLINTERFACE::Bind(hMapi, pHrAllocAdviseSink, "HrAllocAdviseSink@12") ||
            !DLLINTERFACE::Bind(hMapi, pFreeProws, "FreeProws@4") ||
            !DLLINTERFACE::Bind(hMapi, pHrQueryAllRows, "HrQueryAllRows@24") ||
            !DLLINTERFACE::Bind(hMapi, pMAPIAllocateBuffer, "MAPIAllocateBuffer@8") ||
            !DLLINTERFACE::Bind(hMapi, pMAPIFreeBuffer, "MAPIFreeBuffer@4") ||
            !DLLINTERFACE::Bind(hMapi, pHrGetOneProp, "HrGetOneProp@12") ||
            !DLLINTERFACE::Bind(hMapi, pWrapCompressedRTFStream, "WrapCompressedRTFStream@12"))
            break;
        if (FAILED(pMAPIInitialize(NULL))) {
            logit("MAPICLASS::Constructor MAPIInitiatlize failed\n");  // spelt so on purpose
            break;
        }
        // Set right after MAPIInitialize succeeds, so that the destructor calls MAPIUninitialize
        // exactly when there is an initialization to balance, even if the logon below fails.
        bInitialized = 1;
        if (FAILED(pMAPILogonEx(0, NULL, NULL, MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &Session))) {
            Session = NULL;
            logit("MAPICLASS::Constructor MAPILogonEx failed\n");
            break;
        }
        if (FAILED(Session->GetMsgStoresTable(0, &StoresTable))) {
            StoresTable = NULL;
            logit("MAPICLASS::Constructor GetMsgStoresTable failed\n");
            break;
        }
        SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_RESOURCE_FLAGS}};
        // The columns must be set before the query: HrQueryAllRows gets no property list of its
        // own below and so returns the table's current column set. Its row limit of 0 means no
        // limit.
        if (FAILED(StoresTable->SetColumns((LPSPropTagArray)&columns, 0))) {
            logit("MAPICLASS::Constructor SetColumns failed\n");
            break;
        }
        if (FAILED(pHrQueryAllRows(StoresTable, NULL, NULL, NULL, 0, &rows))) {
            rows = NULL;
            logit("MAPICLASS::Constructor HrQueryAllRows failed\n");
            break;
        }
        for (ULONG r = 0; r < rows->cRows; r++) {
            MAPIMDBRECORD rec;
            // Defaults for columns a store does not supply. MAPI then returns the property with an
            // error type in its tag, so none of the comparisons below match and the field keeps
            // this value.
            rec.DisplayName[0] = 0;
            rec.IsDefault = 0;
            const SRow& row = rows->aRow[r];
            for (ULONG c = 0; c < row.cValues; c++) {
                const SPropValue& v = row.lpProps[c];
                if (v.ulPropTag == PR_DISPLAY_NAME_A)
                    CopyName(rec.DisplayName, v.Value.lpszA);
                else if (v.ulPropTag == PR_ENTRYID)
                    rec.EntryId = STRING(v.Value.bin.lpb, (int)v.Value.bin.cb);
                else if (v.ulPropTag == PR_RESOURCE_FLAGS)
                    rec.IsDefault = (v.Value.l & STATUS_DEFAULT_STORE) ? 1 : 0;
            }
            // The position in this list is the store index that folder records carry in
            // StoreIndex, so records must not be reordered or removed while folder records refer
            // to them.
            pStores->Add(rec);
            logit("MAPICLASS::Contructor New MDB added: %s, IsDefault=%ld\n", rec.DisplayName, (long)rec.IsDefault);
        }
        // Reached only when every step above succeeded; a single break skips it.
        bUpAndRunning = 1;
    } while (0);
    if (rows)
        pFreeProws(rows);
    OSYS::SetCurrentDirectory(dir);
    logit("MAPICLASS::Constructor done\n");
}

// Call ReleaseInboxCallback and CloseInboxFolder first. The destructor does not touch the advise
// connection, MDBMainObject or pInboxEntryId, and freeing those needs the session and the library
// that are given up here.
MAPICLASS::~MAPICLASS()
{
    STRING dir = OSYS::GetCurrentDirectory();
    logit("MAPICLASS::~Constructor\n");
    // The order runs from the inside out: table, session, MAPI itself, then the library. Release
    // and Logoff execute MAPI code, so the library can be unloaded only after the last of them.
    if (StoresTable)
        StoresTable->Release();
    StoresTable = NULL;
    if (Session) {
        Session->Logoff(0, 0, 0);
        Session->Release();
    }
    Session = NULL;
    if (bInitialized && pMAPIUninitialize)
        pMAPIUninitialize();
    bInitialized = 0;
    if (hMapi)
        FreeLibrary(hMapi);
    hMapi = NULL;
    pMAPIInitialize = NULL;
    pMAPIUninitialize = NULL;
    pMAPILogonEx = NULL;
    pHrAllocAdviseSink = NULL;
    pFreeProws = NULL;
    pHrQueryAllRows = NULL;
    pMAPIAllocateBuffer = NULL;
    pMAPIFreeBuffer = NULL;
    pHrGetOneProp = NULL;
    pWrapCompressedRTFStream = NULL;
    OSYS::SetCurrentDirectory(dir);
    bUpAndRunning = 0;
    logit("MAPICLASS::~Constructor done\n");
    delete pMailFolders;
    delete pContactFolders;
    delete pStores;
}

// Opens the default store for writing and asks it for its receive folder. Fails if an inbox is
// already open, so each successful call needs a CloseInboxFolder before the next.
bool MAPICLASS::OpenInboxFolder()
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(MDBMainObject == NULL, "this->MDBMainObject==NULL", "mapiclass", "");
    // The asserted conditions are tested again so that the method returns false here whatever
    // ASSERTION does with a failed check.
    if (!IsUpAndRunning() || MDBMainObject)
        return false;
    logit("MAPICLASS::OpenInboxFolder\n");
    STRING dir = OSYS::GetCurrentDirectory();
    bool ok = false;
    STRING id("");
    GetDefaultMessageStoreId(id);
    // MDB_WRITE is needed although reading alone would do without it: MoveInboxMessage later opens
    // folders through this same store object with MAPI_MODIFY. GetReceiveFolder below allocates
    // the entry id, which CloseInboxFolder returns with pMAPIFreeBuffer.
    if (FAILED(Session->OpenMsgStore(0, (ULONG)id.Length(), (LPENTRYID)id.Buffer, NULL, MDB_WRITE, &MDBMainObject))) {
        MDBMainObject = NULL;
        logit("MAPICLASS::OpenInboxFolder OpenMsgStore failed\n");
    } else if (FAILED(MDBMainObject->GetReceiveFolder(NULL, 0, &cbInboxEntryId, &pInboxEntryId, NULL))) {
        cbInboxEntryId = 0;
        pInboxEntryId = NULL;
        logit("MAPICLASS::OpenInboxFolder GetReceiveFolder failed\n");
        // Nothing stays open after a failed open: the owner closes only an open inbox.
        ULONG flags = LOGOFF_ORDERLY;
        MDBMainObject->StoreLogoff(&flags);
        MDBMainObject->Release();
        MDBMainObject = NULL;
    } else {
        bInboxOpen = 1;
        ok = true;
    }
    OSYS::SetCurrentDirectory(dir);
    logit("MAPICLASS::OpenInboxFolder done\n");
    return ok;
}

// Can be called with nothing open: each part is tested before it is given back, and the fields end
// up cleared either way. It leaves ulAdviseConnection alone, so ReleaseInboxCallback belongs
// before it, while the store can still take the Unadvise.
void MAPICLASS::CloseInboxFolder()
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    logit("MAPICLASS::CloseInboxFolder\n");
    if (MDBMainObject) {
        // StoreLogoff writes a result back through the pointer, so the flags need a variable. It
        // must come before Release, which gives up the pointer it is called on.
        ULONG flags = LOGOFF_ORDERLY;
        MDBMainObject->StoreLogoff(&flags);
        MDBMainObject->Release();
        MDBMainObject = NULL;
    }
    if (pInboxEntryId && pMAPIFreeBuffer)
        pMAPIFreeBuffer(pInboxEntryId);
    pInboxEntryId = NULL;
    cbInboxEntryId = 0;
    bInboxOpen = 0;
    logit("MAPICLASS::CloseInboxFolder done\n");
}

// Wraps the callback in an advise sink and registers it for modifications of the inbox folder. The
// context pointer is handed to MAPI as it is, so what it points to must stay valid until
// ReleaseInboxCallback.
bool MAPICLASS::SetInboxCallback(MAPINOTIFYCALLBACK callback, void* context)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(ulAdviseConnection == 0, "this->ulAdviseConnection==0", "mapiclass", "");
    logit("MAPICLASS::SetInboxCallback\n");
    // Only one connection is kept at a time: a second call returns false until
    // ReleaseInboxCallback has set the number back to 0. The inbox must be open, as its entry id
    // names the object to watch.
    if (!IsUpAndRunning() || !bInboxOpen || !MDBMainObject || ulAdviseConnection != 0)
        return false;
    STRING dir = OSYS::GetCurrentDirectory();
    bool ok = false;
    LPMAPIADVISESINK sink = NULL;
    if (FAILED(pHrAllocAdviseSink((LPNOTIFCALLBACK)callback, context, &sink))) {
        sink = NULL;
        logit("MAPICLASS::SetInboxCallback HrAllocAdviceSink failed\n");
    } else if (FAILED(MDBMainObject->Advise(cbInboxEntryId, pInboxEntryId, fnevObjectModified, sink,
                                            &ulAdviseConnection))) {
        ulAdviseConnection = 0;
        logit("MAPICLASS::SetInboxCallback Advise failed\n");
    } else {
        logit("MAPICLASS::Callback ulAdviseConnection=%ld\n", (long)ulAdviseConnection);
        ok = true;
    }
    // Drops this method's own reference. After a successful Advise the store holds its own
    // reference to the sink; after a failed one this frees it.
    if (sink)
        sink->Release();
    OSYS::SetCurrentDirectory(dir);
    logit("MAPICLASS::SetInboxCallback done\n");
    return ok;
}

// Does nothing but log when no connection exists. The number is cleared even if Unadvise fails or
// the store is already gone, so a later SetInboxCallback is not blocked by it.
void MAPICLASS::ReleaseInboxCallback()
{
    logit("MAPICLASS::ReleaseInboxCallback\n");
    if (ulAdviseConnection != 0) {
        STRING dir = OSYS::GetCurrentDirectory();
        if (!MDBMainObject || FAILED(MDBMainObject->Unadvise(ulAdviseConnection)))
            logit("MAPICLASS::ReleaseInboxCallback Unadvise failed\n");
        logit("MAPICLASS::ReleaseInboxCallback ulAdviceConn=%ld successful released\n", (long)ulAdviseConnection);
        OSYS::SetCurrentDirectory(dir);
    }
    ulAdviseConnection = 0;
    logit("MAPICLASS::ReleaseInboxCallback done\n");
}

// Opens the inbox folder and its contents table and reads all rows into memory at once. The count
// is therefore a snapshot: mail that arrives later needs a new call.
bool MAPICLASS::GetInboxMessages(MAPIINBOXLIST& list, int& count)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(MDBMainObject != NULL, "this->MDBMainObject!=NULL", "mapiclass", "");
    count = 0;
    // Saved and cleared before the checks below, so that ReleaseInboxMessages finds a valid list
    // after any outcome. Call it after a false result too, since only it sets the directory back.
    list.SavedDir = OSYS::GetCurrentDirectory();
    list.Folder = NULL;
    list.Table = NULL;
    list.Rows = NULL;
    if (!IsUpAndRunning() || !MDBMainObject)
        return false;
    ULONG type = 0;
    bool ok = false;
    if (FAILED(MDBMainObject->OpenEntry(cbInboxEntryId, pInboxEntryId, NULL, 0, &type, (LPUNKNOWN*)&list.Folder))) {
        list.Folder = NULL;
        logit("MAPICLASS::GetInboxMessages OpenEntry failed\n");
    } else if (FAILED(list.Folder->GetContentsTable(0, &list.Table))) {
        list.Table = NULL;
        logit("MAPICLASS::GetInboxMessages GetContentsTable failed\n");
    } else {
        // ReadInboxMessage handles the columns in this order, and PR_BODY_A must stay ahead of
        // PR_ENTRYID. The entry id step fetches the whole body; if the table's body came later,
        // its possibly shortened text would overwrite that.
        SizedSPropTagArray(9, columns) = {9, {PR_SENDER_NAME_A, PR_CREATION_TIME, PR_SENDER_EMAIL_ADDRESS_A,
                                              PR_DISPLAY_TO_A, PR_SUBJECT_A, PR_BODY_A, PR_MESSAGE_SIZE,
                                              PR_MESSAGE_FLAGS, PR_ENTRYID}};
        if (FAILED(list.Table->SetColumns((LPSPropTagArray)&columns, 0)))
            logit("MAPICLASS::GetInboxMessages SetColumns failed\n");
        else if (FAILED(pHrQueryAllRows(list.Table, NULL, NULL, NULL, 0, &list.Rows))) {
            list.Rows = NULL;
            logit("MAPICLASS::GetInboxMessages HrQueryAllRows failed\n");
        } else {
            count = (int)list.Rows->cRows;
            ok = true;
        }
    }
    if (!ok) {
        // What was obtained goes back now; the saved directory waits for ReleaseInboxMessages.
        if (list.Table)
            list.Table->Release();
        if (list.Folder)
            list.Folder->Release();
        list.Table = NULL;
        list.Folder = NULL;
    }
    return ok;
}

// Builds the record in two stages: the row's columns first, then, through the row's entry id, the
// message itself for its transport headers and longer body. If the message cannot be opened, the
// result is 0 but header and body are still made from the columns. A bad index also gives 0, with
// both left empty and unread at 1.
int MAPICLASS::ReadInboxMessage(MAPIINBOXLIST& list, int idx, STRING& header, STRING& body, int limit, int& unread)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    STRING senderName(""), senderAddress(""), to(""), cc(""), subject(""), date(""), id(""), size("");
    STRING transport("");
    header = "";
    body = "";
    int read = 0;
    int result = 0;
    unread = 1;
    SRowSet* rs = list.Rows;
    if (!Assert(rs != NULL && idx >= 0 && idx < (int)rs->cRows ? 1 : 0, "idx>=0 && idx<rs->cRows", "mapiclass",
                __LINE__, "", 0) ||
        !rs || idx < 0 || idx >= (int)rs->cRows)
        return 0;
    const SRow& row = rs->aRow[idx];
    for (ULONG c = 0; c < row.cValues; c++) {
        const SPropValue& v = row.lpProps[c];
        // The whole tag is compared, type included. A property the provider could not return
        // carries an error type instead, matches no case and leaves its variable at the starting
        // value.
        switch (v.ulPropTag) {
        case PR_SENDER_NAME_A:
            senderName = v.Value.lpszA;
            break;
        case PR_SENDER_EMAIL_ADDRESS_A:
            senderAddress = v.Value.lpszA;
            break;
        case PR_DISPLAY_TO_A:
            to = v.Value.lpszA;
            break;
        case PR_SUBJECT_A:
            subject = v.Value.lpszA;
            break;
        case PR_BODY_A:
            body = v.Value.lpszA;
            break;
        case PR_CREATION_TIME: {
            SYSTEMTIME st;
            // MAPI times are UTC, which is why the zone is a fixed +0000. wMonth counts from 1:
            // January gives (1 + 11) % 12 = 0 and December (12 + 11) % 12 = 11, the matching
            // places in the table.
            if (FileTimeToSystemTime(&v.Value.ft, &st))
                date.Format("%s, %02d %3s %02d %02d:%02d:%02d +0000", days[st.wDayOfWeek % 7], st.wDay,
                            months[(st.wMonth + 11) % 12], st.wYear, st.wHour, st.wMinute, st.wSecond);
            break;
        }
        case PR_MESSAGE_SIZE:
            size.Format("%lu", (unsigned long)v.Value.ul);
            break;
        case PR_MESSAGE_FLAGS:
            read = (v.Value.ul & MSGFLAG_READ) ? 1 : 0;
            break;
        case PR_ENTRYID: {
            // Hex keeps the binary id printable inside the header record; MoveInboxMessage turns
            // the same text back into bytes.
            id = STRING(v.Value.bin.lpb, (int)v.Value.bin.cb).ToHex();
            if (id.IsNull())
                id = "";
            LPMESSAGE msg = NULL;
            ULONG type = 0;
            // A failed open breaks out of the switch only, so the remaining columns are still read
            // and result stays 0.
            if (!list.Folder || FAILED(list.Folder->OpenEntry(v.Value.bin.cb, (LPENTRYID)v.Value.bin.lpb, NULL, 0,
                                                              &type, (LPUNKNOWN*)&msg)))
                break;
            result = 1;
            LPSPropValue pv = NULL;
            if (SUCCEEDED(pHrGetOneProp((LPMAPIPROP)msg, PR_TRANSPORT_MESSAGE_HEADERS_A, &pv)) && pv) {
                transport = pv->Value.lpszA;
                pMAPIFreeBuffer(pv);
                // Keeps the headers up to and including the blank line. For "A: b\r\n\r\nbody" the
                // position is 4 and the length 12, so the text is cut to 8 characters, "A:
                // b\r\n\r\n". With nothing after the blank line, no cut is made.
                int end = transport.Pos("\r\n\r\n");
                if (end >= 0 && end < transport.Length() - 4)
                    transport.Truncate(end + 4);
            }
            pv = NULL;
            // A body the provider will not hand out whole keeps the table's text.
            if (limit > 0 && SUCCEEDED(pHrGetOneProp((LPMAPIPROP)msg, PR_BODY_A, &pv)) && pv) {
                body = pv->Value.lpszA;
                pMAPIFreeBuffer(pv);
            }
            msg->Release();
            break;
        }
        default:
            break;
        }
    }
    // The placeholder goes in before the cut, so it counts against the limit like any other text,
    // and a limit of 0 still ends in an empty body.
    if (body.Length() == 0)
        body = "<empty>";
    if (limit >= 0)
        body.Truncate(limit);
    // The record built below holds one field per line. A line break inside a name or subject would
    // start a new line there and could pass for another field.
    senderName = OneLine(senderName);
    senderAddress = OneLine(senderAddress);
    to = OneLine(to);
    subject = OneLine(subject);
    if (transport.Length() > 0) {
        // Must come before the search for the end of the headers below, which looks for "\n\n" and
        // would not find "\r\n\r\n".
        transport.Replace("\r", "");
        // The body from the store is already decoded text, so a transfer encoding of base64 in the
        // headers would no longer describe it. The replacement covers the whole transport text,
        // not one field.
        transport.Replace("base64", "8bit");
        // The store hands out the body in the ANSI code page, whatever charset the header names.
        int end = transport.Pos("\n\n");
        STRING mark = STRING(kAnsiBodyField) + ": ansi\n";
        // The mark becomes the last header line. With "A: b\n\n" the position is 4: Left(5) keeps
        // "A: b\n", the mark follows, and Mid(5) supplies the "\n" that closes the headers.
        if (end >= 0)
            transport = transport.Left(end + 1) + mark + transport.Mid(end + 1);
        else {
            // Headers without a closing blank line: the mark goes at the end, after a line feed if
            // the last line lacks one, so that it does not run on into that line.
            const char* t = transport;
            if (transport.Length() > 0 && t[transport.Length() - 1] != '\n')
                transport += "\n";
            transport += mark;
        }
        // The transport's To field, when present, replaces the table's display names. Cc has no
        // table column here, so it can come only from the transport headers.
        STRING hto = WEBGET::GetHdrKey(transport, "To", 0);
        if (hto.Length() > 0)
            to = OneLine(hto);
        cc = OneLine(WEBGET::GetHdrKey(transport, "CC", 0));
    } else {
        // Messages without transport headers get a small set made from the columns, so that
        // X-Transport always has content. Cc stays empty in this case.
        transport = "To: " + to + "<{me}>\n" + "From: " + senderName + " <" + senderAddress + ">\n" +
                    "Subject: " + subject + "\n" + "Message-Id: " + id + "\n" + "Date: " + date + "\n";
    }
    // The transport text has several lines but must fit in one field of the record, so it goes
    // through Escape. The fields before it are already single lines.
    header = "To: " + to + "\nCc: " + cc + "\nFrom: " + senderName + " <" + senderAddress + ">\nSubject: " +
             subject + "\nDate: " + date + "\nX-Message-Id: " + id + "\nX-Size: " + size +
             "\nX-Transport: " + transport.Escape("") + "\nX-Seen: " + (read ? "1" : "0") + "\n";
    unread = read ? 0 : 1;
    return result;
}

// Every pointer is tested and then cleared, so it works on a list that GetInboxMessages left
// partly or wholly empty. A second call releases nothing more but sets the saved directory again.
// Call it before the object is destroyed, because the rows are freed through pFreeProws.
int MAPICLASS::ReleaseInboxMessages(MAPIINBOXLIST& list)
{
    if (list.Rows && pFreeProws)
        pFreeProws(list.Rows);
    list.Rows = NULL;
    if (list.Table)
        list.Table->Release();
    list.Table = NULL;
    if (list.Folder)
        list.Folder->Release();
    list.Folder = NULL;
    if (list.SavedDir.Length() > 0)
        OSYS::SetCurrentDirectory(list.SavedDir);
    return 1;
}

// Opens the inbox and the destination for modification, decodes the hex id and has the inbox move
// that single message. Returns true only when MAPI reports the move as fully done.
bool MAPICLASS::MoveInboxMessage(const char* id, int folder)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(MDBMainObject != NULL, "this->MDBMainObject!=NULL", "mapiclass", "");
    if (!IsUpAndRunning() || !MDBMainObject)
        return false;
    logit("MAPICLASS::MoveInboxMessage\n");
    STRING dir = OSYS::GetCurrentDirectory();
    bool ok = false;
    ULONG type = 0;
    LPMAPIFOLDER inbox = NULL, dest = NULL;
    do {
        if (FAILED(MDBMainObject->OpenEntry(cbInboxEntryId, pInboxEntryId, NULL, MAPI_MODIFY, &type,
                                            (LPUNKNOWN*)&inbox))) {
            inbox = NULL;
            logit("MAPICLASS::MoveInboxMessage OpenEntry failed\n");
            break;
        }
        if (folder == -1) {
            SizedSPropTagArray(1, tags) = {1, {PR_IPM_WASTEBASKET_ENTRYID}};
            ULONG n = 0;
            LPSPropValue vals = NULL;
            if (FAILED(MDBMainObject->GetProps((LPSPropTagArray)&tags, 0, &n, &vals)) || !vals) {
                logit("MAPICLASS::MoveInboxMessage Wastebasket GetProps failed\n");
                break;
            }
            // The result of the open is kept in a flag so that the property buffer is freed once,
            // on both outcomes, before the method gives up.
            bool opened = false;
            // GetProps can succeed although the property is missing; its entry then has an error
            // type in the tag. Without this test the value would be read as an entry id that is
            // not there.
            if (vals[0].ulPropTag == PR_IPM_WASTEBASKET_ENTRYID) {
                if (FAILED(MDBMainObject->OpenEntry(vals[0].Value.bin.cb, (LPENTRYID)vals[0].Value.bin.lpb, NULL,
                                                    MAPI_MODIFY, &type, (LPUNKNOWN*)&dest))) {
                    dest = NULL;
                    logit("MAPICLASS::MoveInboxMessage Wastebasket OpenEntry failed\n");
                } else
                    opened = true;
            }
            pMAPIFreeBuffer(vals);
            if (!opened)
                break;
        } else {
            // GetMailFolderId returns the same value whether or not it found the index, so fid
            // starts empty and stays so for an unknown folder. The index is a position in the list
            // made by the folder walk, which must have run before.
            STRING fid("");
            GetMailFolderId(folder, fid);
            if (FAILED(MDBMainObject->OpenEntry((ULONG)fid.Length(), (LPENTRYID)fid.Buffer, NULL, MAPI_MODIFY,
                                                &type, (LPUNKNOWN*)&dest))) {
                dest = NULL;
                logit("MAPICLASS::MoveInboxMessage Normalfolder OpenEntry failed\n");
                break;
            }
        }
        const char* hex = id ? id : "";
        // Two hex digits make one byte: "0A1F" has length 4 and gives 2 bytes, 0x0A and 0x1F. An
        // unpaired last digit is ignored, so "0A1" gives only 0x0A.
        ULONG len = (ULONG)(strlen(hex) / 2);
        LPBYTE bytes = NULL;
        // At least one byte is requested, so an empty id does not ask for a zero-size buffer.
        if (FAILED(pMAPIAllocateBuffer(len ? len : 1, (LPVOID*)&bytes)) || !bytes)
            break;
        for (ULONG i = 0; i < len; i++) {
            unsigned int b = 0;
            char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
            if (sscanf(pair, "%02x", &b) != 1)
                b = 0;
            bytes[i] = (BYTE)b;
        }
        SBinary bin;
        bin.cb = len;
        bin.lpb = bytes;
        ENTRYLIST entries;
        entries.cValues = 1;
        entries.lpbin = &bin;
        // The comparison is with S_OK rather than a success test, because MAPI reports a partly
        // completed move with a warning code that also counts as success. The entry list points
        // into bytes, so the buffer is freed only after this call.
        ok = inbox->CopyMessages(&entries, NULL, dest, 0, NULL, MESSAGE_MOVE) == S_OK;
        pMAPIFreeBuffer(bytes);
    } while (0);
    if (dest)
        dest->Release();
    if (inbox)
        inbox->Release();
    OSYS::SetCurrentDirectory(dir);
    logit("MAPICLASS::MoveInboxMessage done\n");
    return ok;
}

int MAPICLASS::GetNumMessageStores()
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    return pStores->NumItems();
}

// Returns 1 even for an index out of range and then leaves id untouched, so callers should set id
// beforehand, as the folder walk does with an empty string.
int MAPICLASS::GetMessageStoreId(int idx, STRING& id)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(idx < GetNumMessageStores(), "idx<this->GetNumMessageStores()", "mapiclass", "");
    // Get yields a pointer to the record, so the entry id is taken from it before the list is
    // unlocked.
    pStores->Lock();
    if (idx >= 0 && idx < pStores->NumItems())
        id = pStores->Get(idx)->EntryId;
    pStores->Unlock();
    return 1;
}

// Stops at the first store marked as default, in the order the stores table delivered them.
int MAPICLASS::GetDefaultMessageStoreId(STRING& id)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    int found = 0;
    pStores->Lock();
    for (int i = 0; i < pStores->NumItems() && !found; i++)
        if (pStores->Get(i)->IsDefault == 1) {
            id = pStores->Get(i)->EntryId;
            found = 1;
        }
    pStores->Unlock();
    return found;
}

int MAPICLASS::GetNumMailFolders()
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    return pMailFolders->NumItems();
}

// Joins the store's display name and the folder's path, for example "Mailbox" and "Inbox/Spam" to
// "Mailbox:Inbox/Spam". An index out of range gives an empty string; a store index out of range
// still gives ":Inbox/Spam".
STRING MAPICLASS::GetMailFolderName(int idx)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(idx < GetNumMailFolders(), "idx<this->GetNumMailFolders()", "mapiclass", "");
    STRING name("");
    pMailFolders->Lock();
    if (idx >= 0 && idx < pMailFolders->NumItems()) {
        const MAPIFOLDERRECORD* f = pMailFolders->Get(idx);
        // The store list is locked while the folder list is held. Code that needs both locks
        // should take them in this order, or two threads could block each other.
        pStores->Lock();
        if (f->StoreIndex >= 0 && f->StoreIndex < pStores->NumItems())
            name = pStores->Get(f->StoreIndex)->DisplayName;
        pStores->Unlock();
        name += ":";
        name += f->Path;
    }
    pMailFolders->Unlock();
    return name;
}

// Like GetMessageStoreId, the result is 1 even when the index is unknown, and id then keeps what
// the caller put in it.
int MAPICLASS::GetMailFolderId(int idx, STRING& id)
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapiclass", "");
    ASSERTION(idx < GetNumMailFolders(), "idx<this->GetNumMailFolders()", "mapiclass", "");
    logit("MAPICLASS::GetMailFolderId idx=%d\n", idx);
    pMailFolders->Lock();
    if (idx >= 0 && idx < pMailFolders->NumItems())
        id = pMailFolders->Get(idx)->EntryId;
    pMailFolders->Unlock();
    logit("MAPICLASS::GetMailFolderId result len=%d\n", id.Length());
    return 1;
}

int MAPICLASS::GetMailFolderIndex(const char* name)
{
    // The leading colon makes the match cover the whole path: "Inbox/Spam" finds
    // "Mailbox:Inbox/Spam" but not "Mailbox:Old/Inbox/Spam". Pass the path without a store name.
    // If two stores have the same path, the lower index wins.
    STRING key = STRING(":") + SafeStr(name, "MAPICLASS::GetMailFolderIndex");
    int n = pMailFolders->NumItems();
    for (int i = 0; i < n; i++) {
        STRING full = GetMailFolderName(i);
        logit("MAPICLASS::GetMailFolderIndex searching for %s in %s\n", SafeStr(name, "name"), (const char*)full);
        // The length is checked first, so Right is never asked for more characters than the name
        // has.
        if (full.Length() >= key.Length() && StrICmp(full.Right(key.Length()), key) == 0) {
            logit("MAPICLASS::GetMailFolderIndex found %s in %s\n", SafeStr(name, "name"), (const char*)full);
            return i;
        }
    }
    return -1;
}
