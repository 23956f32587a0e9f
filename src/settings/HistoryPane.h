// HistoryPane: the History pane: the account's activity, newest day first, each day under its heading
// ("TODAY", "YESTERDAY" or a date) with its changes newest first. Read-only; the rows are the Store's history,
// which the pane asks the Store to load each time it is shown, and which follows the Store's own updates.
#pragma once

#include "analytics/ActivityHistory.h"
#include "model/Activity.h"
#include "platform/Async.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

namespace tandro {

class WorkspaceController;
class Store;
class TextLabel;

// What stands in for the list when it has no days: "Loading…" until a load has succeeded with a Store, then
// "Nothing yet"; none while there are rows.
std::optional<QString> historyPlaceholder(bool hasStore, bool hasLoadedHistory, bool isEmpty);

// One line of the list: a day's heading or one change.
struct HistoryItem
{
    QDateTime day;                    // the heading's day
    QString title;                    // the heading's text, upper case; empty for a change
    std::optional<Activity> activity; // the change; none for a heading

    bool isHeading() const { return !activity.has_value(); }
    bool operator==(const HistoryItem &) const = default;
};

// The days flattened into headings and changes, in the order they show.
QList<HistoryItem> historyItems(const QList<ActivityDay> &days, const QDateTime &now, const QTimeZone &zone,
                                const QLocale &locale);

// Main thread. The list's lines. A new history changes only the lines that differ: a change added at the top of
// today is one inserted row, not a reset.
class HistoryListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    // The change of a line (what ActivityRowDelegate draws), and whether the line is a heading.
    static constexpr int ActivityRole = Qt::UserRole;
    static constexpr int HeadingRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setItems(QList<HistoryItem> items);
    const QList<HistoryItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<HistoryItem> m_items;
};

// Draws a heading in small semibold capitals, and a change through ActivityRowDelegate, each with the pane's
// insets. Sizes follow the width of `view`'s viewport, so long sentences wrap as they will be drawn.
class HistoryItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int InsetX = 20;
    static constexpr int RowInsetY = 5;
    static constexpr int HeadingAbove = 16;
    static constexpr int HeadingBelow = 4;

    explicit HistoryItemDelegate(QListView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QListView *m_view;
    ActivityRowDelegate m_rows; // child
};

// Main thread.
class HistoryPane final : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryPane(WorkspaceController &controller, QWidget *parent = nullptr);
    ~HistoryPane() override;

    QListView *list() const { return m_list; }
    HistoryListModel *model() const { return m_model; }
    TextLabel *placeholder() const { return m_placeholder; }
    // The load started when the pane was shown; not running once it ended or the pane was hidden.
    const TaskHandle &load() const { return m_load; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void attachStore();
    void apply();

    QPointer<WorkspaceController> m_controller;
    QPointer<Store> m_store;
    TaskHandle m_load;
    QListView *m_list;         // child
    HistoryListModel *m_model; // child
    TextLabel *m_placeholder;  // child
};

} // namespace tandro
