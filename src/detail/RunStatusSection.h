// RunStatusSection: the detail's run line, right under the title: the status of the task's current run as a button
// that opens the run's timeline in a popover above it, or, for a task in Doing handed to an agent without a run to
// show, "Delegated to" the agent. RunTimelinePopover is that popover: the timeline scrolling in a box 380 wide and at
// most 520 high.
#pragma once

#include "model/TaskItem.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/Webhook.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace tandro {

class DelegatedStatus;
class DelegationRunStatus;
class DelegationRunTimeline;
class MacDetailState;
class ReduceMotion;
class Store;

// Main thread. A window of its own (Qt::Popup): a click elsewhere or Esc closes it, and `closed` tells so.
class RunTimelinePopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 380;
    static constexpr int MaximumHeight = 520;
    static constexpr int Padding = 18;
    static constexpr int AnchorGap = 6;

    RunTimelinePopover(Store &store, const QUuid &taskId, std::function<void()> retry, QWidget *anchor,
                       ReduceMotion *motion = nullptr);

    DelegationRunTimeline *timeline() const { return m_timeline; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Sizes itself to the timeline (at most 520 high) and stands above the anchor, or below it where the screen has
    // no room above.
    void place();

signals:
    void closed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QScrollArea *m_scroll;
    DelegationRunTimeline *m_timeline;
    bool m_placeQueued = false;
};

// Main thread. Part of one detail pane; everything comes from the pane's state and the Store, read again on their
// changes. Hidden while there is no line to show. The popover is open while the state's `showsRun` holds.
class RunStatusSection final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal IconSize = 14;

    enum class Line { none, run, delegated };
    // Which line stands: a run to show wins; else a task in Doing with a delegation shows "Delegated to".
    static Line line(const TaskItem &task, bool hasRun, bool hasDelegation);
    // The route to retry on: the one the task's delegation names, while it exists.
    static std::optional<Webhook> retryRoute(const QList<Webhook> &routes, const std::optional<Delegation> &delegation);

    RunStatusSection(MacDetailState &state, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    ~RunStatusSection() override;

    Line shownLine() const { return m_line; }
    DelegationRunStatus *runButton() const { return m_runButton; }
    DelegatedStatus *delegatedLine() const { return m_delegated; }
    RunTimelinePopover *popover() const { return m_popover.data(); }

    // The timeline's Retry: closes the popover and opens the composer for the delegation's route, sending now.
    void retryRun();

private:
    void refresh();
    void showsRunChanged();

    MacDetailState &m_state;
    ReduceMotion *m_motion;
    DelegationRunStatus *m_runButton;
    DelegatedStatus *m_delegated = nullptr;
    QPointer<RunTimelinePopover> m_popover;
    Line m_line = Line::none;
};

} // namespace tandro
