/*
 * Turns the system's raw TCP and UDP tables for IPv4 and IPv6 into one list of endpoints with
 * process names. GatherEndpoints has ReadTable fetch one table at a time into a byte buffer, lets
 * CheckedTable verify the row count, and converts each row through V4 or V6. All four reads reuse
 * that buffer, so a table pointer is good only until the next ReadTable call. A failing table does
 * not stop the others: the first failure is kept and returned beside the rows that could be read.
 */
#include "connview/connection_source.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::ConnView {

namespace {

class SystemSource final : public ConnectionSource {
public:
    DWORD TcpTable(ULONG family, void* buffer, DWORD* size) override {
        return ::GetExtendedTcpTable(buffer, size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    DWORD UdpTable(ULONG family, void* buffer, DWORD* size) override {
        return ::GetExtendedUdpTable(buffer, size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    }
    std::wstring ProcessName(DWORD pid) override {
        // Pids 0 and 4 are not ordinary processes with an image to look up, so they get fixed
        // names before any handle is opened.
        if (pid == 0) {
            return L"System Idle Process";
        }
        if (pid == 4) {
            return L"System";
        }
        VX::Win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) {
            return {};
        }
        wchar_t path[MAX_PATH * 2];
        DWORD length = static_cast<DWORD>(std::size(path));
        // On input length is the capacity, 520 characters; on success it is the count written
        // without the terminator, as the string constructor below needs. A longer path fails and
        // gives an empty name.
        if (!::QueryFullProcessImageNameW(process.Get(), 0, path, &length)) {
            return {};
        }
        std::wstring full(path, length);
        // For C:\Windows\explorer.exe the last separator is at index 10, so the name starts at 11:
        // explorer.exe.
        const std::size_t slash = full.find_last_of(L"\\/");
        return slash == std::wstring::npos ? full : full.substr(slash + 1);
    }
};

// Only the low 16 bits carry the port, in network byte order. Port 443 is 0x01BB and reads as
// 0xBB01 here; swapping the two bytes gives 443 back, and the upper half is masked away.
std::uint16_t PortOf(DWORD networkOrder) {
    return static_cast<std::uint16_t>(((networkOrder & 0xFF) << 8) | ((networkOrder >> 8) & 0xFF));
}

Address V4(DWORD addr, DWORD port) {
    Address a;
    // The address already lies in memory in network order, so a plain copy keeps its first part
    // first. Only four bytes are set, and the scope is left alone.
    std::memcpy(a.bytes.data(), &addr, 4);
    a.port = PortOf(port);
    return a;
}

Address V6(const UCHAR (&addr)[16], DWORD scope, DWORD port) {
    Address a;
    std::memcpy(a.bytes.data(), addr, 16);
    a.scope = scope;
    a.port = PortOf(port);
    return a;
}

// Calls `get` with a growing buffer until the table fits. `bytes`: how much of the buffer
// the table fills, as far as the call tells (never more than the buffer).
template <typename Get>
DWORD ReadTable(std::vector<unsigned char>& buffer, Get get, DWORD* bytes) {
    *bytes = 0;
    // Bounded, so a table that outgrows every new buffer ends in an error rather than an endless
    // loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD rc = get(buffer.empty() ? nullptr : buffer.data(), &size);
        // Success and other errors both end the loop. Otherwise size now holds the space needed:
        // 80000 leads to a buffer of 80000 + 10000 + 4096 = 94096 bytes.
        if (rc != ERROR_INSUFFICIENT_BUFFER) {
            *bytes = std::min(size, static_cast<DWORD>(buffer.size()));
            return rc;
        }
        // The table may grow between the two calls: leave some room.
        buffer.resize(static_cast<std::size_t>(size) + size / 8 + 4096);
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

// The table's rows, or null when its count claims more rows than its bytes hold.
template <typename Table>
const Table* CheckedTable(const std::vector<unsigned char>& buffer, DWORD bytes, DWORD* failure) {
    using Row = std::remove_extent_t<decltype(Table::table)>;
    // The offset of the row array, not the size of the struct, which already includes one row; an
    // empty table is therefore accepted.
    constexpr std::size_t kHeader = offsetof(Table, table);
    DWORD count = 0;
    if (bytes >= sizeof count) {
        std::memcpy(&count, buffer.data(), sizeof count);
    }
    // The first test keeps the subtraction from wrapping below zero, and dividing avoids an
    // overflow that multiplying a huge count could cause. With 100 bytes, a 4-byte header and
    // 24-byte rows, four rows fit and a count of 5 is refused.
    if (bytes < kHeader || count > (bytes - kHeader) / sizeof(Row)) {
        if (*failure == ERROR_SUCCESS) {
            *failure = ERROR_INVALID_DATA;
        }
        return nullptr;
    }
    return reinterpret_cast<const Table*>(buffer.data());
}

// Codes taken to mean that the protocol family is absent: its table gives no rows, but no failure
// is recorded.
bool FamilyMissing(DWORD rc) {
    return rc == ERROR_NOT_SUPPORTED || rc == ERROR_INVALID_PARAMETER ||
           rc == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

std::shared_ptr<ConnectionSource> MakeSystemSource() {
    return std::make_shared<SystemSource>();
}

DWORD GatherEndpoints(ConnectionSource& source, std::vector<Endpoint>& out) {
    out.clear();
    std::vector<unsigned char> buffer(64 * 1024);
    // Lives for one call, so a pid reused by another process is looked up anew in the next gather.
    // Empty names are kept too, so a failed lookup is not repeated for each row.
    std::unordered_map<DWORD, std::u16string> names;
    const auto add = [&](Endpoint e) {
        auto it = names.find(e.pid);
        if (it == names.end()) {
            it = names.emplace(e.pid, VX::Win::ToU16(source.ProcessName(e.pid))).first;
        }
        e.process = it->second;
        out.push_back(std::move(e));
    };
    DWORD failure = ERROR_SUCCESS;
    // Returns whether the table can be read, and records only the first real failure.
    const auto note = [&failure](DWORD rc) {
        if (rc != NO_ERROR && !FamilyMissing(rc) && failure == ERROR_SUCCESS) {
            failure = rc;
        }
        return rc == NO_ERROR;
    };

    for (ULONG family : {ULONG{AF_INET}, ULONG{AF_INET6}}) {
        DWORD bytes = 0;
        if (note(ReadTable(
                buffer, [&](void* b, DWORD* s) { return source.TcpTable(family, b, s); },
                &bytes))) {
            if (family == AF_INET) {
                const auto* t = CheckedTable<MIB_TCPTABLE_OWNER_PID>(buffer, bytes, &failure);
                // A refused table is null here and simply yields no rows; reading goes on with the
                // next table.
                for (DWORD i = 0; t != nullptr && i < t->dwNumEntries; ++i) {
                    const MIB_TCPROW_OWNER_PID& r = t->table[i];
                    add(Endpoint{Protocol::Tcp,
                                 V4(r.dwLocalAddr, r.dwLocalPort),
                                 V4(r.dwRemoteAddr, r.dwRemotePort),
                                 r.dwState,
                                 r.dwOwningPid,
                                 {}});
                }
            } else {
                const auto* t = CheckedTable<MIB_TCP6TABLE_OWNER_PID>(buffer, bytes, &failure);
                for (DWORD i = 0; t != nullptr && i < t->dwNumEntries; ++i) {
                    const MIB_TCP6ROW_OWNER_PID& r = t->table[i];
                    add(Endpoint{Protocol::Tcp6,
                                 V6(r.ucLocalAddr, r.dwLocalScopeId, r.dwLocalPort),
                                 V6(r.ucRemoteAddr, r.dwRemoteScopeId, r.dwRemotePort),
                                 r.dwState,
                                 r.dwOwningPid,
                                 {}});
                }
            }
        }
        if (note(ReadTable(
                buffer, [&](void* b, DWORD* s) { return source.UdpTable(family, b, s); },
                &bytes))) {
            if (family == AF_INET) {
                const auto* t = CheckedTable<MIB_UDPTABLE_OWNER_PID>(buffer, bytes, &failure);
                for (DWORD i = 0; t != nullptr && i < t->dwNumEntries; ++i) {
                    const MIB_UDPROW_OWNER_PID& r = t->table[i];
                    // UDP rows have no remote end and no state, hence the default address and 0.
                    add(Endpoint{
                        Protocol::Udp, V4(r.dwLocalAddr, r.dwLocalPort), {}, 0, r.dwOwningPid, {}});
                }
            } else {
                const auto* t = CheckedTable<MIB_UDP6TABLE_OWNER_PID>(buffer, bytes, &failure);
                for (DWORD i = 0; t != nullptr && i < t->dwNumEntries; ++i) {
                    const MIB_UDP6ROW_OWNER_PID& r = t->table[i];
                    add(Endpoint{Protocol::Udp6,
                                 V6(r.ucLocalAddr, r.dwLocalScopeId, r.dwLocalPort),
                                 {},
                                 0,
                                 r.dwOwningPid,
                                 {}});
                }
            }
        }
    }
    return failure;
}

}  // namespace VX::ConnView
