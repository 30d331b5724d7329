#pragma once

// What the command-line parser needs from the platform. The Win32 implementation calls the
// matching API functions; tests use FakeCmdLineEnv.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace VX::CmdLine {

constexpr uint32_t kAttrDirectory = 0x10;

// Named Query* so that the Win32 A/W macros do not rename them.
class ICmdLineEnv {
public:
    virtual ~ICmdLineEnv() = default;

    // Attributes of an existing path, or nullopt. The Win32 side suppresses the
    // "no disk" dialog (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX) around the read.
    virtual std::optional<uint32_t> QueryFileAttributes(const char16_t* path) = 0;

    // The calls below write a NUL-terminated text into buf (cap units, terminator included)
    // and return false when they fail or the text does not fit.

    // Long-name form of an existing path (8.3 names replaced).
    virtual bool QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) = 0;
    // E.g. C:\Windows\system32, no trailing backslash.
    virtual bool QuerySystemDirectory(char16_t* buf, size_t cap) = 0;
    // E.g. C:\Windows.
    virtual bool QueryWindowsDirectory(char16_t* buf, size_t cap) = 0;
    virtual bool QueryProgramFilesDirectory(char16_t* buf, size_t cap) = 0;
    virtual bool QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) = 0;
    // Usually ends with a backslash.
    virtual bool QueryTempDirectory(char16_t* buf, size_t cap) = 0;
    virtual bool QueryCurrentDirectory(char16_t* buf, size_t cap) = 0;

    // Value of the PATH variable of this process; nullopt when it is not set.
    virtual std::optional<std::u16string> QueryPathVariable() = 0;

    // First element of the command line as the platform's argument splitter divides it
    // (CommandLineToArgvW), or nullopt when the splitter fails.
    virtual std::optional<std::u16string> QueryFirstArgument(const char16_t* commandLine) = 0;
};

}  // namespace VX::CmdLine
