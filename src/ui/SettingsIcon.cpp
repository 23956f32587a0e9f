// The coloured symbol tile.
#include "ui/SettingsIcon.h"

#include "ui/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tandro {

// Draws a white symbol on a shaded, rounded tile. The widget keeps only symbol, colour and size,
// and passes them to the static paint() with its current palette on each paint event, so no colour
// is cached. Code without a widget can call paint() on its own painter.
SettingsIcon::SettingsIcon(const QString &symbol, SystemColor color, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QColor SettingsIcon::topColor(SystemColor color, const QPalette &palette)
{
    // The colour's own gentle gradient: a little lighter at the top than at the bottom.
    const QColor base = Theme::system(color, palette);
    // Each channel goes 18 % of the way to 1: 0.5 becomes 0.5 + 0.5 × 0.18 = 0.59, while 1 stays
    // 1.
    return QColor::fromRgbF(base.redF() + (1 - base.redF()) * 0.18f, base.greenF() + (1 - base.greenF()) * 0.18f,
                            base.blueF() + (1 - base.blueF()) * 0.18f);
}

QColor SettingsIcon::bottomColor(SystemColor color, const QPalette &palette)
{
    return Theme::system(color, palette);
}

void SettingsIcon::paint(QPainter &painter, const QRectF &area, const QString &symbol, SystemColor color, qreal size,
                         const QPalette &palette)
{
    const QRectF tile(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, topColor(color, palette));
    shade.setColorAt(1, bottomColor(color, palette));
    QPainterPath shape;
    shape.addRoundedRect(tile, cornerRadius(size), cornerRadius(size));
    // Saved so that the antialiasing hint does not stay on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, shade);
    painter.restore();
    Symbols::paint(painter, symbol, tile, symbolSize(size), Qt::white);
}

QSize SettingsIcon::sizeHint() const
{
    // Rounded up so that a fractional tile is not clipped: 20.5 asks for 21 px.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void SettingsIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_symbol, m_color, m_size, palette());
}

} // namespace tandro
