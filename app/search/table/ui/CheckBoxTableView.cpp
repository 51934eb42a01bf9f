#include "search/table/ui/CheckBoxTableView.h"

#include "devices/DeviceInfo.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxHeaderView.h"
#include "search/table/ui/CheckBoxTableDelegate.h"
#include "shell/GKAppSetting.h"
#include "shell/edition/DeviceTableEditions.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>
#include <QVector>
#include <QWheelEvent>
#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initDeviceTableQrc()
{
    Q_INIT_RESOURCE(devicetable);
}

namespace
{

constexpr int kHeaderHeight = 30;
// The column of the address that opens the device's web page.
constexpr int kViewLinkColumn = 1;
// The message of a refused check: only devices of one name go together.
constexpr int kSameNameText = 125;

} // namespace

void CheckBoxTableView::initResources()
{
    static std::once_flag once;
    std::call_once(once, initDeviceTableQrc);
}

CheckBoxTableView::CheckBoxTableView(QWidget* parent)
    : QTableView(parent)
{
    initResources();
    const DeviceTableEditions::Rules& rules
        = DeviceTableEditions::rules(GKAppSetting::instance()->customerId());

    m_header = new CheckBoxHeaderView(Qt::Horizontal, this);
    setHorizontalHeader(m_header);
    connect(m_header, &CheckBoxHeaderView::updateHeadCheckStateToModel, this,
        &CheckBoxTableView::updateHeadCheckStateToModel);
    connect(m_header, &QHeaderView::sectionClicked, this, &CheckBoxTableView::sortByColumnRes);
    connect(m_header, &CheckBoxHeaderView::updateHeadHttpsCheckStateToModel, this,
        &CheckBoxTableView::updateHeadHttpsCheckStateToModel);

    m_header->setSectionsClickable(true);
    m_header->setVisible(true);
    m_header->setFixedHeight(kHeaderHeight);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    // The header never makes a section narrower than its least width (by
    // default its font's widest glyph, a hundred pixels with the fallback
    // faces of other scripts) nor the stretched status narrower than its
    // default width: a status given no more than its own text would then
    // push the columns before it out of sight. The fit keeps every column
    // readable (kMinColumn) and sets every width itself.
    m_header->setMinimumSectionSize(kMinColumn);
    m_header->setDefaultSectionSize(kMinColumn);
    verticalHeader()->setVisible(false);

    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setAlternatingRowColors(!rules.copyableCells);
    if (rules.darkGround)
        setStyleVariant(this, "ground", QStringLiteral("dark"));
    setMouseTracking(true);
    m_header->setStretchLastSection(rules.stretchLastSection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No cell is editable by its flags: the only editors are the read-only
    // ones the delegate opens on a right click.
    setEditTriggers(
        rules.copyableCells ? QAbstractItemView::CurrentChanged : QAbstractItemView::NoEditTriggers);
}

void CheckBoxTableView::setCheckModel(TableViewSortProxy* proxy, int checkColumn)
{
    installModel(proxy, checkColumn, -1);
}

void CheckBoxTableView::setCheckModelWithHttps(TableViewSortProxy* proxy, int checkColumn, int httpsColumn)
{
    installModel(proxy, checkColumn, httpsColumn);
}

void CheckBoxTableView::installModel(TableViewSortProxy* proxy, int checkColumn, int httpsColumn)
{
    m_header->setCheckSection(checkColumn);
    m_header->setHttpsSection(httpsColumn);
    setModel(proxy);
    CheckBoxTableModel* source = sourceModelOf(proxy);
    Q_ASSERT(source);
    if (!source)
        return;
    CheckBoxTableDelegate* previous = m_delegate;
    m_delegate = new CheckBoxTableDelegate(checkColumn, httpsColumn, source->tableKind(), this);
    connect(source, &CheckBoxTableModel::dataChangeToheader, this,
        &CheckBoxTableView::updateHeadCheckStateToDelgate, Qt::UniqueConnection);
    connect(source, &CheckBoxTableModel::dataChangeToHttpsHeader, this,
        &CheckBoxTableView::updateHeadHttpsCheckStateToDelgate, Qt::UniqueConnection);
    connect(source, &CheckBoxTableModel::checkRefused, this, &CheckBoxTableView::showCheckRefused,
        Qt::UniqueConnection);
    setItemDelegate(m_delegate);
    delete previous;
    connect(
        proxy, &QAbstractItemModel::modelReset, this, &CheckBoxTableView::scheduleFit, Qt::UniqueConnection);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, &CheckBoxTableView::scheduleFit,
        Qt::UniqueConnection);
    connect(proxy, &QAbstractItemModel::rowsInserted, this, &CheckBoxTableView::scheduleFit,
        Qt::UniqueConnection);
    connect(
        proxy, &QAbstractItemModel::dataChanged, this, &CheckBoxTableView::scheduleFit, Qt::UniqueConnection);
    connect(proxy, &QAbstractItemModel::headerDataChanged, this, &CheckBoxTableView::scheduleFit,
        Qt::UniqueConnection);
    scheduleFit();
}

void CheckBoxTableView::scheduleFit()
{
    if (m_fitPending)
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_fitPending)
            fitColumns();
    });
}

void CheckBoxTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    scheduleFit();
}

