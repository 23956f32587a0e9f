// The composer's chip and the option row of the inline lists.
#include "detail/ComposerChip.h"

#include "detail/SpringValue.h"
#include "ui/CheckAction.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandro {

namespace {

constexpr qreal HorizontalPadding = 8;

// Paints nothing at zero or below, and restores the painter so that its pen and brush do not leak
// into the text and icon drawn next.
void paintFill(QPainter &painter, const QRectF &bounds, qreal radius, double opacity, const QPalette &palette)
{
    if (opacity <= 0) {
        return;
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(Theme::label(palette, Hierarchy::quaternary), opacity));
    painter.drawRoundedRect(bounds, radius, radius);
    painter.restore();
}

// The one-pixel inset leaves room for an outline drawn along this path to stay inside the widget.
QPainterPath roundedShape(const QRectF &bounds, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(1, 1, -1, -1), radius, radius);
    return shape;
}

} // namespace

// Being on outranks the pointer: with a hover opacity of 0.45, a chip that is on gives 1 whether
// hovered or not, and one that is off gives 0.45 or 0.
double ToggleFill::opacity(bool isOn, bool isHovered, double hoverOpacity)
{
    if (isOn) {
        return 1;
    }
    return isHovered ? hoverOpacity : 0;
}

// --- ComposerChip

ComposerChip::ComposerChip(const QString &title, const QString &systemImage, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_title(title)
    , m_systemImage(systemImage)
    , m_fill(new SpringValue(this, 0.0, motion))
{
    // Each step of the spring asks for a repaint, and painting reads the value of that moment.
    connect(m_fill, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ComposerChip::setTitle(const QString &title)
{
    if (m_title == title) {
        return;
    }
    m_title = title;
    setAccessibleName(title);
    // The preferred width depends on the title, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ComposerChip::setOn(bool on, const Spring *spring)
{
    if (m_on == on) {
        return;
    }
    m_on = on;
    setCheckedQuietly(this, on); // nothing unless the owner made it checkable
    // Reads the target after m_on has changed. A chip turned off under the pointer settles at the
    // hover opacity, not at zero.
    m_fill->moveTo(fillOpacity(), spring);
}

double ComposerChip::shownFillOpacity() const
{
    // Clamped because a spring may swing past its target, and an opacity outside 0 to 1 has no
    // meaning.
    return std::clamp(m_fill->value(), 0.0, 1.0);
}

QSize ComposerChip::sizeHint() const
{
    const QFont font = Theme::font(TextStyle::caption, QFont::Medium);
    const qreal icon = Theme::pixelSize(TextStyle::caption) + 2;
    // Must agree with the spacing in paintLabel(). With a caption size of 11 and a title 50.3 wide
    // this is 16 + 13 + 4 + 50.3 = 83.3, rounded up to 84 so that the title is not elided for a
    // fraction of a pixel.
    const qreal width = HorizontalPadding * 2 + icon + 4 + QFontMetricsF(font).horizontalAdvance(m_title);
    return QSize(int(std::ceil(width)), int(Height));
}

void ComposerChip::paintLabel(QPainter &painter, const QRectF &bounds)
{
    paintFill(painter, bounds, CornerRadius, shownFillOpacity(), palette());
    const QColor colour = Theme::label(palette(), m_on ? Hierarchy::primary : Hierarchy::secondary);
    const qreal iconSide = Theme::pixelSize(TextStyle::caption) + 2;
    const QRectF content = bounds.adjusted(HorizontalPadding, 0, -HorizontalPadding, 0);
    const QRectF iconArea(content.left(), content.center().y() - iconSide / 2, iconSide, iconSide);
    Symbols::paint(painter, m_systemImage, iconArea, Theme::pixelSize(TextStyle::caption), colour);
    painter.setFont(Theme::font(TextStyle::caption, QFont::Medium));
    painter.setPen(colour);
    const QRectF textArea = content.adjusted(iconSide + 4, 0, 0, 0);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font()).elidedText(m_title, Qt::ElideRight, textArea.width()));
}

QPainterPath ComposerChip::focusShape() const
{
    return roundedShape(QRectF(rect()), CornerRadius);
}

void ComposerChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    SoftButton::enterEvent(event);
    // While the chip is on the target is 1 either way, so hovering changes the fill only of a chip
    // that is off.
    m_fill->moveTo(fillOpacity(), &Spring::quick());
}

void ComposerChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    SoftButton::leaveEvent(event);
    m_fill->moveTo(fillOpacity(), &Spring::quick());
}

