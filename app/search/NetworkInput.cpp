/*
 * Checks typed IPv4 addresses and masks and computes the addresses for a batch of devices. The two
 * validators share numericParts for the text rules. nextAddress, consecutiveAddresses and
 * firstUnusableAddress turn text into a 32-bit number through addressNumber, do their arithmetic
 * on that number and print the result back as dotted text. addressesHeldByOthers compares texts
 * only.
 */
#include "search/NetworkInput.h"

#include "devices/DeviceTexts.h"

#include <QVector>

namespace
{

// The text split at "." when it has no space, no "..", does not start with
// "." and every part is a decimal number 0..255 of at most `maxDigits`
// digits (or empty); empty when any of that fails.
bool numericParts(const QString& text, QVector<int>& parts, bool allowEmpty)
{
    parts.clear();
    if (text.isEmpty() || text.contains(QLatin1Char(' ')) || text.contains(QLatin1String(".."))
        || text.startsWith(QLatin1Char('.')))
        return false;
    const QStringList pieces = text.split(QLatin1Char('.'));
    // More than four pieces can never be an address; fewer pass here and are refused by the
    // callers' size checks.
    if (pieces.size() > 4)
        return false;
    for (const QString& p : pieces) {
        // An empty piece can only be the last one, because ".." and a leading dot were already
        // refused; with allowEmpty it becomes -1, so "10.0.0." gives 10, 0, 0, -1.
        if (p.isEmpty()) {
            if (!allowEmpty)
                return false;
            parts.append(-1);
            continue;
        }
        // The length is checked before the digits and toInt, so toInt never sees a sign, hex text
        // or more than three digits.
        if (p.size() > 3)
            return false;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int v = p.toInt();
        if (v > 255)
            return false;
        parts.append(v);
    }
    return true;
}

} // namespace

bool isValidHostAddress(const QString& text)
{
    QVector<int> parts;
    // A trailing dot produces the -1 part and is refused here.
    if (!numericParts(text, parts, true) || parts.size() != 4 || parts.contains(-1))
        return false;
    // The first part refuses 0, 127 and 224 and above; the last part refuses 0 and 255.
    if (parts[0] < 1 || parts[0] > 223 || parts[0] == 127)
        return false;
    return parts[3] >= 1 && parts[3] <= 254;
}

bool isValidNetMask(const QString& text)
{
    QVector<int> parts;
    if (text.endsWith(QLatin1Char('.')) || !numericParts(text, parts, false) || parts.size() != 4)
        return false;
    const quint32 mask = (quint32(parts[0]) << 24) | (quint32(parts[1]) << 16) | (quint32(parts[2]) << 8)
        | quint32(parts[3]);
    // This range limits the prefix to /8 through /30.
    if (mask < 0xff000000u || mask > 0xfffffffcu)
        return false;
    const quint32 inverted = ~mask;
    return (inverted & (inverted + 1)) == 0; // ones only at the bottom of the inverse
}

namespace
{

bool addressNumber(const QString& text, quint32& out)
{
    const QByteArray latin = text.toLatin1();
    unsigned char b[4] = {};
    if (text.isEmpty() || parseIPv4(latin.constData(), b) != 1)
        return false;
    out = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return true;
}

} // namespace

QString nextAddress(const QString& address)
{
    quint32 n = 0;
    if (!addressNumber(address, n) || n == 0xffffffffu)
        return QString();
    ++n;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(n >> 24)
        .arg((n >> 16) & 0xff)
        .arg((n >> 8) & 0xff)
        .arg(n & 0xff);
}

QStringList consecutiveAddresses(const QString& first, int count)
{
    QStringList out;
    QString current = first;
    for (int i = 0; i < count; ++i) {
        // Once current is empty it stays empty, so every later entry is empty too.
        if (i > 0 && !current.isEmpty())
            current = nextAddress(current);
        out.append(current);
    }
    return out;
}

int firstUnusableAddress(const QStringList& addresses, const QString& mask)
{
    quint32 m = 0;
    quint32 first = 0;
    if (addresses.isEmpty() || !addressNumber(mask, m) || !addressNumber(addresses.first(), first))
        return -1;
    const quint32 hostBits = ~m;
    if ((hostBits & (hostBits + 1)) != 0)
        return -1; // not contiguous: no subnet to speak of
    const quint32 network = first & m;
    const quint32 broadcast = network | hostBits;
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses.at(i).isEmpty())
            continue;
        quint32 a = 0;
        // An address that does not parse counts as unusable.
        if (!addressNumber(addresses.at(i), a))
            return i;
        if ((a & m) != network || a == network || a == broadcast)
            return i;
    }
    return -1;
}

QList<int> addressesHeldByOthers(
    const QStringList& addresses, const QStringList& batchIps, const QStringList& listedIps)
{
    QList<int> out;
    for (int i = 0; i < addresses.size(); ++i) {
        const QString& a = addresses.at(i);
        if (a.isEmpty())
            continue;
        int holders = listedIps.count(a);
        if (i < batchIps.size() && batchIps.at(i) == a)
            --holders; // the device keeps its own
        if (holders > 0)
            out.append(i);
    }
    return out;
}
