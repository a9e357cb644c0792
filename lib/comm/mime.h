// Readers of received message texts (RFC 5322 header fields, RFC 2045/2046 MIME bodies).
// Field names are matched without regard to case; NULL or empty texts give empty results.
// Composition of outgoing messages is EMAIL::ComposeMessage (email.h).
#pragma once
#include "lib/core/strings.h"
#include "lib/core/hashlist.h"

// The header block: the text up to the first empty line (the whole text without one).
STRING MimeGetHeader(const STRING& message);
// The value of the first header line of that name, leading blanks removed, folded lines
// joined with one blank; the search ends at the first empty line. Empty when absent.
STRING MimeGetHeaderValue(const STRING& message, const char* name);
// MimeGetHeaderValue(message, names[k]) into values[k] for each of count names, in one walk.
void MimeGetHeaderValues(const STRING& message, const char* const* names, int count,
                         STRING* values);
// The value of the parameter name of a header value ("multipart/mixed; a=b; boundary="x""):
// name matched without regard to case, a quoted value unquoted. Empty when absent.
STRING GetParameter(const STRING& value, const char* name);
// The body (after the first empty line; empty without one), decoded when encoding is
// "base64" or "quoted-printable" (case ignored), else as it stands.
STRING MimeDecodeBody(const STRING& message, const char* encoding);
// The same decoding of a body, in place.
void MimeDecodeText(STRING& body, const char* encoding);

// Appends one part record ("Content-Type", "Encoding", "Type", "Charset", "Data") per piece
// of the body to parts; the preamble is always the first record. Returns 1 when Content-Type
// has a "boundary" parameter (quoted or bare, wherever it stands): the body is then split at
// its delimiters and the epilogue dropped. Else 0, and the whole body makes one record.
int MimeSplitParts(const STRING& message, HASHLIST& parts);
