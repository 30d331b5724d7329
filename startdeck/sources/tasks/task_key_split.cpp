#include "startdeck/sources/tasks/task_key_split.h"

bool SplitTaskV2Key(const std::wstring& key, std::wstring& folder, std::wstring& name) {
    const std::wstring::size_type last = key.rfind(L'\\');
    if (last == std::wstring::npos || last + 1 == key.size()) {
        return false;
    }
    name = key.substr(last + 1);
    // A task directly in the root keeps the root's own backslash as its folder.
    folder = last == 0 ? std::wstring(L"\\") : key.substr(0, last);
    return true;
}
