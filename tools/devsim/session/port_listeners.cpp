/*
 * Keeps one acceptor per port on the wildcard address, trying an IPv6 socket that also takes IPv4
 * clients and falling back to plain IPv4 when any IPv6 step fails. Each acceptor has one async
 * accept pending at a time; an accepted socket goes to the callback with its port, then the next
 * accept is armed. keep matches the open ports to a wanted set, and closeAll stops all accepting.
 */
#include "session/port_listeners.h"

#include <boost/asio/ip/v6_only.hpp>

namespace devsim
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string addressText(const asio::ip::address& a)
{
    // An IPv4 client on a dual-stack socket arrives as an IPv4-mapped IPv6 address; this turns it
    // back into dotted IPv4.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

PortListeners::PortListeners(asio::io_context& io, EventLog& log, Accepted accepted)
    : m_io(io)
    , m_log(log)
    , m_accepted(std::move(accepted))
{
}

bool PortListeners::open(std::uint16_t port)
{
    if (m_listeners.count(port))
        return true;
    auto acceptor = std::make_unique<tcp::acceptor>(m_io);
    boost::system::error_code ec;
    // Dual-stack where the host has IPv6, IPv4 alone otherwise.
    acceptor->open(tcp::v6(), ec);
    if (!ec) {
        acceptor->set_option(asio::ip::v6_only(false), ec);
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        acceptor->bind(tcp::endpoint(tcp::v6(), port), ec);
    }
    // A failed IPv6 open or bind drops that acceptor and clears the error, so the IPv4 attempt
    // starts from a fresh socket.
    if (ec) {
        acceptor = std::make_unique<tcp::acceptor>(m_io);
        ec.clear();
        acceptor->open(tcp::v4(), ec);
        if (!ec)
            acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(tcp::endpoint(tcp::v4(), port), ec);
    }
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        m_log.line("cannot listen on port " + std::to_string(port) + ": " + ec.message());
        return false;
    }
    // Stored before accept, which looks the acceptor up by port.
    m_listeners[port] = std::move(acceptor);
    accept(port);
    return true;
}

void PortListeners::keep(const std::set<std::uint16_t>& ports)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (!ports.count(it->first)) {
            boost::system::error_code ec;
            it->second->close(ec);
            // Closing ends its pending accept with operation_aborted, which the handler ignores.
            it = m_listeners.erase(it);
        } else {
            ++it;
        }
    }
    for (auto port : ports)
        open(port);
}

void PortListeners::closeAll()
{
    m_closed = true;
    for (auto& [port, acceptor] : m_listeners) {
        boost::system::error_code ec;
        acceptor->close(ec);
    }
    m_listeners.clear();
}

void PortListeners::accept(std::uint16_t port)
{
    auto it = m_listeners.find(port);
    if (it == m_listeners.end())
        return;
    tcp::acceptor* acceptor = it->second.get();
    acceptor->async_accept([this, port, acceptor](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || m_closed)
            return;
        auto still = m_listeners.find(port);
        // A port closed and reopened before this ran has a new acceptor, so this old handler must
        // not arm a second accept on it.
        if (still == m_listeners.end() || still->second.get() != acceptor)
            return;
        if (!ec)
            m_accepted(std::move(socket), port);
        // Re-armed after other accept errors too, so the port keeps listening.
        accept(port);
    });
}

} // namespace devsim
