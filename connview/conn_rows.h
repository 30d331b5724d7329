// The connection list's rows without any window: what one endpoint is, how its cells read,
// how one refresh's snapshot is merged into the rows on show (marks for rows that came and
// went) and how the rows sort. Portable so it can be tested and fuzzed on any host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VX::ConnView {

enum class Protocol : std::uint8_t { Tcp, Udp, Tcp6, Udp6 };

inline bool IsV6(Protocol p) {
    return p == Protocol::Tcp6 || p == Protocol::Udp6;
}
inline bool IsUdp(Protocol p) {
    return p == Protocol::Udp || p == Protocol::Udp6;
}

// An IPv4 address uses the first four bytes, in network order.
struct Address {
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0;
    std::uint16_t port = 0;
    bool operator==(const Address&) const = default;
};

struct Endpoint {
    Protocol protocol = Protocol::Tcp;
    Address local;
    Address remote;           // zero for UDP
    std::uint32_t state = 0;  // TCP state number (1 closed .. 12 delete TCB); 0 for UDP
    std::uint32_t pid = 0;
    std::u16string process;
};

enum class Mark : std::uint8_t { None, Added, Removed };

struct Row {
    Endpoint endpoint;
    Mark mark = Mark::None;
    // Tells identical endpoints apart (the same socket tuple listed twice).
    std::uint32_t duplicate = 0;
};

enum class Column : int {
    Process,
    Pid,
    Protocol,
    LocalAddress,
    LocalPort,
    RemoteAddress,
    RemotePort,
    State,
    Count
};

std::u16string_view ProtocolText(Protocol p);
// Upper-case TCP state name ("LISTEN", "ESTABLISHED", ...); empty for 0; the number otherwise.
std::u16string StateText(std::uint32_t state);
// Numeric text: dotted quad, or RFC 5952 IPv6 with "%scope" when the scope is not zero.
std::u16string FormatAddress(bool v6, const Address& a);
std::u16string CellText(const Row& row, Column c);

// Identity of a row across refreshes: everything but state and process name.
struct RowKey {
    Protocol protocol = Protocol::Tcp;
    Address local;
    Address remote;
    std::uint32_t pid = 0;
    std::uint32_t duplicate = 0;
    bool operator==(const RowKey&) const = default;
};
RowKey KeyOf(const Row& row);

struct RowKeyHash {
    std::size_t operator()(const RowKey& k) const noexcept;
};

// Indices in `next` whose row reads differently from the row at the same index in `shown`
// (another endpoint, state, process name or mark), and indices past the end of `shown`.
// What the list must redraw when it moves from `shown` to `next`.
std::vector<int> ChangedRows(const std::vector<Row>& shown, const std::vector<Row>& next);

// Order of two rows by a column; ties broken by the whole key, so the order is total.
bool RowLess(const Row& a, const Row& b, Column c, bool ascending);

class RowModel {
public:
    // Merges a snapshot: new endpoints are marked Added, endpoints still there lose their
    // mark and take the new state and process name, missing ones stay one more refresh
    // marked Removed and then go. The first snapshot marks nothing. Rows stay sorted.
    void Apply(std::vector<Endpoint> snapshot);
    // Sorts by column; asking again for the current column reverses the order.
    void ClickColumn(Column c);
    void SortBy(Column c, bool ascending);

    Column SortColumn() const { return column_; }
    bool Ascending() const { return ascending_; }
    const std::vector<Row>& Rows() const { return rows_; }
    // Index of the row with this key, or -1.
    int Find(const RowKey& key) const;

private:
    void Resort();
    void Reindex();

    std::vector<Row> rows_;
    std::unordered_map<RowKey, int, RowKeyHash> index_;
    Column column_ = Column::Protocol;
    bool ascending_ = true;
    bool seeded_ = false;
};

}  // namespace VX::ConnView
