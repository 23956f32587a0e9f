// The Running and Recent lists of the tray window.
#include "listenerui/ListenerRows.h"

#include "listenerui/MenuControls.h"
#include "model/delegation/AgentKey.h"
#include "ui/AgentLogo.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace tandro {
namespace {

// Lists runs in two kinds: running rows with elapsed time, a moving line and a stop button, and
// recent rows with a status circle and a time. The model turns each new list of looks into single
// remove, insert, move and change steps; the delegate paints those looks. Painting, tooltips, hit
// tests and partial repaints share one geometry function, so the drawn stop button is also the one
// that reacts. The view carries out nothing itself: it emits stop and open requests with the run's
// id. Model and delegate each hold a kind, and the two must agree.
constexpr double Padding = 6;
constexpr double LogoFrame = 28;
constexpr double LogoSize = 18;
constexpr double Spacing = 10;
constexpr double StopSide = 28;
constexpr double StopSymbol = 10;
constexpr double TitleLine = 16;
constexpr double DetailLine = 13;
constexpr double StackGap = 3;
constexpr double StatusFrame = 28;
constexpr double StatusCircle = 20;
constexpr double StatusSymbol = 10;
const QString StopHelp = QStringLiteral("Stop this run");

// Every runner other than claude gets the codex logo, so a new runner needs its own case here and
// in runTint.
AgentBrand brandOf(AIRunner runner)
{
    return runner == AIRunner::claude ? AgentBrand::claude : AgentBrand::codex;
}

QColor runTint(AIRunner runner, const QPalette &palette)
{
    return runner == AIRunner::claude ? claudeAccent() : Theme::label(palette, Hierarchy::primary);
}

// The gap between rows belongs to the item, at its bottom. Cutting it off here keeps fills, the
// focus ring and clicks out of the space between two rows.
QRectF itemArea(const QRect &itemRect)
{
    QRectF area(itemRect);
    area.setHeight(area.height() - ListenerRowDelegate::Gap);
    return area;
}

QFont titleFont(ListenerRowsModel::Kind kind)
{
    return Theme::systemFont(13, kind == ListenerRowsModel::Kind::running ? QFont::Medium : QFont::Normal);
}

} // namespace

ListenerRowsModel::ListenerRowsModel(Kind kind, QObject *parent)
    : QAbstractListModel(parent)
    , m_kind(kind)
{}

// Gives the first row with this id, or -1 when there is none.
int ListenerRowsModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id == id) {
            return row;
        }
    }
    return -1;
}

// Changes the rows step by step instead of resetting, so the view's current row and selection stay
// with their run. From A, B, C to C, A, D: B is removed, C moves from row 1 to row 0, A already
// fits, and D is inserted at row 2. The ids in `next` must be unique, since rows are matched by id
// alone.
void ListenerRowsModel::apply(QList<ListenerRowLook> next)
{
    // Rows that leave go first, bottom up.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        // Refers into m_rows, so it must not be used after removeAt below.
        const QUuid &id = m_rows.at(row).id;
        const bool stays = std::any_of(next.cbegin(), next.cend(), [&id](const auto &look) { return look.id == id; });
        if (!stays) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    // Then, top down, every row above `row` already matches `next`.
    for (int row = 0; row < next.size(); ++row) {
        int from = -1;
        // Starts at `row` because the rows above are settled; whatever is found can therefore only
        // stay or move up.
        for (int i = row; i < m_rows.size(); ++i) {
            if (m_rows.at(i).id == next.at(row).id) {
                from = i;
                break;
            }
        }
        if (from < 0) {
            beginInsertRows({}, row, row);
            m_rows.insert(row, next.at(row));
            endInsertRows();
            // A new row already holds its look, so it needs no move or comparison.
            continue;
        }
        // Qt refuses a move of a row onto itself, hence the test. For a move upwards the
        // destination is simply the final row, with no correction for the row taken out.
        if (from != row) {
            beginMoveRows({}, from, from, {}, row);
            m_rows.move(from, row);
            endMoveRows();
        }
        // Only a look that really differs is announced, so applying an equal list repaints
        // nothing.
        if (m_rows.at(row) != next.at(row)) {
            m_rows[row] = next.at(row);
            emit dataChanged(index(row), index(row));
        }
    }
}

