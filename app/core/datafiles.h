// The data files of the data folder (accounts, mail types, statistics and the spam engine's
// rule and list files), loaded or seeded at start by APP::LoadFiles and saved by
// APP::SaveFiles; the default files def_* are read by their bare names from the current
// directory, the program folder.
#pragma once
#include "lib/core/strings.h"

// The file's last-write time (UTC) as "%04d-%02d-%02d %02d:%02d:%02d"; a NULL STRING when
// the file cannot be opened.
STRING GetFileTimeString(const char* path);
// 1 when text has the list text form: empty, or "[#n]" section lines each followed by
// name=value lines (and nothing before the first section, no NUL byte, a line end last).
int IsListText(const STRING& text);
// Whether a data file can be read as it stands: its size within bounds, it reads, and it
// has its text form (a list's when list, else one record's). Logs why not.
enum { DATAFILE_READABLE = 1, DATAFILE_MISSING = 0, DATAFILE_UNREADABLE = -1 };
int CheckDataFile(const char* path, int list);
// The most bytes a data file may have: a larger one is refused at start, and a save that
// would write more leaves the file as it was (so what the program wrote always reads back).
const long long kDataFileMax = 64 << 20;
// The bytes text takes on disk, written in text mode (every LF becomes CR LF).
long long DataFileBytes(const STRING& text);
