// RunStatusSection: the detail's run line, right under the title: the status of the task's current run as a button
// that opens the run's timeline in a popover above it (the timeline scrolling in a box 380 wide and at most 520
// high), or, for a task in Doing handed to an agent without a run to show, "Delegated to" the agent.
#pragma once

#include "detail/DetailEnvironment.h"
#include "detail/DetailPopover.h"
#include "model/TaskItem.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/Webhook.h"

#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class DelegatedStatus;
class DelegationRunStatus;
class DelegationRunTimeline;
class DetailViewState;
class ReduceMotion;
class Store;

// Main thread. The timeline in a vertical scroll area whose preferred height is the timeline's at the popover's
// width; it tells when that height may have changed.
class RunTimelineScroll final : public QScrollArea
{
    Q_OBJECT

public:
    RunTimelineScroll(Store &store, const QUuid &taskId, std::function<void()> retry, int width, int padding,
                      QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    DelegationRunTimeline *timeline() const { return m_timeline; }
    QSize sizeHint() const override;

signals:
    void contentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_width;
    DelegationRunTimeline *m_timeline;
    bool m_changeQueued = false;
};

// Main thread. Part of one detail pane; everything comes from the pane's state and the Store, read again on their
// changes. Hidden while there is no line to show. The popover is open while the state's `showsRun` holds.
class RunStatusSection final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal IconSize = 14;
    static constexpr int TimelineWidth = 380;
    static constexpr int TimelineMaximumHeight = 520;
    static constexpr int TimelinePadding = 18;

    enum class Line { none, run, delegated };
    // Which line stands: a run to show wins; else a task in Doing with a delegation shows "Delegated to".
    static Line line(const TaskItem &task, bool hasRun, bool hasDelegation);
    // The route to retry on: the one the task's delegation names, while it exists.
    static std::optional<Webhook> retryRoute(const QList<Webhook> &routes, const std::optional<Delegation> &delegation);

    RunStatusSection(DetailViewState &state, DetailEnvironment environment, QWidget *parent = nullptr);
    ~RunStatusSection() override;

    Line shownLine() const { return m_line; }
    DelegationRunStatus *runButton() const { return m_runButton; }
    DelegatedStatus *delegatedLine() const { return m_delegated; }
    // The open popover and the timeline in it; none while it is closed.
    DetailPopover *popover() const { return m_popover.data(); }
    RunTimelineScroll *timelineScroll() const { return m_scroll.data(); }
    DelegationRunTimeline *timeline() const;

    // The timeline's Retry: closes the popover and opens the composer for the delegation's route, sending now.
    void retryRun();

private:
    void refresh();
    void showsRunChanged();

    void closePopover();

    DetailViewState &m_state;
    DetailEnvironment m_environment;
    DelegationRunStatus *m_runButton;
    DelegatedStatus *m_delegated = nullptr;
    QPointer<DetailPopover> m_popover;
    QPointer<RunTimelineScroll> m_scroll;
    Line m_line = Line::none;
};

} // namespace tandro
