#pragma once

// Description of a program from its file's version resource: the product name, followed by
// the file description when that adds something.

#include <string>

namespace VX::CmdLine {

// Reads the string `valueName` from the string table of the first translation listed in the
// file's version resource. On success replaces `text` and returns true; otherwise leaves
// `text` as it was and returns false. Only that translation is tried.
bool GetVersionString(const wchar_t* filePath, const wchar_t* valueName, std::wstring& text);

// When `description` is empty and `path` is not, sets it to "ProductName", the
// "FileDescription", or both joined by " - " (the latter only when it differs from the
// product name, letter case counting). Leaves it empty when the file has neither.
void FillDescription(const std::wstring& path, std::wstring& description);

// For any entry with `path` and `description` texts.
template <class Entry>
void FillDescription(Entry& entry) {
    FillDescription(entry.path, entry.description);
}

}  // namespace VX::CmdLine
