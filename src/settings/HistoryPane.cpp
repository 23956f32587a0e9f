// The History pane.
#include "settings/HistoryPane.h"

#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {

namespace {

// Builds the pane that lists an account's activity. HistoryPane follows the controller's Store;
// each historyChanged or hasLoadedHistoryChanged runs apply(), which groups the Store's activities
// into days, flattens them with historyItems() and hands the lines to
// HistoryListModel::setItems(). The model compares them with the lines it holds and signals the
// difference, so the view is not reset. HistoryItemDelegate paints and measures headings itself
// and passes changes to its ActivityRowDelegate with the same insets in both. Loading is tied to
// visibility: showEvent starts it, while hideEvent and the destructor cancel it.
QFont headingFont()
{
    return Theme::font(TextStyle::caption2, QFont::DemiBold);
}

// The list with room below its last row, so the end of the history never sits on the window's edge.
class HistoryListView final : public QListView
{
public:
    // The margin comes off the viewport, so the 16 px strip stays at every scroll position.
    // setViewportMargins is protected, which is why a subclass is needed.
    HistoryListView() { setViewportMargins(0, 0, 0, 16); }
};

} // namespace

// Rows win over both flags: with isEmpty false there is no placeholder, even while a first load is
// still running.
std::optional<QString> historyPlaceholder(bool hasStore, bool hasLoadedHistory, bool isEmpty)
{
    if (!isEmpty) {
        return std::nullopt;
    }
    return hasStore && hasLoadedHistory ? QStringLiteral("Nothing yet") : QStringLiteral("Loading…");
}

QList<HistoryItem> historyItems(const QList<ActivityDay> &days, const QDateTime &now, const QTimeZone &zone,
                                const QLocale &locale)
{
    QList<HistoryItem> items;
    for (const ActivityDay &day : days) {
        // The title is part of HistoryItem's equality, so a heading whose wording changes with
        // `now` counts as a changed line in setItems().
        items.append(HistoryItem{day.day, locale.toUpper(day.title(now, zone, locale)), std::nullopt});
        for (const Activity &activity : day.entries) {
            items.append(HistoryItem{day.day, QString(), activity});
        }
    }
    return items;
}

// HistoryListModel

void HistoryListModel::setItems(QList<HistoryItem> items)
{
    // The lines both lists start and end with stay; only those between are replaced. A change at the top of today
    // inserts one row, a day rolling off the end removes its rows, and nothing else moves.
    const qsizetype oldCount = m_items.size();
    const qsizetype newCount = items.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_items[prefix] == items[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The bounds leave out the lines already in the prefix, so none is counted twice. From [A, A]
    // to [A] the prefix is 1, the suffix stays 0, and one row is removed.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_items[oldCount - 1 - suffix] == items[newCount - 1 - suffix]) {
        ++suffix;
    }
    const qsizetype removed = oldCount - prefix - suffix;
    const qsizetype inserted = newCount - prefix - suffix;
    // From [H, a, b] to [H, x, y, b] prefix and suffix are 1, removed is 1 and inserted is 2. So
    // changed is 1: row 1 is rewritten in place and row 2 is inserted.
    const qsizetype changed = std::min(removed, inserted);
    // Lines replaced one for one change in place.
    if (changed > 0) {
        for (qsizetype i = 0; i < changed; ++i) {
            m_items[prefix + i] = items[prefix + i];
        }
        emit dataChanged(index(int(prefix)), index(int(prefix + changed - 1)));
    }
    // With changed the smaller of the two counts, a surplus is left on one side at most. Identical
    // lists reach neither branch and emit nothing.
    if (removed > changed) {
        const int first = int(prefix + changed);
        beginRemoveRows(QModelIndex(), first, int(first + removed - changed - 1));
        m_items.remove(first, removed - changed);
        endRemoveRows();
    } else if (inserted > changed) {
        const int first = int(prefix + changed);
        beginInsertRows(QModelIndex(), first, int(first + inserted - changed - 1));
        // Blank items make the room and are then overwritten. `first` is the same position in both
        // lists, since every line above it already matches.
        m_items.insert(first, inserted - changed, HistoryItem());
        std::copy(items.begin() + first, items.begin() + first + (inserted - changed), m_items.begin() + first);
        endInsertRows();
    }
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) {
        return {};
    }
    const HistoryItem &item = m_items.at(index.row());
    switch (role) {
    case ActivityRole:
        return item.activity ? QVariant::fromValue(*item.activity) : QVariant();
    case HeadingRole:
        return item.isHeading();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.activity ? activitySentence(*item.activity) + QStringLiteral(", ") +
                                   ActivityRowLook::detailLine(*item.activity, TimeContext::now())
                             : item.title;
    default:
        return {};
    }
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex &index) const
{
    // Read-only and never selected; enabled so the keyboard and screen readers can walk it.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// HistoryItemDelegate

HistoryItemDelegate::HistoryItemDelegate(QListView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_rows(HistoryListModel::ActivityRole)
{}

void HistoryItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(HistoryListModel::HeadingRole).toBool()) {
        painter->save();
        painter->setFont(headingFont());
        painter->setPen(Theme::label(option.palette, Hierarchy::tertiary));
        // These insets must stay equal to those sizeHint() adds, or the text no longer fits the
        // height it was given.
        const QRect text = option.rect.adjusted(InsetX, HeadingAbove, -InsetX, -HeadingBelow);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(headingFont())
                              .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    QStyleOptionViewItem inner = option;
    inner.rect = option.rect.adjusted(InsetX, RowInsetY, -InsetX, -RowInsetY);
    m_rows.paint(painter, inner, index);
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setPen(QPen(Theme::accent(option.palette), 1));
        // InsetX / 2 is 10, so the focus frame stands midway between the view's edge and the
        // content. The extra 0.5 puts the 1 px pen on pixel centres.
        painter->drawRect(QRectF(option.rect).adjusted(InsetX / 2 + 0.5, 0.5, -InsetX / 2 - 0.5, -0.5));
        painter->restore();
    }
}

