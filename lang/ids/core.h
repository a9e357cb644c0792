// Texts every part of the program reads: the product, its key, the help file, box captions.
#pragma once

#define IDS_PRODUCTNAME     10001   // the product name
#define IDS_APPKEY          10002   // application key: registry keys and the data folder
#define IDS_HELPFILE        10003   // the help file
#define IDS_CAPTION         10004   // caption of the program's message boxes
