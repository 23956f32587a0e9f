// The heat map: its layout, the painted squares with selection and keyboard, and the frame around them (row labels,
// the sideways scrolling that opens at the newest week, the legend).
#include "analytics/ContributionGrid.h"

#include "analytics/ChartColors.h"
#include "platform/DateFormat.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Turns weeks of day counts into positioned squares, paints them on a canvas and puts that canvas
// in a frame that scrolls it sideways. The layout is a free function of its inputs; the canvas
// runs it again in relayout() when the weeks or the selection change, and painting, clicks and
// arrow keys all read the stored result. An element's index is also the index of its square, and
// the canvas uses the two interchangeably. The canvas holds the selection, and the frame passes
// its reads, writes and change signal through. Row labels and legend are painted by the frame
// itself in space its layout leaves empty, so they stay put while the squares move.
constexpr double SquareRadius = 2.5;
constexpr double OutlineInset = 2;
constexpr double OutlineWidth = 1.5;
// As wide as OutlineInset, so the outline of a selected square in the last column is not cut off
// at the right.
constexpr double TrailingSpace = 2;
constexpr double LabelColumnWidth = 30;
constexpr double GridLabelSpacing = 6;
constexpr double LegendSpacing = 10;
constexpr double LegendItemSpacing = 6;
constexpr double LegendSwatch = 9;
constexpr int DaysPerWeek = 7;

QFont gridLabelFont()
{
    return Theme::font(TextStyle::caption2);
}

// Rows run from 0 to 6, so a factor of 8 keeps the keys of different squares apart: week 2, row 3
// gives 19, and week 3, row 0 gives 24.
int squareKey(int week, int row)
{
    return week * 8 + row;
}

} // namespace

// Walks the weeks from left to right and the days from top to bottom, so the squares come out in
// week order and the last one is the latest day that is not in the future, given weeks in date
// order.
ContributionGridLayout contributionGridLayout(const QList<Analytics::Week> &weeks,
                                              const std::optional<QDate> &selection, double cell, double gap,
                                              double monthRow, const QFontMetricsF &monthMetrics)
{
    ContributionGridLayout layout;
    const qsizetype n = weeks.size();
    // n columns have n - 1 gaps: 53 weeks of 11 with gaps of 3 make 583 + 156 = 739. No weeks
    // would give a negative gap, hence the separate case.
    const double columnsWidth = n > 0 ? double(n) * cell + double(n - 1) * gap : 0;
    // The height depends on the sizes alone, not on the weeks: 13 + 7 * (3 + 11) = 111 with the
    // default sizes. The frame relies on this when it fixes the scroll area's height once.
    layout.contentSize = QSizeF(columnsWidth + TrailingSpace, monthRow + DaysPerWeek * (gap + cell));
    for (qsizetype w = 0; w < n; ++w) {
        const Analytics::Week &week = weeks[w];
        const double x = double(w) * (cell + gap);
        if (week.monthLabel && !week.monthLabel->isEmpty()) {
            layout.months.append(ContributionGridLayout::MonthLabel{
                QRectF(x, 0, monthMetrics.horizontalAdvance(*week.monthLabel), monthRow), *week.monthLabel});
        }
        // A week may hold fewer than seven days; a day's row is its place in the list, whatever
        // its weekday.
        for (int r = 0; r < DaysPerWeek && r < week.days.size(); ++r) {
            const Analytics::Day &day = week.days[r];
            if (day.isFuture) {
                continue;
            }
            ContributionGridLayout::Square square;
            square.date = day.date;
            square.week = int(w);
            square.row = r;
            square.rect = QRectF(x, monthRow + gap + r * (cell + gap), cell, cell);
            square.level = day.level;
            // An empty selection equals no date, so nothing is marked then.
            square.isSelected = selection == day.date;
            square.accessibleName = contributionSquareLabel(day);
            layout.squares.append(std::move(square));
        }
    }
    // A month's name may run past the last column; the content reaches to its end so it is not cut off.
    for (const ContributionGridLayout::MonthLabel &month : std::as_const(layout.months)) {
        layout.contentSize.setWidth(std::max(layout.contentSize.width(), month.rect.right()));
    }
    return layout;
}

// Finds each row's weekday by counting on from the first one. With firstWeekday 2 (Monday), row 0
// gives (2 + 0 - 1) % 7 = 1, so Monday's name is on the top row; with 1 (Sunday) it is on row 1.
QStringList weekdayRowLabels(int firstWeekday, const QStringList &shortWeekdaySymbols)
{
    QStringList labels;
    for (int r = 0; r < DaysPerWeek; ++r) {
        // The second modulo keeps the index within 0 to 6 even when the sum is negative: a
        // firstWeekday of 0 gives -1 on row 0, which becomes 6.
        const int w = ((firstWeekday + r - 1) % DaysPerWeek + DaysPerWeek) % DaysPerWeek; // 0 is Sunday
        // value() gives an empty text when the list of symbols is too short, so a row stays blank
        // instead of reading out of range.
        labels.append(w == 1 || w == 3 || w == 5 ? shortWeekdaySymbols.value(w) : QString());
    }
    return labels;
}

