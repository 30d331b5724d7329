#pragma once

// The Authenticode signature of one file: its own signature first, then, where the system holds
// any catalog, the system's catalogs (SHA-256 catalogs where the system has them, then the
// first-generation SHA-1 ones). Verified only when WinVerifyTrust succeeds and the signer's chain
// reports no error: some systems (Wine among them) succeed for untrusted, expired and partial
// chains. Files are opened as the file read guard opens them: disk files only, the read given up
// when it stalls.

#include <windows.h>

#include <memory>
#include <string>

#include "startdeck/fileread/file_read_guard.h"
#include "startdeck/trust/signature.h"
#include "startdeck/trust/trust_calls.h"

namespace Security::Trust {

// The windows publisher's signer name on Windows' own files.
inline constexpr wchar_t kWindowsPublisher[] = L"Microsoft Windows";

// The check of a file already opened (OpenDiskFile). Runs on the caller's thread.
Signature CheckOpenedFile(TrustCalls& calls, const std::wstring& path, HANDLE file);

// Why a file that could not be opened is not checked.
std::wstring NotOpenedReason(DWORD error);
// The answer for a file whose read the guard gave up.
Signature StalledRead();

class SignatureCheck {
public:
    explicit SignatureCheck(std::shared_ptr<TrustCalls> calls = SystemTrustCalls());

    // Opens and checks `path` on the guard's worker.
    Signature Check(FileRead::FileReadGuard& guard, const std::wstring& path) const;

private:
    std::shared_ptr<TrustCalls> calls_;
};

}  // namespace Security::Trust
