/*
 * Builds the fixed BatchPage::Row that each batch page hands to BatchPage's constructor. make
 * fills eight fields from its arguments, and each page's inline function calls it with that page's
 * values. Only deviceInfo sets more (refusalTitle, leavesToolBar); every other row leaves those at
 * Row's defaults. The functions keep no state, so every call returns a fresh Row.
 */
#pragma once
// The rows of the batch pages (BatchPage::Row), one per page class: table
// kind, watcher slot, check period, WorkListEmptyEvent type, protocol
// filter, filter variant, web page and PasswordChangedEvent. A page passes
// its row to BatchPage's constructor:
//
//   RebootDevice::RebootDevice(QWidget* parent) : BatchPage(BatchPageRows::reboot(), parent) { ... }
#include "pages/ui/BatchPage.h"

namespace BatchPageRows
{

using Row = BatchPage::Row;
using Kind = CheckBoxTableModel;
using F = BatchPage::Filter;
using P = PageEditions::ProtocolFilter;
using W = BatchRules::WebPage;

// The WorkListEmptyEvent types.
inline constexpr int kWorkListEmpty = 1004;
// Each page-specific type differs, but upgrade, importExport, changePassword, exportExcel,
// streamConfig, osdConfig and autoUpgrade all share kWorkListEmpty, so the type alone cannot tell
// their events apart.
inline constexpr int kDeviceInfoEmpty = 1006;
inline constexpr int kRecoveryEmpty = 1008;
inline constexpr int kInitialDeviceEmpty = 1010;
inline constexpr int kRebootEmpty = 1012;
inline constexpr int kChangeDeviceEmpty = 1014;
inline constexpr int kDeveloperEmpty = 1018;

// Sets only these eight fields. A row that needs any other field changes the returned copy
// afterwards, as deviceInfo does.
inline Row make(Kind::TableKind kind, DeviceWatcher* DeviceInfo::*slot, int periodMs, int emptyType,
    P protocolFilter, F filter, W web, bool password)
{
    Row r;
    r.tableKind = kind;
    r.watcherSlot = slot;
    r.checkPeriodMs = periodMs;
    r.emptyEventType = emptyType;
    r.protocolFilter = protocolFilter;
    r.filter = filter;
    r.webPage = web;
    r.takesPasswordChanged = password;
    return r;
}

inline Row upgrade()
{
    // upgrade and videoFormat are the only rows with P::Wide and W::HttpsOn443.
    return make(Kind::UpgradeTable, &DeviceInfo::upgradePage, 1000, kWorkListEmpty, P::Wide, F::Mapped,
        W::HttpsOn443, true);
}
inline Row deviceInfo()
{
    Row r = make(Kind::DeviceSettingsTable, &DeviceInfo::deviceInfoPage, 0, kDeviceInfoEmpty, P::None,
        F::Plain, W::Http, false);
    // Set after make because make has no parameters for them; no other row here sets either field.
    r.refusalTitle = 110;
    r.leavesToolBar = true;
    return r;
}
inline Row importExport()
{
    return make(Kind::ImportExportTable, &DeviceInfo::importExportPage, 0, kWorkListEmpty, P::Narrow,
        F::Mapped, W::Http, true);
}
inline Row changePassword()
{
    return make(Kind::PasswordTable, &DeviceInfo::changePasswordPage, 1000, kWorkListEmpty, P::Narrow,
        F::Mapped, W::Http, true);
}
inline Row exportExcel()
{
    // The only row with F::Own and W::None.
    return make(
        Kind::ExcelTable, &DeviceInfo::exportExcelPage, 0, kWorkListEmpty, P::None, F::Own, W::None, false);
}
inline Row streamConfig()
{
    return make(Kind::StreamTable, &DeviceInfo::streamConfigPage, 1000, kWorkListEmpty, P::Narrow, F::Mapped,
        W::Http, true);
}
inline Row osdConfig()
{
    // The only row with a 3000 ms check period; the other rows that check use 1000 ms.
    return make(Kind::OsdTable, &DeviceInfo::osdConfigPage, 3000, kWorkListEmpty, P::Narrow, F::Mapped,
        W::Http, true);
}
inline Row recovery()
{
    // The only row using W::HttpsFlag.
    return make(Kind::RecoveryTable, &DeviceInfo::recoveryPage, 1000, kRecoveryEmpty, P::Narrow, F::Mapped,
        W::HttpsFlag, true);
}
inline Row initialDevice()
{
    return make(Kind::InitialiseTable, &DeviceInfo::initialDevicePage, 1000, kInitialDeviceEmpty, P::Narrow,
        F::Mapped, W::Http, true);
}
inline Row reboot()
{
    return make(
        Kind::RebootTable, &DeviceInfo::rebootPage, 1000, kRebootEmpty, P::Narrow, F::Mapped, W::Http, true);
}
inline Row changeDevice()
{
    return make(Kind::ChangeDeviceTable, &DeviceInfo::changeDevicePage, 1000, kChangeDeviceEmpty, P::None,
        F::Mapped, W::Http, false);
}
inline Row developer()
{
    return make(Kind::DeveloperTable, &DeviceInfo::developerPage, 1000, kDeveloperEmpty, P::None, F::Plain,
        W::Http, false);
}
// The automatic-upgrade page's check and protocol filter are its own.
inline Row autoUpgrade()
{
    return make(Kind::AutoUpgradeTable, &DeviceInfo::autoUpgradePage, 1000, kWorkListEmpty, P::None,
        F::Mapped, W::Http, false);
}
// The video-format page keeps no work list (its own scheme) and watches
// through VideoFormatWatcher.
inline Row videoFormat()
{
    // The only row with no DeviceInfo watcher member, and it passes 0 for both the period and the
    // empty-event type.
    return make(Kind::VideoFormatTable, nullptr, 0, 0, P::Wide, F::Mapped, W::HttpsOn443, true);
}

} // namespace BatchPageRows