QString contributionSquareLabel(const Analytics::Day &day)
{
    const QString date = formatLocalizedDate(day.date, DateFields::fullWeekdayFullMonthDay);
    if (day.count == 0) {
        return QStringLiteral("Nothing on ") + date;
    }
    if (day.count == 1) {
        return QStringLiteral("1 task on ") + date;
    }
    return QStringLiteral("%1 tasks on ").arg(day.count) + date;
}

ContributionGridCanvas::ContributionGridCanvas(double cell, double gap, double monthRow, QWidget *parent)
    : ChartWidget(parent)
    , m_cell(cell)
    , m_gap(gap)
    , m_monthRow(monthRow)
    , m_outlineFade(new SpringAnimation(this, Spring::standard(), 1.0))
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Completed tasks by day"));
    connect(m_outlineFade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // There are no weeks yet, but this gives the canvas its fixed size and m_layout its height,
    // which the frame's constructor reads through sizeHint().
    relayout();
}

// The selection is kept as it is: if its day is not among the new weeks, no square is outlined,
// yet selection() still returns it.
void ContributionGridCanvas::setWeeks(QList<Analytics::Week> weeks)
{
    if (weeks == m_weeks) {
        return;
    }
    m_weeks = std::move(weeks);
    refresh();
}

// Clicks, keys and outside callers all end up here. Setting the same value again returns early, so
// it neither restarts the fade nor emits the signal, which also stops two views that mirror each
// other from looping.
void ContributionGridCanvas::setSelection(const std::optional<QDate> &selection)
{
    if (selection == m_selection) {
        return;
    }
    m_selection = selection;
    refresh();
    m_outlineFade->animate(0.0, 1.0);
    // Emitted last, so a slot that reads the canvas finds the new selection and layout in place.
    emit selectionChanged(m_selection);
}

double ContributionGridCanvas::outlineOpacity() const
{
    // Kept within the range a painter's opacity takes, even if the animation's value runs past
    // either end.
    return std::clamp(m_outlineFade->value().toDouble(), 0.0, 1.0);
}

QSize ContributionGridCanvas::sizeHint() const
{
    return QSize(int(std::ceil(m_layout.contentSize.width())), int(std::ceil(m_layout.contentSize.height())));
}

void ContributionGridCanvas::relayout()
{
    // Stored before setFixedSize(), because sizeHint() reads its content size.
    m_layout = contributionGridLayout(m_weeks, m_selection, m_cell, m_gap, m_monthRow, QFontMetricsF(gridLabelFont()));
    setFixedSize(sizeHint());
    // The lookup and the elements are rebuilt together from the same squares, so an index found in
    // one is valid in the other. Future and missing days get no entry.
    m_squareAt.clear();
    QList<Element> elements;
    elements.reserve(m_layout.squares.size());
    for (const ContributionGridLayout::Square &square : std::as_const(m_layout.squares)) {
        m_squareAt.insert(squareKey(square.week, square.row), int(elements.size()));
        elements.append(Element{square.rect, square.accessibleName, true});
    }
    setElements(std::move(elements));
}

void ContributionGridCanvas::activateElement(int index)
{
    // Clicking the selected day again hands setSelection() an empty value, which clears it.
    setSelection(toggledDaySelection(m_selection, m_layout.squares.at(index).date));
}

// Moves one step at a time in a straight line without wrapping to another row or column. `index`
// must be a valid square. Each pass changes week or row by one in the same direction, so the loop
// ends at a square or at the border.
int ContributionGridCanvas::neighbourElement(int index, int key) const
{
    const ContributionGridLayout::Square &from = m_layout.squares.at(index);
    int week = from.week;
    int row = from.row;
    // Step over missing and future days to the next square in that direction; stay at the edge.
    for (;;) {
        switch (key) {
        case Qt::Key_Left:
            --week;
            break;
        case Qt::Key_Right:
            ++week;
            break;
        case Qt::Key_Up:
            --row;
            break;
        case Qt::Key_Down:
            ++row;
            break;
        default:
            return index;
        }
        // If the last of 53 weeks (index 52) has its row 4 in the future, Right from week 51, row
        // 4 skips that place, reaches week 53 and keeps the focus where it was.
        if (week < 0 || week >= m_weeks.size() || row < 0 || row >= DaysPerWeek) {
            return index;
        }
        const auto it = m_squareAt.constFind(squareKey(week, row));
        if (it != m_squareAt.constEnd()) {
            return *it;
        }
    }
}

