#pragma once
// Devices a search would have found, listed in a main window as the search
// page publishes its results, so that every page's table shows them: the
// previews and the fit test look at the window with rows in its tables.
//
//   listDevices(window.page<SearchFrame>(), 30);
//   ... DeviceInfoMng::instance()->setDevices({}); // after the window has gone
//
// 192.168.1.1 and on, a few inactive, a few on DHCP, mixed types and
// versions; the first as a stream query left it (the stream page's columns).
// DeviceInfoMng owns them from here on. Needs app/search/tests on the include
// path (support/TableDevices.h).
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/ui/SearchFrame.h"
#include "support/TableDevices.h"

#include <QCoreApplication>
#include <QEvent>

inline void listDevices(SearchFrame* searchPage, int count)
{
    static const char* const kTypes[] = { "IPC-200", "IPC-410", "NVR-16", "IPC-P3" };
    static const char* const kVersions[] = { "V2.4.1", "V2.5.0", "V3.0.2" };
    TableDevices set;
    for (int i = 0; i < count; ++i) {
        TableDeviceSpec spec;
        const int n = i + 1;
        spec.ip = QStringLiteral("192.168.%1.%2").arg(1 + i / 254).arg(i % 254 + 1);
        spec.name = QStringLiteral("IPC-%1").arg(n);
        spec.type = QLatin1String(kTypes[i % 4]);
        spec.software = QLatin1String(kVersions[i % 3]);
        spec.channels = spec.type.startsWith(QLatin1String("NVR")) ? 16 : 1;
        spec.activated = i % 7 != 3;
        spec.networkMode = i % 5 == 2 ? 0 : 2;
        spec.mac = QStringLiteral("00:12:34:56:%1:%2")
                       .arg(n / 256, 2, 16, QLatin1Char('0'))
                       .arg(n % 256, 2, 16, QLatin1Char('0'));
        spec.serial = QStringLiteral("SN%1").arg(n, 4, 10, QLatin1Char('0'));
        spec.p2p = QStringLiteral("P2P%1").arg(n, 4, 10, QLatin1Char('0'));
        set.add(spec);
    }
    const QList<DeviceInfo*> devices = set.release();
    if (DeviceInfo* d = devices.value(0)) {
        d->codecText = QStringLiteral("H265");
        d->resolutionText = QStringLiteral("2560*1440");
        d->frameRateText = QStringLiteral("25");
        d->bitrateMode = 0;
        d->bitrate = 4096;
        d->streamIndex = 0;
        d->setFamilyStatus(DeviceInfo::StreamFamily, DeviceStatus::ReadSucceeded);
    }
    DeviceInfoMng::instance()->appendDevices(devices);
    searchPage->currentModel()->setDevices(devices);
    QCoreApplication::postEvent(searchPage, new QEvent(SearchListChangedEvent));
}
