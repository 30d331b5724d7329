#pragma once

// Signature checks remembered per file version, in memory only: a file (its ID and creation
// time) is checked once and checked again only when its size, last write or change time
// changed; a file replaced under the same name has a new ID and is checked anew. A path asked
// for before is answered without opening its file while the file's stamp read by name
// (file_stamp.h) is the one it had. Thread-safe: the scan's workers share one cache, and a
// file that one thread is checking is waited for, not checked twice.

#include <memory>
#include <string>

#include "startdeck/fileread/file_read_guard.h"
#include "startdeck/trust/signature.h"
#include "startdeck/trust/trust_calls.h"

namespace Security::Trust {

class SignatureCache {
public:
    explicit SignatureCache(std::shared_ptr<TrustCalls> calls = SystemTrustCalls());
    ~SignatureCache();
    SignatureCache(const SignatureCache&) = delete;
    SignatureCache& operator=(const SignatureCache&) = delete;

    // Opens `path` on the guard's worker and answers from memory when its version was
    // checked, else checks it. A file that cannot be opened is not remembered.
    Signature Check(FileRead::FileReadGuard& guard, const std::wstring& path);

    // Checks made so far (answers from memory not counted).
    long Checks() const;

    struct State;  // shared with jobs that outlive a call given up

private:
    std::shared_ptr<State> state_;
};

}  // namespace Security::Trust
