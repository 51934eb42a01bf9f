#pragma once
// The page of the unattended upgrade: each checked device is activated when
// new, upgraded, searched again and reset to its defaults, keeping its
// network settings.
//
// The main window creates the page once and hands it the tool bar. The
// table, its filter, the reports of the devices and the busy state are
// BatchPage's; until the page's own form arrives a placeholder above the
// table says what the page will do. GUI thread only, except
// removeWorkDevice.
#include "pages/ui/BatchPage.h"

class AutoUpgrade : public BatchPage
{
    Q_OBJECT

public:
    explicit AutoUpgrade(QWidget* parent = nullptr);
};
