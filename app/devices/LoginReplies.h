#pragma once
// The status texts of VLSDKWrapper's web login (its login callback) as the
// program reads them, without a record or a session: what the login page's
// session takes from a text (GKDevice::onLoginReply) and the port of a
// success that a device record takes (DeviceInfo::onLoginReply). Whatever
// the text holds, a read gives a defined result: it comes from the wrapper,
// which writes what a device answered.
//
// Threads: pure; any thread.
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace LoginReplies
{

// The "port" of a success's "info" under the convert-or-absent rule: a whole
// number from 0 to 65535 (a real cut toward zero, a boolean 0 or 1); a text,
// a number out of that range, a list or an object reads as absent.
std::optional<quint16> portOf(const QJsonValue& value);

// What the login page's session takes from one status text. Members of
// another type than the one read count as absent.
struct PageReply {
    enum class Status {
        Other, // no JSON object, or a status the session does not act on
        Success, // "success"
        FailedOrBlocked, // "login_failed_or_block"
        Close, // "close"
        WrongPassword, // "user or password error"
        // The device refused the account ("user disabled", "user no right",
        // "max user", "ip filter", "forbidden ip", "black ip"), or what
        // answered on that port has no web login ("http login 404")
        Refused,
    };
    Status status = Status::Other;
    // The status text as the wrapper wrote it (the reason of a refusal).
    QString text;
    // Of a success only: the web session and the device's HTTP port.
    QByteArray cookie;
    QByteArray csrfToken;
    bool https = false; // "is_https": true, or a whole number other than 0
    std::optional<int> port; // an integer from 0 to 65535, else absent
};
PageReply readPageReply(const char* json);

} // namespace LoginReplies
