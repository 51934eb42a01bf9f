#pragma once
// The page of the batch firmware upgrade: one firmware file uploaded to every
// checked device, each followed through its reboot and search again.
//
// The main window creates the page once and hands it the tool bar. The
// table, its filter, the reports of the devices and the busy state are
// BatchPage's; until the page's own form arrives a placeholder above the
// table says what the page will do. GUI thread only, except
// removeWorkDevice.
#include "pages/ui/BatchPage.h"
#include "upgrade/UpgradePackParser.h"

class UpgradeFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit UpgradeFrame(QWidget* parent = nullptr);

    // The batch's firmware file, kept for the page's life: the page loads it
    // at the start of a batch and closes it at its end. A device reaches its
    // bytes through DeviceInfo::upgradeFirmware, which the page sets with
    // DeviceInfo::upgradePage.
    UpgradePackParser* firmware() { return &m_firmware; }
    const UploadDataSource* firmwareSource() const { return &m_firmware; }

private:
    UpgradePackParser m_firmware;
};
