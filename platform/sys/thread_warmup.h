#pragma once
// The memory a long-lived worker thread will use, made ready while the
// thread starts instead of during its first work.
//
// A thread's stack and its malloc arena (glibc gives each new thread an arena
// of its own) are mapped but not backed: every page is backed on its first
// touch, by a page fault. A batch sets dozens of threads to work at once for
// the first time, and their first touches then come together on every
// processor, where each fault costs many times what it costs a thread alone
// (on a virtual machine with shadow page tables most of all). Threads kept
// for the process (the work pool's, the stand-in's session workers) touch
// the first stretch of their stack and of their arena once as they start,
// alone; the arena's stretch is handed back to the arena, below the size at
// which glibc gives memory back to the system, so the thread's first
// allocations find it backed.
//
// Changes nothing the thread computes; any platform. Call it on the thread
// itself, before its first work.
#include <cstddef>

namespace vlsys
{

// The stack span touched (the deepest a worker's request goes, with room).
constexpr std::size_t kWarmStackBytes = 32 * 1024;
// The arena span touched: what one device's operation takes on its thread,
// with room; well below glibc's default trim threshold (128 KiB), so that
// free() does not give it back at once.
constexpr std::size_t kWarmHeapBytes = 96 * 1024;

// Touches `stackBytes` of the calling thread's stack and kWarmHeapBytes of
// its allocator's memory, then frees what it allocated.
void warmThreadMemory(std::size_t stackBytes = kWarmStackBytes);

} // namespace vlsys
