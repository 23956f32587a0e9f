// The day bars: layout, the selection with its fade, and painting.
#include "analytics/DayBars.h"

#include "analytics/ChartColors.h"
#include "platform/DateFormat.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Stacks two counts per day into bars, dims the days that are not selected and fades between the
// two states. dayBarsLayout() works out rectangles and target opacities from the inputs;
// relayout() stores them, and paintEvent() blends each target with the opacity the bar had before
// the last change. A click or key goes through activateElement() to setSelection(), which must
// record the drawn opacities before the layout is replaced. Columns, elements and recorded
// opacities share one index.
constexpr double DayColumnSpacing = 4;
constexpr double SegmentSpacing = 2;
constexpr double MinimumSegment = 4;
constexpr double EmptyHeight = 2;
constexpr double DayLabelSpacing = 8;
constexpr double DayBarRadius = 3;
constexpr double UnselectedOpacity = 0.45;

QFont dayLabelFont()
{
    return Theme::font(TextStyle::caption2);
}

// `color` at `opacity` over the opaque `background`, as one opaque colour.
QColor mixedOver(const QColor &color, const QColor &background, double opacity)
{
    // Also catches a fade that runs past 1, which would otherwise mix to values outside the colour
    // range.
    if (opacity >= 1) {
        return color;
    }
    // A weighted mean per channel: 0.2 over 1.0 at opacity 0.45 gives 0.09 + 0.55 = 0.64.
    const auto mix = [opacity](float top, float bottom) { return float(top * opacity + bottom * (1 - opacity)); };
    return QColor::fromRgbF(mix(color.redF(), background.redF()), mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

} // namespace

// Positions are in widget coordinates with y growing downwards, so a bar starts at `height` and
// grows by subtracting.
DayBarsLayout dayBarsLayout(const QList<Analytics::DayBar> &bars, const std::optional<QDate> &selection, double width,
                            double height, double labelHeight)
{
    DayBarsLayout layout;
    // Starting at 1 avoids a division by zero when there are no bars or each total is 0.
    qint64 maxTotal = 1;
    for (const Analytics::DayBar &bar : bars) {
        maxTotal = std::max(maxTotal, bar.you + bar.agents);
    }
    // The busiest day sets the scale for the others: a height of 100 and a maximum of 47 give 2
    // per task. Its two parts with their spacing then take 94 + 2 = 96, which leaves 4 free at the
    // top, enough for one thin part to be raised to MinimumSegment.
    layout.scale = (height - 6) / double(maxTotal);
    const qsizetype n = bars.size();
    // 30 bars in a width of 320 get (320 - 4 * 29) / 30 = 6.8 each. When the spacing alone is
    // wider than the chart, the width becomes 0 and not negative.
    const double columnWidth = n > 0 ? std::max(0.0, (width - DayColumnSpacing * double(n - 1)) / double(n)) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Analytics::DayBar &bar = bars[i];
        DayBarsLayout::Column column;
        column.date = bar.date;
        const double x = double(i) * (columnWidth + DayColumnSpacing);
        // The full height of the column is the element's rectangle, so a day with a low bar or
        // none is as easy to click as a tall one.
        column.slot = QRectF(x, 0, columnWidth, height);
        double bottom = height;
        if (bar.you >= 1) {
            // A small count stays visible beside a large one: at 2 per task, 1 would be 2 high and
            // is drawn 4 high.
            const double h = std::max(MinimumSegment, double(bar.you) * layout.scale);
            column.you = QRectF(x, bottom - h, columnWidth, h);
            // Only the top of the stack is rounded; with agents above, this part keeps square
            // corners.
            column.isYouTopRounded = bar.agents == 0;
            // Moved up only when this part exists, so agents alone stand on the baseline without a
            // gap.
            bottom -= h + SegmentSpacing;
        }
        if (bar.agents >= 1) {
            const double h = std::max(MinimumSegment, double(bar.agents) * layout.scale);
            column.agents = QRectF(x, bottom - h, columnWidth, h);
        }
        if (bar.you + bar.agents == 0) {
            column.empty = QRectF(x, height - EmptyHeight, columnWidth, EmptyHeight);
        }
        // Without a selection no bar is dimmed. A selected date that has no bar dims all of them.
        column.opacity = !selection || *selection == bar.date ? 1 : UnselectedOpacity;
        column.accessibleName = QStringLiteral("%1: %2 done")
                                    .arg(formatLocalizedDate(bar.date, DateFields::fullWeekdayMonthDay))
                                    .arg(bar.you + bar.agents);
        layout.columns.append(std::move(column));
    }
    layout.baseline = QRectF(0, height - 1, width, 1);
    layout.labelLine = QRectF(0, height + DayLabelSpacing, width, labelHeight);
    layout.firstLabel = n > 0 ? formatLocalizedDate(bars.first().date, DateFields::monthDay) : QString();
    // A fixed text, so the caller's last bar has to be today's.
    layout.lastLabel = QStringLiteral("Today");
    return layout;
}

