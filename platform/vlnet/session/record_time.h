#pragma once
// A record time as the calls hand it over (VLNET_TIME) and as it travels
// (vlwire::PlayTime): the record searches, record play, downloads and
// thumbnails all carry the caller's times to the device and back.
#include "vlnet.h"
#include "wire.h"

#include <cstring>

namespace vlnet
{

inline vlwire::PlayTime wireTime(const VLNET_TIME& t)
{
    vlwire::PlayTime w;
    w.year = t.year;
    w.month = t.month;
    w.day = t.day;
    w.hour = t.hour;
    w.minute = t.minute;
    w.second = t.second;
    return w;
}

// Its reserved byte zero.
inline VLNET_TIME nativeTime(const vlwire::PlayTime& t)
{
    VLNET_TIME n;
    std::memset(&n, 0, sizeof n);
    n.year = t.year;
    n.month = t.month;
    n.day = t.day;
    n.hour = t.hour;
    n.minute = t.minute;
    n.second = t.second;
    return n;
}

} // namespace vlnet
