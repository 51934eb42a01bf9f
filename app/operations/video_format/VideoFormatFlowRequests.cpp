// The video-format flow's requests and the reads of its replies, without a
// device record (VideoFormatFlow.h); any thread.
#include "operations/video_format/VideoFormatFlow.h"

#include <QJsonValue>

namespace VideoFormatRequests
{

QString factoryTypeFor(const QList<QByteArray>& factoryTypes)
{
    constexpr int kShortest = 7; // "factory" itself
    QString chosen = QStringLiteral("factory_defaults");
    for (const QByteArray& entry : factoryTypes) {
        // The check is case-sensitive and each match overwrites the last one, so the latest wins:
        // {"factory_a", "keep_network", "factory_b"} gives "factory_b", while "Factory_x" and
        // "factor" are never chosen.
        if (entry.size() >= kShortest && entry.contains("factory"))
            chosen = QString::fromUtf8(entry);
    }
    return chosen;
}

QJsonObject factoryResetData(
    const QString& software, const QList<QByteArray>& factoryTypes, const QJsonObject& secondaryAuth)
{
    QJsonObject data;
    data.insert(QStringLiteral("base_secondary_authentication"), secondaryAuth);
    // The prefix check is case-sensitive, so "vc8.2.1" gets the nine items instead.
    if (software.startsWith(QLatin1String("VC"))) {
        data.insert(QStringLiteral("factory_type"), factoryTypeFor(factoryTypes));
        // Returning here leaves the body with exactly two keys.
        return data;
    }
    for (const char* item :
        { "channel", "record", "event", "ai", "network", "device", "storage", "system", "alarm" })
        data.insert(QLatin1String(item), true);
    return data;
}

std::optional<WebSecrets::TransKeyEntry> stepKey(const QJsonObject& reply, const QString& type)
{
    // Only entry 0 is looked at. A matching entry later in the list is never searched for.
    auto entry = WebSecrets::transKeyEntry(reply, 0);
    if (!entry || entry->type != type)
        return std::nullopt;
    return entry;
}

std::optional<QString> videoFormatOf(const QJsonObject& reply)
{
    // toObject() yields an empty object when "data" is missing or not an object, so the lookup
    // comes back undefined and the result is nullopt.
    const QJsonValue value
        = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("video_format"));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace VideoFormatRequests
