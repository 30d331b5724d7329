/*
 * Turns snapshots of network endpoints into sorted, marked rows and into the text of their cells.
 * Apply numbers identical endpoints, looks each one up in the index left by the previous round to
 * choose its mark, and carries missing rows over once before it sorts and reindexes. KeyOf defines
 * which row is which across rounds, and CompareKey orders rows by the same fields. The index
 * stores positions in the row vector, so a reorder has to be followed by Reindex before the next
 * Find or Apply.
 */
#include "connview/conn_rows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace VX::ConnView {

namespace {

// Division yields the lowest digit first, so digits are buffered and appended in reverse: 307 is
// stored as 7, 0, 3.
void AppendNumber(std::u16string& out, std::uint32_t n) {
    // Ten digits fit the largest 32-bit value, 4294967295.
    char16_t digits[10];
    int count = 0;
    // The test comes after the first pass so that zero still writes one digit.
    do {
        digits[count++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

// Writes the low 16 bits without leading zeros, so 0x0db8 gives "db8".
void AppendHex(std::u16string& out, unsigned n) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned d = (n >> shift) & 0xF;
        // Once a digit is out, later zeros count (0x0a0b gives "a0b"), and the last digit is
        // written even when the value is zero.
        if (d != 0 || started || shift == 0) {
            out.push_back(kHex[d]);
            started = true;
        }
    }
}

// The pointer must have four readable bytes behind it.
void AppendQuad(std::u16string& out, const std::uint8_t* b) {
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            out.push_back(u'.');
        }
        AppendNumber(out, b[i]);
    }
}

std::u16string FormatV6(const Address& a) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = (unsigned{a.bytes[2 * i]} << 8) | a.bytes[2 * i + 1];
    }
    std::u16string out;
    // IPv4-mapped (::ffff:a.b.c.d) reads as the IPv4 address it carries.
    const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                        groups[4] == 0 && groups[5] == 0xFFFF;
    // In the mapped form the last two groups are written as a dotted quad, so both loops below
    // stop before them.
    const int hexGroups = mapped ? 6 : 8;
    // Longest run of at least two zero groups becomes "::" (the first one on a tie).
    int bestStart = -1;
    // Starting at 1 with a strict comparison below rules out a lone zero group and keeps the first
    // of two equal runs.
    int bestLength = 1;
    for (int i = 0; i < hexGroups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < hexGroups && groups[j] == 0) {
            ++j;
        }
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    for (int i = 0; i < hexGroups; ++i) {
        if (i == bestStart) {
            out += u"::";
            // With the loop's own increment this lands just past the run: start 2 and length 3
            // continue at group 5.
            i += bestLength - 1;
            continue;
        }
        // The "::" already ends in a colon, so the group after it needs no separator.
        if (!out.empty() && out.back() != u':') {
            out.push_back(u':');
        }
        AppendHex(out, groups[i]);
    }
    if (mapped) {
        if (out.back() != u':') {
            out.push_back(u':');
        }
        AppendQuad(out, a.bytes.data() + 12);
    }
    if (a.scope != 0) {
        out.push_back(u'%');
        AppendNumber(out, a.scope);
    }
    return out;
}

// ASCII case folding is enough to order image names.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        // Only A to Z fold; other characters compare by code unit.
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y + 32);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // When one name is a prefix of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int Compare3(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Leaves the port out; callers compare it as a step of its own.
int CompareAddress(const Address& a, const Address& b) {
    // Bytes are in network order, so comparing them left to right gives numeric order. Only the
    // sign of memcmp's result has a meaning, hence the reduction to -1 or 1.
    if (int c = std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()); c != 0) {
        return c < 0 ? -1 : 1;
    }
    return Compare3(a.scope, b.scope);
}

// Covers the same fields as RowKey. std::sort is not stable, so if a field were missing here, rows
// differing only in it could swap places between refreshes.
int CompareKey(const Row& a, const Row& b) {
    const Endpoint& x = a.endpoint;
    const Endpoint& y = b.endpoint;
    if (int c = Compare3(x.protocol, y.protocol))
        return c;
    if (int c = CompareAddress(x.local, y.local))
        return c;
    if (int c = Compare3(x.local.port, y.local.port))
        return c;
    if (int c = CompareAddress(x.remote, y.remote))
        return c;
    if (int c = Compare3(x.remote.port, y.remote.port))
        return c;
    if (int c = Compare3(x.pid, y.pid))
        return c;
    return Compare3(a.duplicate, b.duplicate);
}