// `row` must be in range. Running rows speak how long they have run up to `now`; recent rows speak
// their status and the time text already prepared.
QString ListenerRowsModel::spokenText(int row, const QDateTime &now) const
{
    const ListenerRowLook &look = m_rows.at(row);
    if (m_kind == Kind::running) {
        return look.title + QStringLiteral(", ") + look.detail + QStringLiteral(", running for ") +
               elapsedText(look.startedAt, now);
    }
    return look.title + QStringLiteral(", ") + look.status.label + QStringLiteral(", ") + look.timeText;
}

// A flat list: a valid parent is a row, and rows have no children.
int ListenerRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Serves plain text, accessibility and tooltips. The delegate doesn't paint from these roles; it
// reads the whole look from the model.
QVariant ListenerRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ListenerRowLook &look = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return look.title;
    case Qt::AccessibleTextRole:
        // The clock is read at each request, so a screen reader hears the elapsed time as of that
        // moment, not of the last apply().
        return spokenText(index.row(), QDateTime::currentDateTimeUtc());
    // Names the keys that keyPressEvent acts on and must change with it. A running row that opens
    // gives "Return opens its task; Delete stops this run".
    case Qt::AccessibleDescriptionRole: {
        QStringList keys;
        if (look.opens) {
            keys.append(QStringLiteral("Return opens its task"));
        }
        if (m_kind == Kind::running) {
            keys.append(QStringLiteral("Delete stops this run"));
        }
        return keys.join(QStringLiteral("; "));
    }
    case Qt::ToolTipRole:
        // Running rows have no tooltip of their own; the one over their stop button comes from the
        // delegate's helpEvent.
        return m_kind == Kind::recent ? QVariant(plainToolTip(look.status.label)) : QVariant();
    default:
        return {};
    }
}

// `now` is called without a check whenever a running row is painted, so it must hold a function.
ListenerRowDelegate::ListenerRowDelegate(ListenerRowsModel::Kind kind, std::function<QDateTime()> now, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind)
    , m_now(std::move(now))
{}

// Without the gap; code that lays out items adds it.
int ListenerRowDelegate::rowHeight(ListenerRowsModel::Kind kind)
{
    return kind == ListenerRowsModel::Kind::running ? RunRowHeight : RecentRowHeight;
}

// Places the parts from both edges inwards and gives the text what remains, centring the
// three-line stack vertically. In an item 300 wide starting at 0, the logo spans 6 to 34, the stop
// button 266 to 294, and the text 44 to 256. The result is in the same coordinates as `itemRect`.
RunRowGeometry ListenerRowDelegate::runGeometry(const QRect &itemRect)
{
    RunRowGeometry geometry;
    geometry.row = itemArea(itemRect);
    const QRectF inner = geometry.row.adjusted(Padding, Padding, -Padding, -Padding);
    geometry.logo = QRectF(inner.left(), inner.center().y() - LogoFrame / 2, LogoFrame, LogoFrame);
    geometry.stop = QRectF(inner.right() - StopSide, inner.center().y() - StopSide / 2, StopSide, StopSide);
    const double left = geometry.logo.right() + Spacing;
    const double right = geometry.stop.left() - Spacing;
    const double stackHeight = TitleLine + StackGap + DetailLine + StackGap + ScanLine::Height;
    const double top = inner.center().y() - stackHeight / 2;
    const QFontMetricsF caption(Theme::font(TextStyle::caption, QFont::Medium));
    // Reserves the width of a full hours text whatever the run's age, so the title's edge doesn't
    // shift as the time grows. The font must match the one paintRun uses for the elapsed time.
    const double elapsedWidth = caption.horizontalAdvance(QStringLiteral("00:00:00"));
    geometry.elapsed = QRectF(right - elapsedWidth, top, elapsedWidth, TitleLine);
    geometry.title = QRectF(left, top, geometry.elapsed.left() - 6 - left, TitleLine);
    geometry.detail = QRectF(left, top + TitleLine + StackGap, right - left, DetailLine);
    geometry.scan = QRectF(left, geometry.detail.bottom() + StackGap, right - left, ScanLine::Height);
    return geometry;
}