DayBars::DayBars(double height, QWidget *parent)
    : ChartWidget(parent)
    , m_height(height)
    , m_fade(new SpringAnimation(this, Spring::standard(), 1.0))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

void DayBars::setBars(QList<Analytics::DayBar> bars)
{
    if (bars == m_bars) {
        return;
    }
    m_bars = std::move(bars);
    // The recorded opacities belong to the old bars by index. Without them drawnOpacity() returns
    // the targets, so new data appears at once instead of fading.
    m_fromOpacities.clear();
    m_fade->jumpTo(1.0);
    refresh();
}

void DayBars::setSelection(const std::optional<QDate> &selection)
{
    if (selection == m_selection) {
        return;
    }
    // Taken from what is drawn now, not from the old targets, so a change in the middle of a fade
    // goes on from there without a jump. This has to come before refresh(), which replaces the
    // targets.
    QList<double> from;
    for (int i = 0; i < m_layout.columns.size(); ++i) {
        from.append(drawnOpacity(i));
    }
    m_selection = selection;
    refresh();
    m_fromOpacities = from;
    m_fade->animate(0.0, 1.0);
    emit selectionChanged(m_selection);
}

// Goes in a straight line from the recorded opacity to the target as the animation runs from 0 to
// 1: from 1 to 0.45, halfway gives 0.725.
double DayBars::drawnOpacity(int index) const
{
    const double to = m_layout.columns.at(index).opacity;
    if (index >= m_fromOpacities.size()) {
        return to;
    }
    const double progress = m_fade->value().toDouble();
    return m_fromOpacities[index] + (to - m_fromOpacities[index]) * progress;
}

double DayBars::labelHeight() const
{
    return QFontMetricsF(dayLabelFont()).height();
}

QSize DayBars::sizeHint() const
{
    // The height covers bars, spacing and label line as dayBarsLayout() places them; the
    // constructor fixes it. The width is just a preference, as the layout divides whatever it
    // gets.
    return QSize(320, int(std::ceil(m_height + DayLabelSpacing + labelHeight())));
}

QSize DayBars::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

void DayBars::relayout()
{
    m_layout = dayBarsLayout(m_bars, m_selection, width(), m_height, labelHeight());
    QList<Element> elements;
    for (const DayBarsLayout::Column &column : std::as_const(m_layout.columns)) {
        // One button per column in the same order, days with nothing done included, so an
        // element's index can be used on the columns directly.
        elements.append(Element{column.slot, column.accessibleName, true});
    }
    setElements(std::move(elements));
}

void DayBars::activateElement(int index)
{
    setSelection(toggledDaySelection(m_selection, m_layout.columns.at(index).date));
}

int DayBars::initialFocusElement() const
{
    // Prefers the selected day; without a match the base class chooses.
    for (int i = 0; i < m_layout.columns.size(); ++i) {
        if (m_selection == m_layout.columns[i].date) {
            return i;
        }
    }
    return ChartWidget::initialFocusElement();
}

void DayBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor quaternary = Theme::label(palette(), Hierarchy::quaternary);
    const QColor you = ChartColors::you(palette());
    const QColor agents = ChartColors::agents();
    // The bars sit on a chart card, so a dimmed bar is its colour mixed with the card's: it looks as a translucent
    // bar there would, and stays an opaque fill, which QPainter does many times faster than a translucent one of
    // the same height (those it spreads over its thread pool).
    const QColor card = ChartColors::cardBackground(palette());
    for (int i = 0; i < m_layout.columns.size(); ++i) {
        const DayBarsLayout::Column &column = m_layout.columns[i];
        const double opacity = drawnOpacity(i);
        painter.setPen(Qt::NoPen);
        if (column.agents) {
            painter.fillPath(topRoundedRect(*column.agents, DayBarRadius), mixedOver(agents, card, opacity));
        }
        if (column.you) {
            const QColor fill = mixedOver(you, card, opacity);
            if (column.isYouTopRounded) {
                painter.fillPath(topRoundedRect(*column.you, DayBarRadius), fill);
            } else {
                // No rounding is needed under the agents' part, so a plain rectangle does.
                painter.fillRect(*column.you, fill);
            }
        }
        if (column.empty) {
            fillCapsule(painter, *column.empty, Theme::withOpacity(quaternary, opacity));
        }
    }
    // Drawn after the bars, so it covers the lowest unit of each, including half of an empty day's
    // capsule, which is 2 high.
    painter.fillRect(m_layout.baseline, quaternary);

    painter.setFont(dayLabelFont());
    painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
    painter.drawText(m_layout.labelLine, Qt::AlignLeft | Qt::AlignVCenter, m_layout.firstLabel);
    painter.drawText(m_layout.labelLine, Qt::AlignRight | Qt::AlignVCenter, m_layout.lastLabel);

    const int focused = focusedElement();
    if (focused >= 0) {
        // Painted last and around the whole column, so it shows even on a day with nothing done.
        paintFocusMark(painter, m_layout.columns.at(focused).slot, DayBarRadius);
    }
}

} // namespace tandro
