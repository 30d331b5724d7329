/*
 * Checks the row logic with hand-built endpoints, from address text and cells to marks, sorting
 * and the list of changed rows. Small helpers build addresses and endpoints, and the model tests
 * feed snapshots through Apply in sequence, since each mark depends on the round before. Most of
 * them rely on the default sort: all their endpoints are TCP on one local address, so ties fall
 * through to the port and rows appear in port order.
 */
#include "connview/conn_rows.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace VX::ConnView {
namespace {

// Bytes not listed stay zero, so an empty list is the all-zero address. At most 16 values fit, as
// the index is not checked.
Address Bytes(std::initializer_list<int> bytes, std::uint32_t scope = 0) {
    Address a;
    std::size_t i = 0;
    for (int b : bytes) {
        a.bytes[i++] = static_cast<std::uint8_t>(b);
    }
    a.scope = scope;
    return a;
}

// The table covers a zero run at the start, in the middle and at the end, two runs of different
// length, a lone zero group, a scope suffix and the mapped form.
TEST(ConnRowsAddress, FormatsNumerically) {
    struct Case {
        bool v6;
        Address address;
        std::u16string text;
    };
    const Case cases[] = {
        {false, Bytes({127, 0, 0, 1}), u"127.0.0.1"},
        {false, Bytes({0, 0, 0, 0}), u"0.0.0.0"},
        {false, Bytes({255, 10, 200, 9}), u"255.10.200.9"},
        {true, Bytes({}), u"::"},
        {true, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), u"::1"},
        {true, Bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 5), u"fe80::1%5"},
        {true, Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}),
         u"2001:db8::1:0:0:1"},
        // A lone zero group is written, not shortened.
        {true, Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}),
         u"2001:db8:0:1:1:1:1:1"},
        {true,
         Bytes({0x20, 0x01, 0x0d, 0xb8, 0x0a, 0xbc, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc,
                0xde, 0xf0}),
         u"2001:db8:abc:ffff:1234:5678:9abc:def0"},
        {true, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), u"100::"},
        {true, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 20}),
         u"::ffff:192.168.1.20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatAddress(c.v6, c.address), c.text);
    }
}

TEST(ConnRowsCells, UdpHasNoRemoteAndStatesHaveNames) {
    // The remote address is present but zero, so the empty remote cells below come from the
    // protocol, not from a lack of data.
    Row udp{Endpoint{Protocol::Udp6, Bytes({}), Bytes({}), 0, 7, u"dns.exe"}, Mark::None, 0};
    udp.endpoint.local.port = 53;
    EXPECT_EQ(CellText(udp, Column::Protocol), u"UDPv6");
    EXPECT_EQ(CellText(udp, Column::LocalPort), u"53");
    EXPECT_EQ(CellText(udp, Column::RemoteAddress), u"");
    EXPECT_EQ(CellText(udp, Column::RemotePort), u"");
    EXPECT_EQ(CellText(udp, Column::State), u"");
    EXPECT_EQ(StateText(2), u"LISTEN");
    EXPECT_EQ(StateText(5), u"ESTABLISHED");
    EXPECT_EQ(StateText(11), u"TIME_WAIT");
    // 99 lies outside the name table, so its digits are expected.
    EXPECT_EQ(StateText(99), u"99");
}

// Everything but port, state and pid is fixed, so two calls with the same port and pid give the
// same key even when the state differs.
Endpoint Tcp(std::uint16_t port, std::uint32_t state = 2, std::uint32_t pid = 0) {
    Endpoint e;
    e.protocol = Protocol::Tcp;
    e.local = Bytes({127, 0, 0, 1});
    e.local.port = port;
    e.state = state;
    e.pid = pid;
    return e;
}

// Reduces the rows to what the mark tests compare, in display order.
std::vector<std::pair<std::uint16_t, Mark>> PortsAndMarks(const RowModel& m) {
    std::vector<std::pair<std::uint16_t, Mark>> out;
    for (const Row& r : m.Rows()) {
        out.emplace_back(r.endpoint.local.port, r.mark);
    }
    return out;
}

TEST(ConnRowsModel, MarksComingAndGoingRows) {
    using P = std::vector<std::pair<std::uint16_t, Mark>>;
    RowModel m;
    // The first snapshot only seeds the model, so neither row is marked as new.
    m.Apply({Tcp(1), Tcp(2)});
    EXPECT_EQ(PortsAndMarks(m), (P{{1, Mark::None}, {2, Mark::None}}));
    m.Apply({Tcp(1), Tcp(2), Tcp(3)});
    EXPECT_EQ(PortsAndMarks(m), (P{{1, Mark::None}, {2, Mark::None}, {3, Mark::Added}}));
    m.Apply({Tcp(1), Tcp(3)});
    // Port 2 is missing but stays for this round, while port 3, seen a second time, loses its
    // Added mark.
    EXPECT_EQ(PortsAndMarks(m), (P{{1, Mark::None}, {2, Mark::Removed}, {3, Mark::None}}));
    // Gone for good; a state change keeps the row.
    m.Apply({Tcp(1, 5), Tcp(3)});
    EXPECT_EQ(PortsAndMarks(m), (P{{1, Mark::None}, {3, Mark::None}}));
    // The row kept its identity and took the new state from the snapshot.
    EXPECT_EQ(m.Rows()[0].endpoint.state, 5u);
    // Back while still shown as gone: new again.
    m.Apply({Tcp(3)});
    // Port 1 was marked Removed by the previous snapshot, so finding it in the index is not enough
    // to leave it unmarked.
    m.Apply({Tcp(1), Tcp(3)});
    EXPECT_EQ(PortsAndMarks(m), (P{{1, Mark::Added}, {3, Mark::None}}));
}

