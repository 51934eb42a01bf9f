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
// alone, so that the thread's first allocations find it backed.
//
// The arena's stretch stays with the thread: a small block allocated past
// it is held until the thread ends, so the stretch, freed, lies below a
// block in use and not at the arena's end, from where glibc would hand it
// back to the system (the next use then faulting it in again) and where an
// arena, extended a page at a time, would grow by one mapping change per
// page. The stretch is sized for what one device's operation takes on the
// thread at its peak (a TLS handshake's buffers, an HTTP client's, the JSON
// of the answers) and for what operations leave behind there for the
// devices' next ones (an HTTPS client with its TLS context kept per device,
// TLS sessions, device objects held back): with 96 KiB, handed back at the
// arena's end, the threads of a 200-device batch still faulted in some 8
// pages a device and changed their arenas' mappings some 7 times a device;
// with a megabyte kept, under one page (the process's peak memory grows by
// some 15 MB with some fifty such threads). The thread's end frees the held
// block, and the stretch goes back with the arena.
//
// Changes nothing the thread computes; any platform. Call it on the thread
// itself, before its first work.
#include <cstddef>

namespace vlsys
{

// The stack span touched (the deepest a worker's request goes, with room).
constexpr std::size_t kWarmStackBytes = 32 * 1024;
// The arena span touched and kept (above).
constexpr std::size_t kWarmHeapBytes = 1024 * 1024;

// Touches `stackBytes` of the calling thread's stack and `heapBytes` of its
// allocator's memory, and keeps the latter for the thread (above). Once per
// thread: a second call touches the stack only.
void warmThreadMemory(std::size_t stackBytes = kWarmStackBytes, std::size_t heapBytes = kWarmHeapBytes);

// Whether the calling thread holds a warmed stretch now (tests).
bool threadMemoryKept();

} // namespace vlsys