// The width can be 0 because a vertical list view stretches its items to the viewport.
QSize ListenerRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, rowHeight(m_kind) + Gap};
}

void ListenerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Needs the model itself: behind a proxy model the cast fails and nothing is painted.
    const auto *model = qobject_cast<const ListenerRowsModel *>(index.model());
    if (model == nullptr || index.row() >= model->rowCount()) {
        return;
    }
    const ListenerRowLook &look = model->look(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF area = itemArea(option.rect);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Only rows that open something get the hover fill, so the others don't look clickable.
    if (look.opens) {
        paintMenuRowFill(*painter, area, option.palette, false, hovered);
    }
    // Both states are required: the selected row of a list without keyboard focus shows no ring.
    if (option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_Selected)) {
        paintMenuFocus(*painter, area, option.palette);
    }
    if (m_kind == ListenerRowsModel::Kind::running) {
        paintRun(*painter, option, look);
    } else {
        paintRecent(*painter, option, look);
    }
    painter->restore();
}

void ListenerRowDelegate::paintRun(QPainter &painter, const QStyleOptionViewItem &option,
                                   const ListenerRowLook &look) const
{
    const QPalette &palette = option.palette;
    const RunRowGeometry geometry = runGeometry(option.rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(palette.color(QPalette::WindowText), 0.06));
    painter.drawRoundedRect(geometry.logo, 8, 8);
    AgentLogo::paint(painter, geometry.logo, brandOf(look.runner), LogoSize, palette);

    const QFont title = titleFont(ListenerRowsModel::Kind::running);
    painter.setFont(title);
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    painter.drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(title).elidedText(look.title, Qt::ElideRight, geometry.title.width()));
    // Read once, so the elapsed time and the position of the moving line belong to the same
    // instant.
    const QDateTime now = m_now();
    painter.setFont(Theme::font(TextStyle::caption, QFont::Medium));
    painter.setPen(Theme::label(palette, Hierarchy::secondary));
    painter.drawText(geometry.elapsed, Qt::AlignRight | Qt::AlignVCenter, elapsedText(look.startedAt, now));
    const QFont caption = Theme::font(TextStyle::caption);
    painter.setFont(caption);
    painter.drawText(geometry.detail, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(caption).elidedText(look.detail, Qt::ElideRight, geometry.detail.width()));
    ScanLine::paint(painter, geometry.scan, runTint(look.runner, palette), ScanLine::phase(now));

    bool stopHovered = false;
    // The style option tells only that the pointer is over the row, not where, so the exact point
    // comes from the view. In any other widget the button is still drawn, but never highlighted.
    if (const auto *view = qobject_cast<const ListenerListView *>(option.widget)) {
        stopHovered = view->hoverPoint() && geometry.stop.contains(*view->hoverPoint());
    }
    paintMenuRowFill(painter, geometry.stop, palette, false, stopHovered);
    Symbols::paint(painter, QStringLiteral("stop.fill"), geometry.stop, StopSymbol,
                   Theme::label(palette, Hierarchy::secondary));
}

