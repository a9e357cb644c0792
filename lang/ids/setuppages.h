// The welcome, licence and directory pages of setup's install wizard: their controls and the
// texts they use (setupenglish.dll).
#pragma once

#define IDC_SETUP_MODE_NEW              221     // welcome: install mode 0, 1, 2
#define IDC_SETUP_MODE_AGAIN            222
#define IDC_SETUP_MODE_UPDATE           223
#define IDC_SETUP_LICENSE_TEXT          201     // licence: the agreement, print, accept
#define IDC_SETUP_LICENSE_PRINT         101
#define IDC_SETUP_LICENSE_ACCEPT        241
#define IDC_SETUP_FOLDER                201     // directory: the folder and the browser
#define IDC_SETUP_FOLDER_BROWSE         101

#define IDS_SETUP_FOLDER_TITLE          2902    // directory page's title, also the browser's
#define IDS_SETUP_WELCOME_TITLE         2912    // the product title is appended
#define IDS_SETUP_LICENSE_LANGUAGE      2984    // 49 German licence, 12 French, else English
