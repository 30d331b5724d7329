// Resource and control ids of the alert program.
#pragma once

#define IDR_MAINFRAME 128        // icon
#define IDB_BANNER 129           // 348 x 66 banner of both popups
#define IDD_ALERTPOP_DIALOG 102  // hidden main window
#define IDD_LIST_POPUP 131
#define IDD_DETECTION_POPUP 132

// Detection popup
#define IDC_MORE_INFO 1000
#define IDC_CHOICE_CLEAN 1001
#define IDC_CHOICE_QUARANTINE 1002
#define IDC_CHOICE_TRUST_ONCE 1003
#define IDC_CHOICE_TRUST_ALWAYS 1004
#define IDC_VIRUS_NAME_LABEL 1008
#define IDC_PATH_LABEL 1010
#define IDC_REMAINING_LABEL 1011
#define IDC_VIRUS_NAME 1012
#define IDC_PATH 1013
#define IDC_REMAINING 1014

// List popup
#define IDC_DETECTION_LIST 1006
