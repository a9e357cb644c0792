// Mail access: progress text of the bounce.
#pragma once

#define IDS_BOUNCE_PROGRESS     3006    // format: the current mail, the number of mails
