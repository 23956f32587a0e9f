// FilterListModel: every filter of the sidebar, in the user's order and hidden ones included, as the Filters pane
// lists them; FilterRowDelegate paints a row: the drag handle, the title and its one-line summary (dimmed while the
// filter is hidden), and the trailing control, except on the row that carries the real one.
#pragma once

#include "model/CustomFilter.h"
#include "model/Project.h"
#include "model/TaskLists.h"
#include "model/UserSettings.h"

#include <QAbstractListModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace tandro {

// One row, decided without a widget.
struct FilterRow
{
    TaskFilter filter = TaskFilter::active();
    QString title;
    QString summary;
    bool hidden = false;
    bool hasMenu = false; // a custom filter the Store holds: edit, hide or show, delete
    bool canHide = true;

    bool operator==(const FilterRow &) const = default;
};

// The rows for the Store's custom filters, settings and projects, in orderedTaskFilters order.
QList<FilterRow> filterRows(const QList<CustomFilter> &customFilters, const std::optional<UserSettings> &settings,
                            const QList<Project> &projects);

// Main thread. Changes arrive as whole lists and are applied as row moves, inserts, removes and data changes, so
// the view's current row and the rows' widgets follow their filters.
class FilterListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { SummaryRole = Qt::UserRole + 1, HiddenRole };

    // The row at `row`; `row` must be a row of the list.
    const FilterRow &row(int row) const { return m_rows.at(row); }

    // Called for a drag or a keyboard move, with the source offsets and the destination of the whole list.
    using Mover = std::function<void(const QSet<qsizetype> &sources, qsizetype destination)>;

    explicit FilterListModel(QObject *parent = nullptr);

    void setMover(Mover mover) { m_mover = std::move(mover); }
    void setRows(const QList<FilterRow> &rows);
    const QList<FilterRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Hands the move to the mover (the Store), whose change comes back through setRows.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count, const QModelIndex &destinationParent,
                  int destinationChild) override;

private:
    QList<FilterRow> m_rows;
    Mover m_mover;
};

// Paints a row and its trailing control, a "…" for a custom filter or a Hide/Show button for a built-in, at the
// sizes of the real control; a click on it is handed on as controlPressed. Nothing is painted where the view's
// current row shows the real control.
class FilterRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 40;
    static constexpr int Spacing = 10;
    static constexpr int PaddingX = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The real control's sizes with the menu and with the button.
    void setControlSizes(QSize menu, QSize button);
    // Where a row drawn in `rect` has its trailing control.
    QRect controlRect(const QRect &rect, bool hasMenu) const;
    // The row that shows the real control and paints none; none for an invalid index. Kept as a persistent index,
    // so it follows its row through moves and removals.
    void setControlIndex(const QModelIndex &index) { m_controlIndex = index; }
    const QPersistentModelIndex &controlIndex() const { return m_controlIndex; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void controlPressed(const QPersistentModelIndex &index);

private:
    void paintControl(QPainter *painter, const QStyleOptionViewItem &option, const FilterRow &row) const;

    QSize m_menuSize{22, 22};
    QSize m_buttonSize{80, 24};
    QPersistentModelIndex m_controlIndex;
};

} // namespace tandro
