/*
 * Takes one pass over a folder and then answers name lookups from memory. Read collects names and
 * attributes, sorts them and marks the listing Listed as its last step; an early return leaves it
 * Unlisted, or Absent when the error proves there is no folder. Find does a binary search of the
 * sorted entries and gives None for a listing in any other state, so callers check GetState first.
 */
#include "startdeck/cmdline/folder_listing.h"

#include <algorithm>

#include "startdeck/cmdline/no_case_less.h"
#include "startdeck/cmdline/quiet_error_mode.h"
#include "vx/win/scoped_handle.h"

namespace VX::CmdLine {
namespace {

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Errors of a listing that mean nothing can exist inside the folder: it is missing, it is a
// file (ERROR_DIRECTORY, or ERROR_INVALID_NAME under Wine), or its path names no folder at
// all. Anything else (denied, not ready, a network failure) says nothing about the names.
bool MeansNoFolder(DWORD error) {
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

}  // namespace

CFolderListing CFolderListing::Read(const std::wstring& folder, size_t maxEntries) {
    CFolderListing listing;
    const std::wstring pattern = folder + L"\\*";
    CQuietErrorMode quiet;
    WIN32_FIND_DATAW data;
    // FindExInfoBasic leaves the 8.3 names out of the results, so a lookup by short name cannot be
    // answered from here.
    Win::UniqueFindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                  FindExSearchNameMatch, nullptr,
                                                  FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
        if (MeansNoFolder(::GetLastError())) {
            listing.m_state = State::Absent;
        }
        return listing;
    }
    do {
        if (IsDotEntry(data.cFileName)) {
            continue;
        }
        // Tested before the insert, so a folder with exactly maxEntries names is still Listed;
        // with a limit of 4, the fifth name ends the pass.
        if (listing.m_entries.size() >= maxEntries) {
            listing.m_entries.clear();
            return listing;
        }
        listing.m_entries.push_back({data.cFileName, data.dwFileAttributes});
    } while (::FindNextFileW(find.Get(), &data));
    // A pass cut short by another error is dropped: with just part of the names, Find would report
    // existing files as None.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        listing.m_entries.clear();
        return listing;
    }
    // The equal_range in Find needs this same order.
    std::sort(listing.m_entries.begin(), listing.m_entries.end(),
              [](const Entry& a, const Entry& b) { return NoCaseLess()(a.name, b.name); });
    listing.m_state = State::Listed;
    return listing;
}

CFolderListing::Match CFolderListing::Find(std::wstring_view name, DWORD* attributes) const {
    if (m_state != State::Listed) {
        return Match::None;
    }
    // equal_range compares entry with name and name with entry, so both argument orders are
    // needed.
    struct ByName {
        bool operator()(const Entry& e, std::wstring_view n) const {
            return NoCaseLess()(e.name, n);
        }
        bool operator()(std::wstring_view n, const Entry& e) const {
            return NoCaseLess()(n, e.name);
        }
    };
    const auto [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), name, ByName());
    if (first == last) {
        return Match::None;
    }
    if (last - first > 1) {
        return Match::Several;
    }
    *attributes = first->attributes;
    return Match::One;
}

}  // namespace VX::CmdLine
