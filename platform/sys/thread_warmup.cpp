#include "sys/thread_warmup.h"

#include <cstdlib>

namespace vlsys
{

namespace
{

constexpr std::size_t kPage = 4096;
// Blocks the size of a device's larger objects, below every allocator's
// threshold for a mapping of their own: they come from the thread's arena.
constexpr std::size_t kBlockBytes = 16 * 1024;
constexpr std::size_t kBlocks = kWarmHeapBytes / kBlockBytes;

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

void touchHeap()
{
    void* blocks[kBlocks] = {};
    for (std::size_t n = 0; n < kBlocks; ++n) {
        blocks[n] = std::malloc(kBlockBytes);
        // Written through volatile: an allocation only written and freed
        // may otherwise be left out by the compiler.
        auto* bytes = static_cast<volatile char*>(blocks[n]);
        for (std::size_t at = 0; bytes && at < kBlockBytes; at += kPage)
            bytes[at] = 0;
    }
    // The last first: each joins the free space at the arena's end.
    for (std::size_t n = kBlocks; n > 0; --n)
        std::free(blocks[n - 1]);
}

} // namespace

void warmThreadMemory(std::size_t stackBytes)
{
    touchStack(stackBytes);
    touchHeap();
}

} // namespace vlsys