// --- OptionRow

namespace {
constexpr qreal ChipIconWidth = 18;
constexpr qreal ChipSpacing = 9;
constexpr qreal CheckmarkSide = 12;
} // namespace

OptionRow::OptionRow(const QString &title, std::optional<QString> detail, IconPainter icon, QWidget *parent,
                     ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_title(title)
    , m_detail(std::move(detail))
    , m_icon(std::move(icon))
    , m_fill(new SpringValue(this, 0.0, motion))
    , m_check(new SpringValue(this, 0.0, motion))
{
    connect(m_fill, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_check, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(title);
    if (m_detail) {
        setAccessibleDescription(*m_detail);
    }
    // Chosen or not is the row's checked state; choosing it again is the owner's to decide, as a click is.
    setCheckedByOwner();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Moves the fill and the checkmark along the same spring, so they arrive together. Setting the
// state the row already has does nothing and leaves a running animation alone.
void OptionRow::setOn(bool on, const Spring *spring)
{
    if (m_on == on) {
        return;
    }
    m_on = on;
    setCheckedQuietly(this, on);
    m_fill->moveTo(ownFill(), spring);
    m_check->moveTo(on ? 1.0 : 0.0, spring);
}

void OptionRow::setSharedFill(bool shared)
{
    m_sharedFill = shared;
    // Jumps without a spring: a row that is on drops its own fill from 1 to 0 at once, instead of
    // fading it out on top of the list's highlight.
    m_fill->moveTo(ownFill(), nullptr);
}

double OptionRow::ownFill() const
{
    // Only a row that is on gives up its fill, hover included; with a shared fill, a row that is
    // off still shows its hover.
    return m_sharedFill && m_on ? 0 : fillOpacity();
}

double OptionRow::shownFillOpacity() const
{
    return std::clamp(m_fill->value(), 0.0, 1.0);
}

QSize OptionRow::sizeHint() const
{
    const QFontMetricsF metrics(Theme::font(TextStyle::callout));
    // Mirrors the spacing of paintLabel(), so change the two together. The fixed parts come to 79
    // pixels, of which painting uses 70, leaving the title 9 to spare at this width.
    qreal width = HorizontalPadding * 2 + ChipIconWidth + ChipSpacing + metrics.horizontalAdvance(m_title) +
                  ChipSpacing + 6 + ChipSpacing + CheckmarkSide;
    if (m_detail) {
        width += QFontMetricsF(Theme::font(TextStyle::caption2)).horizontalAdvance(*m_detail) + ChipSpacing;
    }
    return QSize(int(std::ceil(width)), int(Height));
}

// Lays the row out from both ends: the icon at the left, the checkmark and the detail at the
// right, and the title in what remains. In bounds 300 wide with a detail of 40, the checkmark
// starts at 280, the detail covers 231 to 271, and the title runs from 35 to 216.
void OptionRow::paintLabel(QPainter &painter, const QRectF &bounds)
{
    paintFill(painter, bounds, CornerRadius, shownFillOpacity(), palette());
    const QRectF content = bounds.adjusted(HorizontalPadding, 0, -HorizontalPadding, 0);
    const QRectF iconArea(content.left(), content.top(), ChipIconWidth, content.height());
    if (m_icon) {
        // The icon painter is the owner's code, so whatever it does to the painter's state is
        // undone before the rest is drawn.
        painter.save();
        m_icon(painter, iconArea, palette());
        painter.restore();
    }
    // The checkmark keeps its place at the trailing end whether it shows or not.
    const QRectF checkArea(content.right() - CheckmarkSide, content.center().y() - CheckmarkSide / 2, CheckmarkSide,
                           CheckmarkSide);
    qreal trailing = checkArea.left() - ChipSpacing;
    if (m_detail) {
        painter.setFont(Theme::font(TextStyle::caption2));
        // The detail takes its full width and is never elided; the title gives way to it.
        const qreal width = QFontMetricsF(painter.font()).horizontalAdvance(*m_detail);
        const QRectF detailArea(trailing - width, content.top(), width, content.height());
        painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
        painter.drawText(detailArea, Qt::AlignVCenter | Qt::AlignRight, *m_detail);
        trailing = detailArea.left() - ChipSpacing;
    }
    painter.setFont(Theme::font(TextStyle::callout));
    painter.setPen(Theme::label(palette(), m_on ? Hierarchy::primary : Hierarchy::secondary));
    // The width stops at zero when the row is too narrow for its fixed parts, so elidedText() is
    // not handed a negative width.
    const QRectF titleArea(iconArea.right() + ChipSpacing, content.top(),
                           std::max<qreal>(0, trailing - 6 - (iconArea.right() + ChipSpacing)), content.height());
    painter.drawText(titleArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font()).elidedText(m_title, Qt::ElideRight, titleArea.width()));
    // The scale uses the raw spring value, so an overshoot may briefly enlarge the mark, while the
    // opacity is clamped. Halfway, at 0.5, the mark is drawn at 80 % size and half opacity.
    const double check = m_check->value();
    if (check > 0) {
        const double scale = 0.6 + 0.4 * check; // 60 % while hidden, full size while shown
        painter.save();
        // Moving the origin to the middle and back makes the mark grow around its own centre
        // instead of the row's corner.
        painter.translate(checkArea.center());
        painter.scale(scale, scale);
        painter.translate(-checkArea.center());
        painter.setOpacity(painter.opacity() * std::clamp(check, 0.0, 1.0));
        Symbols::paint(painter, QStringLiteral("checkmark"), checkArea, Theme::pixelSize(TextStyle::caption),
                       Theme::accent(palette()));
        painter.restore();
    }
}

QPainterPath OptionRow::focusShape() const
{
    return roundedShape(QRectF(rect()), CornerRadius);
}

void OptionRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    SoftButton::enterEvent(event);
    m_fill->moveTo(ownFill(), &Spring::quick());
}

void OptionRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    SoftButton::leaveEvent(event);
    m_fill->moveTo(ownFill(), &Spring::quick());
}

