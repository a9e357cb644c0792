// PROGRESSBAR: the common progress bar as a child window, range 0..100 at first.
#pragma once
#include "lib/ui/wincontrols.h"

class PROGRESSBAR : public CONTROL
{
public:
    // A visible 10 by 10 child at the parent's origin (callers move it).
    PROGRESSBAR(HWND parent, int id);
    ~PROGRESSBAR() override;    // destroys the window
    void SetRange(int n);       // 0..n
    void SetPos(int position);
};
