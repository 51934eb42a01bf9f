/*
 * Reads a probe's optional JSON filter without throwing: an empty payload gives an empty filter,
 * and bad JSON or a member of the wrong type or range gives nothing.
 */
#include "probe/probe_filter.h"

#include "common/json.h"

namespace devsim
{

std::optional<ProbeFilter> readProbeFilter(std::string_view payload)
{
    ProbeFilter out;
    if (payload.empty())
        return out;
    Json::Value filter;
    if (!vljson::parse(payload, filter))
        return std::nullopt;
    vljson::reader r(filter, vljson::policy::exact);
    int oemType = -1;
    if (!r.read("mac", out.mac) || !r.read("p2p_id", out.p2pId) || !r.read("oem_type", oemType, 0, 255))
        return std::nullopt;
    if (r.found())
        out.oemType = oemType;
    return out;
}

} // namespace devsim
