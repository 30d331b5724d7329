/*
 * Reads fourteen option words and a list of excluded paths from one registry key through ntdll and
 * holds them in memory. Reload uses ReadValue for the words, then has ReadExclusions fetch the
 * variable-length list; SetExclusions builds the list from the caller's strings instead and does
 * not write to the registry. Both leave a block made of a 12-byte header and multi-string data,
 * with exclusionList_ pointing into it, so block and pointers must be replaced together. No method
 * here takes the object's mutex, so threads that share it must hold Lock() around their whole
 * sequence.
 */
#include "alertpop/channel/protection_options.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "alertpop/channel/multi_string.h"
#include "vx/win/scoped_handle.h"

// ntdll's registry calls; neither mingw-w64's nor the SDK's winternl.h declares them.
enum VxKeyValueInformationClass { VxKeyValuePartialInformation = 2 };

extern "C" {
NTSYSAPI NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                                  POBJECT_ATTRIBUTES ObjectAttributes);
NTSYSAPI NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                                        VxKeyValueInformationClass KeyValueInformationClass,
                                        PVOID KeyValueInformation, ULONG Length,
                                        PULONG ResultLength);
NTSYSAPI NTSTATUS NTAPI ZwClose(HANDLE Handle);
}

namespace VX::Channel {

namespace {

constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);

// Errors and warnings have the top bit set and so are negative. kStatusBufferOverflow is a
// warning, so a partly copied value counts as a failure.
bool IsNtSuccess(NTSTATUS status) {
    return status >= 0;
}

// A key handle from ZwOpenKey.
struct NtKeyTraits {
    using Handle = HANDLE;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::ZwClose(h); }
};
using UniqueNtKey = VX::Win::ScopedHandle<NtKeyTraits>;

// Head of the platform's partial value information record; the data follows at offset 12.
struct ValueHeader {
    ULONG titleIndex;
    ULONG type;
    ULONG dataLength;
};
// Headers are copied with memcpy and the data is taken at kValueHeaderBytes, so the three 4-byte
// fields must add up to exactly 12 bytes.
static_assert(sizeof(ValueHeader) == CProtectionOptions::kValueHeaderBytes);

struct OptionValue {
    const wchar_t* name;
    uint32_t defaultValue;
};

// The position here is the index into options_, so reordering the table changes what Options()
// returns. ActiveDefenceLevel is word 12 and alone has a default other than 1.
constexpr OptionValue kOptionValues[CProtectionOptions::kOptionCount] = {
    {L"AntivirusProtection", 1}, {L"SelfProtection", 1},      {L"RegProtection", 1},
    {L"FileProtection", 1},      {L"PrivacyProtection", 1},   {L"UpdateProtection", 1},
    {L"StartWithWindows", 1},    {L"ScanCompressedFiles", 1}, {L"CloudyEngine", 1},
    {L"HeurScanner", 1},         {L"BackupFiles", 1},         {L"KeepSlient", 1},
    {L"ActiveDefenceLevel", 3},  {L"DisposeVirusMethod", 1},
};

constexpr const wchar_t* kExcludedValue = L"Excluded";

// Zero bytes kept after a read "Excluded" value, so that a last string stored without its
// zero character still ends in one.
constexpr uint32_t kSpareZeroBytes = 2 * sizeof(wchar_t);

}  // namespace

CProtectionOptions::CProtectionOptions() noexcept {
    for (uint32_t i = 0; i < kOptionCount; ++i) {
        options_[i] = kOptionValues[i].defaultValue;
    }
    SetKeyPath(kDefaultKeyPath);
}

// Accepts up to 150 characters plus the zero. A longer path returns false and leaves the previous
// one in place. `path` must not be null.
bool CProtectionOptions::SetKeyPath(const wchar_t* path) noexcept {
    const size_t length = std::wcslen(path);
    if (length > kKeyPathCapacity) {
        return false;
    }
    std::wmemcpy(keyPath_, path, length + 1);
    return true;
}

// Opens and closes the key on each call, so a new key path takes effect at the next read.
// `neededLength` is written only for the two buffer statuses; a missing key or value leaves it as
// the caller set it.
bool CProtectionOptions::ReadValue(const wchar_t* name, void* buffer, uint32_t bufferLength,
                                   uint32_t* neededLength, LONG* status) const noexcept {
    UNICODE_STRING keyName;
    ::RtlInitUnicodeString(&keyName, keyPath_);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE, nullptr, nullptr);

    UniqueNtKey key;
    NTSTATUS result = ::ZwOpenKey(key.Receive(), KEY_QUERY_VALUE, &attributes);
    if (IsNtSuccess(result)) {
        UNICODE_STRING valueName;
        ::RtlInitUnicodeString(&valueName, name);
        ULONG resultLength = 0;
        result = ::ZwQueryValueKey(key.Get(), &valueName, VxKeyValuePartialInformation, buffer,
                                   bufferLength, &resultLength);
        if ((result == kStatusBufferTooSmall || result == kStatusBufferOverflow) &&
            neededLength != nullptr) {
            *neededLength = resultLength;
        }
    }
    if (status != nullptr) {
        *status = IsNtSuccess(result) ? 0 : result;
    }
    return IsNtSuccess(result);
}

