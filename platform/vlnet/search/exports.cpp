// The exported C functions of the LAN search (lan_search.h): argument
// checks and hand-over to the searches, and the network change.
#include "params/param_commands.h"
#include "search/search.h"
#include "session/commands.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "session/texts.h"
#include "vlnet.h"

#include <algorithm>

namespace
{

using vlnet::Runtime;
using vlnet::SearchConfig;

using vlnet::slotText;
using vlnet::text;

// What every search record gives alike; the time-out 0 means the default.
template <class Start> SearchConfig searchConfigOf(const Start& s, std::uint32_t timeoutMs)
{
    SearchConfig c;
    c.callback = s.callback;
    c.context = s.context;
    c.oemType = s.oem_type;
    c.timeoutMs
        = timeoutMs ? int(std::min<std::uint32_t>(timeoutMs, 65535)) : VLNET_SEARCH_DEFAULT_TIMEOUT_MS;
    return c;
}

// Reads a range from two address texts into `c`. False for a text that is
// no IPv4 address, a stop address before the start address, or a range
// wider than VLNET_SEARCH_MAX_RANGE.
bool setRange(SearchConfig& c, const std::string& start, const std::string& stop)
{
    boost::system::error_code ec1, ec2;
    const auto a = boost::asio::ip::make_address_v4(start, ec1);
    const auto b = boost::asio::ip::make_address_v4(stop, ec2);
    if (ec1 || ec2) {
        vlnet::logLine(
            "search refused: \"%s\" - \"%s\" is no range of IPv4 addresses", start.c_str(), stop.c_str());
        return false;
    }
    if (b.to_uint() < a.to_uint()) {
        vlnet::logLine("search refused: %s - %s is reversed", start.c_str(), stop.c_str());
        return false;
    }
    c.ranged = true;
    c.first = a.to_uint();
    c.last = b.to_uint();
    if (c.last - c.first >= VLNET_SEARCH_MAX_RANGE) {
        vlnet::logLine("search refused: %s - %s is wider than %d addresses", start.c_str(), stop.c_str(),
            VLNET_SEARCH_MAX_RANGE);
        return false;
    }
    return true;
}

int startSearch(SearchConfig config)
{
    Runtime& rt = Runtime::instance();
    if (!rt.running()) {
        vlnet::logLine("search refused: VLNetInit was not called");
        return 0;
    }
    if (!config.callback)
        return 0;
    auto search = vlnet::addSearch(config);
    search->begin();
    return search->handle();
}

// A range search that cannot run still ends through its callback, with the
// null record alone: its caller may pass what a user typed unchecked and wait
// for that end. On a callback thread of the stand-in while it runs, else on
// the caller's thread.
int endAtOnce(const SearchConfig& config)
{
    Runtime& rt = Runtime::instance();
    if (!rt.running()) {
        vlnet::logLine("search refused: VLNetInit was not called");
        config.callback(nullptr, config.context);
        return 1;
    }
    vlnet::addSearch(config)->endNow();
    return 1;
}

} // namespace

extern "C" {

int VLNET_CALL VLNetSearchDev(const VLNET_SEARCH_DEV* s)
{
    if (!s)
        return 0;
    return startSearch(searchConfigOf(*s, s->recv_timeout_ms)) ? 1 : 0;
}

int VLNET_CALL VLNetSearchDevPoint2Point(const VLNET_SEARCH_DEV_POINT2POINT* s)
{
    if (!s)
        return 0;
    SearchConfig c = searchConfigOf(*s, s->recv_timeout_ms);
    if (!c.callback)
        return 0;
    if (!setRange(c, slotText(s->start_ip), slotText(s->stop_ip)))
        return endAtOnce(c);
    if (!Runtime::instance().running())
        return endAtOnce(c);
    return startSearch(c) ? 1 : 0;
}

int VLNET_CALL VLNetStartSearchDevice(const VLNET_START_SEARCH_DEVICE* s)
{
    if (!s)
        return 0;
    SearchConfig c = searchConfigOf(*s, s->recv_timeout_ms);
    c.repeat = true;
    const std::string start = text(s->start_ip);
    const std::string stop = text(s->stop_ip);
    if (!start.empty() && !stop.empty() && !setRange(c, start, stop))
        return 0;
    return startSearch(c);
}

int VLNET_CALL VLNetStopSearchDevice(int* handle)
{
    if (!handle || !*handle)
        return 0;
    auto search = vlnet::takeSearch(*handle);
    *handle = 0;
    if (!search)
        return 0;
    search->stop();
    return 1;
}

int VLNET_CALL VLNetSetNewDevInfoEx(const VLNET_NEW_DEV_INFO* info)
{
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    Runtime& rt = Runtime::instance();
    if (!rt.running()) {
        vlnet::logLine("network change refused: VLNetInit was not called");
        return 0;
    }
    if (!info)
        return 0;
    int error = VLNET_ERROR_NOT_SENT;
    const int result = vlnet::setNewDevInfo(*info, rt.settings(), error);
    vlnet::noteParamCall(error);
    return result;
}

} // extern "C"
