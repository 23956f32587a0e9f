// DelegatedStatus: the line that marks a task handed to an agent: the agent's mark, then "Delegated to <agent>"
// shimmering. Screen readers hear it as one line that adds that the agent is working now.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

namespace tandro {

class ReduceMotion;
class ShimmerSweep;

// Main thread. Draws everything itself, so it is one element for screen readers with nothing inside it. The
// static functions serve views that paint the line themselves (the onboarding's illustrations).
class DelegatedStatus final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal Spacing = 7;

    // The text uses the widget's font; `motion` null: ReduceMotion::shared().
    DelegatedStatus(std::optional<QString> agent, qreal iconSize, QWidget *parent = nullptr,
                    ReduceMotion *motion = nullptr);

    // The agent when present and not empty, else "an agent".
    static QString agentName(const std::optional<QString> &agent);
    // "Delegated to " and the agent's name.
    static QString text(const std::optional<QString> &agent);
    // "Delegated to <agent>, working now".
    static QString accessibleText(const std::optional<QString> &agent);
    static QSizeF size(const std::optional<QString> &agent, qreal iconSize, const QFont &font);
    // The row with its left edge at `area`'s left, centred in its height; with a phase the band shines.
    static void paint(QPainter &painter, const QRectF &area, const std::optional<QString> &agent, qreal iconSize,
                      const QFont &font, std::optional<double> phase, const QPalette &palette);

    const std::optional<QString> &agent() const { return m_agent; }
    void setAgent(const std::optional<QString> &agent);
    const ShimmerSweep &sweep() const { return *m_sweep; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_agent;
    qreal m_iconSize;
    ShimmerSweep *m_sweep; // child
};

} // namespace tandro
