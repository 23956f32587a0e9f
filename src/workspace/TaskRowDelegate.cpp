// Drawing and hit-testing the task list's rows.
#include "workspace/TaskRowDelegate.h"

#include "ui/AgentLogo.h"
#include "ui/KeyHint.h"
#include "ui/PriorityIcon.h"
#include "ui/RowFill.h"
#include "ui/SoftButtonStyle.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"
#include "workspace/TaskListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tandro {
namespace {

// Lays out, paints and hit-tests the rows of the task list. For a task row everything starts from
// one geometry, computed from the row's look and its item rectangle, which painting, mouse
// presses, tool tips and the accessible controls all share, so what can be pressed is where it is
// drawn. Fills and animation progress come from the view through a callback. The delegate itself
// remembers only the press under way: it begins on a control, may turn into a long press by timer,
// and ends on release, when a signal tells the view what was asked for.
constexpr qreal RowPadding = 10;
constexpr qreal RowSpacing = 10;
constexpr qreal MinimumSpacer = 8;
constexpr qreal StatusSize = 13;
constexpr qreal PrioritySize = 11;
constexpr qreal AgentMarkSize = 13;
constexpr qreal BadgeSize = 11;
constexpr qreal ProjectDot = 5;
constexpr qreal ProjectDotSpacing = 4;
constexpr qreal ProjectMaxWidth = 140;
constexpr qreal AcceptPaddingX = 8;
constexpr qreal AcceptPaddingY = 3;
constexpr qreal HeaderPaddingX = 12;
constexpr qreal HeaderPaddingTop = 12;
constexpr qreal HeaderPaddingBottom = 3;
constexpr qreal HeaderSpacing = 6;
constexpr qreal CreateSymbolSize = 15;
const QString AcceptTitle = QStringLiteral("Accept");

const TaskListModel &listModel(const QModelIndex &index)
{
    return *static_cast<const TaskListModel *>(index.model());
}

QRectF centredIn(const QRectF &row, qreal x, qreal width, qreal height)
{
    return {x, row.center().y() - height / 2, width, height};
}

} // namespace

// Measures the fonts once, so that laying out a row needs no new font metrics. The fonts have to
// be set before the metrics built from them.
RowMetrics RowMetrics::make()
{
    RowMetrics metrics;
    metrics.title = Theme::systemFont(14);
    metrics.caption = Theme::font(TextStyle::caption);
    metrics.captionStrong = Theme::font(TextStyle::caption, QFont::DemiBold);
    metrics.header = Theme::font(TextStyle::caption2, QFont::DemiBold);
    metrics.titleMetrics = QFontMetricsF(metrics.title);
    metrics.captionMetrics = QFontMetricsF(metrics.caption);
    metrics.captionStrongMetrics = QFontMetricsF(metrics.captionStrong);
    metrics.headerMetrics = QFontMetricsF(metrics.header);
    // Rounded up because sizeHint cuts the height to a whole number: a text height of 13.4 gives
    // 12 + 13.4 + 3 = 28.4 and so a header of 29.
    metrics.headerHeight = std::ceil(HeaderPaddingTop + metrics.headerMetrics.height() + HeaderPaddingBottom);
    return metrics;
}

