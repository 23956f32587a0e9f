// ShortcutField: look and drawing of one binding's button.
#include "ui/ShortcutField.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tandro {
namespace {

// Decides what a binding's button shows as a plain value, then sizes and paints the button from
// it. Each setter stores one input and calls refresh(), which works out the look again and, if it
// changed, updates the button's properties and asks for layout and a repaint. Measuring and
// painting both use the stored look and labelFont(), so the size always fits the text drawn.
constexpr int MinimumWidth = 96;
constexpr int HorizontalPadding = 8;
constexpr int VerticalPadding = 3;
constexpr qreal CornerRadius = 6;
constexpr int BodyPixelSize = 13;
// Opacities from 0 to 1, laid over palette colours so the button follows the theme.
constexpr qreal RecordingFill = 0.14;
constexpr qreal IdleFill = 0.06;
constexpr qreal IdleOutline = 0.1;
constexpr qreal TertiaryText = 0.26;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// The held modifiers count only while recording; an idle field ignores them.
ShortcutFieldLook shortcutFieldLook(const std::optional<Shortcut> &shortcut, bool isRecording, ShortcutModifiers held)
{
    ShortcutFieldLook look;
    if (isRecording) {
        look.toolTip = QStringLiteral("Press the new shortcut — Esc cancels, Backspace clears it");
        look.tone = ShortcutFieldLook::Tone::accent;
        look.highlighted = true;
        look.text = held.isEmpty() ? QStringLiteral("Type shortcut") : held.names();
        // Held names such as "Ctrl+Shift" use the fixed-width font and the prompt the normal one.
        // Idle looks, "None" included, keep the default, fixed width.
        look.monospaced = !held.isEmpty();
        return look;
    }
    look.toolTip = QStringLiteral("Click to record a new shortcut");
    if (shortcut) {
        look.text = shortcut->displayText();
    } else {
        look.text = QStringLiteral("None");
        look.tone = ShortcutFieldLook::Tone::tertiary;
    }
    return look;
}

ShortcutField::ShortcutField(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Gives a new button its "None" look before any setter runs.
    refresh();
}

void ShortcutField::setShortcut(const std::optional<Shortcut> &shortcut)
{
    m_shortcut = shortcut;
    refresh();
}

void ShortcutField::setRecording(bool isRecording)
{
    m_isRecording = isRecording;
    refresh();
}

void ShortcutField::setHeld(ShortcutModifiers held)
{
    m_held = held;
    refresh();
}

void ShortcutField::refresh()
{
    const ShortcutFieldLook look = shortcutFieldLook(m_shortcut, m_isRecording, m_held);
    // An unchanged look stops here, so setHeld() on an idle field costs no layout or repaint.
    if (look == m_look && !text().isEmpty()) {
        return;
    }
    // Stored before updateGeometry(), because sizeHint() measures m_look.
    m_look = look;
    setText(look.text);
    setToolTip(look.toolTip);
    setAccessibleName(look.text);
    updateGeometry();
    update();
}

// Both fonts get the same pixel size, so switching between them keeps the text at one scale.
QFont ShortcutField::labelFont() const
{
    QFont font = m_look.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : this->font();
    font.setPixelSize(BodyPixelSize);
    return font;
}

QSize ShortcutField::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const int width = metrics.horizontalAdvance(m_look.text) + 2 * HorizontalPadding;
    // The minimum wins up to 80 px of text: 60 px gives 76, raised to 96, while 100 px gives 116.
    return QSize(std::max(MinimumWidth, width), metrics.height() + 2 * VerticalPadding);
}

void ShortcutField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor primary = palette().color(QPalette::WindowText);

    // The outline is drawn inside the bounds: a 1 px line centred half a pixel in.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, CornerRadius, CornerRadius);
    painter.fillPath(shape, m_look.highlighted ? withAlpha(accent, RecordingFill) : withAlpha(primary, IdleFill));
    painter.setPen(QPen(m_look.highlighted ? accent : withAlpha(primary, IdleOutline), 1));
    painter.drawPath(shape);

    // The pen still holds the outline's colour, so the text needs its own before it is drawn.
    switch (m_look.tone) {
    case ShortcutFieldLook::Tone::accent:
        painter.setPen(accent);
        break;
    case ShortcutFieldLook::Tone::primary:
        painter.setPen(primary);
        break;
    case ShortcutFieldLook::Tone::tertiary:
        painter.setPen(withAlpha(primary, TertiaryText));
        break;
    }
    painter.setFont(labelFont());
    // Insets by the same padding sizeHint() adds, which leaves the text its full measured room at
    // the hinted size.
    painter.drawText(rect().adjusted(HorizontalPadding, VerticalPadding, -HorizontalPadding, -VerticalPadding),
                     Qt::AlignCenter, m_look.text);
}

} // namespace tandro
