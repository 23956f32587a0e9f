// The shimmer's sweep and its painting.
#include "ui/ShimmerText.h"

#include "ui/ReduceMotion.h"
#include "ui/Theme.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tandro {
namespace {

// Moves a band of light over a line of text and paints both. ShimmerSweep is the clock: show and
// hide events of the watched widget, restart() and the reduced-motion signal start or stop its
// animation, and phaseChanged announces each step. ShimmerText answers that signal with a repaint,
// in which it reads phase(); without a phase it draws the plain line. The static painting
// functions keep no state, so a view can combine them with a sweep of its own. An accessibility
// factory covers how these widgets are announced.
QAccessibleInterface *shimmerAccessible(const QString &className, QObject *object)
{
    const bool shimmers = className == QLatin1StringView("tandro::ShimmerText") ||
                          className == QLatin1StringView("tandro::DelegatedStatus");
    if (shimmers && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    }
    return nullptr;
}

} // namespace

void installShimmerAccessibility()
{
    // A local static is initialised once, so the factory is installed a single time however many
    // widgets call this.
    static const bool installed = [] {
        QAccessible::installFactory(shimmerAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

ShimmerSweep::ShimmerSweep(QWidget *watched, ReduceMotion *motion, std::chrono::milliseconds duration)
    : QObject(watched)
    , m_watched(watched)
    , m_motion(motion != nullptr ? motion : &ReduceMotion::shared())
    , m_duration(duration)
    , m_animation(new QVariantAnimation(this))
{
    // The end values must be doubles: between integers the animation would give whole numbers and
    // no positions in between. At 1700 ms, 425 ms into a pass is phase 0.25.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(int(duration.count()));
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, &ShimmerSweep::phaseChanged);
    connect(m_motion, &ReduceMotion::isOnChanged, this, [this] {
        // Reduced: the band goes at once. Back to usual motion: the sweep waits for the next show.
        if (m_motion->isOn()) {
            stop();
        }
    });
    // A widget that is already visible sends no Show event now, so its view has to call restart()
    // to begin.
    watched->installEventFilter(this);
}

bool ShimmerSweep::isSweeping() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

std::optional<double> ShimmerSweep::phase() const
{
    if (!isSweeping()) {
        return std::nullopt;
    }
    return m_animation->currentValue().toDouble();
}

void ShimmerSweep::restart(bool wanted)
{
    if (!wanted || m_motion->isOn() || m_watched == nullptr || !m_watched->isVisible()) {
        stop();
        return;
    }
    // start() has no effect on a running animation; stopping first is what takes the phase back to
    // 0.
    m_animation->stop();
    m_animation->start();
    emit phaseChanged();
}

void ShimmerSweep::stop()
{
    // Stopped before the signal goes out, so a view that repaints in response already finds no
    // phase. An idle sweep emits nothing.
    if (isSweeping()) {
        m_animation->stop();
        emit phaseChanged();
    }
}

bool ShimmerSweep::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched) {
        if (event->type() == QEvent::Show) {
            restart();
        } else if (event->type() == QEvent::Hide) {
            stop();
        }
    }
    // The event is only observed and still reaches the widget.
    return QObject::eventFilter(watched, event);
}

ShimmerText::ShimmerText(QString text, QWidget *parent, ReduceMotion *motion, std::chrono::milliseconds duration)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_sweep(new ShimmerSweep(this, motion, duration))
{
    installShimmerAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
    connect(m_sweep, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
}

ShimmerText::Band ShimmerText::band(qreal textWidth, double phase)
{
    // At a width of 100 the band is 50 wide and travels 150: x is -50 at phase 0, 25 at 0.5
    // (centred) and 100 at 1. The minimum of 1 keeps the gradient from having no length when the
    // text is empty.
    const qreal width = std::max<qreal>(textWidth, 1);
    const qreal bandWidth = width / 2;
    return {(width + bandWidth) * phase - bandWidth, bandWidth};
}

QSizeF ShimmerText::size(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void ShimmerText::paint(QPainter &painter, const QRectF &area, const QString &text, const QFont &font,
                        std::optional<double> phase, const QPalette &palette)
{
    const QSizeF laidOut = size(text, font);
    const QRectF line(area.left(), area.center().y() - laidOut.height() / 2, laidOut.width(), laidOut.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(Theme::label(palette, Hierarchy::secondary));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (phase) {
        // Glyphs are filled with the pen's brush, so a gradient brush lights only the glyphs under the band.
        const Band lit = band(laidOut.width(), *phase);
        // Outside its two ends the gradient continues the end colours, which are transparent, so
        // the secondary text drawn first shows unchanged there.
        QLinearGradient gradient(line.left() + lit.x, 0, line.left() + lit.x + lit.width, 0);
        const QColor light = Theme::withOpacity(Theme::label(palette, Hierarchy::primary), 0.85);
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, light);
        gradient.setColorAt(1, Qt::transparent);
        painter.setPen(QPen(QBrush(gradient), 0));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter.restore();
}

void ShimmerText::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    // The size hint follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ShimmerText::sizeHint() const
{
    // toSize() rounds to the nearest pixel; the extra one makes up for rounding down: 80.4 becomes
    // 80, then 81.
    return size(m_text, font()).toSize() + QSize(1, 0);
}

void ShimmerText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(rect()), m_text, font(), m_sweep->phase(), palette());
}

} // namespace tandro
