#include "upgrade/ui/UpgradeFrame.h"

#include "pages/ui/BatchPageRows.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/PagePlaceholder.h"

#include <QVBoxLayout>

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : BatchPage(BatchPageRows::upgrade(), parent)
{
    setObjectName(QStringLiteral("UpgradeFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget(this);
    new PagePlaceholder(form, ToolBarButton::Upgrade, "upgrade",
        QStringLiteral("Upgrades the firmware of the checked devices from one firmware file and follows each "
                       "device until it is back on the network."));
    layout->addWidget(form, 1);
    layout->addWidget(tableView(), 2);
}
