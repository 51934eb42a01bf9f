/*
 * Turns a device's web JSON replies into plain values. Each reader finds data.channel_info.CH1
 * through firstChannel and takes its members through textOf and intOf, so a missing or wrongly
 * typed member becomes an empty text or 0 instead of a failure. streamReply and osdReply return
 * nothing only when CH1 itself is not an object. position builds the "x,y" text that the OSD
 * reader and the settings' read-back comparisons both use, so the two share one format.
 */
#include "operations/stream_osd/StreamOsdReplies.h"

#include <QJsonValue>
#include <climits>
#include <cmath>

namespace StreamOsd
{

namespace
{

// A member as text; another type reads as missing (empty).
QString textOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A member as an int; another type, a fraction or a number outside int
// reads as missing (0).
int intOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Example: 25.0 passes and gives 25, while 25.5 fails the floor test and 3e9 is above INT_MAX,
    // so both read as 0. The range test comes before the cast because converting an out-of-range
    // double to int is undefined.
    if (d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX))
        return 0;
    return int(d);
}

QJsonObject objectOf(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toObject();
}

// data.channel_info.CH1, when the reply has it as an object.
std::optional<QJsonObject> firstChannel(const QJsonObject& reply)
{
    // objectOf gives an empty object for a missing or non-object member, so any link of the chain
    // can be absent and the lookup still ends at an undefined CH1 without failing.
    const QJsonValue ch1 = objectOf(objectOf(reply, "data"), "channel_info").value(QLatin1String("CH1"));
    if (!ch1.isObject())
        return std::nullopt;
    return ch1.toObject();
}

} // namespace

std::optional<StreamReply> streamReply(const QJsonObject& reply)
{
    const auto ch = firstChannel(reply);
    if (!ch)
        return std::nullopt;
    StreamReply r;
    r.resolution = textOf(*ch, "resolution");
    // A missing or fractional fps gives "0", which is the form the stream read-back compares
    // against.
    r.frameRate = QString::number(intOf(*ch, "fps"));
    r.codec = textOf(*ch, "video_encode_type");
    r.customBitrate = intOf(*ch, "custom_bitrate");
    r.bitrate = intOf(*ch, "bitrate");
    r.bitrateMode = textOf(*ch, "bitrate_mode");
    // The comparison is exact and case-sensitive, so "userdefined" or a missing mode reads as 0
    // (predefined).
    r.userDefined = r.bitrateMode == QLatin1String("UserDefined") ? 1 : 0;
    return r;
}

std::optional<OsdReply> osdReply(const QJsonObject& reply)
{
    const auto ch = firstChannel(reply);
    if (!ch)
        return std::nullopt;
    const QJsonObject name = objectOf(*ch, "name");
    const QJsonObject namePos = objectOf(name, "pos");
    const QJsonObject datePos = objectOf(objectOf(*ch, "datetime"), "pos");
    OsdReply r;
    r.name = textOf(name, "text");
    r.namePosition = position(intOf(namePos, "x"), intOf(namePos, "y"));
    r.datePosition = position(intOf(datePos, "x"), intOf(datePos, "y"));
    return r;
}

QString position(int x, int y)
{
    return QString::number(x) + QLatin1Char(',') + QString::number(y);
}

bool refused(const QJsonObject& reply)
{
    const QJsonValue result = reply.value(QLatin1String("result"));
    // A missing or numeric result is no refusal, but any other text is, including "Success" with a
    // capital letter.
    return result.isString() && result.toString() != QLatin1String("success");
}

} // namespace StreamOsd
