#pragma once
// What the firmware upload says to a device and reads of its answers, as
// pure functions: the file type of the VLNet upgrade from the device's
// ability bits, the bodies of the key exchange and of the upgrade token,
// the name the token gives the file, the token read from the device's
// answer. The upgrade page's upload (UpgradeUpload.cpp) and the automatic
// upgrade use them alike; the token's and the upload's paths are their
// rows' of the write table.
//
// Threads: any.
#include "vlnet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace UpgradeRequests
{

// File types of the VLNet upgrade record.
constexpr int kPlainFileType = 3;
constexpr int kExtendedFileType = 7;
// The ability bit that lets a device take kExtendedFileType.
constexpr int kExtendedFileAbility = 40;
// The head of the image that the token request carries.
constexpr int kHeadBytes = 1024;
// The upload sends at most this many times 512 KiB per second.
constexpr int kUploadSpeedFactor = 16;

constexpr const char* kTransKeyPath = "/API/Maintenance/TransKey/Get";

// kExtendedFileType when ability bit 40 of the device-information block is
// set, else kPlainFileType; kPlainFileType for null (VLNetGetDevInfo failed).
int fileTypeOf(const VLNET_DEVICE_INFO* info);

// The key exchange's body, {"data":{"type":["base_salt"]}}, with line
// breaks and indentation.
QByteArray transKeyRequestBody();

// How the token names the file: the upgrade page gives the file's name
// without its folder (by the platform's separators); the automatic upgrade
// cuts the path after its last "/" only.
QString tokenFileName(const QString& path);
QString autoTokenFileName(const QString& path);

// The token request's compact body: "version" "1.0" and "data" with
// "base_secondary_authentication", "file_name", "file_size" and
// "upgrade_head", exactly kHeadBytes numbers 0 to 255: the first bytes of
// `head`, zeros past its end.
QByteArray tokenRequestBody(
    const QJsonObject& secondaryAuth, const QString& fileName, qint64 fileSize, const QByteArray& head);

// "data"."upgrade_token" of the token reply; nothing when it is missing,
// not a string, or empty.
std::optional<QString> upgradeTokenOf(const QJsonObject& reply);

} // namespace UpgradeRequests
