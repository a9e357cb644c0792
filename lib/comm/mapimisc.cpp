// MAPICLASS folder walk: every store's personal folders, depth first, into the mail-folder
// ("IPF.Note") and contact-folder ("IPF.Contact") lists. A failure ends only its own level
// (or, at a store, the walk over the stores left); what was found before stays.
#include "lib/comm/mapiclass.h"
#include <mapitags.h>
#include <mapicode.h>
#include <stdio.h>
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"

// Fills the mail and contact folder lists that the index-based folder methods read.
// QueryAllAddressBooks opens each store in list order, takes the top of its personal folders and
// hands it to QueryAndTraceOneFolder, which lists the folders one level down and calls itself for
// those with subfolders. The store's index and the path so far travel down with the calls. The
// session must be up, and the lists are only appended to, so walking again adds the folders again.
int MAPICLASS::QueryAllAddressBooks()
{
    ASSERTION(IsUpAndRunning(), "this->IsUpAndRunning()", "mapimisc", "");
    logit("MAPICLASS::TraceAllFolders\n");
    if (!IsUpAndRunning())
        return 1;
    STRING dir = OSYS::GetCurrentDirectory();
    // Declared outside the loop because a break after a successful open leaves the store open; the
    // code after the loop then closes it. A completed pass sets it back to NULL, so it is not
    // closed twice.
    IMsgStore* store = NULL;
    for (int i = 0; i < GetNumMessageStores(); i++) {
        STRING id("");
        GetMessageStoreId(i, id);
        // No write flag is passed, since the walk only reads. MoveInboxMessage does its work
        // through the separately opened MDBMainObject.
        if (FAILED(Session->OpenMsgStore(0, (ULONG)id.Length(), (LPENTRYID)id.Buffer, NULL, 0, &store))) {
            store = NULL;
            logit("MAPICLASS::QueryAllAddressBooks OpenMsgStore failed\n");
            break;
        }
        SizedSPropTagArray(1, tags) = {1, {PR_IPM_SUBTREE_ENTRYID}};
        ULONG n = 0;
        LPSPropValue vals = NULL;
        if (FAILED(store->GetProps((LPSPropTagArray)&tags, 0, &n, &vals)) || !vals) {
            logit("MAPICLASS::QueryAllAddressBooks GetProps failed\n");
            break;
        }
        // A store may answer GetProps with an error entry instead of the subtree id. Such a store
        // is passed over, while the loop goes on with the next one.
        if (ASSERTION(vals[0].ulPropTag == PR_IPM_SUBTREE_ENTRYID,
                      "lpspva[0].ulPropTag==PR_IPM_SUBTREE_ENTRYID", "mapimisc", "") &&
            vals[0].ulPropTag == PR_IPM_SUBTREE_ENTRYID) {
            STRING subtree(vals[0].Value.bin.lpb, (int)vals[0].Value.bin.cb);
            QueryAndTraceOneFolder(store, i, subtree, "");
        }
        pMAPIFreeBuffer(vals);
        ULONG flags = LOGOFF_NO_WAIT;
        store->StoreLogoff(&flags);
        store->Release();
        store = NULL;
    }
    if (store) {
        ULONG flags = LOGOFF_NO_WAIT;
        store->StoreLogoff(&flags);
        store->Release();
    }
    OSYS::SetCurrentDirectory(dir);
    logit("MAPICLASS::TraceAllFolders done\n");
    return 1;
}

