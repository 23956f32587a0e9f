// The Filters pane's list model and row painter.
#include "settings/FilterListModel.h"

#include "store/StoreReads.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace tandro {

namespace {

constexpr int HandleSize = 12;
constexpr int TextGap = 2;
constexpr int EllipsisSize = 14;
// Room kept at the end of a row for its trailing control, so the texts stop short of it.
constexpr int TrailingRoom = 84;

// Compares filters only, so a row whose title or summary changed still counts as the same one. The
// search starts at `from`, which lets setRows skip the rows it has already settled, and -1 means
// not found.
qsizetype indexOfFilter(const QList<FilterRow> &rows, const TaskFilter &filter, qsizetype from = 0)
{
    for (qsizetype i = from; i < rows.size(); ++i) {
        if (rows.at(i).filter == filter) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Titles and menus come from two sources. A custom filter found in customFilters takes its name
// and a menu. Everything else is titled by filterTitle and has no menu, including a custom id that
// the list does not hold.
QList<FilterRow> filterRows(const QList<CustomFilter> &customFilters, const std::optional<UserSettings> &settings,
                            const QList<Project> &projects)
{
    // The Store's canHideFilter for every row at once: the hidden set and the shown filters are worked out once, not
    // once per row, so a long list stays quick to rebuild.
    const QList<TaskFilter> filters = orderedTaskFilters(customFilters, settings);
    // Without settings the set is empty, so no row counts as hidden.
    const QSet<QString> hidden =
        settings ? QSet<QString>(settings->hiddenFilters.begin(), settings->hiddenFilters.end()) : QSet<QString>();
    const QList<TaskFilter> shownList = visibleTaskFilters(customFilters, settings);
    const QSet<TaskFilter> shown(shownList.begin(), shownList.end());
    // Points into customFilters instead of copying, which holds because that list does not change
    // during this call.
    QHash<QUuid, const CustomFilter *> held;
    held.reserve(customFilters.size());
    for (const CustomFilter &custom : customFilters) {
        held.insert(custom.id, &custom);
    }
    QList<FilterRow> rows;
    rows.reserve(filters.size());
    for (const TaskFilter &filter : filters) {
        FilterRow row;
        row.filter = filter;
        row.hidden = hidden.contains(filter.id());
        // A shown filter can be hidden only while another is shown as well: with two shown both
        // get true, with one left it gets false. A row that is already hidden gets false too, so
        // the controls test hidden || canHide to keep Show enabled.
        row.canHide = !row.hidden && (!shown.contains(filter) || shown.size() > 1);
        const CustomFilter *custom = filter.isCustom() ? held.value(filter.customFilterId()) : nullptr;
        if (custom != nullptr) {
            row.title = custom->name;
            row.hasMenu = true;
            row.summary = custom->query.summaryNamingProjects(projects);
        } else {
            row.title = filterTitle(filter, customFilters);
            // A filter without a built-in query keeps an empty summary, and paint then centres the
            // title alone.
            if (const std::optional<TaskQuery> query = filter.builtInQuery()) {
                row.summary = query->summary();
            }
        }
        rows.append(row);
    }
    return rows;
}

FilterListModel::FilterListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

// Works in three passes: drop what is gone, put the rest in order, then update contents. Going
// from A B C to C A D, B is removed, C moves from 1 to 0, A is already in place and D is inserted
// at 2. It counts on each filter appearing once per list, because the first pass only asks whether
// a filter is still wanted.
void FilterListModel::setRows(const QList<FilterRow> &next)
{
    // Runs backwards so that a removal does not shift the rows still to be checked.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (indexOfFilter(next, m_rows.at(i).filter) < 0) {
            beginRemoveRows(QModelIndex(), int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        // Rows before i already match next, so a hit lies at i or below it and every move goes
        // upwards.
        const qsizetype found = indexOfFilter(m_rows, next.at(i).filter, i);
        if (found < 0) {
            beginInsertRows(QModelIndex(), int(i), int(i));
            m_rows.insert(i, next.at(i));
            endInsertRows();
        } else if (found != i) {
            // beginMoveRows takes the destination as counted before the move, while QList::move
            // takes the final index. For an upward move the two are the same number; a downward
            // one would need one more here.
            beginMoveRows(QModelIndex(), int(found), int(found), QModelIndex(), int(i));
            m_rows.move(found, i);
            endMoveRows();
        }
    }
    // By now both lists hold the same filters in the same order, so rows can be compared index by
    // index. Only a row that differs is announced, without naming roles, as any of them may have
    // changed.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (!(m_rows.at(i) == next.at(i))) {
            m_rows[i] = next.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

int FilterListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FilterListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const FilterRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        // The dimming of a hidden row can only be seen, so the accessible text says it in words.
        return row.hidden ? row.title + QStringLiteral(", hidden") : row.title;
    case Qt::ToolTipRole:
        // Project and filter names come from the user; a tooltip would read them as markup.
        return plainToolTip(row.summary);
    case Qt::AccessibleDescriptionRole:
    case SummaryRole:
        return row.summary;
    case HiddenRole:
        return row.hidden;
    default:
        return {};
    }
}

Qt::ItemFlags FilterListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        // The invalid index stands for the list itself. Accepting drops there and not on rows lets
        // a dragged row land between others but not on top of one.
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// m_rows stays untouched, so true means that the move was handed on, not that it was done. Without
// a mover, or for a nested parent, nothing is handed on.
bool FilterListModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                               const QModelIndex &destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || !m_mover) {
        return false;
    }
    // Row 2 with a count of 2 becomes {2, 3}; destinationChild goes along unchanged, still counted
    // before the move.
    QSet<qsizetype> sources;
    for (int row = sourceRow; row < sourceRow + count; ++row) {
        sources.insert(row);
    }
    m_mover(sources, destinationChild);
    return true;
}

