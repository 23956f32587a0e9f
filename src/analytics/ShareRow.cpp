// The share row: header texts painted on one line, the leading view placed before them, and the bar.
#include "analytics/ShareRow.h"

#include "analytics/ChartWidget.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Paints a name, an optional detail and a count on one line above a capsule bar whose length
// follows the fraction. The constructor takes in the leading view, builds the accessible name and
// fixes the height; resizeEvent places that view and paintEvent draws the rest. headerHeight is
// the shared base: the fixed height, the track's position and the text rectangles are all computed
// from it, so they move together when a font or the leading view's hint differs.
constexpr double BarHeight = 6;
constexpr double BarSpacing = 6;
constexpr double ItemSpacing = 8;
constexpr double MinimumFlexibleSpace = 8;

QFont nameFont()
{
    return Theme::font(TextStyle::subheadline);
}

QFont shareCountFont()
{
    return Theme::font(TextStyle::subheadline, QFont::Medium);
}

QFont shareDetailFont()
{
    return Theme::font(TextStyle::caption);
}

} // namespace

double shareBarFillWidth(double width, double fraction)
{
    // NaN is caught first because std::clamp would pass it through. In a 200-wide track a fraction
    // of 0.25 gives 50, while 0.01 gives 2 and is raised to 4.
    const double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return std::max(4.0, width * clamped);
}

ShareRow::ShareRow(QString name, qint64 count, double fraction, QColor color, std::optional<QString> detail,
                   QWidget *leading, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_count(count)
    , m_fraction(fraction)
    , m_color(color)
    , m_detail(std::move(detail))
    , m_leading(leading)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_leading != nullptr) {
        m_leading->setParent(this);
    }
    QStringList texts{m_name};
    if (m_detail) {
        texts.append(*m_detail);
    }
    texts.append(QString::number(m_count));
    setAccessibleName(texts.join(QStringLiteral(", ")));
    // Rounded up so the bar is never cut: a header of 17.2 gives 17.2 + 6 + 6 = 29.2, hence 30.
    // headerHeight reads m_leading, which the initializer list has already set.
    setFixedHeight(int(std::ceil(headerHeight() + BarSpacing + BarHeight)));
}

double ShareRow::headerHeight() const
{
    const double leadingHeight = m_leading != nullptr ? m_leading->sizeHint().height() : 0;
    return std::max({QFontMetricsF(nameFont()).height(), QFontMetricsF(shareCountFont()).height(), leadingHeight});
}

QRectF ShareRow::trackRect() const
{
    return QRectF(0, headerHeight() + BarSpacing, width(), BarHeight);
}

QRectF ShareRow::fillRect() const
{
    const QRectF track = trackRect();
    // The 4-point minimum can exceed a very narrow track, so the fill is capped at the track's own
    // width.
    return QRectF(track.topLeft(),
                  QSizeF(std::min(track.width(), shareBarFillWidth(track.width(), m_fraction)), BarHeight));
}

QSize ShareRow::sizeHint() const
{
    return QSize(240, int(std::ceil(headerHeight() + BarSpacing + BarHeight)));
}

QSize ShareRow::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

void ShareRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_leading != nullptr) {
        const QSize size = m_leading->sizeHint();
        // Centred on the header line: a view 16 tall in a header of 20 sits at y = 2.
        m_leading->setGeometry(0, int((headerHeight() - size.height()) / 2), size.width(), size.height());
    }
}

void ShareRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double header = headerHeight();

    // From the trailing edge: the count, then the detail; the name takes what is left, less the flexible space.
    const QString countText = QString::number(m_count);
    const QFontMetricsF countMetrics(shareCountFont());
    // The right edge of the space still free; each text drawn from the trailing side moves it
    // left.
    double right = width();
    const double countWidth = countMetrics.horizontalAdvance(countText);
    painter.setFont(shareCountFont());
    painter.setPen(Theme::label(palette(), Hierarchy::primary));
    painter.drawText(QRectF(right - countWidth, 0, countWidth, header), Qt::AlignVCenter | Qt::AlignLeft, countText);
    right -= countWidth;
    if (m_detail) {
        const QFontMetricsF detailMetrics(shareDetailFont());
        const double detailWidth = detailMetrics.horizontalAdvance(*m_detail);
        right -= ItemSpacing;
        painter.setFont(shareDetailFont());
        painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
        painter.drawText(QRectF(right - detailWidth, 0, detailWidth, header), Qt::AlignVCenter | Qt::AlignLeft,
                         *m_detail);
        right -= detailWidth;
    }
    double left = 0;
    if (m_leading != nullptr) {
        left = m_leading->sizeHint().width() + ItemSpacing;
    }
    // In a row 240 wide with a 16-wide count, a 40-wide detail and a 16-wide leading view, right
    // is 240 - 16 - 8 - 40 = 176 and left is 24, so the name gets 176 - 8 - 24 = 144. It stops at
    // 0 when the other parts use up the row, and a longer name is elided.
    const double nameWidth = std::max(0.0, right - MinimumFlexibleSpace - left);
    const QFontMetricsF nameMetrics(nameFont());
    painter.setFont(nameFont());
    painter.setPen(Theme::label(palette(), Hierarchy::primary));
    painter.drawText(QRectF(left, 0, nameWidth, header), Qt::AlignVCenter | Qt::AlignLeft,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, nameWidth));

    fillCapsule(painter, trackRect(), Theme::label(palette(), Hierarchy::quaternary));
    fillCapsule(painter, fillRect(), m_color);
}

} // namespace tandro
