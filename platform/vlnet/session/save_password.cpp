// VLNetStartSavePasword's work (commands.h, startSavePassword): a device's
// first password, handed over on a thread of its own; its one callback
// waits until the start call has returned.
#include "session/commands.h"
#include "session/netlog.h"
#include "session/runtime.h"

#include <boost/asio/ip/address_v4.hpp>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// Shared by the start call and its thread: `returned` turns true only once the start call has its
// handle, and the thread waits on `open` for it before the callback.
struct Gate {
    std::mutex lock;
    std::condition_variable open;
    bool returned = false;
};

// Handles for first-password starts, counted up from 1 apart from the runtime's connection
// handles.
std::atomic<int> g_next { 1 };

} // namespace

namespace vlnet
{

int startSavePassword(const VLNET_SAVE_PASSWORD* record)
{
    vlnet::Runtime& rt = vlnet::Runtime::instance();
    if (!rt.running() || !record || !record->callback || !record->block || !record->ip) {
        vlnet::logLine(
            "first password refused: %s", !rt.running() ? "VLNetInit was not called" : "incomplete record");
        return 0;
    }
    const VLNET_PASSWORD_BLOCK& block = *record->block;
    boost::system::error_code ec;
    boost::asio::ip::make_address_v4(record->ip, ec);
    // The address must parse as IPv4, and the password must be non-empty and end with a terminator
    // inside its array, so that the thread can read it as a string.
    if (ec || record->port == 0 || record->port > 65535 || block.size != sizeof(VLNET_PASSWORD_BLOCK)
        || block.password[0] == '\0' || std::memchr(block.password, '\0', sizeof block.password) == nullptr) {
        vlnet::logLine("first password refused: bad address, port or password block");
        return 0;
    }
    const int handle = g_next.fetch_add(1);
    auto gate = std::make_shared<Gate>();
    // The thread gets its own copy of the block and of the address, and keeps no pointer into the
    // caller's record.
    VLNET_PASSWORD_BLOCK copy = block;
    std::thread([gate, copy, address = std::string(record->ip), port = std::uint16_t(record->port),
                    callback = record->callback, user = record->user, settings = rt.settings()] {
        const std::int32_t code = vlnet::saveFirstPassword(address, port, copy, settings);
        {
            std::unique_lock<std::mutex> hold(gate->lock);
            gate->open.wait(hold, [&] { return gate->returned; });
        }
        callback(code, user);
    }).detach();
    {
        // Set under the lock and then notified, so the thread's wait sees it whether it checks
        // before or after notify_all; the callback cannot start before this point.
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->returned = true;
    }
    gate->open.notify_all();
    return handle;
}

} // namespace vlnet
