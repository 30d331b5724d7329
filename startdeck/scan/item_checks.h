#pragma once

// The signature checks of a scan's entries, on a worker of their own: the scan hands over each
// entry as it delivers it and goes on at once, so rows show before their publishers and the
// checks overlap the scan instead of waiting for its end. One answer per entry, in the order
// the entries came; a file shared by entries is checked once (the cache), and a rescan checks
// again only files that changed. The worker outlives its owner when a check does not return
// (a read the guard gave up on is left to it): once Abandon returns, nothing more is told.

#include <cstdint>
#include <functional>
#include <memory>

#include "startdeck/scan/startup_item.h"
#include "startdeck/trust/entry_trust.h"
#include "startdeck/trust/signature_cache.h"

namespace Security {

class ItemChecks {
public:
    // Both run on the checks' worker, one at a time.
    using CheckedSink = std::function<void(std::int32_t serial, const ItemTrust& trust)>;
    using DoneSink = std::function<void()>;

    explicit ItemChecks(
        std::shared_ptr<Trust::SignatureCache> cache = std::make_shared<Trust::SignatureCache>(),
        Trust::WritableFolders folders = Trust::MachineWritableFolders());
    // Abandons; the worker ends after the check it is in.
    ~ItemChecks();
    ItemChecks(const ItemChecks&) = delete;
    ItemChecks& operator=(const ItemChecks&) = delete;

    // Owner: where answers go, set before a scan starts; lifts an Abandon.
    void SetSinks(CheckedSink checked, DoneSink done);

    // A new scan drops what an earlier one left queued; once this returns no answer of the
    // earlier one is told any more. Returns the scan's number for EndScan. The scan thread
    // calls it; an owner that drops what the earlier scan told may call it first.
    std::uint64_t BeginScan();
    // The entry's `serial`, `checkedFile` and what the notes read of it are copied.
    void Queue(const StartupItem& item);
    // Scan `scan` has handed over its last entry: `done` follows its last answer (unless a
    // newer scan has begun).
    void EndScan(std::uint64_t scan);

    // Owner: no sink runs once this returns, until SetSinks.
    void Abandon();

    // Checks made by the cache so far (answers from memory not counted).
    long Checks() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Security
