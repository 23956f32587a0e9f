// The split bar's capsules.
#include "analytics/SplitBar.h"

#include "analytics/ChartColors.h"
#include "analytics/ChartWidget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandro {

// Turns two counts into at most two capsules and paints them, leaving out a side whose count is
// below 1. The widget stores only the counts; paintEvent asks for a layout from the current size
// each time, so a resize leaves nothing stale.
SplitBarLayout splitBarLayout(qint64 you, qint64 agents, QSizeF size)
{
    SplitBarLayout layout;
    const double width = size.width();
    const double gap = you >= 1 && agents >= 1 ? 2 : 0;
    // At least 1, so two zero counts do not divide by zero.
    const double total = double(std::max<qint64>(1, you + agents));
    // The gap comes off before sharing: 1 and 3 in a width of 202 give 200 / 4 = 50 for the user,
    // and the agents run from 52 to 202.
    const double youWidth = double(std::max<qint64>(0, you)) * std::max(1.0, width - gap) / total;
    double x = 0;
    if (you >= 1) {
        const double drawn = std::max(3.0, youWidth);
        layout.you = QRectF(0, 0, drawn, size.height());
        x = drawn + gap;
    }
    if (agents >= 1) {
        layout.agents = QRectF(x, 0, std::max(0.0, width - x), size.height());
    }
    return layout;
}

QString splitBarAccessibleName(qint64 you, qint64 agents)
{
    return QStringLiteral("%1 finished by you, %2 by agents").arg(you).arg(agents);
}

SplitBar::SplitBar(qint64 you, qint64 agents, double height, QWidget *parent)
    : QWidget(parent)
    , m_you(you)
    , m_agents(agents)
    , m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
    setAccessibleName(splitBarAccessibleName(you, agents));
}

void SplitBar::setCounts(qint64 you, qint64 agents)
{
    if (you == m_you && agents == m_agents) {
        return;
    }
    m_you = you;
    m_agents = agents;
    // The accessible name is stored text, so it has to be renewed with the counts.
    setAccessibleName(splitBarAccessibleName(you, agents));
    update();
}

QSize SplitBar::sizeHint() const
{
    return QSize(200, int(std::ceil(m_height)));
}

void SplitBar::paintEvent(QPaintEvent *)
{
    const SplitBarLayout capsules = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (capsules.you) {
        fillCapsule(painter, *capsules.you, ChartColors::you(palette()));
    }
    if (capsules.agents) {
        fillCapsule(painter, *capsules.agents, ChartColors::agents());
    }
}

} // namespace tandro
