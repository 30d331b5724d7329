#include "startdeck/cmdline/file_description.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace VX::CmdLine {
namespace {

// Query paths are built in a buffer of this many units, terminator included.
constexpr size_t kQueryUnits = 260;
// Node header: wLength, wValueLength, wType.
constexpr size_t kHeaderBytes = 6;
// Deepest node a lookup reaches below the root: \StringFileInfo\<translation>\<name>.
constexpr int kQueryDepth = 3;

using Block = std::vector<BYTE>;

size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

uint16_t WordAt(const Block& block, size_t offset) {
    uint16_t word = 0;
    std::memcpy(&word, block.data() + offset, sizeof word);
    return word;
}

// Offset just past the NUL of the UTF-16 key at `offset`; 0 when none lies before `end`.
size_t KeyEnd(const Block& block, size_t offset, size_t end) {
    for (; offset + 2 <= end; offset += 2) {
        if (WordAt(block, offset) == 0)
            return offset + 2;
    }
    return 0;
}

// The resource comes from an arbitrary file and the version functions trust its lengths.
// Checks, down to the depth a lookup walks, that every node lies inside its parent and every
// key ends inside its node, following the children the way the lookup finds them.
bool NodeSound(const Block& block, size_t offset, size_t parentEnd, int depth) {
    const size_t length = WordAt(block, offset);
    if (length < kHeaderBytes || length > parentEnd - offset)
        return false;
    const size_t end = offset + length;
    const size_t keyEnd = KeyEnd(block, offset + kHeaderBytes, end);
    if (keyEnd == 0)
        return false;
    if (depth == kQueryDepth)
        return true;

    const size_t valueBytes =
        size_t{WordAt(block, offset + 2)} * (WordAt(block, offset + 4) != 0 ? 2 : 1);
    size_t child = Align4(keyEnd) + Align4(valueBytes);
    while (child < end) {
        if (end - child < kHeaderBytes)
            return false;
        const size_t childLength = WordAt(block, child);
        // A zero length ends the walk once the child's key has been compared.
        if (childLength == 0)
            return KeyEnd(block, child + kHeaderBytes, block.size()) != 0;
        if (!NodeSound(block, child, end, depth + 1))
            return false;
        child += Align4(childLength);
    }
    return true;
}

bool BlockSound(const Block& block) {
    if (block.size() < kHeaderBytes)
        return false;
    // A key byte here marks the 16-bit layout. Not read: its text is converted into the
    // block at offsets that the block's size does not cover.
    if (block[4] >= 0x20)
        return false;
    return NodeSound(block, 0, block.size(), 0);
}

// Bytes of the block from `p` on, or -1 when `p` is not inside it.
std::ptrdiff_t BytesFrom(const Block& block, const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
    if (at < begin || at - begin > block.size())
        return -1;
    return static_cast<std::ptrdiff_t>(block.size() - (at - begin));
}

void AppendHex4(std::wstring& text, unsigned value) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

bool GetVersionString(const wchar_t* filePath, const wchar_t* valueName, std::wstring& text) {
    if (filePath == nullptr || valueName == nullptr)
        return false;

    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(filePath, &unused);
    if (size == 0)
        return false;
    Block block(size);
    if (!GetFileVersionInfoW(filePath, 0, size, block.data()))
        return false;
    if (!BlockSound(block))
        return false;

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length))
        return false;
    if (length < 4 || BytesFrom(block, value) < 4)
        return false;
    WORD translation[2] = {};
    std::memcpy(translation, value, sizeof translation);

    std::wstring query = L"\\StringFileInfo\\";
    AppendHex4(query, translation[0]);
    AppendHex4(query, translation[1]);
    query += L'\\';
    query += valueName;
    if (query.size() >= kQueryUnits)
        return false;

    value = nullptr;
    length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length))
        return false;
    const std::ptrdiff_t available = BytesFrom(block, value);
    if (available < 0)
        return false;

    // The length counts units; a value need not end in NUL, and must not run past the block.
    const size_t limit = std::min<size_t>(length, static_cast<size_t>(available) / sizeof(wchar_t));
    std::wstring result;
    const auto* units = static_cast<const BYTE*>(value);
    for (size_t i = 0; i < limit; ++i) {
        wchar_t unit = 0;
        std::memcpy(&unit, units + i * sizeof(wchar_t), sizeof unit);
        if (unit == 0)
            break;
        result += unit;
    }
    text = std::move(result);
    return true;
}

void FillDescription(const std::wstring& path, std::wstring& description) {
    if (!description.empty() || path.empty())
        return;

    std::wstring productName;
    std::wstring fileDescription;
    GetVersionString(path.c_str(), L"ProductName", productName);
    GetVersionString(path.c_str(), L"FileDescription", fileDescription);

    if (!productName.empty())
        description = productName;
    if (!fileDescription.empty() && fileDescription != productName) {
        if (!description.empty())
            description += L" - ";
        description += fileDescription;
    }
}

}  // namespace VX::CmdLine
