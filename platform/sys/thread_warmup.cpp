#include "sys/thread_warmup.h"

#include <cstdlib>
#include <vector>

namespace vlsys
{

namespace
{

constexpr std::size_t kPage = 4096;
// Blocks the size of a device's larger objects, below every allocator's
// threshold for a mapping of their own: they come from the thread's arena.
constexpr std::size_t kBlockBytes = 16 * 1024;
// The block held past the stretch: small, so that it wastes nothing, but
// above the sizes kept in per-thread caches, so that it comes from the
// arena's end, after the stretch, instead of from a cache.
constexpr std::size_t kHoldBytes = 2 * 1024;

#if defined(_MSC_VER)
#define VL_NOINLINE __declspec(noinline)
#else
#define VL_NOINLINE __attribute__((noinline))
#endif

// The stack is touched a frame of kStackStep at a time, each call's below
// its caller's, where the thread's work will run. Not inlined, and the
// frame touched after the deeper call, so that no call reuses its caller's
// frame.
constexpr std::size_t kStackStep = 16 * 1024;

VL_NOINLINE void touchStack(std::size_t bytes)
{
    volatile char span[kStackStep];
    if (bytes > kStackStep)
        touchStack(bytes - kStackStep);
    for (std::size_t at = 0; at < sizeof span; at += kPage)
        span[at] = 0;
}

// The block that keeps the thread's stretch; freed as the thread ends.
struct HeldStretch {
    void* block = nullptr;
    ~HeldStretch() { std::free(block); }
};
thread_local HeldStretch t_held;

void touchHeap(std::size_t bytes)
{
    if (t_held.block)
        return;
    std::vector<void*> blocks((bytes + kBlockBytes - 1) / kBlockBytes, nullptr);
    for (void*& block : blocks) {
        block = std::malloc(kBlockBytes);
        // Written through volatile: an allocation only written and freed
        // may otherwise be left out by the compiler.
        auto* span = static_cast<volatile char*>(block);
        for (std::size_t at = 0; span && at < kBlockBytes; at += kPage)
            span[at] = 0;
    }
    t_held.block = std::malloc(kHoldBytes);
    // The last first: the blocks join into one free stretch below the held
    // block, which the thread's allocations are then cut from.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
}

} // namespace

void warmThreadMemory(std::size_t stackBytes, std::size_t heapBytes)
{
    touchStack(stackBytes);
    touchHeap(heapBytes);
}

bool threadMemoryKept()
{
    return t_held.block != nullptr;
}

} // namespace vlsys
