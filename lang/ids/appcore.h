// Texts of the application core's data files and account records.
#pragma once

#define IDS_NEWERSPAMDEF        3054    // question: take the newer default rule file?
#define IDS_PROXYTAGS           3116    // the two default subject tags of a proxy account, "|"
#define IDS_ACCOUNTSUNREADABLE  3180    // box: the account list cannot be read ($FILE)
#define IDS_SAVEFAILED          3181    // status text: a data file could not be saved ($FILE)
