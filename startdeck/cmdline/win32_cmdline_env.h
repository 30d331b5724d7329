#pragma once

// The command-line parser's platform on Win32: each query is one system call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "startdeck/cmdline/cmdline_env.h"

namespace VX::CmdLine {

class CWin32CmdLineEnv final : public ICmdLineEnv {
public:
    CWin32CmdLineEnv() = default;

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
};

}  // namespace VX::CmdLine
