#include "devices/PasswordEncoding.h"

#include "shell/TextTable.h"

namespace
{

// Why `text` cannot go as `row` says: `uncarried` for a character that
// cannot go at all, the row's line past its limit; empty when it can.
QString refusalOf(const QString& text, const TextLimits::Row& row, int uncarried)
{
    if (!PasswordEncoding::carried(text))
        return TextTable::text(uncarried);
    return TextLimits::fits(row, text) ? QString() : TextLimits::refusal(row);
}

} // namespace

namespace PasswordEncoding
{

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
    return refusalOf(password, row, PasswordEncoding::kUncarriedText);
}

QString uncarriedCharacter()
{
    return TextTable::text(PasswordEncoding::kUncarriedText);
}

} // namespace PasswordEncoding

namespace UserNameEncoding
{

// One encoding: a name goes as a password does.
std::optional<QByteArray> bytes(const QString& name)
{
    return PasswordEncoding::bytes(name);
}

bool carried(const QString& name)
{
    return PasswordEncoding::carried(name);
}

QString fromField(const char* field, int size)
{
    return PasswordEncoding::fromField(field, size);
}

QString refusal(const QString& name, const TextLimits::Row& row)
{
    return refusalOf(name, row, UserNameEncoding::kUncarriedText);
}

QString uncarriedCharacter()
{
    return TextTable::text(UserNameEncoding::kUncarriedText);
}

} // namespace UserNameEncoding