// Starts on the selected day when it has a square, so the keyboard continues from what the user
// picked.
int ContributionGridCanvas::initialFocusElement() const
{
    for (int i = 0; i < m_layout.squares.size(); ++i) {
        if (m_layout.squares[i].isSelected) {
            return i;
        }
    }
    return ChartWidget::initialFocusElement();
}

void ContributionGridCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(gridLabelFont());
    painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
    for (const ContributionGridLayout::MonthLabel &month : std::as_const(m_layout.months)) {
        painter.drawText(month.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, month.text);
    }
    const ColorScheme scheme = colorSchemeOf(palette());
    painter.setPen(Qt::NoPen);
    // Remembered and outlined after the loop, so that no neighbouring square is painted over the
    // outline.
    const ContributionGridLayout::Square *selected = nullptr;
    for (const ContributionGridLayout::Square &square : std::as_const(m_layout.squares)) {
        painter.setBrush(ChartColors::level(square.level, scheme));
        painter.drawRoundedRect(square.rect, SquareRadius, SquareRadius);
        if (square.isSelected) {
            selected = &square;
        }
    }
    if (selected != nullptr) {
        const QRectF outer = selected->rect.adjusted(-OutlineInset, -OutlineInset, OutlineInset, OutlineInset);
        // A pen is centred on its path, so the path moves in by half its width and the stroke
        // stays inside `outer`. With an inset of 2 and a stroke of 1.5, a ring of 0.5 stays clear
        // around the square, and the outline fits in a gap of 3.
        const double half = OutlineWidth / 2;
        painter.setOpacity(outlineOpacity());
        painter.setPen(QPen(Theme::label(palette(), Hierarchy::primary), OutlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), SquareRadius, SquareRadius);
        // Without this the focus mark would fade along with the outline.
        painter.setOpacity(1);
    }
    const int focused = focusedElement();
    if (focused >= 0) {
        paintFocusMark(painter, m_layout.squares.at(focused).rect, SquareRadius);
    }
    // Tells the frame that the squares have been drawn, which ends its repeated scrolling to the
    // newest week.
    emit painted();
}

ContributionGrid::ContributionGrid(double cell, double gap, double monthRow, QWidget *parent)
    : QWidget(parent)
    , m_cell(cell)
    , m_gap(gap)
    , m_monthRow(monthRow)
    , m_scrollArea(new QScrollArea(this))
    , m_canvas(new ContributionGridCanvas(cell, gap, monthRow))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The scroll area takes ownership of the canvas, which was created without a parent.
    m_scrollArea->setWidget(m_canvas);
    // setWidget() turns the canvas's own fill on; the squares sit on the card, like the labels beside them.
    m_canvas->setAutoFillBackground(false);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // Wheel events the canvas ignores go on to its parent, the viewport, where eventFilter() picks
    // them up.
    m_scrollArea->viewport()->installEventFilter(this);
    m_scrollArea->setFixedHeight(m_canvas->sizeHint().height());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *gridLine = new QHBoxLayout;
    gridLine->setContentsMargins(0, 0, 0, 0);
    gridLine->setSpacing(0);
    // Leaves a strip of 30 + 6 at the left, where paintEvent() draws the row labels.
    gridLine->addSpacing(int(LabelColumnWidth + GridLabelSpacing));
    gridLine->addWidget(m_scrollArea, 1, Qt::AlignTop);
    column->addLayout(gridLine);
    // Keeps room below the squares for the legend, which is painted and not a widget. paintEvent()
    // uses the same spacing and legendHeight(), so the two must change together.
    column->addSpacing(int(LegendSpacing + std::ceil(legendHeight())));

    connect(m_canvas, &ContributionGridCanvas::selectionChanged, this, &ContributionGrid::selectionChanged);
    connect(m_canvas, &ContributionGridCanvas::focusedElementMoved, this, [this](int index) {
        const QRectF rect = m_canvas->elements().at(index).rect;
        // The margin is one column step, measured from the square's centre, so the view reaches to
        // the middle of the next square on either side.
        m_scrollArea->ensureVisible(int(rect.center().x()), int(rect.center().y()), int(m_cell + m_gap), 0);
    });
    // While the grid is opening, its layout can still change the range, and an earlier scroll
    // would then stop short of the new end.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_scrollsToEndOnPaint) {
            scrollToEnd();
        }
    });
    connect(m_canvas, &ContributionGridCanvas::painted, this, [this] {
        if (m_scrollsToEndOnPaint) {
            scrollToEnd();
            // From here on a change of range no longer moves the view.
            m_scrollsToEndOnPaint = false;
        }
    });
    setCalendar(AnalyticsCalendar::current());
}

void ContributionGrid::setWeeks(QList<Analytics::Week> weeks)
{
    m_canvas->setWeeks(std::move(weeks));
}