// Places the parts from both ends and gives the title what is left between them. Parts the look
// does not have stay unset and take no room, and painting and hit-testing rely on that to know
// what is there.
TaskRowGeometry TaskRowGeometry::of(const TaskRowLook &look, const QRectF &fill, const RowMetrics &metrics)
{
    TaskRowGeometry geometry;
    geometry.fill = fill;
    qreal left = fill.left() + RowPadding;
    qreal right = fill.right() - RowPadding;

    // The right-hand group, laid from the right edge inwards.
    const auto takeRight = [&](qreal width, qreal height) {
        const QRectF place = centredIn(fill, right - width, width, height);
        right -= width + RowSpacing;
        return place;
    };
    // The first part taken ends up outermost. From left to right the group therefore reads
    // blocked, repeat, reminder, project, due, Accept.
    if (look.showsAccept) {
        const qreal width = metrics.captionStrongMetrics.horizontalAdvance(AcceptTitle) + 2 * AcceptPaddingX;
        geometry.accept =
            takeRight(std::ceil(width), std::ceil(metrics.captionStrongMetrics.height() + 2 * AcceptPaddingY));
    }
    if (look.due) {
        geometry.due = takeRight(std::ceil(metrics.captionMetrics.horizontalAdvance(look.due->text)),
                                 metrics.captionMetrics.height());
    }
    if (look.project) {
        // A name 200 wide is cut to 140 and elided, which makes the whole part 5 + 4 + 140 = 149
        // wide; a shorter name keeps its own width.
        const qreal nameWidth = std::min(ProjectMaxWidth, metrics.captionMetrics.horizontalAdvance(look.project->name));
        geometry.projectText = metrics.captionMetrics.elidedText(look.project->name, Qt::ElideRight, nameWidth);
        geometry.project =
            takeRight(std::ceil(ProjectDot + ProjectDotSpacing + nameWidth), metrics.captionMetrics.height());
    }
    for (auto [badge, place] :
         {std::pair{&look.reminder, &geometry.reminder}, std::pair{&look.repeat, &geometry.repeat},
          std::pair{&look.blocked, &geometry.blocked}}) {
        if (*badge) {
            *place = takeRight(BadgeSize, BadgeSize);
        }
    }
    // The last step inwards already took a gap of 10, so it is given back and the minimum of 8 is
    // taken instead. After the due text above, the edge of 330 becomes 332, which is 8 short of
    // the text at 340.
    const qreal rightEdge = right + RowSpacing - MinimumSpacer; // the spacer keeps at least 8 free

    // The left-hand group.
    const auto takeLeft = [&](qreal width, qreal height) {
        const QRectF place = centredIn(fill, left, width, height);
        left += width + RowSpacing;
        return place;
    };
    // Spans the full height of the fill, unlike the other parts, which takeLeft centres.
    if (look.chainGuide) {
        geometry.chainGuide = QRectF(left, fill.top(), look.chainGuide->width(), fill.height());
        left += look.chainGuide->width() + RowSpacing;
    }
    // This rectangle is also where a press counts as one on the status mark.
    geometry.statusControl = takeLeft(StatusIcon::frameSide(StatusSize), StatusIcon::frameSide(StatusSize));
    if (look.priority) {
        geometry.priority = takeLeft(PrioritySize, PrioritySize);
    }
    // Set aside before the title is elided, so a long title cannot push the agent mark into the
    // right-hand group. The mark and its gap need 13 + 10 = 23.
    const qreal markRoom = look.showsAgentMark ? AgentMarkSize + RowSpacing : 0;
    // Never below 0, however narrow the row is.
    const qreal titleRoom = std::max(0.0, rightEdge - left - markRoom);
    geometry.titleText = metrics.titleMetrics.elidedText(look.title, Qt::ElideRight, titleRoom);
    // Measured on the elided text, so the agent mark follows right after the words. A text 83.2
    // wide in a room of 200 gets 84, and the mark starts 10 after that.
    const qreal titleWidth = std::min(titleRoom, std::ceil(metrics.titleMetrics.horizontalAdvance(geometry.titleText)));
    geometry.title = centredIn(fill, left, titleWidth, metrics.titleMetrics.height());
    left += titleWidth + RowSpacing;
    if (look.showsAgentMark) {
        geometry.agentMark = takeLeft(AgentMarkSize, AgentMarkSize);
    }
    return geometry;
}

