// The onboarding's capsules and text buttons.
#include "onboarding/OnboardingButton.h"

#include "onboarding/OnboardingFade.h"
#include "onboarding/OnboardingSpinner.h"
#include "ui/ShimmerText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <chrono>

namespace tandro {
namespace {

// Draws a button as a capsule or bare text, with one centred line made of the title and an
// optional trailing glyph or spinner. The setters store their state and ask for a new layout, a
// repaint or both. labelSize() serves sizeHint() and paintLabel() alike, and paintLabel() works
// out the whole picture afresh each time. Two animations drive repaints, the title's fade and the
// spinner's turn, and painting reads their current values.
constexpr qreal LabelSpacing = 8;
constexpr qreal CapsulePadding = 20; // the label's own 6 and the capsule's 14, on each side
constexpr qreal SpinnerSize = 12;
const QString ReturnGlyph = QStringLiteral("⏎");

} // namespace

OnboardingButton::OnboardingButton(Style style, const QString &title, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_style(style)
    , m_titleFade(new QVariantAnimation(this))
    , m_turn(new ShimmerSweep(this, motion, std::chrono::milliseconds(OnboardingSpinner::TurnMilliseconds)))
{
    setText(title);
    setFont(style == Style::plain ? Theme::font(TextStyle::callout) : Theme::font(TextStyle::body, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_titleFade->setStartValue(0.0);
    m_titleFade->setEndValue(1.0);
    m_titleFade->setDuration(slowSpringMilliseconds());
    m_titleFade->setEasingCurve(slowSpringCurve());
    // The update() without arguments is picked, as paintLabel() reads the fade's value itself.
    connect(m_titleFade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_turn, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingButton::setTitle(const QString &title)
{
    if (title == text()) {
        return;
    }
    // Kept before setText() replaces it, because the fade paints both titles.
    m_previousTitle = text();
    setText(title);
    // Stopping first makes a change in mid-fade start again from 0. A hidden button is left with
    // no running fade, so it shows its new title whole.
    m_titleFade->stop();
    if (isVisible()) {
        m_titleFade->start();
    }
    updateGeometry();
    update();
}

void OnboardingButton::setTrailing(Trailing trailing)
{
    if (trailing == m_trailing) {
        return;
    }
    m_trailing = trailing;
    // Every other trailing passes false here, so the turn is asked for only while there is a
    // spinner to paint.
    m_turn->restart(trailing == Trailing::spinner);
    updateGeometry();
    update();
}

void OnboardingButton::setPlainColor(Hierarchy level, bool accent)
{
    m_plainLevel = level;
    m_plainAccent = accent;
    update();
}

void OnboardingButton::setMinimumLabelWidth(qreal width)
{
    m_minimumLabelWidth = width;
    updateGeometry();
}

bool OnboardingButton::isSpinning() const
{
    return m_turn->isSweeping();
}

QSizeF OnboardingButton::labelSize(const QString &title) const
{
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(title);
    if (m_trailing == Trailing::returnGlyph) {
        width += LabelSpacing + metrics.horizontalAdvance(ReturnGlyph);
    } else if (m_trailing == Trailing::spinner) {
        width += LabelSpacing + SpinnerSize;
    }
    // The minimum is compared with title and trailing together. With a minimum of 100, a title of
    // 60 and a glyph of 12 make 60 + 8 + 12 = 80, so the label is 100 wide and a capsule's hint is
    // 100 + 2 * 20 = 140.
    return {std::max(width, m_minimumLabelWidth), metrics.height()};
}

QSize OnboardingButton::sizeHint() const
{
    const QSizeF label = labelSize(text());
    if (m_style == Style::plain) {
        return {qCeil(label.width()) + 4, qCeil(label.height()) + 4};
    }
    return {qCeil(label.width() + 2 * CapsulePadding), CapsuleHeight};
}

QColor OnboardingButton::textColor() const
{
    switch (m_style) {
    case Style::prominent:
        return palette().color(QPalette::Active, QPalette::HighlightedText);
    case Style::glass:
        return Theme::label(palette(), Hierarchy::primary);
    case Style::plain:
        return m_plainAccent ? Theme::accent(palette()) : Theme::label(palette(), m_plainLevel);
    }
    // Reached only by a value outside the enumerators; each style returns above.
    return Theme::label(palette(), Hierarchy::primary);
}

void OnboardingButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    painter.save();
    if (!isEnabled()) {
        // Multiplied into the painter's opacity before `base` is read below, so the dimming
        // carries over to the capsule, both titles and the trailing part.
        painter.setOpacity(painter.opacity() * 0.5);
    }
    // The 1-wide outline is centred on the path and reaches half a unit beyond it; the inset keeps
    // it within the bounds. Bounds 32 high leave a capsule 30 high with a radius of 15, which
    // makes the ends half circles.
    const QRectF capsule = bounds.adjusted(1, 1, -1, -1);
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    if (m_style == Style::prominent) {
        painter.fillPath(shape, Theme::accent(palette()));
    } else if (m_style == Style::glass) {
        painter.fillPath(shape, Theme::label(palette(), Hierarchy::quaternary));
        painter.setPen(QPen(Theme::withOpacity(palette().color(QPalette::Text), 0.08), 1));
        painter.drawPath(shape);
    }

    const QSizeF label = labelSize(text());
    const QFontMetricsF metrics(font());
    const QRectF area(bounds.center().x() - label.width() / 2, bounds.center().y() - label.height() / 2, label.width(),
                      label.height());
    const qreal titleWidth = metrics.horizontalAdvance(text());
    qreal trailingWidth = 0;
    if (m_trailing == Trailing::returnGlyph) {
        trailingWidth = metrics.horizontalAdvance(ReturnGlyph);
    } else if (m_trailing == Trailing::spinner) {
        trailingWidth = SpinnerSize;
    }
    // The title and its trailing glyph sit together in the middle of the label.
    const qreal content = titleWidth + (trailingWidth > 0 ? LabelSpacing + trailingWidth : 0);
    // Centred on what is drawn, not on the label's width, so a minimum width adds equal room on
    // both sides. For a content of 80 around x = 70 the title starts at 30.
    const qreal left = area.center().x() - content / 2;
    painter.setFont(font());
    const QColor color = textColor();
    // A stopped animation keeps its last value, so the value counts only while running; otherwise
    // the current title has full strength.
    const double fade =
        m_titleFade->state() == QAbstractAnimation::Running ? m_titleFade->currentValue().toDouble() : 1.0;
    const double base = painter.opacity();
    if (fade < 1 && !m_previousTitle.isEmpty()) {
        // The two titles share one left edge and their weights add up to `base`. At a fade of 0.25
        // on a disabled button with `base` 0.5, the old title gets 0.375 and the new one 0.125.
        painter.setOpacity(base * (1 - fade));
        painter.setPen(color);
        painter.drawText(QRectF(left, area.top(), metrics.horizontalAdvance(m_previousTitle), area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_previousTitle);
    }
    painter.setOpacity(base * fade);
    painter.setPen(color);
    painter.drawText(QRectF(left, area.top(), titleWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The trailing part takes no share in the cross-fade.
    painter.setOpacity(base);
    const QRectF trailingArea(left + titleWidth + LabelSpacing, area.top(), trailingWidth, area.height());
    if (m_trailing == Trailing::returnGlyph) {
        painter.setOpacity(base * ReturnGlyphOpacity);
        painter.drawText(trailingArea, Qt::AlignLeft | Qt::AlignVCenter, ReturnGlyph);
    } else if (m_trailing == Trailing::spinner) {
        OnboardingSpinner::paint(painter, trailingArea, SpinnerSize, m_turn->phase(), color);
    }
    painter.restore();
}

void OnboardingButton::showEvent(QShowEvent *event)
{
    SoftButton::showEvent(event);
    // Repeats the request of setTrailing() on every show, so a spinner chosen while the button was
    // hidden is asked to turn once it appears.
    m_turn->restart(m_trailing == Trailing::spinner);
}

void OnboardingButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Being disabled changes the opacity but not the size, so no new layout is asked for.
        update();
    }
    SoftButton::changeEvent(event);
}

} // namespace tandro
