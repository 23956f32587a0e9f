// The legend entry.
#include "analytics/ChartKey.h"

#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tandro {
namespace {

// Draws a legend entry as one row of swatch, name and value. sizeHint and paintEvent add up the
// same widths in the same font, so a change to the spacing or font in one must be made in the
// other or the value gets cut off.
constexpr double Swatch = 9;
constexpr double Spacing = 6;

} // namespace

ChartKey::ChartKey(QColor color, QString name, QString value, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_name(std::move(name))
    , m_value(std::move(value))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_name + QStringLiteral(", ") + m_value);
}

void ChartKey::setValue(const QString &value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    setAccessibleName(m_name + QStringLiteral(", ") + m_value);
    // The size policy is fixed, so the layout must ask for the new sizeHint or a longer value
    // would not fit.
    updateGeometry();
    update();
}

QSize ChartKey::sizeHint() const
{
    const QFontMetricsF metrics(Theme::font(TextStyle::caption));
    const double width =
        Swatch + Spacing + metrics.horizontalAdvance(m_name) + Spacing + metrics.horizontalAdvance(m_value);
    // Rounded up so no fraction of a glyph is lost: a name 40.2 wide and a value 20 wide give 9 +
    // 6 + 40.2 + 6 + 20 = 81.2, so 82.
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(Swatch, metrics.height()))));
}

void ChartKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Theme::font(TextStyle::caption);
    const QFontMetricsF metrics(font);
    const double h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // Centred vertically: in a row 15 high the swatch starts at 3.
    painter.drawRoundedRect(QRectF(0, (h - Swatch) / 2, Swatch, Swatch), 2, 2);
    painter.setFont(font);
    double x = Swatch + Spacing;
    const double nameWidth = metrics.horizontalAdvance(m_name);
    painter.setPen(Theme::label(palette(), Hierarchy::secondary));
    painter.drawText(QRectF(x, 0, nameWidth, h), Qt::AlignVCenter | Qt::AlignLeft, m_name);
    x += nameWidth + Spacing;
    painter.setPen(Theme::label(palette(), Hierarchy::primary));
    painter.drawText(QRectF(x, 0, width() - x, h), Qt::AlignVCenter | Qt::AlignLeft, m_value);
}

} // namespace tandro
