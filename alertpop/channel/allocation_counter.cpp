// Replaces the global operator new of the test binary that links it. Kept in a file of its
// own so that no caller sees the replacement inlined.
#include "alertpop/channel/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_count = false;
std::atomic<long> g_count{0};
}  // namespace

namespace VX::TestSupport {
void CountAllocationsOnThisThread() {
    t_count = true;
}
long CountedAllocations() {
    return g_count.load();
}
void ResetCountedAllocations() {
    g_count = 0;
}
}  // namespace VX::TestSupport

void* operator new(std::size_t n) {
    if (t_count) {
        g_count.fetch_add(1);
    }
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
