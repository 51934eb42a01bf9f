#pragma once
// Where the stand-in's tunnels and HTTP requests may connect: loopback, and
// the networks listed in VLNET_ALLOWED_NETWORKS (comma-separated
// "address/prefix", IPv4 or IPv6; the lab sets its own), read once at the
// first use. Everything else is refused, so that nothing a test starts
// leaves its network namespaces.
#include <string>

namespace vlnet
{

// True for a loopback address or one inside an allowed network; false for
// anything else, a text that is no address included.
bool addressAllowed(const std::string& address);
// The same against the networks of `list` (the variable's form): the pure
// rule, for tests.
bool addressAllowedBy(const std::string& list, const std::string& address);

} // namespace vlnet
