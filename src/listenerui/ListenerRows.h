// ListenerRows: the tray window's two lists, Running and Recent: a model of row looks keyed by dispatch id that
// changes row by row, the delegates that paint run rows (logo, title, elapsed time, route, scan line, stop) and
// recent rows (status mark, title, time), and the list view that sizes itself to its rows and takes their clicks
// and keys.
#pragma once

#include "listenerui/ListenerMenuLook.h"
#include "model/delegation/AIRunner.h"
#include "ui/RowControls.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>

namespace tandro {

// One row of either list; run rows fill the first group of fields, recent rows the second.
struct ListenerRowLook
{
    QUuid id;
    QString title;
    bool opens = false;
    // Run rows.
    QString detail;
    AIRunner runner = AIRunner::claude;
    QDateTime startedAt;
    // Recent rows.
    RecentStatusLook status;
    QString timeText;
    bool dimmed = false;

    bool operator==(const ListenerRowLook &) const = default;
};

// Main thread. Rows change by inserts, removes, moves and dataChanged, never by a reset.
class ListenerRowsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Kind { running, recent };

    explicit ListenerRowsModel(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Brings the rows in line with `next`, row by row.
    void apply(QList<ListenerRowLook> next);
    const ListenerRowLook &look(int row) const { return m_rows.at(row); }
    const QList<ListenerRowLook> &looks() const { return m_rows; }
    int rowOf(const QUuid &id) const;
    // What a screen reader says for a row at `now`.
    QString spokenText(int row, const QDateTime &now) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    Kind m_kind;
    QList<ListenerRowLook> m_rows;
};

// The rectangles of a run row inside its item rectangle.
struct RunRowGeometry
{
    QRectF row;
    QRectF logo;
    QRectF title;
    QRectF elapsed;
    QRectF detail;
    QRectF scan;
    QRectF stop;
};

// Paints both kinds of row; sizes come from fixed metrics, so every row of a list is one height.
class ListenerRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int RunRowHeight = 50;
    static constexpr int RecentRowHeight = 28;
    static constexpr int Gap = 4; // between two rows

    // `now` gives the moment elapsed times and the scan line are drawn for.
    ListenerRowDelegate(ListenerRowsModel::Kind kind, std::function<QDateTime()> now, QObject *parent = nullptr);

    static RunRowGeometry runGeometry(const QRect &itemRect);
    static int rowHeight(ListenerRowsModel::Kind kind);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A run row's stop square says "Stop this run".
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    void paintRun(QPainter &painter, const QStyleOptionViewItem &option, const ListenerRowLook &look) const;
    void paintRecent(QPainter &painter, const QStyleOptionViewItem &option, const ListenerRowLook &look) const;

    ListenerRowsModel::Kind m_kind;
    std::function<QDateTime()> m_now;
};

// A list that is as tall as its rows and never scrolls. A click on a row that opens asks to open it; a click on a
// run row's stop button asks to stop it. Keys: the arrows move, Return or Space opens, Delete or Backspace stops. A
// screen reader finds a run row's stop button as a control of the row (ui/RowControls).
class ListenerListView final : public QListView, public RowControlSource
{
    Q_OBJECT

public:
    ListenerListView(ListenerRowsModel &model, ListenerRowDelegate &delegate, QWidget *parent = nullptr);

    ListenerRowsModel &rows() const { return m_model; }
    // The point under the pointer, in the viewport; none outside it.
    std::optional<QPoint> hoverPoint() const { return m_hover; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Repaints only the run rows' scan lines, or only their elapsed times.
    void updateScanLines();
    void updateElapsedTimes();
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override;
    void pressRowControl(const QModelIndex &index, int control) override;

signals:
    void openRequested(const QUuid &id);
    void stopRequested(const QUuid &id);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitToRows();
    void updateRowPart(QRectF RunRowGeometry::*part);

    ListenerRowsModel &m_model;
    std::optional<QPoint> m_hover;
};

} // namespace tandro
