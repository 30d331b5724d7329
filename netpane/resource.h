// Resource identifiers of the connection view host.
#pragma once

#define IDD_VEXILNETWORKVIEW_DIALOG 102
#define IDR_MAINFRAME 128
