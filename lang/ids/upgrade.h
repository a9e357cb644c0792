// Application core: the upgrade notices at start.
#pragma once

#define IDS_DIALUPGONE          3075    // notice: no dial-up entry chosen, or the chosen one is gone
#define IDS_ACCOUNTNOEMAIL      3080    // notice: an account has no e-mail address
#define IDS_TAKEOLDPRODUCT      3082    // question: take over the older product's settings?
#define IDH_FIRSTSTART          2803    // help topic of the first start