// Works on the children of entryId, not on that folder itself, so the top folder is never
// recorded. Each level holds its folder, table and rows open until its subfolders are done. The
// result is 0 when this level failed, but neither caller looks at it, so a failed subtree does not
// stop its siblings.
int MAPICLASS::QueryAndTraceOneFolder(IMsgStore* store, int storeIndex, const STRING& entryId, const char* prefix)
{
    STRING dir = OSYS::GetCurrentDirectory();
    int result = 0;
    ULONG type = 0;
    LPMAPIFOLDER folder = NULL;
    LPMAPITABLE table = NULL;
    LPSRowSet rows = NULL;
    const char* pre = prefix ? prefix : "";
    do {
        if (FAILED(store->OpenEntry((ULONG)entryId.Length(), (LPENTRYID)entryId.Buffer, NULL, 0, &type,
                                    (LPUNKNOWN*)&folder))) {
            folder = NULL;
            logit("MAPICLASS::# OpenEntry failed\n");
            break;
        }
        if (FAILED(folder->GetHierarchyTable(0, &table))) {
            table = NULL;
            logit("MAPICLASS::QueryAndTraceOneFolder GetHierarchyTable failed\n");
            break;
        }
        SizedSPropTagArray(4, columns) = {4, {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_CONTAINER_CLASS_A, PR_SUBFOLDERS}};
        if (FAILED(table->SetColumns((LPSPropTagArray)&columns, 0))) {
            logit("MAPICLASS::QueryAndTraceOneFolder SetColumns failed\n");
            break;
        }
        if (FAILED(pHrQueryAllRows(table, NULL, NULL, NULL, 0, &rows))) {
            rows = NULL;
            logit("MAPICLASS::QueryAndTraceOneFolder HrQueryAllRows failed\n");
            break;
        }
        bool levelOk = true;
        for (ULONG r = 0; r < rows->cRows && levelOk; r++) {
            MAPIFOLDERRECORD rec;
            rec.StoreIndex = storeIndex;
            rec.Path[0] = 0;
            rec.EntryId = "";
            int isMail = 0, isContact = 0, hasSub = 0;
            const SRow& row = rows->aRow[r];
            for (ULONG c = 0; c < row.cValues && levelOk; c++) {
                const SPropValue& v = row.lpProps[c];
                switch (v.ulPropTag) {
                case PR_DISPLAY_NAME_A:
                    // At the top the prefix is empty and "Inbox" becomes the path "Inbox"; one
                    // level down that path is the prefix, and "Spam" becomes "Inbox/Spam".
                    if (*pre)
                        snprintf(rec.Path, sizeof(rec.Path), "%s/%s", pre, v.Value.lpszA ? v.Value.lpszA : "");
                    else
                        snprintf(rec.Path, sizeof(rec.Path), "%s", v.Value.lpszA ? v.Value.lpszA : "");
                    break;
                case PR_ENTRYID: {
                    // The table's id may be short-term: the record keeps the folder's own.
                    LPMAPIFOLDER sub = NULL;
                    ULONG subType = 0;
                    if (FAILED(folder->OpenEntry(v.Value.bin.cb, (LPENTRYID)v.Value.bin.lpb, NULL, 0, &subType,
                                                 (LPUNKNOWN*)&sub))) {
                        logit("MAPICLASS::QueryAndTraceOneFolder OpenEntry for pHrGetOneProp failed\n");
                        // The flag is needed because break leaves only the switch; it ends the
                        // column loop and the row loop, and this row is not added.
                        levelOk = false;
                        break;
                    }
                    LPSPropValue pv = NULL;
                    if (FAILED(pHrGetOneProp((LPMAPIPROP)sub, PR_ENTRYID, &pv)) || !pv) {
                        logit("MAPICLASS::QueryAndTraceOneFolder pHrGetOneProp failed\n");
                        levelOk = false;
                    } else {
                        rec.EntryId = STRING(pv->Value.bin.lpb, (int)pv->Value.bin.cb);
                        pMAPIFreeBuffer(pv);
                    }
                    sub->Release();
                    break;
                }
                case PR_CONTAINER_CLASS_A:
                    // The whole class is compared, ignoring case, so "ipf.note" counts as mail but
                    // "IPF.Note.Extra" does not. A folder of another class, or with none, enters
                    // neither list but is still searched for subfolders.
                    if (StrICmp(v.Value.lpszA, "IPF.Contact") == 0)
                        isContact = 1;
                    else if (StrICmp(v.Value.lpszA, "IPF.Note") == 0)
                        isMail = 1;
                    break;
                case PR_SUBFOLDERS:
                    hasSub = v.Value.b ? 1 : 0;
                    break;
                default:
                    break;
                }
            }
            if (!levelOk)
                break;
            if (isMail)
                pMailFolders->Add(rec);
            if (isContact)
                pContactFolders->Add(rec);
            logit("MAPICLASS::TraceFolder adds %s\n", rec.Path);
            // The descent waits until all columns of the row are read, since it needs both the
            // long-term id and the full path. Adding the record first puts a parent ahead of its
            // subfolders in the list.
            if (hasSub)
                QueryAndTraceOneFolder(store, storeIndex, rec.EntryId, rec.Path);
        }
        result = levelOk ? 1 : 0;
    } while (0);
    // Common end for success and failure: rows, table and folder start as NULL, so only what this
    // level obtained is given back.
    if (rows)
        pFreeProws(rows);
    if (table)
        table->Release();
    if (folder)
        folder->Release();
    OSYS::SetCurrentDirectory(dir);
    return result;
}
