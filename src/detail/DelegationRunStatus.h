// DelegationRunStatus: the status line of one run as a button: the agent's mark, the phase's symbol and the status
// sentence (shimmering, with the time it has been running, while the run works), a chevron, and a second line that
// quotes what the run waits on, what it answered or why it stopped. runTintColor turns a run tint into a colour.
#pragma once

#include "detail/RunTexts.h"
#include "ui/SoftButtonStyle.h"

#include <QColor>
#include <QPalette>

#include <chrono>
#include <optional>

class QTimer;

namespace tandro {

class ReduceMotion;
class ShimmerSweep;

QColor runTintColor(RunTint tint, const QPalette &palette);

// Main thread. Draws everything itself in its font (the caller's text style), so it is one element for screen
// readers, named by the sentence and the second line. Only a running run's line ticks: every 30 s while it shows,
// reading the time from TimeContext; other phases change only when their arguments do.
class DelegationRunStatus final : public SoftButton
{
    Q_OBJECT

public:
    static constexpr qreal Spacing = 7;
    static constexpr qreal SymbolSpacing = 5;
    static constexpr qreal LineSpacing = 3;
    static constexpr int DetailLines = 2;
    static constexpr std::chrono::seconds TickInterval{30};

    DelegationRunStatus(qreal iconSize, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    // Shows `run` as `agent` (the route's name) on `macName`; a change of nothing changes nothing.
    void setRun(const DelegationRun &run, const std::optional<QString> &agent, const std::optional<QString> &macName,
                bool macOnline);
    const std::optional<DelegationRun> &run() const { return m_run; }
    const RunStatusLook &look() const { return m_look; }
    // Reads the time again, as each 30 s tick does.
    void tick();
    // Runs only while a running run shows.
    const QTimer &ticker() const { return *m_ticker; }
    const ShimmerSweep &sweep() const { return *m_sweep; }
    // The second line as drawn at the widget's width (cut to two lines), empty without one.
    QString shownDetail() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void followTicks();
    qreal rowHeight() const;
    qreal detailIndent() const { return m_iconSize + Spacing; }

    qreal m_iconSize;
    std::optional<DelegationRun> m_run;
    std::optional<QString> m_agent;
    std::optional<QString> m_macName;
    bool m_macOnline = false;
    RunStatusLook m_look;
    ShimmerSweep *m_sweep; // child
    QTimer *m_ticker;      // child
};

} // namespace tandro
