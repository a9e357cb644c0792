// The HTTP proxies the user's browsers are set to, as a readable report for the user; it
// configures nothing.
#pragma once
#include "lib/core/strings.h"

// One line per browser whose proxy was found, in the order Internet Explorer, Netscape 3,
// Netscape 4, each ending in "\n"; empty when none was found.
STRING GetSystemProxy();
