// What a device answers the firmware upload's token request, as the program
// reads it: whatever the text, the upgrade token is the reply's own
// non-empty "data"."upgrade_token" string or nothing (a member of another
// type counts as missing). Beside it, what the program builds from the
// device's bytes: the file type of a device-information block is 3 or 7,
// and a token body always parses and carries exactly 1024 head numbers of
// 0 to 255.
//   first byte: the head's length / 4; then the head, the file name (a
//   piece), a device block (1232 bytes), and the reply text.
#include "fuzz.h"
#include "shell/Utilities.h"
#include "upgrade/UpgradeRequests.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace UpgradeRequests;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const std::size_t headLength = std::size_t(in.byte()) * 8;
    const QByteArray head = QByteArray::fromStdString(in.bytes(headLength));
    const QString name = QString::fromUtf8(QByteArray::fromStdString(in.piece()));
    const std::string block = in.bytes(sizeof(VLNET_DEVICE_INFO));
    const QJsonObject reply = jsonFromBytes(QByteArray::fromStdString(in.rest()));

    if (const auto token = upgradeTokenOf(reply)) {
        const QJsonValue member
            = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("upgrade_token"));
        if (token->isEmpty() || !member.isString() || member.toString() != *token)
            std::abort();
    }

    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, block.data(), block.size());
    const int type = fileTypeOf(&info);
    if (type != kPlainFileType && type != kExtendedFileType)
        std::abort();

    const QJsonObject auth { { QStringLiteral("cipher"), QStringLiteral("x") },
        { QStringLiteral("seq"), 1 } };
    const QJsonObject body = jsonFromBytes(tokenRequestBody(auth, tokenFileName(name), head.size(), head));
    const QJsonArray numbers
        = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("upgrade_head")).toArray();
    if (numbers.size() != kHeadBytes)
        std::abort();
    for (int i = 0; i < kHeadBytes; ++i) {
        const int expected = i < head.size() ? int(std::uint8_t(head.at(i))) : 0;
        if (!numbers.at(i).isDouble() || numbers.at(i).toInt() != expected)
            std::abort();
    }
    return 0;
}
