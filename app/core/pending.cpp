// Main-window pieces that are not built yet: each logs its call and does nothing, so the
// parts that call them run already.
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "lib/core/harvo.h"

void APP::Housekeeping()
{
}

// Main window: what the start-up, the window procedure and the commands call of later work.
void APP::MigrateRegistryKey()
{
    logit("APP::MigrateRegistryKey (not built)\n");
}

int APP::MigrateOldProduct()
{
    return 0;
}

void APP::UpgradeSettings()
{
    logit("APP::UpgradeSettings (not built)\n");
}

void APP::OptionsDialog(int id)
{
    logit("APP::OptionsDialog %d (not built)\n", id);
}

void APP::SpamOptionsDialog(int id)
{
    logit("APP::SpamOptionsDialog %d (not built)\n", id);
}

int APP::EditAccount(HASH&, int isnew)
{
    logit("APP::EditAccount %d (not built)\n", isnew);
    return 0;
}

int APP::EditProxyAccount(HASH&, int isnew)
{
    logit("APP::EditProxyAccount %d (not built)\n", isnew);
    return 0;
}

void APP::ShowStatistics()
{
    logit("APP::ShowStatistics (not built)\n");
}

// Layout: a stand-in for the right-area windows until they are built.
WINDOW* APP::NewRightArea(int value, int, const STRING&, int kind, const RECT& area)
{
    if (kind == 2)
        return NewTrashcan();
    logit("APP::NewRightArea %d (not built)\n", value);
    return new WINDOW(WS_CHILD | WS_CLIPCHILDREN, "", area.left, area.top, area.right - area.left,
                      area.bottom - area.top, hWnd, value);
}