// --- FieldOptionRow

namespace {

// The row as a check box (as its sibling option rows are), checked while its choice is on; its field is its child.
class FieldOptionRowAccessible final : public QAccessibleWidget
{
public:
    explicit FieldOptionRowAccessible(FieldOptionRow *row)
        : QAccessibleWidget(row, QAccessible::CheckBox)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Asks the row each time, so the answer cannot lag behind setOn(). The cast holds because
        // the constructor accepts only a FieldOptionRow.
        state.checked = static_cast<const FieldOptionRow *>(widget())->isOn();
        return state;
    }
};

// Qt offers other objects to this factory too; returning null for them leaves them to the other
// factories.
QAccessibleInterface *fieldOptionRowAccessible(const QString &, QObject *object)
{
    if (auto *row = qobject_cast<FieldOptionRow *>(object)) {
        return new FieldOptionRowAccessible(row);
    }
    return nullptr;
}

} // namespace

FieldOptionRow::FieldOptionRow(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    // The static's initialiser runs once per process, with the first row made, so further rows do
    // not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(fieldOptionRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(name);
}

void FieldOptionRow::setOn(bool on)
{
    if (m_on == on) {
        return;
    }
    // Changed before the event goes out, because a screen reader may answer it by reading state()
    // straight away.
    m_on = on;
    QAccessible::State changed;
    // This marks which state changed, not its new value, so it is true when the row is turned off
    // as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace tandro
