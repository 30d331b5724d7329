#pragma once

// In-memory platform for the command-line parser's tests: a set of paths (looked up without
// regard to ASCII case), folder values, PATH and a simple first-argument splitter. Paths are
// looked up the way the platform opens them: a relative one ("bin\x", "C:bin\x", "\\x")
// against the current directory, trailing blanks and dots of the last component ignored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmdline_env.h"

namespace VX::CmdLine::TestUtil {

class FakeCmdLineEnv : public ICmdLineEnv {
public:
    // longForm: what GetLongPathName gives for this exact path (default: the path as asked).
    void AddFile(const std::u16string& path, const std::u16string& longForm = {}) {
        m_entries[Key(path)] = Entry{0x20, longForm, false};
    }
    // A file whose long form cannot be read (as when a parent folder denies listing).
    void AddFileWithoutLongForm(const std::u16string& path) {
        m_entries[Key(path)] = Entry{0x20, {}, true};
    }
    void AddDirectory(const std::u16string& path) {
        m_entries[Key(path)] = Entry{kAttrDirectory, {}, false};
    }

    std::optional<std::u16string> systemDirectory = u"C:\\Windows\\system32";
    std::optional<std::u16string> windowsDirectory = u"C:\\Windows";
    std::optional<std::u16string> programFiles = u"C:\\Program Files";
    std::optional<std::u16string> commonProgramFiles = u"C:\\Program Files\\Common Files";
    std::optional<std::u16string> tempDirectory = u"C:\\Temp\\";
    std::optional<std::u16string> currentDirectory = u"C:\\Users\\me";
    std::optional<std::u16string> pathVariable;

    // Every path whose attributes were read, in order.
    std::vector<std::u16string> probes;

    std::optional<uint32_t> QueryFileAttributes(const char16_t* path) override {
        probes.emplace_back(path);
        const auto it = m_entries.find(Key(path));
        if (it == m_entries.end()) {
            return std::nullopt;
        }
        return it->second.attributes;
    }
    bool QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) override {
        const auto it = m_entries.find(Key(path));
        if (it == m_entries.end() || it->second.longFormFails) {
            return false;
        }
        return Write(it->second.longForm.empty() ? std::u16string(path) : it->second.longForm, buf,
                     cap);
    }
    bool QuerySystemDirectory(char16_t* buf, size_t cap) override {
        return Write(systemDirectory, buf, cap);
    }
    bool QueryWindowsDirectory(char16_t* buf, size_t cap) override {
        return Write(windowsDirectory, buf, cap);
    }
    bool QueryProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Write(programFiles, buf, cap);
    }
    bool QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Write(commonProgramFiles, buf, cap);
    }
    bool QueryTempDirectory(char16_t* buf, size_t cap) override {
        return Write(tempDirectory, buf, cap);
    }
    bool QueryCurrentDirectory(char16_t* buf, size_t cap) override {
        return Write(currentDirectory, buf, cap);
    }
    std::optional<std::u16string> QueryPathVariable() override { return pathVariable; }

    // First argument: a quoted run up to the next quote (or the end), else up to a blank.
    std::optional<std::u16string> QueryFirstArgument(const char16_t* commandLine) override {
        std::u16string line(commandLine);
        if (!line.empty() && line[0] == u'"') {
            const size_t close = line.find(u'"', 1);
            return line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
        }
        return line.substr(0, line.find_first_of(u" \t"));
    }

private:
    struct Entry {
        uint32_t attributes;
        std::u16string longForm;
        bool longFormFails;
    };

    std::u16string Key(std::u16string s) const {
        std::u16string current = currentDirectory.value_or(u"C:");
        if (!current.empty() && current.back() == u'\\') {
            current.pop_back();
        }
        const bool full = (s.size() >= 3 && s[1] == u':' && s[2] == u'\\') ||
                          (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\');
        if (!full && s.size() >= 2 && s[1] == u':') {
            s = current + u"\\" + s.substr(2);  // drive-relative; one drive in memory
        } else if (!full && !s.empty() && s[0] == u'\\') {
            s = current.substr(0, 2) + s;
        } else if (!full) {
            s = current + u"\\" + s;
        }
        size_t end = s.size();
        while (end > 0 && (s[end - 1] == u' ' || s[end - 1] == u'.')) {
            --end;
        }
        if (end > 0 && s[end - 1] != u'\\' && s[end - 1] != u':') {
            s.resize(end);
        }
        for (char16_t& c : s) {
            if (c >= u'A' && c <= u'Z') {
                c = char16_t(c + 32);
            }
        }
        return s;
    }
    static bool Write(const std::optional<std::u16string>& value, char16_t* buf, size_t cap) {
        if (!value || value->size() + 1 > cap) {
            return false;
        }
        value->copy(buf, value->size());
        buf[value->size()] = 0;
        return true;
    }

    std::map<std::u16string, Entry> m_entries;
};

}  // namespace VX::CmdLine::TestUtil
