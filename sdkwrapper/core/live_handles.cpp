/*
 * Implements the live-handle table and the held-back handle memory. Each table call holds the
 * table's mutex for its whole body. release() keeps freed blocks in a first-in, first-out queue
 * (poisoned under AddressSanitizer) and deletes only the oldest block that the queue pushes out.
 */
#include "core/live_handles.h"

#include <deque>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VL_POISON_HELD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_POISON_HELD 1
#endif
#endif
#if defined(VL_POISON_HELD)
#include <sanitizer/asan_interface.h>
#endif

namespace vlsdk
{

void live_handles::add(handle_kind kind, const void* address)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Adding an address that is already present overwrites its kind; it does not make a second
    // entry.
    m_live[address] = kind;
}

void live_handles::remove(const void* address)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_live.erase(address);
}

bool live_handles::live(handle_kind kind, const void* address) const
{
    // NULL is refused before the lock is taken.
    if (!address)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_live.find(address);
    return it != m_live.end() && it->second == kind;
}

std::size_t live_handles::count(handle_kind kind) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t n = 0;
    // Walks the whole table, so the cost grows with the number of live handles of every kind.
    for (const auto& entry : m_live)
        n += entry.second == kind ? 1 : 0;
    return n;
}

live_handles& handles()
{
    // Made with new and never deleted, so the table outlives static destructors that run at exit.
    static live_handles* table = new live_handles;
    return *table;
}

namespace
{

// The freed blocks held back, oldest first, with their sizes.
struct held_blocks {
    std::mutex lock;
    std::deque<std::pair<void*, std::size_t>> blocks;
};

void poison(void* block, std::size_t size)
{
#if defined(VL_POISON_HELD)
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void unpoison(void* block, std::size_t size)
{
#if defined(VL_POISON_HELD)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

held_blocks& held()
{
    // Never destroyed, for the same reason as the table.
    static held_blocks* blocks = new held_blocks;
    return *blocks;
}

} // namespace

void* handle_memory::allocate(std::size_t size)
{
    return ::operator new(size);
}

void* handle_memory::allocate_nothrow(std::size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

void handle_memory::release(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    // Stays null unless a block must go now; the delete below does nothing for null.
    std::pair<void*, std::size_t> oldest { nullptr, 0 };
    {
        held_blocks& h = held();
        std::lock_guard<std::mutex> hold(h.lock);
        try {
            // A nothrow delete passes size 0, which poisons nothing but still queues the block.
            h.blocks.emplace_back(block, size);
            poison(block, size);
        } catch (...) {
            // No room to hold it back: it goes at once.
            oldest = { block, size };
        }
        // With kHeldBack at 256, the 257th block freed pushes out the first. The !oldest.first
        // test skips this when the new block could not be queued.
        if (!oldest.first && h.blocks.size() > kHeldBack) {
            oldest = h.blocks.front();
            h.blocks.pop_front();
            // Unpoisoned before its delete so that the allocator may touch it again. The delete
            // itself runs after the lock is let go.
            unpoison(oldest.first, oldest.second);
        }
    }
    ::operator delete(oldest.first);
}

} // namespace vlsdk
