#include "devices/PasswordEncoding.h"

#include "shell/TextTable.h"

namespace PasswordEncoding
{

namespace
{

constexpr int kUncarriedText = 257;

} // namespace

std::optional<QByteArray> bytes(const QString& password)
{
    if (!carried(password))
        return std::nullopt;
    return password.toUtf8();
}

bool carried(const QString& password)
{
    return TextLimits::bytesOf(kEncoding, password) >= 0;
}

std::string jsonText(const QString& password)
{
    return bytes(password).value_or(QByteArray()).toStdString();
}

QString fromField(const char* field, int size)
{
    if (!field || size <= 0)
        return QString();
    return QString::fromUtf8(field, int(qstrnlen(field, uint(size))));
}

QString refusal(const QString& password, const TextLimits::Row& row)
{
    if (!carried(password))
        return uncarriedCharacter();
    return TextLimits::fits(row, password) ? QString() : TextLimits::refusal(row);
}

QString uncarriedCharacter()
{
    return TextTable::text(kUncarriedText);
}

} // namespace PasswordEncoding
