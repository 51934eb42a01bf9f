#include "sys/thread_warmup.h"

#include <algorithm>
#include <atomic>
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

#if defined(__linux__)
// The whole pages inside `block` (`bytes` long): the system backs and drops
// memory by the page, and the pages a block only shares with its
// neighbours are theirs too.
struct WholePages {
    void* first = nullptr;
    std::size_t bytes = 0;
};
WholePages wholePagesOf(void* block, std::size_t bytes)
{
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~std::uintptr_t(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~std::uintptr_t(kPage - 1);
    if (end <= first)
        return {};
    return { reinterpret_cast<void*>(first), end - first };
}
#endif

// Backs the whole pages of `block` (`bytes` long). Linux backs them in one
// call, as written pages: a fault a page costs several times more, most on
// a virtual machine. Elsewhere, or where the system lacks the call, a write
// a page, through volatile so that the compiler keeps it.
void backBlock(void* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const WholePages pages = wholePagesOf(block, bytes);
    if (pages.bytes == 0 || madvise(pages.first, pages.bytes, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    auto* span = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < bytes; at += kPage)
        span[at] = 0;
}

// Hands the whole pages of `block` (`bytes` long, memory the thread holds
// and no longer needs) back to the system; the block stays the thread's and
// reads as zeros. Linux: MADV_DONTNEED. Elsewhere nothing: the allocator
// decides when free memory goes back.
void dropBlock(void* block, std::size_t bytes)
{
#if defined(__linux__)
    const WholePages pages = wholePagesOf(block, bytes);
    if (pages.bytes != 0)
        madvise(pages.first, pages.bytes, MADV_DONTNEED);
#else
    (void)block;
    (void)bytes;
#endif
}

// Threads that hold a block now (threadsKeepingMemory).
std::atomic<std::size_t> g_keeping { 0 };

// The block that keeps the thread's stretch; freed when the thread gives
// the stretch back, or as it ends.
struct HeldStretch {
    void* block = nullptr;
    std::size_t bytes = 0; // the stretch's
    // Frees the block; whether there was one.
    bool free()
    {
        if (!block)
            return false;
        std::free(block);
        block = nullptr;
        g_keeping.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    ~HeldStretch() { free(); }
};
thread_local HeldStretch t_held;

// Hands what the arena has free, as much as a stretch of `bytes`, back to
// the system: blocks of a step each, taken from the arena's free memory
// (where the stretch lies now), their pages dropped, then freed again, at
// the cost of the page with each one's header. glibc hands an arena's free
// end back by itself only while it is larger than its trim threshold,
// which follows the largest block of its own mapping the process freed (a
// window's backing store, a file read whole: some megabytes), so that in a
// program that has done so the freed stretch would stay backed.
void dropFree(std::size_t bytes)
{
    std::vector<void*> blocks((bytes + kBlockBytes - 1) / kBlockBytes, nullptr);
    for (void*& block : blocks) {
        block = std::malloc(kBlockBytes);
        if (block)
            dropBlock(block, kBlockBytes);
    }
    for (void* block : blocks)
        std::free(block);
}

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
        if (held) {
            *highest = nullptr;
            t_held.block = held;
            t_held.bytes = bytes;
            g_keeping.fetch_add(1, std::memory_order_relaxed);
        }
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
    if (t_held.free())
        dropFree(t_held.bytes);
}

bool threadMemoryKept()
{
    return t_held.block != nullptr;
}

std::size_t threadsKeepingMemory()
{
    return g_keeping.load(std::memory_order_relaxed);
}

} // namespace vlsys
