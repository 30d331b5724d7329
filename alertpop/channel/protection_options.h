// The product's protection options as the driver keeps them in the registry: fourteen
// option words and the list of excluded paths. Read-only; the alert program sends them back
// to the driver with a path added when the user always trusts a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VX::Channel {

class CProtectionOptions {
public:
    static constexpr uint32_t kOptionCount = 14;
    // Buffer for one option value: the 12-byte partial value header and room for the data.
    static constexpr uint32_t kOptionBufferBytes = 20;
    static constexpr uint32_t kValueHeaderBytes = 12;
    // Largest length ReadValue may ask for "Excluded"; anything larger is ignored.
    static constexpr uint32_t kMaxExclusionValueBytes = 0x1000000;
    static constexpr size_t kKeyPathCapacity = 150;

    static constexpr const wchar_t* kDefaultKeyPath =
        L"\\Registry\\Machine\\Software\\VexilSecurity\\VexilAntivirus\\Options";

    CProtectionOptions() noexcept;
    CProtectionOptions(const CProtectionOptions&) = delete;
    CProtectionOptions& operator=(const CProtectionOptions&) = delete;

    // Reads all option words and the exclusion list afresh. Missing or unusable values take
    // their defaults; never fails.
    void Reload() noexcept;

    // Replaces the exclusion list with copies of `paths`, in order. False (and the old list
    // kept) only when memory runs out.
    bool SetExclusions(const wchar_t* const* paths, uint32_t count) noexcept;

    // Reads one value of the key as partial value information into `buffer`. On a buffer too
    // small for the value, stores the length it needs in `neededLength` (when given) and
    // returns false. `status` (when given) receives the NTSTATUS of the failing call or 0.
    bool ReadValue(const wchar_t* name, void* buffer, uint32_t bufferLength, uint32_t* neededLength,
                   LONG* status = nullptr) const noexcept;

    // Native path of the key ("\Registry\Machine\..."); false when longer than 150 characters.
    bool SetKeyPath(const wchar_t* path) noexcept;
    const wchar_t* KeyPath() const noexcept { return keyPath_; }

    bool Loaded() const noexcept { return loaded_; }
    // The fourteen option words, in the order of the value names.
    const uint32_t* Options() const noexcept { return options_; }
    uint32_t ExclusionCount() const noexcept { return exclusionCount_; }
    // Byte length of the exclusion data, counting the final extra zero character.
    uint32_t ExclusionBytes() const noexcept { return exclusionBytes_; }
    // Start of the multi-string data, or nullptr when there is no list.
    const void* ExclusionData() const noexcept;
    // One pointer per excluded path, then a null entry; nullptr when there is no list.
    const wchar_t* const* ExclusionList() const noexcept;

    // Held by a detection popup around reload, change and send.
    std::mutex& Lock() noexcept { return lock_; }

private:
    void ReleaseExclusions() noexcept;
    void ReadExclusions() noexcept;

    bool loaded_ = false;
    uint32_t options_[kOptionCount];
    uint32_t exclusionCount_ = 0;
    uint32_t exclusionBytes_ = 0;
    // Partial value information record: 12-byte header, then the multi-string data.
    std::unique_ptr<uint8_t[]> exclusionBlock_;
    std::vector<const wchar_t*> exclusionList_;
    wchar_t keyPath_[kKeyPathCapacity + 1];
    std::mutex lock_;
};

// The instance shared by every detection popup of the process.
CProtectionOptions& ProcessProtectionOptions() noexcept;

}  // namespace VX::Channel