// Changes the labels alone; the rows of the squares follow the order of days in the weeks, so both
// must start on the same weekday.
void ContributionGrid::setCalendar(const AnalyticsCalendar &calendar)
{
    m_rowLabels = weekdayRowLabels(calendar.firstWeekday, calendar.shortWeekdaySymbols);
    update();
}

const std::optional<QDate> &ContributionGrid::selection() const
{
    return m_canvas->selection();
}

void ContributionGrid::setSelection(const std::optional<QDate> &selection)
{
    m_canvas->setSelection(selection);
}

// The taller of swatch and text line, so that either fits and can be centred on the other.
double ContributionGrid::legendHeight() const
{
    return std::max(LegendSwatch, QFontMetricsF(gridLabelFont()).height());
}

bool ContributionGrid::event(QEvent *event)
{
    // Each time the grid comes on screen it opens at the newest week, once; later changes leave the scrolling to the
    // user. The range settles with the first layout, so the scroll is repeated until the squares are painted.
    // Only its window going away takes it off screen: a screen hidden inside a window that stays, as the analytics
    // screen steps aside for a task opened from it, keeps where the user had scrolled to and the picked day in view.
    if (event->spontaneous()) {
        // Spontaneous events come from the window system, for instance when the window is
        // minimised and restored; these leave the scroll position alone.
        return QWidget::event(event);
    }
    if (event->type() == QEvent::Hide && !window()->isVisible()) {
        m_opensAtEnd = true;
    } else if (event->type() == QEvent::Show && m_opensAtEnd) {
        m_opensAtEnd = false;
        m_scrollsToEndOnPaint = true;
        scrollToEnd();
    }
    return QWidget::event(event);
}

bool ContributionGrid::eventFilter(QObject *watched, QEvent *event)
{
    // A plain mouse wheel turns vertically; the grid only scrolls sideways.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        if (delta.x() == 0 && delta.y() != 0) {
            QScrollBar *bar = m_scrollArea->horizontalScrollBar();
            // One wheel notch is 120, which moves the view by one column: 120 * 14 / 120 = 14.
            // Turning the wheel up lowers the value, towards older weeks. Multiplying first keeps
            // part notches: 60 gives 7.
            bar->setValue(bar->value() - delta.y() * int(m_cell + m_gap) / 120);
            // Handled here, so the scroll area does not also act on it as a vertical turn.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContributionGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = gridLabelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QColor tertiary = Theme::label(palette(), Hierarchy::tertiary);
    painter.setPen(tertiary);
    for (int r = 0; r < m_rowLabels.size(); ++r) {
        // The same vertical position as the squares of that row, as the scroll area starts at the
        // top of the frame: row 1 is at 13 + 3 + 14 = 30 in both.
        const QRectF row(0, m_monthRow + m_gap + r * (m_cell + m_gap), LabelColumnWidth, m_cell);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, m_rowLabels[r]);
    }

    // The legend, from the trailing edge: "More", the five levels from 4 down to 0, "Less".
    const double height = legendHeight();
    // QRect::bottom() is one less than top plus height, hence the + 1: a scroll area 111 tall at
    // the top ends at 111, and the legend starts at 121.
    const double top = m_scrollArea->geometry().bottom() + 1 + LegendSpacing;
    const QString less = QStringLiteral("Less");
    const QString more = QStringLiteral("More");
    // The legend is laid out backwards: `right` is the free edge, and each item moves it left by
    // its own width plus the spacing, 9 + 6 = 15 for a swatch.
    double right = width();
    const double moreWidth = metrics.horizontalAdvance(more);
    painter.drawText(QRectF(right - moreWidth, top, moreWidth, height), Qt::AlignLeft | Qt::AlignVCenter, more);
    right -= moreWidth + LegendItemSpacing;
    const ColorScheme scheme = colorSchemeOf(palette());
    painter.setPen(Qt::NoPen);
    for (int level = 4; level >= 0; --level) {
        painter.setBrush(ChartColors::level(level, scheme));
        painter.drawRoundedRect(
            QRectF(right - LegendSwatch, top + (height - LegendSwatch) / 2, LegendSwatch, LegendSwatch), 2, 2);
        right -= LegendSwatch + LegendItemSpacing;
    }
    const double lessWidth = metrics.horizontalAdvance(less);
    // The swatches were drawn without a pen, and text drawn that way would not show.
    painter.setPen(tertiary);
    painter.drawText(QRectF(right - lessWidth, top, lessWidth, height), Qt::AlignLeft | Qt::AlignVCenter, less);
}

void ContributionGrid::scrollToEnd()
{
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    // When all the columns fit, the maximum is 0 and nothing moves.
    bar->setValue(bar->maximum());
}

} // namespace tandro
