#pragma once
// The handles the library has given out and not freed yet: devices,
// feature instances, multicast operations and LAN searches. Callers pass a
// handle back long after they got it, from error paths and destructors,
// sometimes once too often; an export must tell such a handle from a live
// one before it touches the object behind it, or a second stop frees the
// object twice and a stale device handle reads freed memory.
//
// - An object enters the table when it is made (its constructor) and leaves
//   it when it goes (its destructor), wherever that happens: a stop export,
//   a device's logout, a synchronised group deleting a member.
// - Every export that takes a handle asks live() first; a handle the table
//   does not hold is refused with vl_invalid_handle (or the export's answer
//   for NULL where it answers no code) and nothing else happens.
// - The export that frees a handle claims it first (claim()): the table
//   takes it out under its lock, so of two stops of one handle, also from
//   two threads at once, exactly one goes on; the other finds it gone.
// - Memory held back: the objects behind handles take their memory through
//   handle_memory (their class's operator new and delete), which keeps the
//   last kHeldBack freed blocks before it gives them back. A handle freed a
//   moment ago therefore does not come back as the address of a new object,
//   and its second stop is refused instead of stopping that new object.
//
// The table's lock guards the table alone. claim() runs its check under it
// (reading the object's own atomic fields, which stay valid while the table
// holds the object: a destructor takes the object out first thing); no
// other call is made under it, and it is never held while a handle is used.
//
// What the table cannot do: keep an object alive while another thread uses
// it. A caller must not use a handle on one thread while it stops it (or
// logs out or destroys its device) on another; stops may race each other.
#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

namespace vlsdk
{

enum class handle_kind { device, instance, multicast, search };

class live_handles
{
public:
    // The object at `address` is live from now on.
    void add(handle_kind kind, const void* address);
    // The object at `address` goes (its destructor); nothing when claimed
    // already.
    void remove(const void* address);
    // Whether `address` is a live handle of `kind`.
    bool live(handle_kind kind, const void* address) const;
    // Takes a live handle out for the export that frees it. `check` runs
    // under the table's lock on a live handle of `kind` and answers 0 to let
    // the claim go on, or the export's answer to refuse it (the handle then
    // stays). Returns 0 when this caller claimed it, `check`'s refusal, or
    // `gone` for a handle the table does not hold (never given out, freed,
    // or claimed by another caller first).
    template <class Check> int claim(handle_kind kind, const void* address, int gone, Check&& check)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_live.find(address);
        if (it == m_live.end() || it->second != kind)
            return gone;
        const int refusal = check();
        if (refusal != 0)
            return refusal;
        m_live.erase(it);
        return 0;
    }
    std::size_t count(handle_kind kind) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<const void*, handle_kind> m_live;
};

// The process-wide table (never destroyed: objects may go during the
// process's exit).
live_handles& handles();

// Whether a handle an export was given is live (false for NULL).
inline bool live_device(const void* dev)
{
    return handles().live(handle_kind::device, dev);
}
inline bool live_instance(const void* instance)
{
    return handles().live(handle_kind::instance, instance);
}

// The memory of the objects behind handles (their operator new and
// delete): a freed block is kept until kHeldBack later blocks have been
// freed. Under AddressSanitizer a held block is poisoned, so that a read of
// a freed handle is still reported as one.
struct handle_memory {
    static constexpr std::size_t kHeldBack = 256;
    static void* allocate(std::size_t size);
    static void* allocate_nothrow(std::size_t size) noexcept;
    static void release(void* block, std::size_t size) noexcept;
};

} // namespace vlsdk

// The operator new and delete of a class whose objects are handles.
#define VL_HANDLE_MEMORY                                                                                     \
    static void* operator new(std::size_t size)                                                              \
    {                                                                                                        \
        return vlsdk::handle_memory::allocate(size);                                                         \
    }                                                                                                        \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept                              \
    {                                                                                                        \
        return vlsdk::handle_memory::allocate_nothrow(size);                                                 \
    }                                                                                                        \
    static void operator delete(void* block, std::size_t size) noexcept                                      \
    {                                                                                                        \
        vlsdk::handle_memory::release(block, size);                                                          \
    }                                                                                                        \
    static void operator delete(void* block, const std::nothrow_t&) noexcept                                 \
    {                                                                                                        \
        vlsdk::handle_memory::release(block, 0);                                                             \
    }