void CProtectionOptions::Reload() noexcept {
    ReleaseExclusions();
    for (uint32_t i = 0; i < kOptionCount; ++i) {
        alignas(ValueHeader) uint8_t buffer[kOptionBufferBytes] = {};
        ValueHeader header = {};
        bool usable = false;
        // The 20-byte buffer holds the header and 8 bytes of data. A longer value fails the read,
        // and a REG_DWORD stored with 8 bytes is read but rejected by its length; both end in the
        // default.
        if (ReadValue(kOptionValues[i].name, buffer, kOptionBufferBytes, nullptr)) {
            std::memcpy(&header, buffer, sizeof(header));
            usable = header.type == REG_DWORD && header.dataLength == sizeof(uint32_t);
        }
        if (usable) {
            std::memcpy(&options_[i], buffer + kValueHeaderBytes, sizeof(uint32_t));
        } else {
            options_[i] = kOptionValues[i].defaultValue;
        }
    }
    ReadExclusions();
    // Set even when the key is missing: it says that a reload has run, not that values were found.
    loaded_ = true;
}

// Expects ReleaseExclusions to have run, so that every early return leaves an empty list. It reads
// twice, first for the length and then for the data.
void CProtectionOptions::ReadExclusions() noexcept {
    uint32_t needed = 0;
    if (ReadValue(kExcludedValue, nullptr, 0, &needed)) {
        return;
    }
    // A missing value leaves `needed` at 0 and stops here. The lower bound also keeps the later
    // subtraction of the header size from wrapping; the upper one counts the header, so at most
    // 0x1000000 - 12 data bytes pass.
    if (needed < kValueHeaderBytes || needed > kMaxExclusionValueBytes) {
        return;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[needed + kSpareZeroBytes]());
    if (!block) {
        return;
    }
    // If the value has grown since the first read, this one fails and the list stays empty.
    if (!ReadValue(kExcludedValue, block.get(), needed, nullptr)) {
        return;
    }
    ValueHeader header;
    std::memcpy(&header, block.get(), sizeof(header));
    if (header.type != REG_MULTI_SZ || header.dataLength > needed - kValueHeaderBytes) {
        return;
    }
    uint8_t* data = block.get() + kValueHeaderBytes;
    if (header.dataLength % 2 != 0) {
        // The odd byte belongs to no string; cleared, it lets the spare zero byte after it
        // end a last string that has no zero character of its own.
        data[header.dataLength - 1] = 0;
    }
    std::vector<const char16_t*> strings;
    if (!SplitMultiString(data, header.dataLength, &strings)) {
        return;
    }
    // Kept even when no string is found: a value holding one zero character gives 2 bytes and no
    // list.
    exclusionBytes_ = header.dataLength;
    if (strings.empty()) {
        return;
    }
    try {
        // Reserving first means the push_back calls below cannot allocate, and so cannot throw out
        // of this noexcept method.
        exclusionList_.reserve(strings.size());
    } catch (const std::bad_alloc&) {
        exclusionBytes_ = 0;
        return;
    }
    for (const char16_t* s : strings) {
        exclusionList_.push_back(reinterpret_cast<const wchar_t*>(s));
    }
    // The closing null entry is not counted as a path.
    exclusionCount_ = static_cast<uint32_t>(strings.size() - 1);
    // Moving the unique_ptr does not move the bytes, so the pointers in exclusionList_ stay valid.
    exclusionBlock_ = std::move(block);
}

// Builds everything in locals and changes members only once nothing can fail, so a false return
// keeps the old list. With a count of 0 it still makes a block of one zero character and a list
// holding just the null entry.
bool CProtectionOptions::SetExclusions(const wchar_t* const* paths, uint32_t count) noexcept {
    std::vector<const wchar_t*> list;
    try {
        list.reserve(size_t{count} + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += (std::wcslen(paths[i]) + 1) * sizeof(wchar_t);
    }
    // The data length must fit the record's 32-bit field.
    if (sum > 0xFFFFFFFFu - kValueHeaderBytes - sizeof(wchar_t)) {
        return false;
    }
    // For C:\a, D:\b and E:\new\file.exe the strings take 10 + 10 + 32 bytes with their zeros; the
    // closing character makes 54.
    const size_t dataLength = sum + sizeof(wchar_t);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kValueHeaderBytes + dataLength]());
    if (!block) {
        return false;
    }
    const ValueHeader header = {0, REG_MULTI_SZ, static_cast<ULONG>(dataLength)};
    std::memcpy(block.get(), &header, sizeof(header));
    wchar_t* out = reinterpret_cast<wchar_t*>(block.get() + kValueHeaderBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t units = std::wcslen(paths[i]) + 1;
        std::wmemcpy(out, paths[i], units);
        list.push_back(out);
        out += units;
    }
    *out = L'\0';  // already zero; the list's closing empty string
    list.push_back(nullptr);

    exclusionList_.swap(list);
    // The old block is freed only here, after the copying, so `paths` may point into the current
    // list.
    exclusionBlock_ = std::move(block);
    exclusionCount_ = count;
    exclusionBytes_ = static_cast<uint32_t>(dataLength);
    return true;
}

void CProtectionOptions::ReleaseExclusions() noexcept {
    // Swapping with a temporary gives the memory back, which clear() would not do.
    std::vector<const wchar_t*>().swap(exclusionList_);
    exclusionBlock_.reset();
    exclusionCount_ = 0;
    exclusionBytes_ = 0;
}

const void* CProtectionOptions::ExclusionData() const noexcept {
    return exclusionBlock_ ? exclusionBlock_.get() + kValueHeaderBytes : nullptr;
}

const wchar_t* const* CProtectionOptions::ExclusionList() const noexcept {
    return exclusionList_.empty() ? nullptr : exclusionList_.data();
}

CProtectionOptions& ProcessProtectionOptions() noexcept {
    // Never destroyed: popups on worker threads may still use it while the process exits.
    static CProtectionOptions* options = new CProtectionOptions();
    return *options;
}

}  // namespace VX::Channel
