/*
 * Draws and handles the cells of a device table shown through a sort proxy. initStyleOption turns
 * the check column, and the https column while the source model's https column matches it, into
 * check indicators whose states come from the source model, and underlines column 1. editorEvent
 * toggles those states on a left press inside the indicator, has the model rebuild its checked or
 * https list and repaints the cell itself. In copyable search tables a right press opens a
 * persistent read-only CustomLineEdit, and the next press anywhere closes it, so m_editorIndex
 * tracks at most one open editor.
 */
#include "search/table/ui/CheckBoxTableDelegate.h"

#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/DeviceTableEditions.h"
#include "shell/ui/EditMarks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>

namespace
{

// Read on every call from the rules of the current customer id, so it follows the application
// setting.
bool copyableCells()
{
    return DeviceTableEditions::rules(GKAppSetting::instance()->customerId()).copyableCells;
}

} // namespace

// A column of -1 turns its boxes off in isCheckCell or isHttpsCell.
CheckBoxTableDelegate::CheckBoxTableDelegate(int checkColumn, int httpsColumn, int tableKind, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_checkColumn(checkColumn)
    , m_httpsColumn(httpsColumn)
    , m_tableKind(tableKind)
{
}

// When the index's model is not a QAbstractProxyModel the cast passes null to sourceModelOf; every
// caller tests the result before use.
CheckBoxTableModel* CheckBoxTableDelegate::sourceOf(const QModelIndex& index)
{
    return sourceModelOf(qobject_cast<const QAbstractProxyModel*>(index.model()));
}

bool CheckBoxTableDelegate::isCheckCell(const QModelIndex& index) const
{
    return m_checkColumn != -1 && index.column() == m_checkColumn;
}

// Delegate and model must agree: a delegate built with column 2 draws no https box while the model
// reports another https column, for example -1.
bool CheckBoxTableDelegate::isHttpsCell(const QModelIndex& index) const
{
    if (m_httpsColumn == -1 || index.column() != m_httpsColumn)
        return false;
    const CheckBoxTableModel* source = sourceOf(index);
    return source && source->httpsColumn() == m_httpsColumn;
}

// The column compared is the proxy's column number, checked against the editions' list of copyable
// columns.
bool CheckBoxTableDelegate::isCopyableCell(const QModelIndex& index) const
{
    return m_tableKind == CheckBoxTableModel::SearchTable && copyableCells()
        && DeviceTableEditions::copyableColumns().contains(index.column());
}

QString CheckBoxTableDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.type() == QVariant::Bool)
        return value.toBool() ? TextTable::text(330) : TextTable::text(331);
    return QStyledItemDelegate::displayText(value, locale);
}

// The state comes from the model's own getters, not from a data role. Column 1 is underlined only
// when it is neither a check nor an https cell. The base call then fills the rest of the option
// from the index's data.
void CheckBoxTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    const CheckBoxTableModel* source = sourceOf(index);
    const bool check = isCheckCell(index);
    if (source && (check || isHttpsCell(index))) {
        option->index = index;
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = Qt::CheckState(check ? source->checkState(index) : source->httpsState(index));
    } else if (index.column() == 1) {
        option->index = index;
        option->font.setUnderline(true);
    }
    QStyledItemDelegate::initStyleOption(option, index);
}

bool CheckBoxTableDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    auto* view = qobject_cast<QTableView*>(parent());
    const bool press = event->type() == QEvent::MouseButtonPress;
    // Any press closes the open copy editor first, so a right press on another cell replaces it
    // and a left press anywhere dismisses it.
    if (press && m_tableKind == CheckBoxTableModel::SearchTable && copyableCells() && view
        && m_editorIndex.isValid()) {
        view->closePersistentEditor(m_editorIndex);
        m_editorIndex = QPersistentModelIndex();
    }

    CheckBoxTableModel* source = sourceOf(index);
    const bool check = isCheckCell(index);
    // A right or middle press on a checkable box cell returns false without toggling.
    if (press && source && (check || isHttpsCell(index)) && (model->flags(index) & Qt::ItemIsUserCheckable)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        QStyleOptionViewItem styled = option;
        initStyleOption(&styled, index);
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        const QRect indicator
            = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &styled, option.widget);
        // The hit test uses the option initStyleOption builds for painting, so only the drawn
        // indicator toggles; a press elsewhere in the cell falls through.
        if (!indicator.contains(mouse->pos()))
            return false;
        // Only Checked becomes Unchecked; Unchecked and PartiallyChecked both become Checked. The
        // model's list is rebuilt after every toggle.
        if (check) {
            source->setCheckState(
                index, source->checkState(index) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            source->updateCheckedList();
        } else {
            source->setHttpsState(
                index, source->httpsState(index) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            source->updateHttpsList();
        }
        // The model announces no change of a single mark: repaint the box.
        if (view)
            view->viewport()->update(option.rect);
        return true;
    }

    // The editor opens, yet false is returned, so the view goes on with its own handling of the
    // press.
    if (event->type() == QEvent::MouseButtonPress && isCopyableCell(index) && view
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        m_editorIndex = index;
        view->openPersistentEditor(index);
    }
    return false;
}

// Cells that are not copyable get Qt's default editor.
QWidget* CheckBoxTableDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!isCopyableCell(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    // Read-only: the text can be selected and copied but not changed.
    auto* edit = new CustomLineEdit(parent);
    edit->setFocus();
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignHCenter);
    return edit;
}

// The editor shows the display text; an editor that is not a QLineEdit is left unchanged.
void CheckBoxTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (!isCopyableCell(index))
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(index.data(Qt::DisplayRole).toString());
}

// Only copyable editors are placed, exactly over their cell.
void CheckBoxTableDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (isCopyableCell(index))
        editor->setGeometry(option.rect);
}

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // A cell's text, shown to be copied; never sent.
    EditMarks::markUnheld(this, EditMarks::Unheld::NotSent);
}

// Each right click builds a new menu with black text; WA_DeleteOnClose frees it once it closes, so
// menus do not pile up.
void CustomLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setStyleSheet(QStringLiteral("QMenu {color: #000000;}"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
