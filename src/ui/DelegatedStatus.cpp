// The delegated line: the agent's mark beside its shimmering text.
#include "ui/DelegatedStatus.h"

#include "ui/AgentLogo.h"
#include "ui/ShimmerText.h"

#include <QPainter>

#include <algorithm>

namespace tandro {

// Lays out and paints an agent's mark followed by a line of shimmering text. The static text, size
// and paint functions take everything they need as arguments; the widget's sizeHint and paintEvent
// hand them its own agent, icon size and font. The sweep's phaseChanged signal only schedules a
// repaint, and the phase is read when that paint runs.
DelegatedStatus::DelegatedStatus(std::optional<QString> agent, qreal iconSize, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_agent(std::move(agent))
    , m_iconSize(iconSize)
    , m_sweep(new ShimmerSweep(this, motion))
{
    installShimmerAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(accessibleText(m_agent));
    connect(m_sweep, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
}

QString DelegatedStatus::agentName(const std::optional<QString> &agent)
{
    return agent && !agent->isEmpty() ? *agent : QStringLiteral("an agent");
}

QString DelegatedStatus::text(const std::optional<QString> &agent)
{
    return QStringLiteral("Delegated to ") + agentName(agent);
}

QString DelegatedStatus::accessibleText(const std::optional<QString> &agent)
{
    return text(agent) + QStringLiteral(", working now");
}

QSizeF DelegatedStatus::size(const std::optional<QString> &agent, qreal iconSize, const QFont &font)
{
    const QSizeF line = ShimmerText::size(text(agent), font);
    return {iconSize + Spacing + line.width(), std::max(iconSize, line.height())};
}

void DelegatedStatus::paint(QPainter &painter, const QRectF &area, const std::optional<QString> &agent, qreal iconSize,
                            const QFont &font, std::optional<double> phase, const QPalette &palette)
{
    // Centred on the area's height: in an area 20 high starting at 0, a mark of 16 begins at 10 -
    // 8 = 2.
    const QRectF mark(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
    // The mark takes the label as given: an empty name still asks for the generic mark.
    AgentMark::paint(painter, mark, agent, iconSize, palette);
    // The text gets what is left after the mark and the gap: in an area 100 wide with a mark of 16
    // it starts at 23 and is 77 wide. An area too narrow for both gives width 0 rather than a
    // negative one.
    const QRectF line(mark.right() + Spacing, area.top(), std::max<qreal>(0, area.right() - mark.right() - Spacing),
                      area.height());
    ShimmerText::paint(painter, line, text(agent), font, phase, palette);
}

void DelegatedStatus::setAgent(const std::optional<QString> &agent)
{
    // An absent and an empty agent read the same but count as different here, because the mark is
    // given the label as it is.
    if (agent == m_agent) {
        return;
    }
    m_agent = agent;
    setAccessibleName(accessibleText(m_agent));
    updateGeometry();
    update();
}

QSize DelegatedStatus::sizeHint() const
{
    const QSizeF laidOut = size(m_agent, m_iconSize, font());
    // Rounded up so that a fractional text width is not cut: 90.3 becomes 91, then 92 with the
    // spare pixel.
    return {qCeil(laidOut.width()) + 1, qCeil(laidOut.height())};
}

void DelegatedStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), m_agent, m_iconSize, font(), m_sweep->phase(), palette());
}

} // namespace tandro
