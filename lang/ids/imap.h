// Mail access, IMAP4.
#pragma once

#define IDS_MAIL_NOBODY         2993    // body text when no body was fetched
