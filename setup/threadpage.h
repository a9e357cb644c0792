// A wizard page whose work runs on a thread of its own (the copy and the removal): a progress
// bar in place of the page's placeholder 901, Back, Next and Cancel disabled, and Enter,
// Escape and the close box ignored (SETUPDIALOG::Busy) until the thread posts MSG_DONE. The
// thread only posts to the windows; the page waits for it dispatching messages.
#pragma once
#include "setup/progressbar.h"
#include "setup/setupdialog.h"

// What the thread gets: the frame, the page and the bar, alive until it has ended.
struct PAGETHREAD
{
    SETUPDIALOG* Frame;
    DATADIALOG* Page;
    PROGRESSBAR* Bar;
};

namespace SETUP
{
    // Runs the page with thread (its argument a PAGETHREAD*); the page's result. A thread that
    // cannot be started leaves Back and Cancel enabled.
    int RunThreadPage(SETUPDIALOG* frame, DATADIALOG* page, LPTHREAD_START_ROUTINE thread);
}