int CompareColumn(const Row& a, const Row& b, Column c) {
    const Endpoint& x = a.endpoint;
    const Endpoint& y = b.endpoint;
    switch (c) {
        case Column::Process:
            return CompareNoCase(x.process, y.process);
        case Column::Pid:
            return Compare3(x.pid, y.pid);
        case Column::Protocol:
            return CompareNoCase(ProtocolText(x.protocol), ProtocolText(y.protocol));
        case Column::LocalAddress:
            return CompareAddress(x.local, y.local);
        case Column::LocalPort:
            return Compare3(x.local.port, y.local.port);
        case Column::RemoteAddress:
            return CompareAddress(x.remote, y.remote);
        case Column::RemotePort:
            return Compare3(x.remote.port, y.remote.port);
        case Column::State:
            // States sort by the text shown, not by number: ESTABLISHED (5) comes before LISTEN
            // (2).
            return CompareNoCase(StateText(x.state), StateText(y.state));
        case Column::Count:
            break;
    }
    return 0;
}

}  // namespace

std::u16string_view ProtocolText(Protocol p) {
    switch (p) {
        case Protocol::Tcp:
            return u"TCP";
        case Protocol::Udp:
            return u"UDP";
        case Protocol::Tcp6:
            return u"TCPv6";
        case Protocol::Udp6:
            return u"UDPv6";
    }
    return u"";
}

// The state number is the index into the table, so the order of the names matters. Numbers past
// its end, 13 and up, are written as digits.
std::u16string StateText(std::uint32_t state) {
    static constexpr std::u16string_view kNames[] = {
        u"",          u"CLOSED",    u"LISTEN",     u"SYN_SENT", u"SYN_RCVD", u"ESTABLISHED",
        u"FIN_WAIT1", u"FIN_WAIT2", u"CLOSE_WAIT", u"CLOSING",  u"LAST_ACK", u"TIME_WAIT",
        u"DELETE_TCB"};
    if (state < std::size(kNames)) {
        return std::u16string(kNames[state]);
    }
    std::u16string out;
    AppendNumber(out, state);
    return out;
}

// For IPv4 only the first four bytes are read and the scope is not shown.
std::u16string FormatAddress(bool v6, const Address& a) {
    if (v6) {
        return FormatV6(a);
    }
    std::u16string out;
    AppendQuad(out, a.bytes.data());
    return out;
}

std::u16string CellText(const Row& row, Column c) {
    const Endpoint& e = row.endpoint;
    const bool udp = IsUdp(e.protocol);
    std::u16string out;
    switch (c) {
        case Column::Process:
            return e.process;
        case Column::Pid:
            AppendNumber(out, e.pid);
            return out;
        case Column::Protocol:
            return std::u16string(ProtocolText(e.protocol));
        case Column::LocalAddress:
            return FormatAddress(IsV6(e.protocol), e.local);
        case Column::LocalPort:
            AppendNumber(out, e.local.port);
            return out;
        case Column::RemoteAddress:
            return udp ? out : FormatAddress(IsV6(e.protocol), e.remote);
        case Column::RemotePort:
            if (!udp) {
                AppendNumber(out, e.remote.port);
            }
            return out;
        case Column::State:
            return StateText(e.state);
        case Column::Count:
            break;
    }
    return out;
}

// State, process name and mark stay out of the key, so a connection that changes state is still
// the same row.
RowKey KeyOf(const Row& row) {
    return RowKey{row.endpoint.protocol, row.endpoint.local, row.endpoint.remote, row.endpoint.pid,
                  row.duplicate};
}