QSize HistoryItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width comes from the viewport, not from option.rect, with a floor of 120. At 400 px a
    // change is measured 360 px wide, and its height grows by 10.
    const int width = std::max(120, m_view->viewport()->width());
    if (index.data(HistoryListModel::HeadingRole).toBool()) {
        return {width, HeadingAbove + QFontMetrics(headingFont()).height() + HeadingBelow};
    }
    QStyleOptionViewItem inner = option;
    inner.rect = QRect(0, 0, width - 2 * InsetX, 0);
    const QSize row = m_rows.sizeHint(inner, index);
    return {width, row.height() + 2 * RowInsetY};
}

// HistoryPane

HistoryPane::HistoryPane(WorkspaceController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_list(new HistoryListView)
    , m_model(new HistoryListModel(this))
    , m_placeholder(new TextLabel(Theme::font(TextStyle::callout), Hierarchy::tertiary))
{
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryItemDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the rows out again on a resize, which wrapped sentences need because their
    // height depends on the width.
    m_list->setResizeMode(QListView::Adjust);
    // Rows are laid out 60 at a time with events handled in between, so a long history does not
    // hold up the window.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(60);
    m_list->setAccessibleName(QStringLiteral("History"));
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(palette);
    m_list->viewport()->setAutoFillBackground(false);
    m_placeholder->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_placeholder->setContentsMargins(0, 40, 0, 0);
    // Expanding lets the placeholder fill the height while the list is hidden, so its text stays
    // at the top.
    m_placeholder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_placeholder);
    column->addWidget(m_list, 1);

    connect(&controller, &WorkspaceController::storeChanged, this, &HistoryPane::attachStore);
    attachStore();
}

HistoryPane::~HistoryPane()
{
    m_load.cancel();
}

void HistoryPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_load.cancel();
    if (m_store) {
        // The task captures a QPointer to the Store and not the pane, and checks it before use
        // because the Store may have gone by then.
        m_load = TaskHandle::start([store = m_store](CancelToken token) -> QCoro::Task<> {
            if (store) {
                co_await store->loadHistory(token);
            }
        });
    }
}

void HistoryPane::hideEvent(QHideEvent *event)
{
    m_load.cancel();
    QWidget::hideEvent(event);
}

void HistoryPane::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    // Connecting only on a real change keeps the same Store from being wired twice, which would
    // run apply() twice for each signal.
    if (store != m_store) {
        if (m_store) {
            m_store->disconnect(this);
        }
        m_store = store;
        if (m_store) {
            connect(m_store, &Store::historyChanged, this, &HistoryPane::apply);
            connect(m_store, &Store::hasLoadedHistoryChanged, this, &HistoryPane::apply);
        }
    }
    apply();
}

void HistoryPane::apply()
{
    const QList<Activity> history = m_store ? m_store->history() : QList<Activity>();
    m_model->setItems(
        historyItems(ActivityDay::group(history), TimeContext::now(), TimeContext::timeZone(), TimeContext::locale()));
    const std::optional<QString> placeholder =
        historyPlaceholder(m_store != nullptr, m_store && m_store->hasLoadedHistory(), history.isEmpty());
    m_placeholder->setText(placeholder.value_or(QString()));
    m_placeholder->setVisible(placeholder.has_value());
    m_list->setVisible(!placeholder.has_value());
}

} // namespace tandro
