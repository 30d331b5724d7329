#pragma once

// The command-line parser's platform for one scan. The first question about a folder lists
// it once; later questions about names in it (exists? a directory? which extension?) are
// answered from that listing. The folders that do not change during a scan (system, Windows,
// program files, temp) and PATH are read once. Names a listing cannot answer go to the file
// system as before: 8.3 short names ('~'), device names, wildcards and streams, UNC paths
// and the \\?\ form, network drives, and folders that cannot be listed or hold more than a bound of
// entries. A new context sees the file system anew; one context belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "startdeck/cmdline/cmdline_env.h"
#include "startdeck/cmdline/folder_listing.h"
#include "startdeck/cmdline/no_case_less.h"
#include "startdeck/cmdline/win32_cmdline_env.h"

namespace VX::CmdLine {

class CScanResolveContext final : public ICmdLineEnv {
public:
    static constexpr size_t kMaxFolderEntries = 10000;

    // File-system calls made so far.
    struct Calls {
        long listings = 0;   // folders listed (one FindFirstFileExW pass each)
        long probes = 0;     // attribute reads sent to the file system
        long longNames = 0;  // long-name reads
        long drives = 0;     // drive-type reads
        long Total() const { return listings + probes + longNames + drives; }
    };

    explicit CScanResolveContext(size_t maxFolderEntries = kMaxFolderEntries)
        : m_maxFolderEntries(maxFolderEntries) {}

    std::optional<uint32_t> QueryFileAttributes(const char16_t* path) override;
    bool QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) override;
    bool QuerySystemDirectory(char16_t* buf, size_t cap) override;
    bool QueryWindowsDirectory(char16_t* buf, size_t cap) override;
    bool QueryProgramFilesDirectory(char16_t* buf, size_t cap) override;
    bool QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) override;
    bool QueryTempDirectory(char16_t* buf, size_t cap) override;
    bool QueryCurrentDirectory(char16_t* buf, size_t cap) override;
    std::optional<std::u16string> QueryPathVariable() override;
    std::optional<std::u16string> QueryFirstArgument(const char16_t* commandLine) override;

    const Calls& GetCalls() const { return m_calls; }

private:
    // A folder query's answer, kept as its text (nullopt: the query failed).
    using Folder = std::optional<std::optional<std::u16string>>;
    bool Remembered(Folder& folder, bool (CWin32CmdLineEnv::*query)(char16_t*, size_t),
                    char16_t* buf, size_t cap);
    const CFolderListing& Listing(std::wstring_view folder);
    bool IsNetworkDrive(wchar_t letter);

    CWin32CmdLineEnv m_direct;
    size_t m_maxFolderEntries;
    std::map<std::wstring, CFolderListing, NoCaseLess> m_folders;
    std::map<wchar_t, bool> m_networkDrives;  // by upper-case letter
    Folder m_system, m_windows, m_programFiles, m_commonProgramFiles, m_temp;
    std::optional<std::optional<std::u16string>> m_path;
    Calls m_calls;
};

}  // namespace VX::CmdLine
