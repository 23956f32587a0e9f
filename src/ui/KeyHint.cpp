// The key-cap hint.
#include "ui/KeyHint.h"

#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tandro {
namespace {

// Measures and paints an optional label followed by keys on a rounded cap. capRect() is the one
// source of the geometry: size() takes the cap's right and bottom edges as the hint's extent, and
// paint() moves the same rectangle to its origin, so measuring and drawing agree. The widget
// stores the two strings and passes them to these static functions.
constexpr qreal Spacing = 5;
constexpr qreal CapPaddingX = 6;
constexpr qreal CapPaddingY = 2.5;
constexpr qreal CapRadius = 6;

} // namespace

KeyHint::KeyHint(QString keys, std::optional<QString> label, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setHint(std::move(keys), std::move(label));
}

QFont KeyHint::font()
{
    return Theme::font(TextStyle::caption, QFont::Medium);
}

QSizeF KeyHint::size(const QString &keys, const std::optional<QString> &label)
{
    const QRectF cap = capRect(keys, label);
    return {cap.right(), cap.bottom()};
}

QRectF KeyHint::capRect(const QString &keys, const std::optional<QString> &label)
{
    const QFontMetricsF metrics(font());
    // A label 30 wide puts the cap at 35; keys 20 wide make the cap 32 wide, so the hint ends at
    // 67. A label that is present but empty still adds the gap.
    const qreal labelWidth = label ? metrics.horizontalAdvance(*label) + Spacing : 0;
    return {labelWidth, 0, metrics.horizontalAdvance(keys) + 2 * CapPaddingX, metrics.height() + 2 * CapPaddingY};
}

void KeyHint::paint(QPainter &painter, const QPointF &origin, const QString &keys, const std::optional<QString> &label,
                    const QPalette &palette)
{
    const QRectF cap = capRect(keys, label).translated(origin);
    // The painter may belong to a caller drawing a whole row, so its font, pen and brush are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    if (label) {
        painter.setPen(Theme::label(palette, Hierarchy::secondary));
        painter.drawText(QRectF(origin.x(), cap.top(), cap.left() - origin.x() - Spacing, cap.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *label);
    }
    const QColor primary = palette.color(QPalette::Text);
    QPainterPath shape;
    shape.addRoundedRect(cap, CapRadius, CapRadius);
    painter.fillPath(shape, Theme::withOpacity(primary, 0.09));
    // The outline lies inside the cap's edge.
    QPainterPath inner;
    // A pen 1 wide covers half a pixel on each side of its path, so an inset of 0.5 keeps it
    // within the cap; the radius shrinks by as much to keep the curves parallel.
    inner.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), CapRadius - 0.5, CapRadius - 0.5);
    painter.setPen(QPen(Theme::withOpacity(Theme::label(palette, Hierarchy::primary), 0.08), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    painter.drawText(cap, Qt::AlignCenter, keys);
    painter.restore();
}

void KeyHint::setHint(QString keys, std::optional<QString> label)
{
    m_keys = std::move(keys);
    m_label = std::move(label);
    setAccessibleName(m_label ? *m_label + QStringLiteral(": ") + m_keys : m_keys);
    // sizeHint() measures the stored strings, so both must be set before this.
    setFixedSize(sizeHint());
    update();
}

QSize KeyHint::sizeHint() const
{
    // toSize() rounds to the nearest pixel, which can lose up to half of one: 67.4 becomes 67, and
    // the added pixel makes it 68.
    return size(m_keys, m_label).toSize() + QSize(1, 1);
}

void KeyHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_keys, m_label, palette());
}

} // namespace tandro
