/*
 * Decides whether an address may be reached. addressAllowedBy parses the address, refuses
 * unspecified and multicast ones, and lets loopback through. Any other address is tested against
 * each comma-separated network of the list, trimmed of spaces, with inNetwork. addressAllowed
 * reads the list from the environment once and applies the same rule.
 */
#include "tunnel/allowed_networks.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <cstdlib>
#include <sstream>

namespace vlnet
{

namespace asio = boost::asio;

namespace
{

bool inNetwork(const std::string& network, const asio::ip::address& a)
{
    boost::system::error_code ec;
    if (network.find(':') != std::string::npos) {
        const auto n = asio::ip::make_network_v6(network, ec);
        if (ec || !a.is_v6())
            return false;
        const auto host = asio::ip::network_v6(a.to_v6(), n.prefix_length()).canonical();
        return host == n.canonical();
    }
    const auto n = asio::ip::make_network_v4(network, ec);
    if (ec || !a.is_v4())
        return false;
    const auto host = asio::ip::network_v4(a.to_v4(), n.prefix_length()).canonical();
    return host == n.canonical();
}

} // namespace

bool addressAllowedBy(const std::string& list, const std::string& address)
{
    boost::system::error_code ec;
    const auto a = asio::ip::make_address(address, ec);
    if (ec || a.is_unspecified() || a.is_multicast())
        return false;
    if (a.is_loopback())
        return true;
    std::istringstream in(list);
    std::string network;
    while (std::getline(in, network, ',')) {
        // Only spaces are trimmed. Entries left empty, such as the one between two adjacent
        // commas, are skipped.
        while (!network.empty() && network.front() == ' ')
            network.erase(network.begin());
        while (!network.empty() && network.back() == ' ')
            network.pop_back();
        if (!network.empty() && inNetwork(network, a))
            return true;
    }
    return false;
}

bool addressAllowed(const std::string& address)
{
    // The variable is read at the first call only, so a later change is never seen. An unset
    // variable leaves an empty list, which lets only loopback pass.
    static const std::string list = [] {
        const char* v = std::getenv("VLNET_ALLOWED_NETWORKS");
        return std::string(v ? v : "");
    }();
    return addressAllowedBy(list, address);
}

} // namespace vlnet
