// Templates and control ids of the dialog layer's own tests.
#pragma once

#define IDD_VX_UI_TEST 100
#define IDD_VX_UI_SIZABLE 101
#define IDC_VX_UI_GO 1001
#define IDC_VX_UI_EDIT 1002
#define IDC_VX_UI_LINK 1003
