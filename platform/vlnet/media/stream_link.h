#pragma once
// What the stand-in's stream connections share (live streams
// preview_stream.h, record play record_play.h, talks dual_talk.h): each is
// a TCP connection of its own to the device of a media login, logged in as
// kind "stream"; the calls find them by a handle of their own kind's table.
#include "session/runtime.h"
#include "wire.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlnet
{

// Where a stream connection goes and as whom.
struct StreamTarget {
    int loginHandle = 0;
    boost::asio::ip::tcp::endpoint endpoint;
    std::string user;
    std::string password;
};

// The target of a media login that is up and has answered, or nothing
// (not running, another kind of login, not logged in yet): a refused
// media login makes the stream's own login fail instead.
std::optional<StreamTarget> streamTargetOf(int loginHandle);

// The LOGIN frame a stream connection answers the device's HELLO with
// (`nonce` from it), with its sequence.
std::vector<std::uint8_t> streamLoginFrame(
    const StreamTarget& target, const std::string& nonce, std::uint32_t sequence);

// Reads one message off a stream connection's socket (I/O thread): its
// 16-byte header into `header`, then its payload. `current()` false when a
// read completes means the connection it was for is gone: nothing more is
// done. A read that fails, or a header that is not of the protocol, gives
// failed(why); a whole message got(header, payload). `keep` holds the
// connection's object until the reads are done.
void readStreamMessage(boost::asio::ip::tcp::socket& socket, std::array<std::uint8_t, 16>& header,
    std::shared_ptr<void> keep, std::function<bool()> current, std::function<void(const std::string&)> failed,
    std::function<void(const vlwire::Header&, std::vector<std::uint8_t>)> got);
// Shuts the socket down and closes it, when it is open.
void closeStreamSocket(boost::asio::ip::tcp::socket& socket);

// A table of stream connections of one kind, by handle (numbered apart from
// connections and the other kinds). T has handle(), loginHandle() and
// stop(); stop() runs outside the table's lock.
template <class T> class StreamTable
{
public:
    // Adds the connection `make(handle)` makes under a fresh handle.
    template <class Make> std::shared_ptr<T> add(Make&& make) { return m_items.add(make); }
    std::shared_ptr<T> find(int handle) { return m_items.find(handle); }
    // Takes `item` out when the table still holds it under its handle.
    void remove(const std::shared_ptr<T>& item)
    {
        m_items.takeIf(item->handle(), [&](const T& held) { return &held == item.get(); });
    }
    // Takes the connection of *handle out and stops it: 1, and *handle 0;
    // 0 for none.
    int stop(int* handle)
    {
        if (!handle || !*handle)
            return 0;
        std::shared_ptr<T> item = m_items.take(*handle);
        if (!item)
            return 0;
        *handle = 0;
        item->stop();
        return 1;
    }
    // Stops every connection of a login.
    void stopOf(int loginHandle)
    {
        for (auto& item : m_items.takeWhere([&](const T& c) { return c.loginHandle() == loginHandle; }))
            item->stop();
    }
    void stopAll()
    {
        for (auto& item : m_items.takeWhere([](const T&) { return true; }))
            item->stop();
    }

private:
    LockedHandleTable<T> m_items;
};

} // namespace vlnet