// Handles only the stop button of a running row and leaves the rest to the base class, which asks
// the model for its tooltip text.
bool ListenerRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && m_kind == ListenerRowsModel::Kind::running) {
        const QRect stop = runGeometry(option.rect).stop.toAlignedRect();
        if (stop.contains(event->pos())) {
            // Passing the button's rectangle makes Qt hide the tip once the pointer leaves it.
            QToolTip::showText(event->globalPos(), plainToolTip(StopHelp), view, stop);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The time text takes its natural width first and the title is elided to what is left. In an item
// 300 wide with a time 40 wide, the time starts at 254 and the title runs from 44 to 246.
void ListenerRowDelegate::paintRecent(QPainter &painter, const QStyleOptionViewItem &option,
                                      const ListenerRowLook &look) const
{
    const QPalette &palette = option.palette;
    const QRectF inner = itemArea(option.rect).adjusted(Padding, 0, -Padding, 0);
    const QRectF frame(inner.left(), inner.top(), StatusFrame, inner.height());
    const QRectF circle(frame.center().x() - StatusCircle / 2, frame.center().y() - StatusCircle / 2, StatusCircle,
                        StatusCircle);
    // One colour serves both: faint for the disc, full for the symbol on it.
    const QColor color = look.status.color.resolve(palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.14));
    painter.drawEllipse(circle);
    Symbols::paint(painter, look.status.symbol, circle, StatusSymbol, color);

    const QFont caption = Theme::font(TextStyle::caption);
    const QFontMetricsF captionMetrics(caption);
    const double timeWidth = captionMetrics.horizontalAdvance(look.timeText);
    const QRectF time(inner.right() - timeWidth, inner.top(), timeWidth, inner.height());
    const double left = frame.right() + Spacing;
    const QRectF title(left, inner.top(), time.left() - 8 - left, inner.height());
    const QFont titleFace = titleFont(ListenerRowsModel::Kind::recent);
    painter.setFont(titleFace);
    painter.setPen(Theme::label(palette, look.dimmed ? Hierarchy::secondary : Hierarchy::primary));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFace).elidedText(look.title, Qt::ElideRight, title.width()));
    painter.setFont(caption);
    painter.setPen(Theme::label(palette, Hierarchy::tertiary));
    painter.drawText(time, Qt::AlignRight | Qt::AlignVCenter, look.timeText);
}

// Keeps a reference to the model, and Qt doesn't take ownership of a delegate, so both must
// outlive the view.
ListenerListView::ListenerListView(ListenerRowsModel &model, ListenerRowDelegate &delegate, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    setModel(&model);
    setItemDelegate(&delegate);
    // Holds because every row of one kind has the same height; rows of differing heights would be
    // laid out wrongly.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Moves must arrive without a pressed button, or the hover point would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(model.kind() == ListenerRowsModel::Kind::running ? QStringLiteral("Running")
                                                                       : QStringLiteral("Recent"));
    exposeRowControls(this, this);
    // Only these two change the number of rows, and with it the height; moves and changed looks
    // leave it alone.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&model, signal, this, &ListenerListView::fitToRows);
    }
    fitToRows();
}

// Three rows need three row heights and two gaps, as the gap below the last row is dropped. The
// empty list is a case of its own, since the formula would give a negative height.
QSize ListenerListView::sizeHint() const
{
    const int rows = m_model.rowCount();
    const int height = rows == 0 ? 0
                                 : rows * (ListenerRowDelegate::rowHeight(m_model.kind()) + ListenerRowDelegate::Gap) -
                                       ListenerRowDelegate::Gap;
    return {200, height};
}

