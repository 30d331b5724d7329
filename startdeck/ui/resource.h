// Resource identifiers of the startup manager.
#pragma once

#define IDD_OPTIMIZE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_LIST_STARTUP 1000
#define IDC_TAB 1001
#define IDC_LIST_TASK 1002
#define IDC_LIST_SERVICE 1003
#define IDC_BTN_CLEAN 1004
#define IDC_BTN_SCAN 1005
#define IDC_BTN_CHANGE 1006
#define IDC_LIST_OTHER 1010
#define IDC_HIDE_WINDOWS 1011
#define IDC_STATUS 1007
