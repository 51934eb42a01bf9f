#pragma once
// What differs by customer edition on the batch pages (the pages built on
// BatchPage, app/pages/ui), as rows of one table: which editions hide the
// devices that the protocol setting cannot reach, how the filter choice maps
// to a table column, how a device's web page is addressed and opened. The
// page issues add their own rows here. Pure; any thread.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace PageEditions
{

// Which editions' tables of a page leave out the devices the protocol
// setting cannot reach (see BatchRules::protocolFiltered).
enum class ProtocolFilter {
    None, // the page lists every device
    Narrow, // the editions of Rules::protocolFilter
    Wide, // those and the editions of Rules::wideProtocolFilter
};

struct Rules {
    // The tables of pages with a protocol filter follow the protocol
    // setting (most pages: Narrow).
    bool protocolFilter = false;
    // The upgrade and video-format pages' tables follow it too (Wide).
    bool wideProtocolFilter = false;
    // A web page on a page of the "https on 443" variant opens as
    // "https://<ip>:443".
    bool httpsOn443 = false;
    // The device's web page opens with raised rights (Windows' "runas").
    bool elevatedWebPage = false;
    // The same on the automatic-upgrade page, which has editions of its own.
    bool autoUpgradeElevatedWebPage = false;

    // The network and product settings page (DeviceInfoFrame) shows its
    // time face (NTP) instead of the settings face.
    bool deviceInfoTimeFace = false;
    // A main-board name begins with one of these (case-sensitive) and ends
    // in an upper-case letter; a wrong one is refused with this text.
    QStringList mainBoardPrefixes { QStringLiteral("GK-DM-"), QStringLiteral("GK-CM-") };
    int mainBoardNameText = 105;

    // The change-device page runs its batch under the VLNet protocol
    // setting too; in the other editions it asks for the web interface.
    bool changeDeviceOverVlnet = false;
    // The device-list workbook has its media-port column only under the
    // web-interface protocol setting (without it, 11 columns).
    bool workbookPortNeedsWeb = false;

    // The upgrade page shows its version query and match (Query, Match and
    // the version edit) and its restore of the SDK defaults (Default).
    bool upgradeVersionQuery = false;
    bool upgradeRestoreDefaults = false;
};
const Rules& rules(int edition);

// True when a page of `filter` leaves out unreachable devices in `edition`.
bool filtersByProtocol(int edition, ProtocolFilter filter);

// The table column of the tool bar's filter choice (already mapped by the
// tool bar) on a page of the mapped variant; the search page maps alike.
int filterColumn(int edition, int choice);
// The same on the device-list export page, which maps its own way.
int exportFilterColumn(int edition, int choice);

// ---- The looks of single pages ------------------------------------------------

// How a page's own widgets look in an edition; styled in 70-pages.qss.
struct PageLooks {
    // The page's style variant "labels": "light", "black", "red", "orange"
    // for the colour of its labels (and of its group titles, where
    // `groupTitles`); empty: none.
    QString labelVariant;
    bool groupTitles = false;
    // Object names of the page's group boxes, combo box and line edits
    // (style-sheet hooks; empty: none).
    QString groupBoxName;
    QString comboName;
    QString editName;
    // The OSD page's date-X slider in the accent colour (style variant
    // "dateSlider" = "accent").
    bool accentDateSlider = false;
    // Table columns hidden.
    QVector<int> hiddenColumns;
    // Column widths (column, pixels), applied in order: a later entry for a
    // column overrides an earlier one.
    QVector<QPair<int, int>> columnWidths;
};
// The OSD page (OSDConfig) and the reboot page (RebootDevice).
const PageLooks& osdLooks(int edition);
const PageLooks& rebootLooks(int edition);
// The password page (ChangePassword).
const PageLooks& passwordLooks(int edition);
// The configuration import and export page (ImportExportFrame) and the
// stream settings page (StreamConfigFrame).
const PageLooks& importExportLooks(int edition);
const PageLooks& streamLooks(int edition);

// The batch upgrade page (UpgradeFrame): its column widths and hidden
// columns, its three labels' colour variant and its edits' object name.
const PageLooks& upgradeLooks(int edition);
// The automatic-upgrade page (AutoUpgrade): its column widths.
const PageLooks& autoUpgradeLooks(int edition);

// The stream page offers the mobile stream (index 2) beside the main and
// the sub-stream.
bool offersMobileStream(int edition);

} // namespace PageEditions
