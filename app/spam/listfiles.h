// The user's list files (friends, spam senders, good words, bad words) written by more than
// one writer: the list editors, the inbox pane's add dialogs, the proxy and the spam-sender
// expiry. Every writer saves through SaveListMerged, so none overwrites what another wrote
// since it read the file.
#pragma once
#include "lib/core/hashlist.h"

class SPAMENGINE;

// Reads the file again and merges before it writes, under the spam-engine lock (the lock the
// rule load holds while it reads these files). base is what the writer read (or last saved);
// list is what it wants now. Records are compared by their fields (Handles ignored):
//   - a record of base that the file no longer holds was removed by another writer: one
//     record alike leaves list;
//   - a record of the file that base does not hold was added by another writer: a copy is
//     appended to list with Handle 0.
// list is then written through the safe replace; on success base becomes a copy of list.
// A writer that only adds passes an empty base and a list of its new records. Returns 1 when
// the file was written; 0 leaves the file, and base, as they were (list keeps the merge).
int SaveListMerged(SPAMENGINE& engine, const char* path, HASHLIST& list, HASHLIST& base);
