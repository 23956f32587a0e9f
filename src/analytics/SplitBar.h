// SplitBar: one horizontal bar split between what the user finished (at the leading edge, in the user's colour) and
// what agents finished (after a 2-point gap, in the agents' colour), as two capsules.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tandro {

struct SplitBarLayout
{
    std::optional<QRectF> you;
    std::optional<QRectF> agents;

    bool operator==(const SplitBarLayout &) const = default;
};

// The capsules in a bar of `size`. The user's capsule is at least 3 wide so a small share stays visible; the
// agents' capsule takes the rest.
SplitBarLayout splitBarLayout(qint64 you, qint64 agents, QSizeF size);
// "<you> finished by you, <agents> by agents".
QString splitBarAccessibleName(qint64 you, qint64 agents);

// Main thread. Exactly `height` tall and as wide as offered; one element for screen readers.
class SplitBar final : public QWidget
{
    Q_OBJECT

public:
    SplitBar(qint64 you, qint64 agents, double height, QWidget *parent = nullptr);

    void setCounts(qint64 you, qint64 agents);
    qint64 you() const { return m_you; }
    qint64 agents() const { return m_agents; }
    SplitBarLayout layout() const { return splitBarLayout(m_you, m_agents, size()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_you;
    qint64 m_agents;
    double m_height;
};

} // namespace tandro
