#include "startdeck/ui/status_text.h"

#include <cwctype>

#include "startdeck/scan/listed_only.h"
#include "startdeck/sources/regular_file.h"
#include "startdeck/sources/store/store_file.h"
#include "vx/win/scoped_handle.h"

namespace Security {

namespace {

std::wstring Counted(int n, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// The system's message for `error` as part of a sentence: first letter small, no final
// full stop or line break. Empty when the system has none.
std::wstring SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    VX::Win::UniqueLocalBlock owned(buffer);
    if (n == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring text(buffer, n);
    while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) {
        text.pop_back();
    }
    // A leading capital becomes small, unless the word is an abbreviation ("RPC server").
    if (text.size() > 1 && std::iswupper(text[0]) && !std::iswupper(text[1])) {
        text[0] = static_cast<wchar_t>(std::towlower(text[0]));
    }
    return text;
}

}  // namespace

std::wstring ScanProgressText(int entries) {
    return L"Scanning... " + Counted(entries, L"entry", L"entries");
}

std::wstring ScanEndText(const ScanCounts& counts, bool cancelled) {
    std::wstring text = cancelled ? L"Scan cancelled: " : L"Scan done: ";
    text += Counted(counts.lists[Startup], L"startup entry", L"startup entries") + L", ";
    text += Counted(counts.lists[Task], L"task", L"tasks") + L", ";
    text += Counted(counts.lists[Service], L"service", L"services") + L", ";
    text += Counted(counts.lists[Other], L"other entry", L"other entries") + L"; ";
    text += counts.missing == 0 ? L"no file missing"
                                : Counted(counts.missing, L"file missing", L"files missing");
    return text;
}

std::wstring HiddenStatusText(int hidden, bool hiding) {
    if (!hiding) {
        return {};
    }
    return L"; " + std::to_wstring(hidden) +
           (hidden == 1 ? L" Windows entry hidden" : L" Windows entries hidden");
}

std::wstring FailureReason(DWORD error, bool machineWide) {
    switch (error) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_ACCESS_DENIED:
            return machineWide ? L"access is denied; machine-wide entries need an administrator"
                               : L"access is denied";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_SERVICE_DOES_NOT_EXIST:
            return L"it is no longer there; Scan lists what is there now";
        case ERROR_SHARING_VIOLATION:
            return L"its file is in use";
        case kListedOnlyError:
            return kListedOnlyText;
        case kNotRegularFileError:
            return L"its file is a link, a folder or a device, not a file of its own";
        case kUnprotectedStoreFileError:
            return L"its stored file may have been placed or changed by another user; only an "
                   L"administrator can make it the store's own";
        default: {
            const std::wstring text = SystemText(error);
            return text.empty() ? L"error " + std::to_wstring(error) : text;
        }
    }
}

std::wstring ActionText(RowAction action, const std::wstring& name, bool done, DWORD error,
                        bool machineWide) {
    static const wchar_t* const kDone[] = {L"Disabled", L"Enabled", L"Removed"};
    static const wchar_t* const kVerb[] = {L"disable", L"enable", L"remove"};
    const int index = static_cast<int>(action);
    const std::wstring quoted = L"\"" + name + L"\"";
    if (done) {
        return std::wstring(kDone[index]) + L" " + quoted;
    }
    std::wstring text = std::wstring(L"Could not ") + kVerb[index] + L" " + quoted;
    const std::wstring reason = FailureReason(error, machineWide);
    if (!reason.empty()) {
        text += L": " + reason;
    }
    return text;
}

}  // namespace Security
