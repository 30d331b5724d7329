#pragma once

// Turns a raw command line (Run value, service image path, task program) into the full path
// of an existing file, by our own rules: prefixes, six folder placeholders, probing of
// unquoted prefixes, current directory, system and Windows directory, PATH, four extensions.
// Never starts anything. Portable: all platform access goes through ICmdLineEnv.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "startdeck/cmdline/cmdline_env.h"

namespace VX::CmdLine {

enum : uint8_t {
    CLP_CURRENT_DIR = 1,     // relative command tried against the current directory
    CLP_SYSTEM_SEARCH = 2,   // SystemRoot/system32 prefixes; search system dir, Windows dir, PATH
    CLP_TRY_EXTENSIONS = 4,  // names without a dot also tried with bat, cmd, exe, pif
    CLP_KEEP_ARGUMENTS = 8,  // keep the text after the executable
};

// Path buffers, terminator included.
constexpr size_t kPathUnits = 260;
constexpr size_t kResultUnits = 270;

class CCmdLineParser {
public:
    CCmdLineParser(uint8_t options, ICmdLineEnv& env);
    virtual ~CCmdLineParser() = default;

    CCmdLineParser(const CCmdLineParser&) = delete;
    CCmdLineParser& operator=(const CCmdLineParser&) = delete;

    // commandLine may be null. True when GetFilePath() holds a path; replaces earlier results.
    bool Parse(const char16_t* commandLine);
    // Empty string when the last parse failed.
    const char16_t* GetFilePath() const { return m_result; }
    // Text after the executable (CLP_KEEP_ARGUMENTS), or null.
    const char16_t* GetArguments() const { return m_arguments ? m_arguments->c_str() : nullptr; }

private:
    bool ParseInner(const char16_t* text);
    bool ResolveAbsolute(const char16_t* text, bool quoted, const char16_t* extensions);
    std::optional<std::u16string> ExpandPlaceholder(const char16_t* text);
    std::optional<std::u16string> ExpandSystemPrefix(const char16_t* text);
    std::optional<std::u16string> JoinCurrentDirectory(const char16_t* text, bool quoted);
    bool Search(const char16_t* extensions);
    bool ProbeFile(char16_t* candidate, const char16_t* extensions);
    bool IsFile(const char16_t* path);
    // Result = long form of a found candidate; false (result unchanged) when it has none.
    bool SetLongForm(const char16_t* candidate);
    void KeepArguments(const char16_t* pos);

    char16_t m_result[kResultUnits] = {};
    std::optional<std::u16string> m_arguments;
    uint8_t m_options;
    ICmdLineEnv& m_env;
};

// The form the scan uses for every entry: all options, and the command line's first
// argument when nothing resolves.
class CRunoptCmdLineParser {
public:
    explicit CRunoptCmdLineParser(ICmdLineEnv& env);
    virtual ~CRunoptCmdLineParser() = default;

    std::u16string GetPath(const char16_t* commandLine);

private:
    ICmdLineEnv& m_env;
    CCmdLineParser m_parser;
};

}  // namespace VX::CmdLine