TaskRowDelegate::TaskRowDelegate(std::function<RowDrawState(int row)> state, SteadyClock &clock, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_state(std::move(state))
    , m_clock(clock)
    , m_metrics(RowMetrics::make())
{}

// Empty as well when the pressed row has been removed from the model, since the persistent index
// is then invalid.
std::optional<int> TaskRowDelegate::pressedRow() const
{
    if (m_press && m_press->index.isValid()) {
        return m_press->index.row();
    }
    return std::nullopt;
}

// For task rows only, as it asks the model for the row's look. It takes off the side padding, the
// spacing below the row and, on the last row, the bottom padding that sizeHint added; the two must
// stay in step or the last row's fill would be too tall or too short.
TaskRowGeometry TaskRowDelegate::geometry(const QModelIndex &index, const QRectF &item) const
{
    const bool last = index.row() == index.model()->rowCount() - 1;
    const QRectF fill = item.adjusted(m_metrics.sidePadding, 0, -m_metrics.sidePadding,
                                      -(m_metrics.spacing + (last ? m_metrics.bottomPadding : 0)));
    return TaskRowGeometry::of(listModel(index).look(index.row()), fill, m_metrics);
}

// The width is left at 0, because painting and hit-testing take the width from the item's
// rectangle. The last row includes the padding under the whole list.
QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const TaskListModel &model = listModel(index);
    const qreal height = model.row(index.row()).isHeader() ? m_metrics.headerHeight : m_metrics.taskHeight;
    const bool last = index.row() == model.rowCount() - 1;
    return {0, int(height + m_metrics.spacing + (last ? m_metrics.bottomPadding : 0))};
}

void TaskRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const WorkRow &row = listModel(index).row(index.row());
    // The painter is shared with the rows that follow, so the fonts, pens and hints set here must
    // not reach them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF item(option.rect);
    switch (row.kind()) {
    case WorkRow::Kind::header:
        paintHeader(*painter, item, index, option.palette);
        break;
    case WorkRow::Kind::task:
        paintTask(*painter, item, index, option.palette);
        break;
    case WorkRow::Kind::create:
        paintCreate(*painter, item, index, option.palette);
        break;
    }
    painter->restore();
}

void TaskRowDelegate::paintHeader(QPainter &painter, const QRectF &item, const QModelIndex &index,
                                  const QPalette &palette) const
{
    const WorkRow &row = listModel(index).row(index.row());
    const QString title = TaskListModel::sectionTitle(row.status()).toUpper();
    const QString count = QString::number(row.count());
    // The text hangs from the top padding and is not centred in the item, so the bottom padding of
    // a header that is the last row does not shift it.
    const qreal top = item.top() + HeaderPaddingTop;
    const qreal height = m_metrics.headerMetrics.height();
    qreal x = item.left() + m_metrics.sidePadding + HeaderPaddingX;
    painter.setFont(m_metrics.header);
    painter.setPen(Theme::label(palette, Hierarchy::tertiary));
    const qreal titleWidth = m_metrics.headerMetrics.horizontalAdvance(title);
    // One pixel wider than measured, so that rounding does not clip the last letter. The other
    // text rectangles in this file get a similar allowance.
    painter.drawText(QRectF(x, top, titleWidth + 1, height), Qt::AlignLeft | Qt::AlignVCenter, title);
    x += titleWidth + HeaderSpacing;
    painter.setPen(Theme::label(palette, Hierarchy::quaternary));
    painter.drawText(QRectF(x, top, m_metrics.headerMetrics.horizontalAdvance(count) + 1, height),
                     Qt::AlignLeft | Qt::AlignVCenter, count);
}

