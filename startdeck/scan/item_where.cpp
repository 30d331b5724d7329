#include "startdeck/scan/item_where.h"

#include "startdeck/sources/runkeys/run_keys.h"

namespace Security {

namespace {

constexpr wchar_t kServicesKey[] = L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

std::wstring ItemWhere(const StartupItem& item, const std::wstring& windowsFolder) {
    switch (item.kind) {
        case Startup: {
            RunKeys::RegPlace place{};
            if (item.location < 100 && RunKeys::PlaceOf(item.location, &place)) {
                const wchar_t* root = place.root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE\\"
                                                                       : L"HKEY_CURRENT_USER\\";
                return root + std::wstring(place.key);
            }
            return item.location >= 100 ? FolderOf(item.path) : std::wstring();
        }
        case Task:
            if (item.schedulerVersion == 1 && !windowsFolder.empty()) {
                return windowsFolder + L"\\Tasks\\" + item.name;
            }
            return item.name;
        case Service:
            return kServicesKey + item.name;
        default:
            return {};
    }
}

}  // namespace Security
