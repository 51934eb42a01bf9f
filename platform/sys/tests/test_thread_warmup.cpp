// The warm-up of a worker thread's memory: the stretch it keeps belongs to
// the thread alone and goes when the thread ends, however many threads come
// and go (the AddressSanitizer build reports a stretch left behind as a
// leak), and a thread that warms up twice keeps one stretch.
#include "sys/thread_warmup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

// What a thread saw of its own stretch.
struct Seen {
    bool before = true;
    bool after = false;
    bool afterSecond = false;
};

// A worker's life: the warm-up (`calls` times), then work that allocates
// and frees across the stretch's sizes.
void workerLife(int calls, Seen& seen)
{
    seen.before = vlsys::threadMemoryKept();
    for (int n = 0; n < calls; ++n) {
        vlsys::warmThreadMemory();
        (n == 0 ? seen.after : seen.afterSecond) = vlsys::threadMemoryKept();
    }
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

TEST(ThreadWarmup, EveryThreadKeepsItsOwnStretchUntilItEnds)
{
    struct Case {
        const char* name;
        int calls; // warm-ups per thread
    };
    const Case cases[] = {
        { "a thread never warmed keeps nothing", 0 },
        { "a warmed thread keeps a stretch", 1 },
        { "a thread warmed twice keeps one stretch", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Threads come and go in rounds, several at once, as a work pool's
        // and a batch's do; each one's stretch must go with it.
        for (int round = 0; round < 20; ++round) {
            std::vector<Seen> seen(6);
            std::vector<std::thread> threads;
            for (Seen& s : seen)
                threads.emplace_back([&c, &s] { workerLife(c.calls, s); });
            for (std::thread& t : threads)
                t.join();
            for (const Seen& s : seen) {
                EXPECT_FALSE(s.before);
                EXPECT_EQ(s.after, c.calls >= 1);
                EXPECT_EQ(s.afterSecond, c.calls >= 2);
            }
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

} // namespace