void TaskRowDelegate::paintTask(QPainter &painter, const QRectF &item, const QModelIndex &index,
                                const QPalette &palette) const
{
    const TaskRowLook &look = listModel(index).look(index.row());
    // Computed again for each paint from the item's current rectangle; nothing about a row's place
    // is cached.
    const TaskRowGeometry place = geometry(index, item);
    const RowDrawState state = m_state(index.row());
    RowFill::paint(painter, place.fill, palette, 10, state.hoverLayer, state.selectionLayer);

    // The geometry sets a part only when the look has it, so testing the place is enough before
    // the look's own optional is read. The parts below depend on the same rule.
    if (place.chainGuide) {
        look.chainGuide->paint(painter, place.chainGuide->topLeft(), place.chainGuide->height(),
                               Theme::label(palette, Hierarchy::secondary));
    }
    // Draws a control and applies the press effect only when this row's control is the one held.
    // The save and restore keep that effect off the rest of the row.
    const auto pressed = [&](const QRectF &bounds, bool isAccept, const std::function<void()> &draw) {
        // The comparison of the two booleans matches the kind of control: with isAccept false it
        // holds for a press on the status mark, with true for one on Accept.
        const bool held = m_press && m_press->index == index && (m_press->control == Control::accept) == isAccept;
        painter.save();
        if (held) {
            SoftButtonStyle::apply(painter, bounds, state.controlPress);
        }
        draw();
        painter.restore();
    };
    pressed(place.statusControl, false, [&] {
        // Limited to 0 … 1 because the spring behind it can overshoot. At 0.25 the old mark is
        // painted with 0.75 and the new one with 0.25; from 1 on only the new mark is painted.
        const double progress = std::clamp(state.statusProgress, 0.0, 1.0);
        if (state.previousStatus && progress < 1) {
            StatusIcon::paint(painter, place.statusControl, *state.previousStatus, StatusSize, palette, 1 - progress);
            StatusIcon::paint(painter, place.statusControl, look.status, StatusSize, palette, progress);
        } else {
            StatusIcon::paint(painter, place.statusControl, look.status, StatusSize, palette);
        }
    });
    if (place.priority) {
        PriorityIcon::paint(painter, place.priority->topLeft(), look.priority, PrioritySize, palette);
    }
    // A copy, as the strike-out applies to this row and m_metrics is shared by all rows.
    QFont title = m_metrics.title;
    title.setStrikeOut(look.isDone);
    painter.setFont(title);
    painter.setPen(Theme::label(palette, look.isDone ? Hierarchy::secondary : Hierarchy::primary));
    painter.drawText(place.title.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter, place.titleText);
    if (place.agentMark) {
        AgentMark::paint(painter, *place.agentMark, look.agentLabel, AgentMarkSize, palette);
    }
    const QColor quiet = Theme::label(palette, Hierarchy::quaternary);
    for (auto [badge, rect] : {std::pair{&look.blocked, &place.blocked}, std::pair{&look.repeat, &place.repeat},
                               std::pair{&look.reminder, &place.reminder}}) {
        // The loop pairs each badge with its own place, and the place is set only for a badge that
        // exists, so the badge can be read without a second check.
        if (*rect) {
            const QColor color = (*badge)->isAlarm ? Theme::system(SystemColor::red, palette) : quiet;
            Symbols::paint(painter, (*badge)->symbol, **rect, BadgeSize, color);
        }
    }
    // Set once for both the project and the due text, and before Accept changes the font.
    painter.setFont(m_metrics.caption);
    if (place.project) {
        const QRectF dot(place.project->left(), place.project->center().y() - ProjectDot / 2, ProjectDot, ProjectDot);
        // Without a pen the dot has no outline and stays at its 5 pixels; the pen is set again for
        // the name.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::project(look.project->color, palette));
        painter.drawEllipse(dot);
        painter.setPen(Theme::label(palette, Hierarchy::tertiary));
        painter.drawText(place.project->adjusted(ProjectDot + ProjectDotSpacing, 0, 1, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, place.projectText);
    }
    if (place.due) {
        painter.setPen(look.due->isOverdue ? Theme::system(SystemColor::red, palette)
                                           : Theme::label(palette, Hierarchy::tertiary));
        painter.drawText(place.due->adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, look.due->text);
    }
    if (place.accept) {
        pressed(*place.accept, true, [&] {
            const QColor accent = Theme::accent(palette);
            QPainterPath capsule;
            // A radius of half the height gives round ends: a button 20 high gets a radius of 10.
            capsule.addRoundedRect(*place.accept, place.accept->height() / 2, place.accept->height() / 2);
            painter.fillPath(capsule, Theme::withOpacity(accent, 0.12));
            painter.setFont(m_metrics.captionStrong);
            painter.setPen(accent);
            painter.drawText(*place.accept, Qt::AlignCenter, AcceptTitle);
        });
    }
}

void TaskRowDelegate::paintCreate(QPainter &painter, const QRectF &item, const QModelIndex &index,
                                  const QPalette &palette) const
{
    const WorkRow &row = listModel(index).row(index.row());
    const bool last = index.row() == index.model()->rowCount() - 1;
    // The same fill as in geometry, worked out here because geometry needs a task row's look and
    // the create row has none.
    const QRectF fill = item.adjusted(m_metrics.sidePadding, 0, -m_metrics.sidePadding,
                                      -(m_metrics.spacing + (last ? m_metrics.bottomPadding : 0)));
    const RowDrawState state = m_state(index.row());
    // The hover layer is fixed at 0, as the view sets the hover only on task rows.
    RowFill::paint(painter, fill, palette, 10, 0, state.selectionLayer);
    qreal x = fill.left() + RowPadding;
    Symbols::paint(painter, u"plus.circle.fill", centredIn(fill, x, CreateSymbolSize, CreateSymbolSize),
                   CreateSymbolSize, Theme::accent(palette));
    x += CreateSymbolSize + RowSpacing;
    const QString keys = QStringLiteral("⏎");
    const QSizeF hint = KeyHint::size(keys, std::nullopt);
    // The key hint is placed before the text is elided, so the text can be cut to end 10 before
    // it. On a very narrow row the room is held at 0.
    const qreal hintLeft = fill.right() - RowPadding - hint.width();
    KeyHint::paint(painter, QPointF(hintLeft, fill.center().y() - hint.height() / 2), keys, std::nullopt, palette);
    const QString text = m_metrics.titleMetrics.elidedText(TaskListModel::createTitle(row.text()), Qt::ElideRight,
                                                           std::max(0.0, hintLeft - RowSpacing - x));
    painter.setFont(m_metrics.title);
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    painter.drawText(QRectF(x, fill.top(), hintLeft - RowSpacing - x + 2, fill.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Follows one press on a control from button down to release. Returning true on the press makes
// the view treat the click as the control's, so false for a press elsewhere on the row is what
// lets the row itself be clicked.
bool TaskRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (mouse == nullptr) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a double click arrives as its own event type and has to begin a press
    // like the first.
    case QEvent::MouseButtonDblClick: {
        if (mouse->button() != Qt::LeftButton || !index.isValid() || !listModel(index).row(index.row()).isTask()) {
            return false;
        }
        const TaskRowGeometry place = geometry(index, QRectF(option.rect));
        std::optional<Control> control;
        if (place.statusControl.contains(mouse->position())) {
            control = Control::status;
        } else if (place.accept && place.accept->contains(mouse->position())) {
            control = Control::accept;
        }
        if (!control) {
            return false;
        }
        // A press still under way is ended first, so its timer cannot fire for the new one.
        endPress();
        m_press = Press{QPersistentModelIndex(index), *control, mouse->position()};
        if (*control == Control::status) {
            // Only the status mark has a long press. The timer checks the index because the row
            // can be removed while the button is down.
            m_press->timer = m_clock.schedule(m_clock.now() + LongPress, [this] {
                if (m_press && m_press->index.isValid()) {
                    // A timer of 0 means none is waiting; it is cleared here so that endPress does
                    // not unschedule one that has already fired.
                    m_press->timer = 0;
                    // The press is kept after the note was requested, so that the release still
                    // finds it and is swallowed instead of toggling the task.
                    m_press->longPressed = true;
                    emit noteRequested(m_press->index.row());
                }
            });
        }
        emit pressChanged();
        return true;
    }
    case QEvent::MouseMove:
        // The distance is a straight line from where the press began: 3 across and 4 down counts
        // as 5. The timer stays cancelled even if the pointer comes back.
        if (m_press && m_press->timer != 0 && QLineF(m_press->at, mouse->position()).length() > LongPressSlop) {
            m_clock.unschedule(m_press->timer); // moved too far for a long press; a click may still come
            m_press->timer = 0;
        }
        return m_press.has_value();
    case QEvent::MouseButtonRelease: {
        if (!m_press) {
            return false;
        }
        // Copied because endPress clears m_press, and the index, control and long-press flag are
        // needed after that.
        const Press press = *m_press;
        endPress();
        if (press.longPressed || !press.index.isValid() || press.index != index) {
            return true; // a recognised long press is not also a click
        }
        // Laid out afresh, as the row's contents may have changed during the press. The release
        // must fall on the control the press began on: sliding off it cancels the action, and so
        // does ending on the row's other control.
        const TaskRowGeometry place = geometry(index, QRectF(option.rect));
        if (press.control == Control::status && place.statusControl.contains(mouse->position())) {
            emit toggleRequested(index.row());
        } else if (press.control == Control::accept && place.accept && place.accept->contains(mouse->position())) {
            emit acceptRequested(index.row());
        }
        return true;
    }
    default:
        return false;
    }
}

void TaskRowDelegate::endPress()
{
    if (m_press && m_press->timer != 0) {
        m_clock.unschedule(m_press->timer);
    }
    // Remembered before the reset, so that pressChanged is sent after m_press is empty, when the
    // view reads pressedRow, and not at all when nothing was held.
    const bool had = m_press.has_value();
    m_press.reset();
    if (had) {
        emit pressChanged();
    }
}

// Lists the controls in a fixed order, the status mark first and then Accept if shown.
// pressRowControl goes by that position, so the order must change in both or in neither.
QList<RowControl> TaskRowDelegate::rowControls(const QModelIndex &index, const QRect &item) const
{
    if (!index.isValid() || !listModel(index).row(index.row()).isTask()) {
        return {};
    }
    const TaskRowLook &look = listModel(index).look(index.row());
    const TaskRowGeometry place = geometry(index, QRectF(item));
    QList<RowControl> controls;
    RowControl status;
    status.name = look.isDone ? QStringLiteral("Reopen") : QStringLiteral("Complete");
    // Rounded outwards to whole pixels, so the rectangle covers the entire mark.
    status.rect = place.statusControl.toAlignedRect();
    controls.append(status);
    if (place.accept) {
        RowControl accept;
        accept.name = AcceptTitle;
        accept.rect = place.accept->toAlignedRect();
        controls.append(accept);
    }
    return controls;
}

// Sends the same signals as a mouse click, so both ways end in the same handlers of the view.
void TaskRowDelegate::pressRowControl(const QModelIndex &index, int control)
{
    if (control == 0) {
        emit toggleRequested(index.row());
    } else {
        emit acceptRequested(index.row());
    }
}

bool TaskRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || !listModel(index).row(index.row()).isTask()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const TaskRowLook &look = listModel(index).look(index.row());
    const TaskRowGeometry place = geometry(index, QRectF(option.rect));
    for (auto [badge, rect] : {std::pair{&look.blocked, &place.blocked}, std::pair{&look.repeat, &place.repeat},
                               std::pair{&look.reminder, &place.reminder}}) {
        // The 11 pixel badge is grown by 3 on each side to 17, which makes it easier to hit.
        // Neighbouring badges are 10 apart, so 4 pixels remain between the grown areas and no
        // point belongs to two badges.
        if (*rect && (*rect)->adjusted(-3, -3, 3, 3).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), plainToolTip((*badge)->toolTip), view, (*rect)->toRect());
            return true;
        }
    }
    // Between the badges an open tip is taken away. Returning true marks the event as handled, so
    // the default tool tip of the base class is not tried for task rows.
    QToolTip::hideText();
    return true;
}

} // namespace tandro
