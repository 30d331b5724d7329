#pragma once

// The system's trust calls, except for files whose name starts with a given prefix: those are
// answered as Windows' own files are on Windows (signed by its publisher, chained to one of
// Microsoft's pinned roots), which Wine cannot verify. A gate can hold every embedded check
// until the test lets it go.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "startdeck/trust/microsoft_roots.h"
#include "startdeck/trust/signature_check.h"
#include "startdeck/trust/test/forwarding_trust_calls.h"
#include "vx/win/scoped_handle.h"

namespace Security::Testing {

class NamedTrustCalls final : public Trust::TestSupport::ForwardingTrustCalls {
public:
    explicit NamedTrustCalls(std::wstring windowsPrefix = L"winsys")
        : prefix_(std::move(windowsPrefix)) {
        open_.Reset(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
        entered_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }

    // Embedded checks wait until Release; Entered tells that one is waiting.
    void Hold() { ::ResetEvent(open_.Get()); }
    void Release() { ::SetEvent(open_.Get()); }
    HANDLE Entered() const { return entered_.Get(); }
    int Embedded() const { return embedded_.load(); }

    Trust::VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) override {
        ::SetEvent(entered_.Get());
        ::WaitForSingleObject(open_.Get(), INFINITE);
        ++embedded_;
        const size_t slash = path.find_last_of(L"\\/");
        const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (::CompareStringOrdinal(
                name.c_str(), static_cast<int>(std::min(name.size(), prefix_.size())),
                prefix_.c_str(), static_cast<int>(prefix_.size()), TRUE) == CSTR_EQUAL) {
            Trust::VerifyFacts facts;
            facts.result = ERROR_SUCCESS;
            facts.chainRead = true;
            facts.signer = Trust::kWindowsPublisher;
            facts.rootRead = true;
            facts.rootThumbprint = Trust::kMicrosoftRoots[2].sha1;
            return facts;
        }
        return ForwardingTrustCalls::VerifyEmbedded(path, file);
    }

private:
    std::wstring prefix_;
    VX::Win::UniqueHandle open_;
    VX::Win::UniqueHandle entered_;
    std::atomic<int> embedded_{0};
};

}  // namespace Security::Testing
