/*
 * Builds the JSON bodies the upload sends and reads the device's ability bit and the token reply,
 * working only on the values passed in. The static assertion pins where the ability words sit in
 * VLNET_DEVICE_INFO, so a changed device-block layout fails the build rather than reading the
 * wrong bit.
 */
#include "upgrade/UpgradeRequests.h"

#include "shell/Utilities.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstddef>

// The ability words sit at bytes 552 to 583 of the device's block.
static_assert(offsetof(VLNET_DEVICE_INFO, control_bit_array) == 552, "ability words");

namespace UpgradeRequests
{

int fileTypeOf(const VLNET_DEVICE_INFO* info)
{
    if (!info)
        return kPlainFileType;
    // Bit 40 lies in word 40 / 32 = 1, at position 40 % 32 = 8, so the extended type needs bit 8
    // of control_bit_array[1].
    const uint32_t word = info->control_bit_array[kExtendedFileAbility / 32];
    return (word >> (kExtendedFileAbility % 32)) & 1u ? kExtendedFileType : kPlainFileType;
}

QByteArray transKeyRequestBody()
{
    QJsonObject data;
    data.insert(QStringLiteral("type"), QJsonArray { QStringLiteral("base_salt") });
    return QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Indented);
}

QString tokenFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString autoTokenFileName(const QString& path)
{
    // With no '/', lastIndexOf gives -1 and mid(0) keeps the whole path, so a backslash-only path
    // stays whole.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray tokenRequestBody(
    const QJsonObject& secondaryAuth, const QString& fileName, qint64 fileSize, const QByteArray& head)
{
    QJsonArray bytes;
    // The quint8 cast turns bytes 0x80 and above into 128 to 255 instead of negative numbers.
    for (int i = 0; i < kHeadBytes; ++i)
        bytes.append(i < head.size() ? int(quint8(head.at(i))) : 0);
    QJsonObject data;
    data.insert(QStringLiteral("base_secondary_authentication"), secondaryAuth);
    data.insert(QStringLiteral("file_name"), fileName);
    data.insert(QStringLiteral("file_size"), double(fileSize));
    data.insert(QStringLiteral("upgrade_head"), bytes);
    QJsonObject body;
    body.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    body.insert(QStringLiteral("data"), data);
    return jsonToBytes(body);
}

std::optional<QString> upgradeTokenOf(const QJsonObject& reply)
{
    const QJsonValue token
        = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("upgrade_token"));
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

} // namespace UpgradeRequests
