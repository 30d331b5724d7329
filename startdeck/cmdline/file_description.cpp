/*
 * Reads two strings from a program file's version resource and joins them into one description.
 * GetVersionString loads the resource into a local block, takes language and code page from the
 * translation list, builds a query path from them and copies out the value found. FillDescription
 * calls it once for the product name and once for the file description, so the resource is loaded
 * twice.
 */
#include "startdeck/cmdline/file_description.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "startdeck/cmdline/version_block.h"
#include "vx/win/u16.h"

namespace {
// Query paths are built in a buffer of this many units, terminator included.
constexpr size_t kQueryUnits = 260;
}  // namespace

namespace VX::CmdLine {

bool GetVersionString(const wchar_t* filePath, const wchar_t* valueName, std::wstring& text) {
    if (filePath == nullptr || valueName == nullptr) {
        return false;
    }

    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(filePath, &unused);
    if (size == 0) {
        return false;
    }
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(filePath, 0, size, block.data())) {
        return false;
    }
    // Has to come before the first VerQueryValueW, which walks the block by lengths that the file
    // itself supplies.
    if (!VersionBlockSound(block.data(), block.size())) {
        return false;
    }

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
        return false;
    }
    uint16_t language = 0;
    uint16_t codePage = 0;
    if (!VersionTranslation(block.data(), block.size(), value, length, &language, &codePage)) {
        return false;
    }

    const std::wstring query =
        Win::ToWide(StringTablePath(language, codePage, Win::ToU16(valueName)));
    // size() leaves out the terminator, so 259 units is the longest query that passes.
    if (query.size() >= kQueryUnits) {
        return false;
    }
    value = nullptr;
    length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) {
        return false;
    }
    // The length of a string value counts units.
    const std::optional<std::u16string> found =
        VersionText(block.data(), block.size(), value, length);
    if (!found) {
        return false;
    }
    // The one write to text, after the last check, so an early return leaves the caller's string
    // alone.
    text = Win::ToWide(*found);
    return true;
}

void FillDescription(const std::wstring& path, std::wstring& description) {
    if (!description.empty() || path.empty())
        return;

    std::wstring productName;
    std::wstring fileDescription;
    // The results are ignored: a failed read leaves its string empty, and the tests below go by
    // that.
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
