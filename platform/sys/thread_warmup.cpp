#include "sys/thread_warmup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vlsys
{

namespace
{

constexpr std::size_t kPage = 4096;
// The steps the stretch is allocated in: blocks the size of a device's
// larger objects, below every allocator's threshold for a mapping of their
// own (glibc's starts at 128 KiB), so that they come from the thread's
// arena, and as large as that allows, since the arena is extended by one
// mapping change a step.
constexpr std::size_t kBlockBytes = 120 * 1024;
// What is kept of the block held past the stretch: small, so that it
// wastes nothing, but above the sizes kept in per-thread caches, so that
// freeing it returns it to the arena, where it joins the stretch.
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

// Backs the whole pages of `block` (`bytes` long). Linux backs them in one
// call, as written pages: a fault a page costs several times more, most on
// a virtual machine. Elsewhere, or where the system lacks the call, a write
// a page, through volatile so that the compiler keeps it.
void backBlock(void* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~std::uintptr_t(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~std::uintptr_t(kPage - 1);
    if (end <= first || madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    auto* span = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < bytes; at += kPage)
        span[at] = 0;
}

// The block that keeps the thread's stretch; freed when the thread gives
// the stretch back, or as it ends.
struct HeldStretch {
    void* block = nullptr;
    ~HeldStretch() { std::free(block); }
};
thread_local HeldStretch t_held;

bool backHeap(std::size_t bytes)
{
    if (t_held.block)
        return false;
    // One block more than the stretch: the one at the highest address is
    // cut down and held.
    std::vector<void*> blocks((bytes + kBlockBytes - 1) / kBlockBytes + 1, nullptr);
    for (void*& block : blocks) {
        block = std::malloc(kBlockBytes);
        if (block)
            backBlock(block, kBlockBytes);
    }
    // The block held lies past the others: they, freed, join into a free
    // stretch below a block in use, which the thread's allocations are
    // then cut from. A block allocated after them may not (an arena that
    // has worked has free chunks below, where a small block is cut from).
    // Cut down in place, the rest of it freed.
    const auto highest = std::max_element(blocks.begin(), blocks.end(), [](void* a, void* b) {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    });
    if (*highest) {
        void* held = std::realloc(*highest, kHoldBytes);
        if (held)
            *highest = nullptr;
        t_held.block = held;
    }
    for (void* block : blocks)
        std::free(block);
    return t_held.block != nullptr;
}

} // namespace

bool warmThreadMemory(std::size_t stackBytes, std::size_t heapBytes)
{
    touchStack(stackBytes);
    return backHeap(heapBytes);
}

void releaseThreadMemory()
{
    std::free(t_held.block);
    t_held.block = nullptr;
}

bool threadMemoryKept()
{
    return t_held.block != nullptr;
}

} // namespace vlsys
