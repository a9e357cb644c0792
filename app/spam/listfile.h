// One change of a sender or word-rule list file, made as a single step against the other
// writers (the list editors, the add-to-list dialogs, the spam-sender expiry) and the rule
// load: all of them go through ChangeListFile, which holds the spam-engine lock while it reads
// the file again, applies the change to the records as they are on disk now and writes the
// result back through the safe replace. So no writer loses another's change, and a scoring
// run never reads a half-written list.
#pragma once
#include <functional>
#include "lib/core/hashlist.h"

class SPAMENGINE;

enum
{
    LISTFILE_UNCHANGED = 0,     // change reported nothing to write; the file is untouched
    LISTFILE_WRITTEN = 1,
    LISTFILE_FAILED = -1,       // the file exists but cannot be read, or the write failed
};

// change edits the list and returns non-zero when it changed something; only then is the
// file written. A missing file reads as an empty list (and is created when change adds).
// On LISTFILE_FAILED the file stays as it was.
int ChangeListFile(SPAMENGINE& engine, const char* path, const std::function<int(HASHLIST&)>& change);

// The save of a writer that holds a whole copy of the list (the list editors), through
// ChangeListFile. base is what the writer read (or last saved); list is what it wants now.
// Records are compared by their fields (Handles ignored):
//   - a record of base that the file no longer holds was removed by another writer: one
//     record alike leaves list;
//   - a record of the file that base does not hold was added by another writer: a copy is
//     appended to list with Handle 0.
// list is then written; on success base becomes a copy of list. A writer that only adds passes
// an empty base and a list of its new records. Returns 1 when the file was written; 0 leaves
// the file, and base, as they were (list keeps the merge, or is untouched when the file cannot
// be read).
int SaveListMerged(SPAMENGINE& engine, const char* path, HASHLIST& list, HASHLIST& base);
