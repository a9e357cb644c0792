// The action queues of an account record ("@DeleteMessageId", "@MoveMessageId",
// "@BounceMessageId", "@ForwardMessageId"): server ids, each followed by LF; empty lines are
// ignored by the consumers. Every append and every take is one step under the account-state
// lock, so ids that threads queue at the same moment are never lost. The application object
// forwards to these with its lock (APP::AppendQueue, APP::TakeQueue).
#pragma once
#include "lib/core/hash.h"
#include "lib/core/strings.h"
#include "lib/core/sync.h"

class ACCOUNTQUEUE
{
public:
    // Appends ids (one id, or several separated by LF, a delete entry with its TAB marks) to
    // the queue key of account; the queue gets an LF after its last id first when it lacks one,
    // and ids get one at their end.
    static void Append(CRITSECT& accountStateLock, HASH& account, const char* key,
                       const STRING& ids);
    // The queue's text ("" when empty), leaving the queue empty.
    static STRING Take(CRITSECT& accountStateLock, HASH& account, const char* key);
};
