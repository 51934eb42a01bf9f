#include "upgrade/ui/AutoUpgrade.h"

#include "pages/ui/BatchPageRows.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/PagePlaceholder.h"

#include <QVBoxLayout>

AutoUpgrade::AutoUpgrade(QWidget* parent)
    : BatchPage(BatchPageRows::autoUpgrade(), parent)
{
    setObjectName(QStringLiteral("AutoUpgrade"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget(this);
    new PagePlaceholder(form, ToolBarButton::AutoUpgrade, "auto-upgrade",
        QStringLiteral(
            "Activates, upgrades and resets the checked devices one after another, without further input."));
    layout->addWidget(form, 1);
    layout->addWidget(tableView(), 2);
}