// Fields are mixed one at a time, not as one block of memory: padding bytes in the structs may
// differ between equal keys, which must hash alike.
std::size_t RowKeyHash::operator()(const RowKey& k) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    };
    const auto addr = [&mix](const Address& a) {
        mix(a.bytes.data(), a.bytes.size());
        mix(&a.scope, sizeof(a.scope));
        mix(&a.port, sizeof(a.port));
    };
    mix(&k.protocol, sizeof(k.protocol));
    addr(k.local);
    addr(k.remote);
    mix(&k.pid, sizeof(k.pid));
    mix(&k.duplicate, sizeof(k.duplicate));
    return static_cast<std::size_t>(h);
}

// Compares by position, not by identity, so one row inserted at the top reports the rows it pushes
// down too. Positions beyond the end of a shorter `next` are not reported; the caller has to see
// those from the sizes.
std::vector<int> ChangedRows(const std::vector<Row>& shown, const std::vector<Row>& next) {
    std::vector<int> changed;
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i >= shown.size()) {
            changed.push_back(static_cast<int>(i));
            continue;
        }
        const Row& a = shown[i];
        const Row& b = next[i];
        if (a.mark != b.mark || KeyOf(a) != KeyOf(b) || a.endpoint.state != b.endpoint.state ||
            a.endpoint.process != b.endpoint.process) {
            changed.push_back(static_cast<int>(i));
        }
    }
    return changed;
}

bool RowLess(const Row& a, const Row& b, Column c, bool ascending) {
    int r = CompareColumn(a, b, c);
    if (r == 0) {
        r = CompareKey(a, b);
    }
    // Descending order reverses the tie-break as well. Both tests are strict, so a row is never
    // less than itself, as std::sort requires.
    return ascending ? r < 0 : r > 0;
}

void RowModel::Apply(std::vector<Endpoint> snapshot) {
    std::vector<Row> next;
    next.reserve(snapshot.size() + rows_.size());
    // One flag for each old row, set when the snapshot still contains it.
    std::vector<bool> seen(rows_.size(), false);
    std::unordered_map<RowKey, int, RowKeyHash> nextIndex;
    nextIndex.reserve(snapshot.size());
    for (Endpoint& e : snapshot) {
        Row row{std::move(e), Mark::None, 0};
        RowKey key = KeyOf(row);
        // Identical endpoints get 0, 1, 2 in snapshot order. If one of two then disappears, the
        // remaining one takes 0 and the row numbered 1 is the one that goes missing.
        while (nextIndex.count(key) != 0) {
            ++key.duplicate;
        }
        row.duplicate = key.duplicate;
        nextIndex.emplace(key, static_cast<int>(next.size()));
        if (auto it = index_.find(key); it != index_.end()) {
            seen[static_cast<std::size_t>(it->second)] = true;
            // A row shown as gone that comes back is new again.
            if (rows_[static_cast<std::size_t>(it->second)].mark == Mark::Removed) {
                row.mark = Mark::Added;
            }
        } else if (seeded_) {
            row.mark = Mark::Added;
        }
        next.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A row already marked Removed has had its extra round and is dropped here by not being
        // copied.
        if (!seen[i] && rows_[i].mark != Mark::Removed) {
            rows_[i].mark = Mark::Removed;
            next.push_back(std::move(rows_[i]));
        }
    }
    // From here until Resort ends, the index still describes the old rows.
    rows_ = std::move(next);
    seeded_ = true;
    Resort();
}

void RowModel::ClickColumn(Column c) {
    // A newly chosen column starts ascending, whatever the direction before.
    SortBy(c, c == column_ ? !ascending_ : true);
}

void RowModel::SortBy(Column c, bool ascending) {
    column_ = c;
    ascending_ = ascending;
    Resort();
}

// The position holds only until the next Apply or sort.
int RowModel::Find(const RowKey& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : it->second;
}

void RowModel::Resort() {
    const Column c = column_;
    const bool up = ascending_;
    std::sort(rows_.begin(), rows_.end(),
              [c, up](const Row& a, const Row& b) { return RowLess(a, b, c, up); });
    Reindex();
}

// Keys are distinct, because Apply numbers duplicates and carries over only rows whose key the
// snapshot lacks, so each emplace inserts.
void RowModel::Reindex() {
    index_.clear();
    index_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        index_.emplace(KeyOf(rows_[i]), static_cast<int>(i));
    }
}

}  // namespace VX::ConnView
