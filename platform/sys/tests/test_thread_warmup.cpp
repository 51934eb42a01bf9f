// The warm-up of a worker thread's memory: the stretch it keeps belongs to
// the thread alone, is warmed on demand, given back on demand and goes when
// the thread ends, however many threads come and go (the AddressSanitizer
// build reports a stretch left behind as a leak, a block given back twice
// as a double free); and, where the system says which pages are backed,
// that the thread's allocations find the stretch backed while it is kept
// and that the system has it back once it is given back.
#include "sys/thread_warmup.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#define VL_TEST_RESIDENCY 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep their own memory, not glibc's arenas.
#undef VL_TEST_RESIDENCY
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#undef VL_TEST_RESIDENCY
#endif
#endif

namespace
{

// Work that allocates and frees across the stretch's sizes.
void work()
{
    std::vector<void*> blocks;
    for (std::size_t size : { 24u, 1000u, 17000u, 40000u, 100u, 16384u, 300000u }) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        std::free(block);
}

TEST(ThreadWarmup, EveryThreadKeepsItsOwnStretchFromItsWarmUpToItsReleaseOrEnd)
{
    // A thread's life, a step a letter: 'w' warms, 'r' gives back, 'x' works.
    // After each step the thread notes whether it keeps a stretch ('k' or
    // '-'), and after a warm-up whether that one backed a stretch ('+')
    // or found one kept ('=').
    struct Case {
        const char* name;
        const char* steps;
        const char* seen;
    };
    const Case cases[] = {
        { "a thread never warmed keeps nothing", "x", "-" },
        { "a warmed thread keeps a stretch", "wx", "+kk" },
        { "a thread warmed twice keeps one stretch", "wwx", "+k=kk" },
        { "a stretch given back is no longer kept", "wxrx", "+kk--" },
        { "a thread warmed anew after giving back keeps a new stretch", "wxrwx", "+kk-+kk" },
        { "giving back what is not kept does nothing", "rwrr", "-+k--" },
        { "a thread that gave back ends with nothing to free", "wr", "+k-" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Threads come and go in rounds, several at once, as a work pool's
        // and a batch's do; each one's stretch must go with it.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> seen(6);
            std::vector<std::thread> threads;
            for (std::string& s : seen) {
                threads.emplace_back([&c, &s] {
                    for (const char* step = c.steps; *step; ++step) {
                        if (*step == 'w')
                            s += vlsys::warmThreadMemory() ? '+' : '=';
                        else if (*step == 'r')
                            vlsys::releaseThreadMemory();
                        else
                            work();
                        s += vlsys::threadMemoryKept() ? 'k' : '-';
                    }
                });
            }
            for (std::thread& t : threads)
                t.join();
            for (const std::string& s : seen)
                EXPECT_EQ(s, c.seen);
        }
    }
}

TEST(ThreadWarmup, TheCallingThreadAloneKeepsTheStretch)
{
    std::atomic<bool> otherKept { true };
    std::thread warmed([&otherKept] {
        vlsys::warmThreadMemory(16 * 1024, 64 * 1024);
        std::thread([&otherKept] { otherKept = vlsys::threadMemoryKept(); }).join();
        EXPECT_TRUE(vlsys::threadMemoryKept());
    });
    warmed.join();
    EXPECT_FALSE(otherKept.load());
    EXPECT_FALSE(vlsys::threadMemoryKept());
}

#if defined(VL_TEST_RESIDENCY)

// How many of the whole pages of [block, block + bytes) the system backs.
struct Pages {
    std::size_t backed = 0;
    std::size_t all = 0;
};
Pages backedPages(const void* block, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    Pages pages;
    if (end <= first)
        return pages;
    std::vector<unsigned char> in((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0)
        return pages;
    pages.all = in.size();
    for (unsigned char p : in)
        pages.backed += p & 1;
    return pages;
}

// Frees a large block of its own mapping, as a program does that freed a
// window's backing store or a file read whole: glibc then raises the
// threshold below which it keeps an arena's free end (to twice the block),
// and no longer hands a stretch given back to the system on its own.
void freeALargeBlock()
{
    constexpr std::size_t kLarge = 8 * 1024 * 1024;
    static void* volatile large;
    large = std::malloc(kLarge);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0x5A, kLarge);
    std::free(large);
}

TEST(ThreadWarmup, TheThreadsAllocationsFindTheStretchBackedUntilItIsGivenBack)
{
    // A worker that has worked before, so that its arena has free chunks
    // below its end (where a block allocated after the stretch may be cut
    // from, leaving the stretch at the arena's end to be handed back at
    // once); then a batch's allocations, of a size from the arena, each
    // noted untouched; then the whole given back. In the order given: the
    // second case changes the allocator for the rest of the process.
    struct Case {
        const char* name;
        void (*before)();
    };
    const Case cases[] = {
        { "the allocator as the process found it", [] {} },
        { "after a large block was freed", freeALargeBlock },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        constexpr int kBlocks = 8; // within the stretch
        constexpr std::size_t kBlock = vlsys::kWarmHeapBytes / 10;
        std::vector<Pages> whileKept(kBlocks), afterRelease(kBlocks);
        std::thread worker([&] {
            std::vector<void*> earlier;
            for (int n = 0; n < 40; ++n)
                earlier.push_back(std::malloc(n % 2 ? 64 : 6000));
            for (std::size_t n = 0; n < earlier.size(); n += 2) {
                std::free(earlier[n]);
                earlier[n] = nullptr;
            }
            ASSERT_TRUE(vlsys::warmThreadMemory());
            std::vector<void*> blocks;
            for (int n = 0; n < kBlocks; ++n) {
                blocks.push_back(std::malloc(kBlock));
                ASSERT_NE(blocks.back(), nullptr);
                whileKept[n] = backedPages(blocks.back(), kBlock);
            }
            for (void* block : blocks)
                std::free(block);
            vlsys::releaseThreadMemory();
            for (int n = 0; n < kBlocks; ++n)
                afterRelease[n] = backedPages(blocks[n], kBlock);
            for (void* block : earlier)
                std::free(block);
        });
        worker.join();
        for (int n = 0; n < kBlocks; ++n) {
            SCOPED_TRACE("block " + std::to_string(n));
            ASSERT_GT(whileKept[n].all, 0u);
            EXPECT_EQ(whileKept[n].backed, whileKept[n].all);
        }
        // The system may leave the arena's end a margin backed; the upper
        // half of the stretch is past any such margin. The give-back keeps
        // a page of each step it takes (its block's header), at most one
        // in a block shorter than a step.
        for (int n = kBlocks / 2; n < kBlocks; ++n) {
            SCOPED_TRACE("block " + std::to_string(n));
            EXPECT_LE(afterRelease[n].backed, 1u);
        }
    }
}

#endif

} // namespace
