#pragma once
// The memory a worker thread's work will use, made ready as the thread is
// set to work instead of page by page during the work, and given back when
// the thread has been idle for a while.
//
// A thread's stack and its malloc arena (glibc gives each new thread an arena
// of its own) are mapped but not backed: every page is backed on its first
// touch, by a page fault, and the arena grows by one mapping change each
// time it is extended, page by page as the work needs. A batch sets dozens
// of threads to work at once, and their first touches then come together on
// every processor, where each fault costs many times what it costs a thread
// alone (on a virtual machine with shadow page tables most of all). Kept
// workers (the work pool's, the stand-in's session workers) warm their
// memory before the first work they take after an idle time: the first
// stretch of the stack is touched, and the arena extended by a few large
// blocks, each backed by the system in one call (Linux: MADV_POPULATE_WRITE,
// which with the first use after it took a third of the processor time of a
// fault a page; elsewhere a write a page), so that the work's allocations
// find the stretch backed.
//
// The arena's stretch stays with the thread while it works: a small block
// past it is held, so the stretch, freed, lies below a block in use and not
// at the arena's end, from where glibc would hand it back to the system (the
// next use then faulting it in again) and where an arena, extended a page at
// a time, would grow by one mapping change per page. The stretch is sized
// for what one device's operation takes on the thread at its peak (a TLS
// handshake's buffers, an HTTP client's, the JSON of the answers) and a
// little of what operations leave behind there for the devices' next ones
// (TLS sessions, device objects held back). In a 200-device batch's next
// batch, with 256 KiB kept the threads faulted in under a page a device
// over HTTP and two or three over HTTPS; with a megabyte, under half a page
// and one or two, for four times the warm-up and some 35 MB more held
// while warm; with none, three and seven. A worker idle for a while
// gives its stretch back (releaseThreadMemory): the held block freed, the
// stretch joins the arena's end, and what the arena then has free, as much
// as a stretch, goes back to the system (below); what the work left in use
// inside the arena stays, as it would without the warm-up. The thread's
// end frees the held block too.
//
// glibc hands an arena's free end back by itself only while it is larger
// than its trim threshold, which follows the largest block of a mapping of
// its own that the process freed (a window's backing store, a file read
// whole: some megabytes); in a program that has done so, the stretch would
// stay backed. The give-back takes the arena's free memory in a stretch's
// blocks and drops their pages (Linux: MADV_DONTNEED; elsewhere the
// allocator decides).
//
// Changes nothing the thread computes; any platform. Call it on the thread
// itself.
#include <cstddef>

namespace vlsys
{

// The stack span touched (the deepest a worker's request goes, with room).
constexpr std::size_t kWarmStackBytes = 32 * 1024;
// The arena span backed and kept (above).
constexpr std::size_t kWarmHeapBytes = 256 * 1024;

// Touches `stackBytes` of the calling thread's stack and backs `heapBytes`
// of its allocator's memory, which it keeps for the thread until
// releaseThreadMemory() or the thread's end (above). While the thread keeps
// a stretch, touches the stack only. Returns whether it backed a stretch
// now.
bool warmThreadMemory(std::size_t stackBytes = kWarmStackBytes, std::size_t heapBytes = kWarmHeapBytes);

// Gives the calling thread's stretch back, to the allocator and its free
// pages to the system (above); nothing when the thread keeps none. The next
// warmThreadMemory() backs a stretch anew.
void releaseThreadMemory();

// Whether the calling thread keeps a warmed stretch now.
bool threadMemoryKept();

// How many threads of the process keep a warmed stretch now (tests,
// diagnostics).
std::size_t threadsKeepingMemory();

} // namespace vlsys
