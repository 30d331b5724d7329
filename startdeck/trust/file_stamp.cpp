#include "startdeck/trust/file_stamp.h"

#include <winternl.h>

#include <cstddef>

namespace Security::Trust {

namespace {

// FILE_NETWORK_OPEN_INFORMATION, which not every SDK's winternl.h carries.
struct NetworkOpenInfo {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG fileAttributes;
};
static_assert(sizeof(NetworkOpenInfo) == 56);
static_assert(offsetof(NetworkOpenInfo, endOfFile) == 40);

constexpr int kFileInternalInformation = 6;  // FILE_INFORMATION_CLASS: the file's ID

using DosPathToNtPathFn = BOOLEAN(NTAPI*)(PCWSTR, UNICODE_STRING*, PCWSTR*, void*);
using FreeUnicodeStringFn = void(NTAPI*)(UNICODE_STRING*);
using QueryFullAttributesFn = NTSTATUS(NTAPI*)(OBJECT_ATTRIBUTES*, NetworkOpenInfo*);
using QueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);

// The native calls behind the stamps (no Win32 call reads the change time by name, nor the
// file ID without the volume's serial number, which Wine asks its mount manager for).
struct Native {
    Native() {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) {
            return;
        }
        auto find = [ntdll](const char* name) {
            return reinterpret_cast<void*>(::GetProcAddress(ntdll, name));
        };
        toNtPath = reinterpret_cast<DosPathToNtPathFn>(find("RtlDosPathNameToNtPathName_U"));
        freeString = reinterpret_cast<FreeUnicodeStringFn>(find("RtlFreeUnicodeString"));
        queryFull = reinterpret_cast<QueryFullAttributesFn>(find("NtQueryFullAttributesFile"));
        queryFile = reinterpret_cast<QueryInformationFileFn>(find("NtQueryInformationFile"));
    }
    DosPathToNtPathFn toNtPath = nullptr;
    FreeUnicodeStringFn freeString = nullptr;
    QueryFullAttributesFn queryFull = nullptr;
    QueryInformationFileFn queryFile = nullptr;
};

const Native& Calls() {
    static const Native native;
    return native;
}

// Frees the NT path RtlDosPathNameToNtPathName_U made.
class NtPath {
public:
    explicit NtPath(const std::wstring& path) {
        const Native& n = Calls();
        made_ = n.toNtPath != nullptr && n.freeString != nullptr &&
                n.toNtPath(path.c_str(), &name_, nullptr, nullptr);
    }
    ~NtPath() {
        if (made_) {
            Calls().freeString(&name_);
        }
    }
    NtPath(const NtPath&) = delete;
    NtPath& operator=(const NtPath&) = delete;

    UNICODE_STRING* Get() { return made_ ? &name_ : nullptr; }

private:
    UNICODE_STRING name_{};
    bool made_ = false;
};

std::uint64_t Value(const LARGE_INTEGER& v) {
    return static_cast<std::uint64_t>(v.QuadPart);
}

}  // namespace

bool StampOfPath(const std::wstring& path, FileStamp& stamp) {
    const Native& n = Calls();
    NtPath name(path);
    if (n.queryFull == nullptr || name.Get() == nullptr) {
        return false;
    }
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name.Get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    NetworkOpenInfo info{};
    if (n.queryFull(&attributes, &info) < 0 ||
        (info.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    stamp = {Value(info.endOfFile), Value(info.creationTime), Value(info.lastWriteTime),
             Value(info.changeTime)};
    return true;
}

bool StampOfFile(HANDLE file, FileStamp& stamp, std::uint64_t& id) {
    const Native& n = Calls();
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER index{};
    if (n.queryFile == nullptr ||
        n.queryFile(file, &io, &index, sizeof(index), kFileInternalInformation) < 0 ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard))) {
        return false;
    }
    stamp = {Value(standard.EndOfFile), Value(basic.CreationTime), Value(basic.LastWriteTime),
             Value(basic.ChangeTime)};
    id = static_cast<std::uint64_t>(index.QuadPart);
    return true;
}

}  // namespace Security::Trust
