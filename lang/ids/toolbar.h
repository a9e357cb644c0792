// The toolbar's size menu (lib/ui/newtoolbar).
#pragma once

#define IDM_TOOLBARSIZE         10650   // right-click menu of a toolbar with two symbol sizes
#define IDM_SMALLSYMBOLS        10651
#define IDM_LARGESYMBOLS        10652
