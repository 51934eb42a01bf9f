// The status texts of VLSDKWrapper's web login as the program reads them:
// the login page's session (GKDevice::onLoginReply) and the port a device
// record takes (DeviceInfo::onLoginReply). Whatever the text, a read ends
// with a defined result: a status the session knows or none, session fields
// only with a success, and a port that a port field holds.
#include "devices/LoginReplies.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <string>

using LoginReplies::PageReply;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const PageReply page = LoginReplies::readPageReply(text.c_str());
    if (page.status != PageReply::Status::Success
        && (!page.cookie.isEmpty() || !page.csrfToken.isEmpty() || page.https || page.port))
        std::abort();
    if (page.port && (*page.port < 0 || *page.port > 65535))
        std::abort();

    // The record's read goes through Qt's JSON.
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    const QJsonValue port = reply.value(QStringLiteral("info")).toObject().value(QStringLiteral("port"));
    const auto read = LoginReplies::portOf(port);
    // A whole number of a port field's range is never lost.
    if (port.isDouble() && port.toDouble() >= 0 && port.toDouble() <= 65535
        && (!read || *read != quint16(port.toDouble())))
        std::abort();
    if (port.isString() && read)
        std::abort();
    return 0;
}
