#pragma once

// The system's trust calls, counted: how often a file's signature was really verified.

#include <atomic>

#include "startdeck/trust/test/forwarding_trust_calls.h"

namespace Security::Trust::TestSupport {

class CountingTrustCalls final : public ForwardingTrustCalls {
public:
    std::atomic<int> embeddedChecks{0};

    VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) override {
        ++embeddedChecks;
        return ForwardingTrustCalls::VerifyEmbedded(path, file);
    }
};

}  // namespace Security::Trust::TestSupport