// The fixed height is what keeps every row in view, so it must run after each change in the number
// of rows.
void ListenerListView::fitToRows()
{
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

// Repaints one part of every row rather than the whole list, which suits parts that change with
// time. It uses the running rows' geometry, so it makes sense only for that kind. The extra pixel
// on each side takes in antialiased edges.
void ListenerListView::updateRowPart(QRectF RunRowGeometry::*part)
{
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const QRect item = visualRect(m_model.index(row));
        viewport()->update((ListenerRowDelegate::runGeometry(item).*part).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void ListenerListView::updateScanLines()
{
    updateRowPart(&RunRowGeometry::scan);
}

void ListenerListView::updateElapsedTimes()
{
    updateRowPart(&RunRowGeometry::elapsed);
}

// The items together are one gap taller than the view, because sizeHint drops the last gap. The
// base class could therefore shift the list by that gap when the last row becomes current.
void ListenerListView::scrollTo(const QModelIndex &, ScrollHint)
{
    // Every row is in view: the list is as tall as its rows.
}

// Describes the stop button as a named control with the rectangle it is painted in, relative to
// the `item` passed in. Recent rows have none.
QList<RowControl> ListenerListView::rowControls(const QModelIndex &index, const QRect &item) const
{
    if (m_model.kind() != ListenerRowsModel::Kind::running || !index.isValid()) {
        return {};
    }
    RowControl stop;
    stop.name = StopHelp;
    stop.rect = ListenerRowDelegate::runGeometry(item).stop.toAlignedRect();
    return {stop};
}

// The control's number is ignored because a running row lists just one. The kind isn't tested here
// either; that rests on rowControls giving recent rows no control.
void ListenerListView::pressRowControl(const QModelIndex &index, int)
{
    if (index.row() < m_model.rowCount()) {
        emit stopRequested(m_model.look(index.row()).id);
    }
}

void ListenerListView::mouseMoveEvent(QMouseEvent *event)
{
    // Kept so that the row the pointer came from can be repainted as well; otherwise its stop
    // button could stay highlighted.
    const std::optional<QPoint> before = m_hover;
    m_hover = event->position().toPoint();
    QListView::mouseMoveEvent(event);
    // Recent rows have no part that depends on the exact point, so they need no repaint of this
    // kind.
    if (m_model.kind() == ListenerRowsModel::Kind::running) {
        const QModelIndex index = indexAt(*m_hover);
        if (index.isValid()) {
            viewport()->update(visualRect(index));
        }
        if (before) {
            const QModelIndex old = indexAt(*before);
            if (old.isValid() && old != index) {
                viewport()->update(visualRect(old));
            }
        }
    }
}

// Forgets the point, so the repaint finds no stop button under the pointer.
void ListenerListView::leaveEvent(QEvent *event)
{
    m_hover.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

// A press only makes the row current; stopping and opening wait for the release. The base class
// isn't called, so its own press handling, such as drag selection, doesn't run.
void ListenerListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        setCurrentIndex(index);
    }
    event->accept();
}

// Swallowed to keep the base class from treating it as an activation of the row.
void ListenerListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// Acts on the row under the pointer at release, for the left button only. A release in the gap
// below a row does nothing.
void ListenerListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !itemArea(visualRect(index)).contains(point)) {
        return;
    }
    const ListenerRowLook &look = m_model.look(index.row());
    // Tested before opening: the button lies inside the row, so on a row that also opens, a click
    // on it must stop the run and not open the task.
    if (m_model.kind() == ListenerRowsModel::Kind::running &&
        ListenerRowDelegate::runGeometry(visualRect(index)).stop.contains(point)) {
        emit stopRequested(look.id);
        return;
    }
    if (look.opens) {
        emit openRequested(look.id);
    }
}

// Gives the current row the same actions as the mouse: Return, Enter or Space opens, Delete or
// Backspace stops a running one.
void ListenerListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    if (index.isValid() && index.row() < m_model.rowCount()) {
        const ListenerRowLook &look = m_model.look(index.row());
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (look.opens) {
                emit openRequested(look.id);
            }
            // Taken even when the row opens nothing, so the key doesn't go on to the base class or
            // the parent.
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (m_model.kind() == ListenerRowsModel::Kind::running) {
                emit stopRequested(look.id);
                event->accept();
                return;
            }
            // Recent rows have nothing to stop, so the key goes on to the base class.
            break;
        default:
            break;
        }
    }
    // Left unhandled so that the parent widget gets them, for moving the focus or closing.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace tandro
