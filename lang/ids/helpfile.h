// Context help: the text shown when the help file is missing.
#pragma once

#define IDS_HELPMISSING         10145   // box: the help file is not there ($FILE)
