#pragma once

// Builds version resources in the 32-bit layout for the version-block tests and fuzzer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VX::CmdLine::TestUtil {

using Bytes = std::vector<uint8_t>;

// One node of the 32-bit layout: header, key, padding, value, padding, children.
struct Node {
    std::u16string key;
    Bytes value;
    uint16_t valueLength = 0;  // as stored: units for text, bytes for binary
    uint16_t type = 0;         // 1 text, 0 binary
    std::vector<Node> children;
};

inline void Pad4(Bytes& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

inline void PutWord(Bytes& out, size_t at, uint16_t word) {
    std::memcpy(out.data() + at, &word, 2);
}

inline void Write(const Node& node, Bytes& out) {
    const size_t start = out.size();
    out.resize(start + 6);
    for (char16_t c : node.key) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    Pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        Pad4(out);
        Write(child, out);
    }
    PutWord(out, start, static_cast<uint16_t>(out.size() - start));
    PutWord(out, start + 2, node.valueLength);
    PutWord(out, start + 4, node.type);
}

inline Bytes Text(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c & 0xFF));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

inline Node StringValue(const std::u16string& name, const std::u16string& text) {
    return Node{name, Text(text), static_cast<uint16_t>(text.size() + 1), 1, {}};
}

// A resource with one translation (0409, 04b0) and its string table.
inline Node Resource() {
    Node fixed{u"VS_VERSION_INFO", Bytes(52, 0), 52, 0, {}};
    Node table{u"040904b0",
               {},
               0,
               1,
               {StringValue(u"ProductName", u"Vexil Tools"),
                StringValue(u"FileDescription", u"Startup helper")}};
    fixed.children.push_back(Node{u"StringFileInfo", {}, 0, 1, {table}});
    fixed.children.push_back(
        Node{u"VarFileInfo", {}, 0, 1, {Node{u"Translation", {0x09, 0x04, 0xb0, 0x04}, 4, 0, {}}}});
    return fixed;
}

inline Bytes Serialise(const Node& root) {
    Bytes out;
    Write(root, out);
    return out;
}

}  // namespace VX::CmdLine::TestUtil
