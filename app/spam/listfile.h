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