void CheckBoxTableView::fitColumns()
{
    m_fitPending = false;
    QHeaderView* h = horizontalHeader();
    const int count = h->count();
    int last = count - 1;
    while (last >= 0 && isColumnHidden(last))
        --last;
    if (!model() || last < 0)
        return;
    // Each column wants its header's width and its rows'; it keeps its
    // rows' first (a header text may be cut, a value may not), and no
    // column goes below kMinColumn.
    QVector<int> want(count, 0);
    QVector<int> content(count, 0);
    int total = 0;
    for (int c = 0; c < last; ++c) {
        if (isColumnHidden(c))
            continue;
        content[c] = qMax(kMinColumn, sizeHintForColumn(c));
        want[c] = qMax(content[c], h->sectionSizeHint(c));
        total += want[c];
    }
    // The last column (the status) wants what it shows, its header and its
    // rows' texts (a very long title no more than twice kMinLastColumn), and
    // at least kMinLastColumn for the statuses to come. That extra room is
    // the first to go where the table is too narrow: a header cut now
    // matters more than a status that may come.
    const int lastOwn = qMin(qMax(h->sectionSizeHint(last), sizeHintForColumn(last)), kMinLastColumn * 2);
    int lastWant = qMax(kMinLastColumn, lastOwn);
    int excess = total + lastWant - viewport()->width();
    const int lastSpare = qBound(0, excess, lastWant - lastOwn);
    lastWant -= lastSpare;
    excess -= lastSpare;
    // Where the table is too narrow the widest column gives up width first,
    // down to the next widest: first the room its header takes beyond its
    // rows, then its rows' own.
    const auto shrink = [&](const QVector<int>& floor) {
        while (excess > 0) {
            int widest = -1;
            int next = 0;
            for (int c = 0; c < last; ++c) {
                if (isColumnHidden(c) || want[c] <= floor[c])
                    continue;
                if (widest < 0 || want[c] > want[widest]) {
                    if (widest >= 0)
                        next = qMax(next, want[widest]);
                    widest = c;
                } else {
                    next = qMax(next, want[c]);
                }
            }
            if (widest < 0)
                return;
            const int step = qMin(excess, qMax(1, want[widest] - qMax(next, floor[widest])));
            want[widest] -= step;
            excess -= step;
        }
    };
    shrink(content);
    shrink(QVector<int>(count, kMinColumn));
    for (int c = 0; c < last; ++c) {
        if (!isColumnHidden(c))
            setColumnWidth(c, want[c]);
    }
    if (!h->stretchLastSection())
        setColumnWidth(last, qMax(lastWant, sizeHintForColumn(last)));
}

CheckBoxTableModel* CheckBoxTableView::checkModel() const
{
    return sourceModelOf(qobject_cast<const QAbstractProxyModel*>(model()));
}

Qt::CheckState CheckBoxTableView::headCheckState() const
{
    return m_header ? m_header->checkState() : Qt::Unchecked;
}

QModelIndex CheckBoxTableView::sourceIndex(const QModelIndex& proxyIndex)
{
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(proxyIndex.model());
    return proxy ? proxy->mapToSource(proxyIndex) : QModelIndex();
}

void CheckBoxTableView::updateHeadCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* source = checkModel())
        source->setAllCheckState(state);
    emit headCheckChanged(state);
}

void CheckBoxTableView::updateHeadCheckStateToDelgate(Qt::CheckState state)
{
    if (m_header)
        m_header->setCheckState(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* source = checkModel())
        source->setAllHttpsState(state);
    emit headHttpsCheckChanged(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToDelgate(Qt::CheckState state)
{
    if (m_header)
        m_header->setHttpsState(state);
}

void CheckBoxTableView::sortByColumnRes(int column)
{
    const CheckBoxTableModel* source = checkModel();
    if (source && source->isSortableColumn(column))
        sortByColumn(column, m_header->sortIndicatorOrder());
}

void CheckBoxTableView::showCheckRefused(DeviceInfo*)
{
    Dialogs::message(this, kSameNameText, GKMessageBox::OkOnly, GKMessageBox::AboutIcon);
}

// ---- Hover row -------------------------------------------------------------------

void CheckBoxTableView::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    CheckBoxTableModel* source = checkModel();
    if (!source)
        return;
    source->setHoverRow(row);
    const int before = m_hoverRow;
    m_hoverRow = row;
    repaintSourceRow(before);
    repaintSourceRow(row);
}

void CheckBoxTableView::repaintSourceRow(int sourceRow)
{
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
    CheckBoxTableModel* source = checkModel();
    if (sourceRow < 0 || !proxy || !source || sourceRow >= source->rowCount())
        return;
    const QModelIndex shown = proxy->mapFromSource(source->index(sourceRow, 0));
    if (!shown.isValid())
        return;
    viewport()->update(
        QRect(0, rowViewportPosition(shown.row()), viewport()->width(), rowHeight(shown.row())));
}

void CheckBoxTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex source = sourceIndex(indexAt(event->pos()));
    viewport()->setCursor(
        source.isValid() && source.column() == kViewLinkColumn ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHoverRow(source.isValid() ? source.row() : -1);
    QTableView::mouseMoveEvent(event);
}

void CheckBoxTableView::wheelEvent(QWheelEvent* event)
{
    const QModelIndex source = sourceIndex(indexAt(event->position().toPoint()));
    setHoverRow(source.isValid() ? source.row() : -1);
    QTableView::wheelEvent(event);
}

void CheckBoxTableView::leaveEvent(QEvent* event)
{
    setHoverRow(-1);
    QTableView::leaveEvent(event);
}
