#include "model/device.h"

#include "common/json.h"

#include <cmath>
#include <cstddef>

namespace devsim
{

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Ipc:
        return "ipc";
    case Kind::Nvr:
        return "nvr";
    case Kind::Dvr:
        return "dvr";
    }
    return "ipc";
}

bool kindFromName(const std::string& name, Kind* out)
{
    if (name == "ipc")
        *out = Kind::Ipc;
    else if (name == "nvr")
        *out = Kind::Nvr;
    else if (name == "dvr")
        *out = Kind::Dvr;
    else
        return false;
    return true;
}

bool* alarmFlag(ChannelAlarms& a, const std::string& type)
{
    if (type == "motion")
        return &a.motion;
    if (type == "io")
        return &a.io;
    if (type == "pir")
        return &a.pir;
    if (type == "smart")
        return &a.smart;
    if (type == "cover")
        return &a.cover;
    if (type == "video_loss")
        return &a.videoLoss;
    if (type == "sound")
        return &a.sound;
    return nullptr;
}

int defaultDeviceType(Kind kind)
{
    switch (kind) {
    case Kind::Ipc:
        return 4;
    case Kind::Nvr:
        return 3;
    case Kind::Dvr:
        return 6;
    }
    return 4;
}

const User* Device::findUser(const std::string& userName) const
{
    for (const auto& u : users)
        if (u.name == userName)
            return &u;
    return nullptr;
}

User* Device::findUser(const std::string& userName)
{
    for (auto& u : users)
        if (u.name == userName)
            return &u;
    return nullptr;
}

const User* Device::mainAccount() const
{
    for (const auto& u : users)
        if (u.admin)
            return &u;
    return users.empty() ? nullptr : &users.front();
}

User* Device::mainAccount()
{
    return const_cast<User*>(static_cast<const Device*>(this)->mainAccount());
}

namespace
{

// A text at least this long is kept in the tree it came in: it is one
// allocation there already (a hex dump of a parameter write, a body), and
// writing it out would pass over every byte of it for no memory saved.
constexpr Json::ArrayIndex kLongText = 1024;

// Whether the detail is better kept as compact text: every value but a real
// that is no finite number (written as null or as 1e+9999, which would not
// read back as it was) reads back as the same tree, and a detail with a long
// text gains nothing from it.
bool keepAsText(const Json::Value& v)
{
    switch (v.type()) {
    case Json::realValue:
        return std::isfinite(v.asDouble());
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        return !v.getString(&begin, &end) || end - begin < std::ptrdiff_t(kLongText);
    }
    case Json::arrayValue:
    case Json::objectValue:
        for (const auto& member : v)
            if (!keepAsText(member))
                return false;
        return true;
    default:
        return true;
    }
}

} // namespace

KeptReceived::KeptReceived(Received&& r)
    : timeMs(r.timeMs)
    , transport(std::move(r.transport))
    , session(r.session)
    , what(std::move(r.what))
{
    if (keepAsText(r.detail))
        vljson::append_value(text, r.detail);
    else
        tree = std::move(r.detail);
}

Json::Value KeptReceived::entry() const
{
    Json::Value e;
    if (tree)
        e = *tree;
    else
        vljson::parse(text, e);
    e["t"] = Json::Int64(timeMs);
    e["transport"] = transport;
    e["session"] = session;
    e["what"] = what;
    return e;
}

} // namespace devsim
