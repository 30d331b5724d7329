#pragma once

// The names of one folder as a single listing found them, for answering "does this name
// exist, and is it a directory?" from memory. Names are matched as the file system matches
// them (NoCaseLess); the caller strips what the file system ignores (trailing blanks and
// dots) and keeps to itself the names a listing cannot answer (8.3 short names).

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace VX::CmdLine {

class CFolderListing {
public:
    enum class State {
        Listed,    // the names below are the folder's
        Absent,    // no such folder: no name inside it exists
        Unlisted,  // not listed (denied, not ready, too many entries): ask the file system
    };

    // Lists `folder` (written without a trailing backslash; "C:" is the root of C:) in one
    // pass. More than maxEntries names leave it Unlisted.
    static CFolderListing Read(const std::wstring& folder, size_t maxEntries);

    // How many names of a Listed folder match `name`. Several happen only where the file
    // system tells case apart (a case-sensitive folder); which one it would open is its own
    // choice, so the caller asks it. *attributes is set for One.
    enum class Match { None, One, Several };

    State GetState() const { return m_state; }
    Match Find(std::wstring_view name, DWORD* attributes) const;
    size_t GetCount() const { return m_entries.size(); }

private:
    struct Entry {
        std::wstring name;
        DWORD attributes;
    };

    State m_state = State::Unlisted;
    std::vector<Entry> m_entries;  // sorted by NoCaseLess
};

}  // namespace VX::CmdLine
