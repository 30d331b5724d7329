// A drive letter defined for a test's disposable prefix (DefineDosDevice, as a mount or a
// subst would make one) and removed again when the object goes. No notice is broadcast.
#pragma once

#include <windows.h>

#include <string>

namespace VX::Channel::TestUtil {

class TestDosDrive {
public:
    // A letter no drive uses, from Y: down; 0 when none is free.
    static wchar_t FreeLetter() {
        const DWORD used = ::GetLogicalDrives();
        for (wchar_t letter = L'Y'; letter > L'A'; --letter) {
            if ((used & (1u << (letter - L'A'))) == 0) {
                return letter;
            }
        }
        return 0;
    }

    TestDosDrive(wchar_t letter, std::wstring device) : name_{letter, L':'}, device_(device) {
        defined_ = ::DefineDosDeviceW(DDD_RAW_TARGET_PATH, name_.c_str(), device_.c_str()) != 0;
    }
    ~TestDosDrive() {
        if (defined_) {
            ::DefineDosDeviceW(
                DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                name_.c_str(), device_.c_str());
        }
    }
    TestDosDrive(const TestDosDrive&) = delete;
    TestDosDrive& operator=(const TestDosDrive&) = delete;

    bool Defined() const { return defined_; }

private:
    std::wstring name_;
    std::wstring device_;
    bool defined_ = false;
};

}  // namespace VX::Channel::TestUtil
