// Action queues of an account record.
#include "app/mail/accountqueue.h"

// Adds to and empties the id queues, which are values of the account record. Both methods take the
// account-state lock before the lock of account.Names, an order to keep.
void ACCOUNTQUEUE::Append(CRITSECT& accountStateLock, HASH& account, const char* key,
                          const STRING& ids)
{
    // Past this test text is never empty when the final LF test reads its last character.
    if (ids.Length() == 0)
        return;
    accountStateLock.Enter();
    account.Names.Lock();
    STRING& queue = account[key];
    STRING text(queue.IsNull() ? STRING("") : queue);
    if (text.Length() > 0 && text.Buffer[text.Length() - 1] != '\n')
        text += "\n";
    text += ids;
    if (text.Buffer[text.Length() - 1] != '\n')
        text += "\n";
    queue = text;
    account.Names.Unlock();
    accountStateLock.Leave();
}

STRING ACCOUNTQUEUE::Take(CRITSECT& accountStateLock, HASH& account, const char* key)
{
    accountStateLock.Enter();
    account.Names.Lock();
    STRING& queue = account[key];
    STRING text(queue.IsNull() ? STRING("") : queue);
    queue = "";
    account.Names.Unlock();
    accountStateLock.Leave();
    return text;
}
