#include "startdeck/trust/signature_cache.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "startdeck/fileread/device_name.h"
#include "startdeck/trust/file_stamp.h"
#include "startdeck/trust/signature_check.h"
#include "vx/win/srw_lock.h"
#include "vx/win/u16.h"

namespace Security::Trust {

namespace {

// A file: its ID and creation time. The volume is left out (its serial number costs a round
// trip to Wine's mount manager per file): two files on two volumes with the same ID, creation
// time and version are taken for one, which they are in all but a forged case (a copy of a
// whole volume).
struct FileKey {
    std::uint64_t id = 0;
    std::uint64_t created = 0;
    auto operator<=>(const FileKey&) const = default;
};

FileKey KeyOf(std::uint64_t id, const FileStamp& stamp) {
    return {id, stamp.created};
}

// A version of a file: any write moves its write and change times.
struct Version {
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    std::uint64_t changed = 0;
    bool operator==(const Version&) const = default;
};

Version VersionOf(const FileStamp& stamp) {
    return {stamp.size, stamp.written, stamp.changed};
}

// A path as last seen: the file it named and that file's stamp then.
struct PathSeen {
    FileKey key;
    FileStamp stamp;
};

}  // namespace

struct SignatureCache::State {
    explicit State(std::shared_ptr<TrustCalls> c) : calls(std::move(c)) {}

    // The file `path` named when it was last seen and its stamp then.
    bool Seen(const std::wstring& path, PathSeen& seen) {
        VX::Win::SharedLock hold(lock);
        const auto it = paths.find(path);
        if (it == paths.end()) {
            return false;
        }
        seen = it->second;
        return true;
    }

    // The answer for a file's version, when it was checked.
    bool Known(const FileKey& key, const Version& version, Signature& answer) {
        VX::Win::SharedLock hold(lock);
        const auto it = known.find(key);
        if (it == known.end() || !(it->second.first == version)) {
            return false;
        }
        answer = it->second.second;
        return true;
    }

    const std::shared_ptr<TrustCalls> calls;
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE checked = CONDITION_VARIABLE_INIT;  // a check in flight ended
    std::map<FileKey, std::pair<Version, Signature>> known;
    std::unordered_map<std::wstring, PathSeen> paths;
    std::set<FileKey> inFlight;
    long checks = 0;
};

namespace {

class CachedCheckJob final : public FileRead::FileJob {
public:
    CachedCheckJob(std::shared_ptr<SignatureCache::State> state, std::wstring path)
        : state_(std::move(state)), path_(std::move(path)) {}

    void Run() override {
        // A path seen before is answered by name: nothing is opened while its stamp holds.
        PathSeen seen;
        FileStamp named;
        if (state_->Seen(path_, seen) && !FileRead::IsDeviceName(VX::Win::ToU16(path_)) &&
            StampOfPath(path_, named) && named == seen.stamp &&
            state_->Known(seen.key, VersionOf(named), result)) {
            return;
        }
        VX::Win::UniqueHandle file;
        const DWORD error = FileRead::OpenDiskFile(path_, file);
        if (error != ERROR_SUCCESS) {
            result.reason = NotOpenedReason(error);
            return;
        }
        FileStamp stamp;
        std::uint64_t id = 0;
        if (!StampOfFile(file.Get(), stamp, id)) {
            result = CheckOpenedFile(*state_->calls, path_, file.Get());  // nothing to key it by
            return;
        }
        const FileKey key = KeyOf(id, stamp);
        const Version version = VersionOf(stamp);
        {
            VX::Win::ExclusiveLock hold(state_->lock);
            for (;;) {
                const auto it = state_->known.find(key);
                if (it != state_->known.end() && it->second.first == version) {
                    result = it->second.second;
                    state_->paths[path_] = {key, stamp};
                    return;
                }
                if (state_->inFlight.count(key) == 0) {
                    break;
                }
                ::SleepConditionVariableSRW(&state_->checked, &state_->lock, INFINITE, 0);
            }
            state_->inFlight.insert(key);
        }
        result = CheckOpenedFile(*state_->calls, path_, file.Get());
        {
            VX::Win::ExclusiveLock hold(state_->lock);
            state_->known[key] = {version, result};
            // With the stamp of the file it opened: should the path name another file later, or
            // the file change, the stamp read by name differs from it.
            state_->paths[path_] = {key, stamp};
            state_->inFlight.erase(key);
            ++state_->checks;
        }
        ::WakeAllConditionVariable(&state_->checked);
    }

    Signature result;

private:
    const std::shared_ptr<SignatureCache::State> state_;
    const std::wstring path_;
};

}  // namespace

SignatureCache::SignatureCache(std::shared_ptr<TrustCalls> calls)
    : state_(std::make_shared<State>(std::move(calls))) {}

SignatureCache::~SignatureCache() = default;

Signature SignatureCache::Check(FileRead::FileReadGuard& guard, const std::wstring& path) {
    auto job = std::make_shared<CachedCheckJob>(state_, path);
    if (!guard.Run(job)) {
        return StalledRead();
    }
    return job->result;
}

long SignatureCache::Checks() const {
    VX::Win::SharedLock hold(state_->lock);
    return state_->checks;
}

}  // namespace Security::Trust
