/*
 * Builds the firmware-file and credential inputs that the two upgrade pages share, sets their
 * texts from the language table, opens the firmware file dialog and shows the pages' message
 * boxes. No state is kept here: each function works on the page's own widgets or on the page
 * itself. retranslate reads every text afresh on each call, so it can be run again when the
 * language changes. takeChecked empties the page's work lists before it fills them from the
 * table's checked rows.
 */
#include "upgrade/ui/UpgradePages.h"

#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/BatchPage.h"
#include "pages/ui/PageInputs.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Language-table numbers of the texts.
enum UpgradePagesText {
    UpgradeText = 11,
    FileText = 48,
    OpenText = 49,
    FilterText = 52,
    ChooseFileText = 53,
};

} // namespace

namespace UpgradePages
{

QLineEdit* filePathEdit(QFrame* inputs)
{
    auto* edit = new QLineEdit(inputs);
    PageInputs::size(edit, "m_pEditFilePath", 220, 420);
    // A file of this computer: its contents go, not its path.
    TextLimitEdit::markUnheld(edit, TextLimitEdit::Unheld::NotSent);
    return edit;
}

void layFront(QHBoxLayout* row, const CommonInputs& inputs)
{
    row->addWidget(inputs.fileLabel);
    row->addWidget(inputs.filePath, 1);
    row->addWidget(inputs.open);
    row->addSpacing(12);
    row->addWidget(inputs.userLabel);
    row->addWidget(inputs.user);
    row->addWidget(inputs.passwordLabel);
    row->addWidget(inputs.password);
}

void retranslate(const CommonInputs& inputs)
{
    inputs.fileLabel->setText(TextTable::text(FileText));
    inputs.open->setText(TextTable::text(OpenText));
    inputs.upgrade->setText(TextTable::text(UpgradeText));
    inputs.userLabel->setText(TextTable::text(UserText));
    inputs.passwordLabel->setText(TextTable::text(PasswordText));
}

QString firmwareFilter(const QString& patterns)
{
    // `patterns` is appended with no separator, so any space or brackets around the file types
    // must already be in `patterns` or at the end of the filter text.
    return TextTable::text(FilterText) + patterns;
}

QString chooseFirmware(QWidget* parent, const QString& filter)
{
    return Dialogs::getOpenFileName(parent, TextTable::text(ChooseFileText), QString(), filter);
}

void message(QWidget* parent, int textId, int title, int buttons, int icon, const QString& styleSheet)
{
    Dialogs::MessageRequest r;
    r.parent = parent;
    r.textId = textId;
    r.titleId = title;
    r.buttonMode = buttons;
    r.iconKind = icon;
    r.dialogStyleSheet = styleSheet;
    Dialogs::message(r);
}

bool takeChecked(BatchPage& page, bool bothLists, int title, const QString& styleSheet)
{
    // The lists are emptied before the check, so a press with nothing checked leaves no devices
    // from an earlier batch in the work.
    if (bothLists)
        page.work().clear();
    else
        page.work().setWorkList({});
    if (page.tableView()->headCheckState() == Qt::Unchecked) {
        message(
            &page, NothingCheckedText, title, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, styleSheet);
        return false;
    }
    // The same devices go into one list or both, depending on `bothLists`, as in the clearing step
    // above.
    QList<DeviceInfo*> checked;
    page.tableModel()->checkedDevices(checked);
    if (bothLists)
        page.work().take(checked);
    else
        page.work().setWorkList(checked);
    return true;
}

} // namespace UpgradePages
