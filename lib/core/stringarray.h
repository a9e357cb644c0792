// STRINGARRAY: the STRING form of DYNARRAY, with a splitting constructor, a search with four
// matching modes, a textual or numeric Compare and a line-per-item text file reader.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/dynarray.h"

class STRINGARRAY : public DYNARRAY<STRING>
{
public:
    STRINGARRAY();
    STRINGARRAY(int initial, int growby);
    // One item per field of text split at every byte of separators; empty fields count,
    // an empty text gives one empty item, a NULL text none.
    STRINGARRAY(const STRING& text, const char* separators);
    // A copy is packed: its items and their texts lie in one block, each text fitted to its
    // length (a text that grows moves to a buffer of its own).
    STRINGARRAY(const STRINGARRAY& other);
    STRINGARRAY& operator=(const STRINGARRAY& other);
    ~STRINGARRAY() override;

    // Index of the first match, or -1. Modes: 0 equal, 1 begins with, 2 contains (all
    // ignoring case), 3 same decimal value; any other mode matches nothing.
    int Find(const char* text, int mode = 0);

    // Numeric (mode bit 1): atoi difference; else unsigned byte order, -1/0/1.
    int Compare(STRING* a, STRING* b, int mode) override;

    // Reads the text file (CR LF and LF line ends, 0x1A ends it) as one item per line, line
    // ends dropped, a last line without line end kept; line n goes in at index n, ahead of
    // any items already held. unescape != 0 decodes each line strictly. 0 when the file
    // cannot be opened (the array is unchanged).
    int Load(const char* path, int unescape = 0);

private:
    void CopyPacked(const STRINGARRAY& other);
};

// Reads one line of any length from a text-mode file into line, its "\n" kept when it has
// one. 0 at the end of the file (nothing read).
int ReadTextLine(FILE* f, STRING& line);
