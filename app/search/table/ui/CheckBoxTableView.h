#pragma once
// The view of every device table. A page makes the view and its model, and
// shows the model's sort proxy:
//
//   auto* view = new CheckBoxTableView(this);
//   auto* model = new CheckBoxTableModel(view, CheckBoxTableModel::StreamTable);
//   view->setCheckModel(model->sortProxy(), 0);
//   // a search table with https boxes (the box shows where column 2 is
//   // headed by the https text):
//   view->setCheckModelWithHttps(model->sortProxy(), 0, 2);
//
// What all tables share: a header whose check box checks or unchecks every
// shown row (and the https box of the search tables), row check boxes that a
// left click inside the box toggles, a hover row painted by the model, a
// pointing hand over the link column (column 1), whole-row single selection,
// sorting by a clicked header (IPv4 texts as numbers), the edition's
// message when the model refuses a check, and columns as wide as what they
// show, the last one (the status) in sight whatever the window's width.
//
// GUI thread only.
#include <QTableView>

class CheckBoxHeaderView;
class CheckBoxTableDelegate;
class CheckBoxTableModel;
class DeviceInfo;
class TableViewSortProxy;

class CheckBoxTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CheckBoxTableView(QWidget* parent = nullptr);

    // Registers the table's part of the style sheet (the program's sheet is
    // read at start-up, before any view exists). Idempotent.
    static void initResources();

    // Shows `proxy` (whose source must be a CheckBoxTableModel) with row
    // boxes in `checkColumn` (-1: none) and, for the second, https boxes in
    // `httpsColumn`.
    void setCheckModel(TableViewSortProxy* proxy, int checkColumn);
    void setCheckModelWithHttps(TableViewSortProxy* proxy, int checkColumn, int httpsColumn);

    // The state the header's box shows; Unchecked without a header.
    Qt::CheckState headCheckState() const;
    CheckBoxHeaderView* checkHeader() const { return m_header; }
    CheckBoxTableDelegate* checkDelegate() const { return m_delegate; }
    // The model behind the view's proxy; null before setCheckModel.
    CheckBoxTableModel* checkModel() const;

    // The source row under the mouse (-1: none); the model paints its
    // background.
    int hoverRow() const { return m_hoverRow; }
    void setHoverRow(int row);

    // A proxy index mapped to its source model; invalid when the index has
    // no proxy model.
    static QModelIndex sourceIndex(const QModelIndex& proxyIndex);

    // Fits the columns to what they show: each column but the last as wide
    // as its header and the rows in sight need, the last (the status, which
    // the header stretches) taking the rest, at least kMinLastColumn. Where
    // the table is too narrow the last gives up its room beyond its own
    // header and texts first, then the widest columns give up width, their
    // headers' room beyond their rows' before their rows' own, none below
    // kMinColumn; the last keeps its header and texts in sight. It runs by
    // itself, once per turn of the event loop, when the rows, their texts or
    // the headers change and when the table is resized; a width a page sets
    // holds only until then.
    void fitColumns();
    static constexpr int kMinColumn = 48;
    static constexpr int kMinLastColumn = 160;

signals:
    void headCheckChanged(Qt::CheckState state);
    void headHttpsCheckChanged(Qt::CheckState state);

public slots:
    // The header's box was pressed: set every shown row.
    void updateHeadCheckStateToModel(Qt::CheckState state);
    // The model's checked list changed: the header's box follows.
    void updateHeadCheckStateToDelgate(Qt::CheckState state);
    // A header section was clicked: sort by it where the model allows.
    void sortByColumnRes(int column);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToDelgate(Qt::CheckState state);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A fit at the next turn of the event loop (many changes, one fit).
    void scheduleFit();
    bool m_fitPending = false;
    void installModel(TableViewSortProxy* proxy, int checkColumn, int httpsColumn);
    void repaintSourceRow(int sourceRow);
    void showCheckRefused(DeviceInfo* device);

    CheckBoxHeaderView* m_header = nullptr;
    CheckBoxTableDelegate* m_delegate = nullptr;
    int m_hoverRow = -1;
};