// The two endpoints on port 7 get duplicate numbers 0 and 1. When only one is left it matches
// number 0, and number 1 is shown as removed for one round.
TEST(ConnRowsModel, IdenticalEndpointsAreSeparateRows) {
    RowModel m;
    m.Apply({Tcp(7), Tcp(7), Tcp(8)});
    m.Apply({Tcp(7), Tcp(8)});
    // Two live rows plus the one carried over.
    ASSERT_EQ(m.Rows().size(), 3u);
    int removed = 0;
    for (const Row& r : m.Rows()) {
        removed += r.mark == Mark::Removed ? 1 : 0;
    }
    EXPECT_EQ(removed, 1);
    m.Apply({Tcp(7), Tcp(8)});
    EXPECT_EQ(m.Rows().size(), 2u);
}

TEST(ConnRowsModel, SortsNumericallyAndReversesOnSecondClick) {
    RowModel m;
    // The values are chosen so that sorting as text would fail: ports would read 443, 80, 8080, 9
    // and pids 1000, 20, 300, 4.
    m.Apply({Tcp(9, 2, 300), Tcp(80, 5, 20), Tcp(443, 2, 1000), Tcp(8080, 11, 4)});
    m.ClickColumn(Column::LocalPort);
    std::vector<std::uint16_t> ports;
    for (const Row& r : m.Rows())
        ports.push_back(r.endpoint.local.port);
    EXPECT_EQ(ports, (std::vector<std::uint16_t>{9, 80, 443, 8080}));
    m.ClickColumn(Column::LocalPort);
    ports.clear();
    for (const Row& r : m.Rows())
        ports.push_back(r.endpoint.local.port);
    EXPECT_EQ(ports, (std::vector<std::uint16_t>{8080, 443, 80, 9}));
    EXPECT_FALSE(m.Ascending());
    // The order was descending, so this also checks that a different column starts ascending
    // again.
    m.ClickColumn(Column::Pid);
    std::vector<std::uint32_t> pids;
    for (const Row& r : m.Rows())
        pids.push_back(r.endpoint.pid);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{4, 20, 300, 1000}));
    // After several sorts the index must point at the current positions, not those from before.
    EXPECT_EQ(m.Find(KeyOf(m.Rows()[2])), 2);
}

// Takes the endpoint by value, so a table entry can wrap a Tcp call in place.
Endpoint Named(Endpoint e, std::u16string process) {
    e.process = std::move(process);
    return e;
}

TEST(ConnRowsChanges, OnlyRowsThatReadDifferentlyAtTheirIndex) {
    struct Case {
        const char* name;
        std::vector<Endpoint> before;
        std::vector<Endpoint> after;
        std::vector<int> changed;
    };
    // Each case: `before` applied twice (no marks left), then `after`.
    const Case cases[] = {
        {"nothing changed", {Tcp(1), Tcp(2), Tcp(3)}, {Tcp(1), Tcp(2), Tcp(3)}, {}},
        {"a state", {Tcp(1), Tcp(2), Tcp(3)}, {Tcp(1), Tcp(2, 5), Tcp(3)}, {1}},
        {"a process name",
         {Tcp(1), Tcp(2), Tcp(3)},
         {Tcp(1), Tcp(2), Named(Tcp(3), u"x.exe")},
         {2}},
        // Added at the end: only the new index.
        {"one added last", {Tcp(1), Tcp(2)}, {Tcp(1), Tcp(2), Tcp(9)}, {2}},
        // Added in front: every row below moves down one.
        {"one added first", {Tcp(2), Tcp(3)}, {Tcp(1), Tcp(2), Tcp(3)}, {0, 1, 2}},
        // Gone: stays in place, now marked.
        {"one gone", {Tcp(1), Tcp(2), Tcp(3)}, {Tcp(1), Tcp(3)}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowModel m;
        m.Apply(c.before);
        // The second round makes the comparison start from rows that have been through a normal
        // refresh.
        m.Apply(c.before);
        // This has to be a copy: Rows returns a reference to the vector that the next Apply
        // replaces.
        const std::vector<Row> shown = m.Rows();
        m.Apply(c.after);
        // In the "one added first" case index 0 holds the new row and indices 1 and 2 hold rows
        // that moved, so all three differ.
        EXPECT_EQ(ChangedRows(shown, m.Rows()), c.changed);
    }
}

TEST(ConnRowsChanges, MarksThatLapseAreChanges) {
    RowModel m;
    m.Apply({Tcp(1), Tcp(2)});
    m.Apply({Tcp(1), Tcp(2), Tcp(3)});
    std::vector<Row> shown = m.Rows();
    // Row 3 loses its Added mark; nothing else differs.
    m.Apply({Tcp(1), Tcp(2), Tcp(3)});
    // Port 3 sits at index 2 with the same key, state and name, so the mark alone makes it a
    // change.
    EXPECT_EQ(ChangedRows(shown, m.Rows()), (std::vector<int>{2}));
    m.Apply({Tcp(1), Tcp(3)});
    shown = m.Rows();
    // The row shown as gone leaves; the row after it moves up.
    m.Apply({Tcp(1), Tcp(3)});
    // Before, the rows are 1, 2 (removed), 3; after, 1, 3. Index 1 now holds port 3, and the old
    // index 2 is not listed because the new list ends before it.
    EXPECT_EQ(ChangedRows(shown, m.Rows()), (std::vector<int>{1}));
    EXPECT_EQ(m.Rows().size(), 2u);
}

}  // namespace
}  // namespace VX::ConnView
