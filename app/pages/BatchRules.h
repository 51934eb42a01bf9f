#pragma once
// The pure rules of the batch pages (BatchPage, app/pages/ui) and the two
// search pages, kept apart from the widgets so that they are tested as
// tables: which devices a page lists under the protocol setting, and the
// address of a device's web page. Any thread.
#include <QList>
#include <QString>
#include <QStringList>

class DeviceInfo;

namespace BatchRules
{

// Leaves out the devices the protocol setting cannot reach: with the VLNet
// setting (1) those only the multicast search found (searchSource 1), with
// the web-interface setting (0) those only the VLNet search found (0).
// Devices found by both (2) always stay; other settings leave the list.
QList<DeviceInfo*> protocolFiltered(const QList<DeviceInfo*>& devices, int protocol);

// How a page addresses a device's web page.
enum class WebPage {
    None, // the page opens none
    Http, // "http://<ip>:<web port>"
    HttpsFlag, // https when the device's web session said so (isHttps)
    HttpsOn443, // "https://<ip>:443" in the editions of PageEditions::Rules::httpsOn443
    HttpsBox, // https on 443 when the row's https box is checked (the search pages)
};

// The URL of the web page, fully encoded; empty when the page opens none or
// when `ip` is no dotted IPv4 address: the text came from the network, and
// anyone on the LAN can answer a search with "evil.example/x". `secure`:
// the device's https flag (HttpsFlag) or its row's https box (HttpsBox). A
// web port outside 1 to 65535 is left out of the URL.
QString webPageUrl(WebPage variant, const QString& ip, int webPort, bool secure, int edition);
// The same for a device record.
QString webPageUrl(WebPage variant, const DeviceInfo& device, int edition);

// The notices at the end of long work, as rich text a label shows with its
// file as a link that opens it: lines of text (escaped, in order), and
// `file`'s path as the link of the last line, after `fileLabel` and ": ".
QString noticeWithFile(const QStringList& lines, const QString& fileLabel, const QString& file);
// The end of a batch upgrade: how many devices completed, failed and were
// not found again (texts 314, 21, 316 with their counts) and the day's
// workbook (text 48), under text 149.
QString upgradeSummary(int completed, int failed, int timedOut, const QString& workbook);

} // namespace BatchRules