void FilterRowDelegate::setControlSizes(QSize menu, QSize button)
{
    m_menuSize = menu;
    m_buttonSize = button;
}

// Painting, the hit test in editorEvent and the placing of the real control all use this
// rectangle, so they must keep sharing it. QRect::right() is the last pixel inside, hence the + 1:
// in a 400 × 40 row at the origin a 22 × 22 control starts at 399 - 12 - 22 + 1 = 366 and y 9,
// leaving 12 px at the end and 9 px above and below.
QRect FilterRowDelegate::controlRect(const QRect &rect, bool hasMenu) const
{
    const QSize size = hasMenu ? m_menuSize : m_buttonSize;
    return QRect(rect.right() - PaddingX - size.width() + 1, rect.center().y() - size.height() / 2 + 1, size.width(),
                 size.height());
}

void FilterRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // Only the row's background is wanted from the style; the texts are drawn further down.
    panel.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const QPalette &palette = option.palette;
    const QRect area = option.rect.adjusted(PaddingX, 3, -PaddingX, -3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF handle(area.left(), area.center().y() - HandleSize / 2.0, HandleSize, HandleSize);
    Symbols::paint(*painter, u"line.3.horizontal", handle, HandleSize, Theme::label(palette, Hierarchy::quaternary));

    const bool hidden = index.data(FilterListModel::HiddenRole).toBool();
    // Set after the handle is painted and undone by restore() before the control, so hiding dims
    // the texts alone.
    painter->setOpacity(hidden ? 0.4 : 1.0);
    const QFont titleFont = Theme::font(TextStyle::body);
    const QFont summaryFont = Theme::font(TextStyle::caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics summaryMetrics(summaryFont);
    const int left = int(handle.right()) + Spacing;
    // In a 400 px row the texts start at 12 + 12 + 10 = 34 and get 387 - 84 - 34 = 269 px. A very
    // narrow row gets 0, not a negative width.
    const int width = std::max(0, area.right() - TrailingRoom - left);
    const QString summary = index.data(FilterListModel::SummaryRole).toString();
    const int textHeight = titleMetrics.height() + (summary.isEmpty() ? 0 : TextGap + summaryMetrics.height());
    // Title and summary are centred as one block: with heights of 16 and 13 the block is 16 + 2 +
    // 13 = 31 px high and starts 15 px above the centre.
    int top = area.center().y() - textHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(Theme::label(palette, Hierarchy::primary));
    painter->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    if (!summary.isEmpty()) {
        top += titleMetrics.height() + TextGap;
        painter->setFont(summaryFont);
        painter->setPen(Theme::label(palette, Hierarchy::secondary));
        painter->drawText(QRect(left, top, width, summaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          summaryMetrics.elidedText(summary, Qt::ElideRight, width));
    }
    painter->restore();
    const auto *model = qobject_cast<const FilterListModel *>(index.model());
    // The row under the real control is skipped, or two controls would be drawn on top of each
    // other.
    if (model != nullptr && index != m_controlIndex && index.row() < model->rowCount()) {
        paintControl(painter, option, model->row(index.row()));
    }
}

QSize FilterRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The same height for every row is what allows FilterListView to set uniform item sizes.
    return {option.rect.width(), RowHeight};
}

void FilterRowDelegate::paintControl(QPainter *painter, const QStyleOptionViewItem &option, const FilterRow &row) const
{
    const QRect place = controlRect(option.rect, row.hasMenu);
    if (row.hasMenu) {
        // A borderless tool button shows nothing but its symbol until the pointer is over it.
        const QRectF symbol(QPointF(place.center()) - QPointF(EllipsisSize / 2.0 - 0.5, EllipsisSize / 2.0 - 0.5),
                            QSizeF(EllipsisSize, EllipsisSize));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        Symbols::paint(*painter, u"ellipsis", symbol, EllipsisSize, Theme::label(option.palette, Hierarchy::secondary));
        painter->restore();
        return;
    }
    QStyleOptionButton button;
    button.rect = place;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    button.direction = option.direction;
    button.styleObject = nullptr;
    button.state = QStyle::State_Raised;
    // The same test as in FilterRowControl::setRow, so the painted button looks enabled exactly
    // when the real one would be.
    if (row.hidden || row.canHide) {
        button.state |= QStyle::State_Enabled;
    }
    if (option.state.testFlag(QStyle::State_Active)) {
        button.state |= QStyle::State_Active;
    }
    button.text = row.hidden ? QStringLiteral("Show") : QStringLiteral("Hide");
    const QWidget *widget = option.widget;
    QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

bool FilterRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // A release here over a control was pressed on a painted one: the real control takes its own clicks. The press
    // made the row current, so the real control is there by now.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *rows = qobject_cast<const FilterListModel *>(model);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (rows != nullptr && mouse->button() == Qt::LeftButton &&
            controlRect(option.rect, rows->row(index.row()).hasMenu).contains(mouse->position().toPoint())) {
            // Later: the press may take this very row away.
            const QPersistentModelIndex pressed(index);
            // The persistent index turns invalid if its row is removed before the queued call
            // runs, and FilterListView::pressControl then ignores it.
            QMetaObject::invokeMethod(
                this, [this, pressed] { emit controlPressed(pressed); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tandro
