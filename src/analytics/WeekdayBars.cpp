// The weekday columns.
#include "analytics/WeekdayBars.h"

#include "analytics/ChartColors.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Lays out one column per day, with a count, a bar and a letter stacked upwards from the letter
// row, and paints them. setDays stores new data and calls refresh; relayout measures the fonts,
// rebuilds m_layout and hands the column slots to the base class as elements. paintEvent only
// reads m_layout, so the drawing and the elements share one geometry. The fixed height and the
// layout use the same headroom formula and must stay in step.
constexpr double WeekdayColumnSpacing = 8;
constexpr double StackSpacing = 6;
constexpr double MinimumBar = 3;
constexpr double WeekdayBarRadius = 3;

QFont weekdayCountFont()
{
    return Theme::font(TextStyle::caption2, QFont::Medium);
}

QFont letterFont()
{
    return Theme::font(TextStyle::caption2);
}

// What the tallest bar leaves of the height: the letter row and the two gaps of a column.
constexpr double ReservedBelowBars = 22;

double viewHeight(double height)
{
    // Measures the same two fonts as relayout; with other fonts the fixed height would no longer
    // match the layout's bottom edge.
    return height +
           weekdayBarsHeadroom(QFontMetricsF(weekdayCountFont()).height(), QFontMetricsF(letterFont()).height());
}

} // namespace

double weekdayBarsHeadroom(double countHeight, double letterHeight)
{
    // Rows of 14 each need 14 + 6 + 6 + 14 = 40, of which 22 is already reserved, so 18 is added.
    // Small fonts that fit in the reserve add nothing.
    return std::max(0.0, countHeight + StackSpacing + StackSpacing + letterHeight - ReservedBelowBars);
}

WeekdayBarsLayout weekdayBarsLayout(const QList<Analytics::WeekdayShare> &days, double width, double height,
                                    double countHeight, double letterHeight)
{
    WeekdayBarsLayout layout;
    layout.headroom = weekdayBarsHeadroom(countHeight, letterHeight);
    const double bottom = layout.headroom + height;
    // Starts at 1 so a week without completions does not divide by zero below.
    qint64 maxCount = 1;
    for (const Analytics::WeekdayShare &day : days) {
        maxCount = std::max(maxCount, day.count);
    }
    const qsizetype n = days.size();
    // Seven days in a width of 272 leave (272 - 48) / 7 = 32 per column, and the last one ends at
    // 6 * 40 + 32 = 272.
    const double columnWidth = n > 0 ? std::max(0.0, (width - WeekdayColumnSpacing * double(n - 1)) / double(n)) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Analytics::WeekdayShare &day = days[i];
        WeekdayBarsLayout::Column column;
        const double x = double(i) * (columnWidth + WeekdayColumnSpacing);
        column.slot = QRectF(x, 0, columnWidth, bottom);
        column.letterRect = QRectF(x, bottom - letterHeight, columnWidth, letterHeight);
        column.letter = day.letter;
        // With a height of 110 the top day's bar is 88 and a day with half its count gets 44. Days
        // with few or no completions keep a 3-point stub.
        const double barHeight = std::max(MinimumBar, (height - ReservedBelowBars) *
                                                          double(std::max<qint64>(0, day.count)) / double(maxCount));
        const double barBottom = column.letterRect.top() - StackSpacing;
        column.bar = QRectF(x, barBottom - barHeight, columnWidth, barHeight);
        column.isFilled = day.count >= 1;
        // For the top day with rows of 14 and a height of 110, the bottom is 128, the letter
        // starts at 114 and the bar spans 20 to 108, which puts the count at exactly 0. That is
        // what the headroom is for.
        column.countRect = QRectF(x, column.bar.top() - StackSpacing - countHeight, columnWidth, countHeight);
        // The test for more than zero matters only when a day's count could equal maxCount without
        // a completion; every other column keeps a blank label in its place.
        column.countText = day.count > 0 && day.count == maxCount ? QString::number(day.count) : QStringLiteral(" ");
        column.accessibleName = QStringLiteral("%1: %2 done").arg(day.letter).arg(day.count);
        layout.columns.append(std::move(column));
    }
    return layout;
}

WeekdayBars::WeekdayBars(double height, QWidget *parent)
    : ChartWidget(parent)
    , m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(viewHeight(height))));
    relayout();
}

void WeekdayBars::setDays(QList<Analytics::WeekdayShare> days)
{
    if (days == m_days) {
        return;
    }
    m_days = std::move(days);
    refresh();
}

QSize WeekdayBars::sizeHint() const
{
    return QSize(280, int(std::ceil(viewHeight(m_height))));
}

QSize WeekdayBars::minimumSizeHint() const
{
    return QSize(80, int(std::ceil(viewHeight(m_height))));
}

void WeekdayBars::relayout()
{
    m_layout = weekdayBarsLayout(m_days, width(), m_height, QFontMetricsF(weekdayCountFont()).height(),
                                 QFontMetricsF(letterFont()).height());
    QList<Element> elements;
    for (const WeekdayBarsLayout::Column &column : std::as_const(m_layout.columns)) {
        // Appended in column order, so an element's index is also its day's index in m_days.
        elements.append(Element{column.slot, column.accessibleName, false});
    }
    setElements(std::move(elements));
}

void WeekdayBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor you = ChartColors::you(palette());
    const QColor quaternary = Theme::label(palette(), Hierarchy::quaternary);
    for (const WeekdayBarsLayout::Column &column : std::as_const(m_layout.columns)) {
        painter.fillPath(topRoundedRect(column.bar, WeekdayBarRadius), column.isFilled ? you : quaternary);
        painter.setFont(weekdayCountFont());
        painter.setPen(Theme::label(palette(), Hierarchy::secondary));
        painter.drawText(column.countRect, Qt::AlignCenter, column.countText);
        painter.setFont(letterFont());
        painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
        painter.drawText(column.letterRect, Qt::AlignCenter, column.letter);
    }
}

} // namespace tandro
