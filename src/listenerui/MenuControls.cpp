// The tray window's small controls.
#include "listenerui/MenuControls.h"

#include "ui/BrevantiMark.h"
#include "ui/KeyHint.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace tandro {
namespace {

// Hand-painted controls that share one drawing scheme. MenuRowButton's paint event lays down the
// row fill, the focus ring and the disabled dimming, then calls the subclass's paintLabel for the
// content. Setters only store state and schedule an update, so each paint reads whatever is stored
// at that moment; where the content decides the width, they also ask the layout to measure again.
// The scan line is not a widget: its phase is computed from a moment and handed to its paint
// function.
constexpr double RowRadius = 7;
constexpr int IconSide = 28;
constexpr int RowHeight = 28;
constexpr double MarkSize = 11;
constexpr double RowFontSize = 13;

} // namespace

// Pressed wins over hovered, so a row held down under the pointer gets 0.12, not 0.07 or their
// sum.
double menuRowFillOpacity(bool pressed, bool hovered)
{
    if (pressed) {
        return 0.12;
    }
    return hovered ? 0.07 : 0;
}

void paintMenuRowFill(QPainter &painter, const QRectF &area, const QPalette &palette, bool pressed, bool hovered)
{
    const double opacity = menuRowFillOpacity(pressed, hovered);
    // A row at rest returns before touching the painter.
    if (opacity <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(palette.color(QPalette::WindowText), opacity));
    painter.drawRoundedRect(area, RowRadius, RowRadius);
    painter.restore();
}

void paintMenuFocus(QPainter &painter, const QRectF &area, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette), 0.8), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 wide pen is centred on its path, so the path is pulled in by 1 on each side to keep the
    // whole stroke inside the area. For 100 × 28 the path is 98 × 26 and the stroke's outer edge
    // lands on the widget's edge instead of being clipped.
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), RowRadius, RowRadius);
    painter.restore();
}

MenuRowButton::MenuRowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Reached with Tab, never taken by a click, as in a menu: a clicked button that disables itself (the check
    // arrow while it checks) would hand the focus on to its neighbour as if Tab had moved it, ring and all.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void MenuRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // m_hovered changes only when the pointer enters or leaves, so a button disabled under the
    // pointer still has it set. Masking it with isEnabled() drops the fill at once and brings it
    // back if the button is enabled again.
    paintMenuRowFill(painter, area, palette(), isDown(), m_hovered && isEnabled());
    if (m_keyboardFocus && hasFocus()) {
        paintMenuFocus(painter, area, palette());
    }
    if (!isEnabled()) {
        // Set after the fill and the ring, so it fades only what paintLabel draws.
        painter.setOpacity(0.5);
    }
    paintLabel(painter, area);
}

void MenuRowButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuRowButton::focusInEvent(QFocusEvent *event)
{
    // Any other reason clears the flag. Focus that returns because the window became active again
    // therefore shows no ring, even if Tab had put it there earlier.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void MenuRowButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

MenuIconButton::MenuIconButton(QString symbol, const QString &help, qreal size, QWidget *parent)
    : MenuRowButton(parent)
    , m_symbol(std::move(symbol))
    , m_size(size)
    , m_turn(new QVariantAnimation(this))
{
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(IconSide, IconSide);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    // Loops without end, one turn a second. 360 degrees looks the same as 0, so the jump back to
    // the start is invisible.
    m_turn->setLoopCount(-1);
    // qOverload<> picks the update() without arguments. The new angle is not passed along;
    // paintLabel reads it from the animation.
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void MenuIconButton::setSpins(bool spins)
{
    if (spins == m_spins) {
        return;
    }
    // Stored before follow(), which reads it to decide whether to start or stop.
    m_spins = spins;
    follow();
    // Once the animation stops it sends no more value changes, so this repaint is what puts the
    // symbol upright again.
    update();
}

bool MenuIconButton::isTurning() const
{
    // Asks the animation, not m_spins: a hidden button that is set to spin is not turning.
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize MenuIconButton::sizeHint() const
{
    return {IconSide, IconSide};
}

void MenuIconButton::paintLabel(QPainter &painter, const QRectF &area)
{
    const QColor color = Theme::label(palette(), Hierarchy::secondary);
    if (!isTurning()) {
        Symbols::paint(painter, m_symbol, area, m_size, color);
        return;
    }
    painter.save();
    // Moves the origin to the centre, rotates, and moves it back; without this the symbol would
    // swing around the area's origin. In a 28 × 28 area at 90 degrees, the point (14, 0) goes to
    // (28, 14).
    painter.translate(area.center());
    painter.rotate(m_turn->currentValue().toDouble());
    painter.translate(-area.center());
    Symbols::paint(painter, m_symbol, area, m_size, color);
    painter.restore();
}

void MenuIconButton::showEvent(QShowEvent *event)
{
    MenuRowButton::showEvent(event);
    follow();
}

void MenuIconButton::hideEvent(QHideEvent *event)
{
    MenuRowButton::hideEvent(event);
    follow();
}

// Brings the animation in line with m_spins and visibility. Calling it again with nothing changed
// does nothing, so the setter and the show and hide events can all use it.
void MenuIconButton::follow()
{
    if (m_spins && isVisible()) {
        if (!isTurning()) {
            m_turn->start();
        }
    } else if (isTurning()) {
        m_turn->stop();
    }
}

OpenAppRow::OpenAppRow(std::optional<QString> keys, QWidget *parent)
    : MenuRowButton(parent)
    , m_keys(std::move(keys))
{
    setText(QStringLiteral("Open Tandro"));
    setAccessibleName(text());
    setFixedHeight(RowHeight);
    setFont(Theme::systemFont(RowFontSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OpenAppRow::setKeys(std::optional<QString> keys)
{
    if (keys == m_keys) {
        return;
    }
    m_keys = std::move(keys);
    updateGeometry();
    update();
}

QSize OpenAppRow::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // These margins and gaps must match paintLabel. With a mark 11 wide and text 76.2 wide: 6 + 11
    // + 8 + 76.2 + 6 = 107.2, rounded up to 108.
    double width = 6 + BrevantiMark::width(MarkSize) + 8 + metrics.horizontalAdvance(text()) + 6;
    if (m_keys) {
        // The least room between text and key hint is 4 + 8. A hint 30 wide takes the 107.2 above
        // to 149.2, rounded up to 150.
        width += 4 + 8 + KeyHint::size(*m_keys, std::nullopt).width();
    }
    return {int(std::ceil(width)), RowHeight};
}

QSize OpenAppRow::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout that respects it cannot push the key hint over the
    // text.
    return sizeHint();
}

void OpenAppRow::paintLabel(QPainter &painter, const QRectF &area)
{
    const QRectF inner = area.adjusted(6, 0, -6, 0);
    const QColor primary = Theme::label(palette(), Hierarchy::primary);
    BrevantiMark::paint(painter, QPointF(inner.left(), inner.center().y() - MarkSize / 2), MarkSize, primary);
    double x = inner.left() + BrevantiMark::width(MarkSize) + 8;
    painter.setFont(font());
    painter.setPen(primary);
    // The text box reaches the right margin even when a key hint is drawn there; only the width
    // reserved in sizeHint keeps the two apart.
    painter.drawText(QRectF(x, area.top(), inner.right() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_keys) {
        const QSizeF hint = KeyHint::size(*m_keys, std::nullopt);
        // Anchored to the right margin, so extra row width opens up between text and hint.
        KeyHint::paint(painter, QPointF(inner.right() - hint.width(), area.center().y() - hint.height() / 2), *m_keys,
                       std::nullopt, palette());
    }
}

GlyphTile::GlyphTile(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(38, 38);
    setAccessibleName(QStringLiteral("Listener status"));
}

void GlyphTile::setPose(const ListenerGlyph::Pose &pose)
{
    if (pose == m_pose) {
        return;
    }
    m_pose = pose;
    update();
}

void GlyphTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::label(palette(), Hierarchy::primary);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(palette().color(QPalette::WindowText), 0.06));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // Rendered for the screen's pixel ratio so it stays sharp on dense displays; it is placed (38
    // - 24) / 2 = 7 in from the left and top.
    const QImage glyph = ListenerGlyph::image(m_pose, 0, 24, primary, devicePixelRatioF());
    painter.drawImage(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), glyph);
}

StatusPill::StatusPill(QWidget *parent)
    : QWidget(parent)
{
    setFont(Theme::font(TextStyle::caption, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setLook(const Tint &dot, const QString &word)
{
    if (dot == m_dot && word == m_word) {
        return;
    }
    m_dot = dot;
    m_word = word;
    // The word is painted, not held in a label, so assistive tools learn it only from here.
    setAccessibleName(word);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Left margin 8, dot 6, gap 5, text, right margin 8; paintEvent repeats these numbers. Text
    // 40.3 wide gives 67.3, rounded up to 68.
    return {int(std::ceil(8 + 6 + 5 + metrics.horizontalAdvance(m_word) + 8)), int(std::ceil(metrics.height() + 6))};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(palette().color(QPalette::WindowText), 0.06));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    // Resolved at paint time, so the dot follows the current palette.
    painter.setBrush(m_dot.resolve(palette()));
    painter.drawEllipse(QRectF(8, area.center().y() - 3, 6, 6));
    painter.setPen(Theme::label(palette(), Hierarchy::secondary));
    painter.setFont(font());
    painter.drawText(area.adjusted(8 + 6 + 5, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, m_word);
}

MiniBar::MiniBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(64, 4);
}

void MiniBar::setValue(double percent, std::optional<QColor> accent)
{
    // Stored as given, with no range check here; miniBarLook turns it into a width.
    m_percent = percent;
    m_accent = std::move(accent);
    update();
}

MiniBarLook MiniBar::look() const
{
    return miniBarLook(m_percent, m_accent, width(), palette());
}

void MiniBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MiniBarLook bar = look();
    const QRectF area(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar.track);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    if (bar.fillWidth > 0) {
        painter.setBrush(bar.fill);
        painter.drawRoundedRect(QRectF(area.topLeft(), QSizeF(bar.fillWidth, area.height())), area.height() / 2,
                                area.height() / 2);
    }
}

double ScanLine::phase(const QDateTime &moment)
{
    const double seconds = ListenerGlyph::referenceSeconds(moment);
    const double within = std::fmod(seconds, Period);
    // fmod keeps the sign of its input, so a moment before the reference needs one period added:
    // -0.4 becomes 1.2, phase 0.75. After it, 4.0 leaves 0.8, phase 0.5.
    return (within < 0 ? within + Period : within) / Period;
}

void ScanLine::paint(QPainter &painter, const QRectF &area, const QColor &tint, double phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = area.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(area, radius, radius);
    // Cuts the sweep to the capsule's rounded ends while it enters and leaves; restore() removes
    // the clip.
    painter.setClipPath(capsule);
    painter.setPen(Qt::NoPen);
    painter.fillPath(capsule, Theme::withOpacity(tint, 0.12));
    const double sweep = 0.32 * area.width();
    // The sweep travels the width plus its own length, so it starts and ends out of sight and the
    // wrap does not show. For an area 100 wide starting at 0, the sweep is 32: left is -32 at
    // phase 0, 34 at 0.5 and 100 at 1.
    const double left = area.left() + (area.width() + sweep) * phase - sweep;
    // The gradient is tied to the sweep's own edges, so its bright middle moves along with it.
    QLinearGradient gradient(left, 0, left + sweep, 0);
    gradient.setColorAt(0, Theme::withOpacity(tint, 0));
    gradient.setColorAt(0.5, Theme::withOpacity(tint, 0.85));
    gradient.setColorAt(1, Theme::withOpacity(tint, 0));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(left, area.top(), sweep, area.height()), radius, radius);
    painter.restore();
}

} // namespace tandro
