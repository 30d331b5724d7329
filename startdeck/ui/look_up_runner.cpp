#include "startdeck/ui/look_up_runner.h"

#include <atomic>
#include <thread>

#include "startdeck/ui/row_shell.h"

namespace Security {

struct LookUpRunner::Job {
    Result result;
    std::atomic<bool> done{false};
};

bool LookUpRunner::Start(HWND window, const std::wstring& file, const std::wstring& name) {
    auto job = std::make_shared<Job>();
    job->result.file = file;
    job->result.name = name;
    const WPARAM id = ++next_;
    try {
        // The thread keeps its own reference: a window closed meanwhile only drops the post.
        std::thread([window, id, job] {
            HashForLookUp(job->result.file, job->result.hexDigest);
            job->done.store(true);
            ::PostMessageW(window, WM_LOOKUP_HASHED, id, 0);
        }).detach();
    } catch (...) {
        return false;
    }
    jobs_.emplace(id, std::move(job));
    return true;
}

std::optional<LookUpRunner::Result> LookUpRunner::Take(WPARAM id) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || !it->second->done.load()) {
        return std::nullopt;
    }
    Result result = std::move(it->second->result);
    jobs_.erase(it);
    return result;
}

}  // namespace Security
