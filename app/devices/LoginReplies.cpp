/*
 * Turns the login callback's JSON text into a PageReply: it maps the status text to a Status and
 * keeps the raw text. Only on "success" does it go on to read the cookie, token, HTTPS flag and
 * port from "info". portOf converts one Qt JSON value to a port number.
 */
#include "devices/LoginReplies.h"

#include "common/json.h"

#include <cmath>
#include <json/value.h>

namespace LoginReplies
{

std::optional<quint16> portOf(const QJsonValue& value)
{
    if (value.isBool())
        return quint16(value.toBool() ? 1 : 0);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range check rejects NaN, infinities and negatives before the cast, which then cuts
    // toward zero: 80.7 becomes 80.
    if (!std::isfinite(d) || d < 0 || d > 65535)
        return std::nullopt;
    return quint16(d);
}

PageReply readPageReply(const char* json)
{
    PageReply out;
    Json::Value reply;
    // A null pointer or non-object leaves status Other with an empty text.
    if (!json || !vljson::parse_object(json, reply))
        return out;
    vljson::reader r(reply, vljson::policy::exact_or_absent);
    const std::string status = r.text("status");
    out.text = QString::fromStdString(status);
    // An unlisted status stays Other but still keeps its text.
    if (status == "success")
        out.status = PageReply::Status::Success;
    else if (status == "login_failed_or_block")
        out.status = PageReply::Status::FailedOrBlocked;
    else if (status == "close")
        out.status = PageReply::Status::Close;
    else if (status == "user or password error")
        out.status = PageReply::Status::WrongPassword;
    else if (status == "user disabled" || status == "user no right" || status == "max user"
        || status == "ip filter" || status == "forbidden ip" || status == "black ip"
        || status == "http login 404")
        out.status = PageReply::Status::Refused;
    if (out.status != PageReply::Status::Success)
        return out;

    const Json::Value& info = vljson::member(reply, "info");
    vljson::reader i(info, vljson::policy::exact_or_absent);
    out.cookie = QByteArray::fromStdString(i.text("cookie"));
    out.csrfToken = QByteArray::fromStdString(i.text("token"));
    const Json::Value& https = vljson::member(info, "is_https");
    // asDouble: a whole number beyond the 64-bit signed range is still one.
    out.https = https.isBool() ? https.asBool() : (https.isIntegral() && https.asDouble() != 0);
    int port = -1;
    i.read("port", port, 0, 65535);
    // Port stays absent unless the reader reports the member found.
    if (i.found())
        out.port = port;
    return out;
}

} // namespace LoginReplies
