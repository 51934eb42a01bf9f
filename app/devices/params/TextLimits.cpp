#include "devices/params/TextLimits.h"

#include "shell/TextTable.h"

#include <iterator>

namespace TextLimits
{

namespace
{

using F = Field;
using T = Transport;
using E = Encoding;
using M = Measure;

// Language-table numbers of the refusal's lines.
constexpr int kBytesText = 348;
constexpr int kCharactersText = 349;
constexpr int kOsdWidthText = 351;

// The on-screen width of an ideograph; every other UTF-16 unit takes 1.
constexpr int kIdeographWidth = 3;

// One row per field and transport, in field order (Vlnet before Web). The
// bytes are the field's width less the zero the device reads up to, where
// it reads to one; a field the device takes whole without one gives its
// whole width.
constexpr Row kRows[] = {
    { F::MainBoardName, T::Vlnet, E::Utf8, 55, 98, "message 700, bytes 16-71 (56 with the zero)" },
    { F::ProductType, T::Vlnet, E::Utf8, 63, 99, "message 700, bytes 72-135 (64 with the zero)" },
    { F::DeviceType, T::Vlnet, E::Utf8, 31, 100, "message 700, bytes 136-167 (32 with the zero)" },
    { F::DeviceName, T::Vlnet, E::Utf8, 31, 101, "message 700, bytes 168-199 (32 with the zero)" },
    { F::CustomType, T::Vlnet, E::Utf8, 31, 103, "message 700, bytes 200-231 (32 with the zero)" },
    { F::BoardId, T::Vlnet, E::Utf8, 15, 97, "message 582, bytes 8-23 (16 with the zero)" },
    // The credentials' rows count the bytes every login sends
    // (devices/PasswordEncoding.h).
    { F::ModifyUser, T::Vlnet, E::Utf8, 63, 12, "re-address record, bytes 16-79 (64 with the zero)" },
    { F::ModifyPassword, T::Vlnet, E::Utf8, 63, 13, "re-address record, bytes 80-143 (64 with the zero)" },
    { F::NewDeviceName, T::Vlnet, E::Local8Bit, 31, 60, "message 700, bytes 168-199 (32 with the zero)" },
    // The device keeps its whole name in the long name of its login
    // information (128 bytes with the zero); the web interface has no
    // narrower field for it.
    { F::NewDeviceName, T::Web, E::Utf8, 127, 60, "the long device name, 128 bytes with the zero" },
    { F::NewDeviceType, T::Vlnet, E::Local8Bit, 31, 35, "message 700, bytes 136-167 (32 with the zero)" },
    // The model text of the login information (36 bytes with the zero).
    { F::NewDeviceType, T::Web, E::Utf8, 35, 35, "the device's model text, 36 bytes with the zero" },
    { F::ChannelName, T::Vlnet, E::Utf8, 40, 182, "message 573, bytes 16-55 (no zero when full)" },
    // The web interface writes the same 40-byte field and refuses more.
    { F::ChannelName, T::Web, E::Utf8, 40, 182, "OSD name.text: the same 40-byte field" },
    // The devices show no more of a name than this, whatever its bytes.
    { F::ChannelNameWidth, T::Vlnet, E::Utf8, 31, 182, "the name the devices show, 31 wide", M::OsdWidth },
    { F::ChannelNameWidth, T::Web, E::Utf8, 31, 182, "the name the devices show, 31 wide", M::OsdWidth },
    // The credentials' rows here too count the bytes every login sends.
    { F::NewPassword, T::Vlnet, E::Utf8, 32, 73, "message 505, 32-byte layout, bytes 80-111" },
    // The device reads a sealed password through 128 bytes with its end mark.
    { F::NewPassword, T::Web, E::Utf8, 127, 73, "the sealed password, 128 bytes with the end mark" },
    { F::EightBytePassword, T::Vlnet, E::Utf8, 8, 73, "message 505, 8-byte layout, bytes 8-15 and 16-23" },
    { F::AccountUser, T::Vlnet, E::Utf8, 32, 12, "message 505, 32-byte layout, bytes 112-143" },
    // The bytes every login sends, as the page's edits count them.
    { F::PasswordPageNewPassword, T::Vlnet, E::Utf8, 16, 73, "the password page's 16 bytes" },
    { F::PasswordPageNewPassword, T::Web, E::Utf8, 16, 73, "the password page's 16 bytes" },
    // The password block VLNet seals holds 256 bytes with the zero; the web
    // interface seals it for devices that read it through 128 bytes with
    // the end mark, as a new password.
    { F::FirstPassword, T::Vlnet, E::Utf8, 255, 13, "the first password's block, 256 bytes with the zero" },
    { F::FirstPassword, T::Web, E::Utf8, 127, 13, "the sealed first password, 128 bytes with the end mark" },
    { F::ActivationPassword, T::Web, E::Utf8, 1000, 73,
        "the multicast activation's text: the page's 1000 bytes" },
    // A login's password goes whole (a text of VLNet's connection record,
    // of the web login's JSON, proved by digest): the most any row above
    // lets the program set, and the login page's length of old.
    { F::LoginPassword, T::Vlnet, E::Utf8, 1000, 13, "a login's password: the longest the program sets" },
    { F::LoginPassword, T::Web, E::Utf8, 1000, 13, "a login's password: the longest the program sets" },
};

// Every field has a row, and the rows are in field order with one row per
// transport at most.
constexpr bool rowsCompleteAndInOrder()
{
    int field = 0;
    int transport = -1;
    for (const Row& r : kRows) {
        if (int(r.field) == field + 1) {
            ++field;
            transport = -1;
        }
        if (int(r.field) != field || int(r.transport) <= transport || r.bytes < 1)
            return false;
        transport = int(r.transport);
    }
    return field + 1 == int(Field::FieldCount);
}
static_assert(rowsCompleteAndInOrder(), "a row for every TextLimits::Field, in field order");

// The fields whose text becomes a device's password.
constexpr Field kSetPasswords[] = { F::NewPassword, F::EightBytePassword, F::PasswordPageNewPassword,
    F::FirstPassword, F::ActivationPassword };

// Every login takes every password the program can set, in the encoding
// every login sends: a device is never left with a password its owner
// cannot type again.
constexpr bool loginTakesEverySetPassword()
{
    int shortestLogin = -1;
    for (const Row& r : kRows) {
        if (r.field == F::LoginPassword) {
            if (r.encoding != E::Utf8)
                return false;
            shortestLogin = shortestLogin < 0 || r.bytes < shortestLogin ? r.bytes : shortestLogin;
        }
    }
    for (const Row& r : kRows) {
        for (const Field set : kSetPasswords) {
            if (r.field == set && (r.encoding != E::Utf8 || r.bytes > shortestLogin))
                return false;
        }
    }
    return shortestLogin > 0;
}
static_assert(loginTakesEverySetPassword(), "a login's password row takes every password a row sets");

} // namespace

const Row* row(Field field, Transport transport)
{
    for (const Row& r : kRows) {
        if (r.field == field && r.transport == transport)
            return &r;
    }
    return nullptr;
}

int rowCount()
{
    return int(std::size(kRows));
}

const Row& rowAt(int index)
{
    return kRows[index];
}

int bytesOf(Encoding encoding, const QString& text)
{
    if (text.contains(QChar(0)))
        return -1;
    switch (encoding) {
    case Encoding::Latin1:
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                return -1;
        }
        return text.size();
    case Encoding::Local8Bit: {
        const QByteArray bytes = text.toLocal8Bit();
        return QString::fromLocal8Bit(bytes) == text ? bytes.size() : -1;
    }
    case Encoding::Utf8:
        break;
    }
    // A lone surrogate would reach the device as a replacement character.
    const QByteArray bytes = text.toUtf8();
    return QString::fromUtf8(bytes) == text ? bytes.size() : -1;
}

int osdWidthOf(const QString& text)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5 ? kIdeographWidth : 1;
    return width;
}

bool fits(const Row& row, const QString& text)
{
    const int bytes = bytesOf(row.encoding, text);
    if (bytes < 0)
        return false;
    return (row.measure == Measure::OsdWidth ? osdWidthOf(text) : bytes) <= row.bytes;
}

bool fitsBytes(const Row& row, const QByteArray& encoded)
{
    return encoded.size() <= row.bytes;
}

int refusalText(const Row& row)
{
    if (row.measure == Measure::OsdWidth)
        return kOsdWidthText;
    return row.encoding == Encoding::Latin1 ? kCharactersText : kBytesText;
}

QString refusal(const Row& row)
{
    return TextTable::text(refusalText(row)).arg(TextTable::text(row.label)).arg(row.bytes);
}

} // namespace TextLimits
