/*
 * Decides, without widgets, which found devices a page lists under a protocol setting, builds a
 * device's web-page URL from the edition's rules and the device's https state, and composes HTML
 * notices that end with a file link. The device overload of webPageUrl picks the secure flag and
 * passes everything to the string overload, and upgradeSummary builds its lines and hands them to
 * noticeWithFile.
 */
#include "pages/BatchRules.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "shell/TextTable.h"
#include "shell/edition/PageEditions.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

namespace BatchRules
{

namespace
{

constexpr int kHttpsPort = 443;
// Where the searches tell who found a device.
constexpr int kFoundByVlnet = 0;
constexpr int kFoundByMulticast = 1;
// Protocol-setting values; they do not match the source numbers above, since the VLNet source is 0
// but the VLNet setting is 1.
constexpr int kVlnetProtocol = 1;
constexpr int kWebProtocol = 0;

} // namespace

QList<DeviceInfo*> protocolFiltered(const QList<DeviceInfo*>& devices, int protocol)
{
    QList<DeviceInfo*> kept;
    kept.reserve(devices.size());
    for (DeviceInfo* d : devices) {
        // Read once so both tests see the same source; a source of 2, or any setting other than 0
        // and 1, keeps the device.
        const int source = d->searchSource.load();
        if (protocol == kVlnetProtocol && source == kFoundByMulticast)
            continue;
        if (protocol == kWebProtocol && source == kFoundByVlnet)
            continue;
        kept.append(d);
    }
    return kept;
}

QString webPageUrl(WebPage variant, const QString& ip, int webPort, bool secure, int edition)
{
    bool https = false;
    switch (variant) {
    case WebPage::None:
        return QString();
    case WebPage::Http:
        break;
    case WebPage::HttpsFlag:
        https = secure;
        break;
    case WebPage::HttpsOn443:
        https = PageEditions::rules(edition).httpsOn443;
        break;
    case WebPage::HttpsBox:
        https = secure;
        break;
    }
    // The address check runs after the switch, so the None variant returns empty without parsing.
    unsigned char bytes[4];
    if (!parseIPv4(ip.toLatin1().constData(), bytes))
        return QString();
    const bool fixedHttpsPort = https && variant != WebPage::HttpsFlag;
    const int port = fixedHttpsPort ? kHttpsPort : webPort;
    QString text = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + ip;
    // A port such as 0 or 70000 adds no ":port", so the scheme's default applies.
    if (port >= 1 && port <= 65535)
        text += QLatin1Char(':') + QString::number(port);
    return QUrl(text, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

QString webPageUrl(WebPage variant, const DeviceInfo& device, int edition)
{
    // Only a fully checked box counts for HttpsBox; the other variants use the device's https
    // flag, which Http and None ignore.
    const bool secure
        = variant == WebPage::HttpsBox ? device.httpsCheck == Qt::Checked : device.isHttps.load();
    return webPageUrl(variant, device.ip(), device.webPort(), secure, edition);
}

QString noticeWithFile(const QStringList& lines, const QString& fileLabel, const QString& file)
{
    QStringList html;
    for (const QString& line : lines)
        html << line.toHtmlEscaped();
    // An empty path adds no link line, so no lines and no path give an empty string.
    if (!file.isEmpty()) {
        const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        html << fileLabel.toHtmlEscaped() + QStringLiteral(": <a href=\"") + url.toHtmlEscaped()
                + QStringLiteral("\">") + QDir::toNativeSeparators(file).toHtmlEscaped()
                + QStringLiteral("</a>");
    }
    return html.join(QStringLiteral("<br>"));
}

QString upgradeSummary(int completed, int failed, int timedOut, const QString& workbook)
{
    const auto count = [](int textId, int n) {
        return TextTable::text(textId) + QStringLiteral(": ") + QString::number(n);
    };
    return noticeWithFile(
        { TextTable::text(149), count(314, completed), count(21, failed), count(316, timedOut) },
        TextTable::text(48), workbook);
}

} // namespace BatchRules
