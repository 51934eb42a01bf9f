#pragma once
// The listening sockets of the session server: one per port, on the
// wildcard address (dual-stack where the host has IPv6, IPv4 alone
// otherwise). Each accepted connection goes to the server with the port it
// came in on; which device it reaches is the server's to decide. Run on the
// I/O thread.
#include "model/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace devsim
{

// An address as the devices' log and `received` list show it: an IPv4
// client of a dual-stack socket reads as IPv4.
std::string addressText(const boost::asio::ip::address& a);

class PortListeners
{
public:
    using Accepted = std::function<void(boost::asio::ip::tcp::socket socket, std::uint16_t port)>;
    PortListeners(boost::asio::io_context& io, EventLog& log, Accepted accepted);

    // Listens on `port`, unless it does already; false (and a log line)
    // when the port cannot be opened.
    bool open(std::uint16_t port);
    // Listens on `ports` alone: closes the others, opens the missing.
    void keep(const std::set<std::uint16_t>& ports);
    // Closes every listener; nothing is accepted after.
    void closeAll();

private:
    void accept(std::uint16_t port);

    boost::asio::io_context& m_io;
    EventLog& m_log;
    Accepted m_accepted;
    bool m_closed = false;
    std::map<std::uint16_t, std::unique_ptr<boost::asio::ip::tcp::acceptor>> m_listeners;
};

} // namespace devsim
