#include "startdeck/trust/entry_trust.h"

namespace Security::Trust {

namespace {

std::int32_t StatusOf(SignatureState state) {
    switch (state) {
        case SignatureState::Verified:
            return SignatureVerified;
        case SignatureState::NotVerified:
            return SignatureNotVerified;
        case SignatureState::Unsigned:
            return SignatureUnsigned;
        case SignatureState::NotChecked:
        default:
            return SignatureNotChecked;
    }
}

}  // namespace

void FillCheckedFile(StartupItem& item, VX::CmdLine::ICmdLineEnv&) {
    item.host.clear();
    item.checkedFile = item.target.empty() ? item.path : item.target;
}

ItemTrust JudgeItem(const StartupItem&, const Signature& signature, const WritableFolders&) {
    ItemTrust trust;
    trust.signature = StatusOf(signature.state);
    trust.publisher = signature.publisher;
    trust.reason = signature.reason;
    trust.windowsEntry = signature.state == SignatureState::Verified &&
                         signature.windowsPublisher && signature.microsoftRoot;
    return trust;
}

std::wstring PublisherText(const ItemTrust& trust) {
    switch (trust.signature) {
        case SignatureVerified:
            return L"(Verified) " + trust.publisher;
        case SignatureNotVerified:
            return L"(Not verified) " + trust.publisher;
        default:
            return {};
    }
}

std::wstring SignatureText(const ItemTrust& trust) {
    switch (trust.signature) {
        case SignatureVerified:
            return L"Verified";
        case SignatureNotVerified:
            return trust.reason.empty() ? L"Not verified" : L"Not verified: " + trust.reason;
        case SignatureUnsigned:
            return L"Unsigned";
        case SignatureNotChecked:
            return L"Not checked";
        default:
            return {};
    }
}

}  // namespace Security::Trust
