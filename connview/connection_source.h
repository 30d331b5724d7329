// Where the connection view takes its endpoints from. The system source calls the IP
// helper's extended TCP and UDP tables and names processes by their image; tests hand the
// view their own tables and names instead.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "connview/conn_rows.h"

namespace VX::ConnView {

class ConnectionSource {
public:
    virtual ~ConnectionSource() = default;
    // GetExtendedTcpTable(buffer, size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0).
    virtual DWORD TcpTable(ULONG family, void* buffer, DWORD* size) = 0;
    // GetExtendedUdpTable(buffer, size, FALSE, family, UDP_TABLE_OWNER_PID, 0).
    virtual DWORD UdpTable(ULONG family, void* buffer, DWORD* size) = 0;
    // Image file name of a process ("svchost.exe"); empty when it cannot be told.
    virtual std::wstring ProcessName(DWORD pid) = 0;
};

std::shared_ptr<ConnectionSource> MakeSystemSource();

// Reads the four tables (TCP and UDP, IPv4 and IPv6) into endpoints, naming each owning
// process once. A family the system does not report (ERROR_NOT_SUPPORTED and the like)
// just gives no rows; the first other failure is returned. A table whose row count claims
// more rows than the bytes it came in gives no rows and ERROR_INVALID_DATA.
DWORD GatherEndpoints(ConnectionSource& source, std::vector<Endpoint>& out);

}  // namespace VX::ConnView
