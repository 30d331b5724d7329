/*
 * Answers the drive queries through the Windows API, converting between wide strings and UTF-16 at
 * the border. A failed call becomes an empty list or a false result.
 */
#include "alertpop/channel/drive_list_win.h"

#include <windows.h>

#include "vx/win/u16.h"

namespace VX::Channel {

std::u16string SystemDriveList::LogicalDriveStrings() const {
    wchar_t roots[511] = {};
    DWORD n = ::GetLogicalDriveStringsW(511, roots);
    if (n == 0 || n > 511) {
        return {};  // failed, or the list does not fit
    }
    return VX::Win::ToU16(std::wstring_view(roots, n)) + u'\0';
}

bool SystemDriveList::DeviceNameOf(std::u16string_view drive, std::u16string* device) const {
    std::wstring name = VX::Win::ToWide(drive);
    wchar_t target[260] = {};
    if (::QueryDosDeviceW(name.c_str(), target, 260) == 0) {
        return false;
    }
    target[259] = L'\0';
    *device = VX::Win::ToU16(target);  // first name of the returned list
    return true;
}

const DriveList& SystemDrives() {
    static const SystemDriveList* const drives = new SystemDriveList;
    return *drives;
}

}  // namespace VX::Channel
