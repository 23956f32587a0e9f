// The detail's run line and the popover of the run's timeline.
#include "detail/RunStatusSection.h"

#include "detail/DelegationRunStatus.h"
#include "detail/DelegationRunTimeline.h"
#include "detail/DetailPopover.h"
#include "detail/DetailViewState.h"
#include "store/Store.h"
#include "ui/DelegatedStatus.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tandro {

// Keeps one detail pane's run line and its timeline popover in step with the pane's state and the
// Store. Each change signal leads to refresh(), which reads the run and delegation again and picks
// the line to show. The popover follows the state's `showsRun` flag: the button, a dismissal, a
// retry and the loss of the run line just set the flag, and showsRunChanged() does the opening and
// closing. While it is open, the scroll area reports layout changes back so that the popover can
// be placed again.
RunTimelineScroll::RunTimelineScroll(Store &store, const QUuid &taskId, std::function<void()> retry, int width,
                                     int padding, QWidget *parent, ReduceMotion *motion)
    : QScrollArea(parent)
    , m_width(width)
{
    setAccessibleName(QStringLiteral("Run activity"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(this);
    // Its height is the timeline's at this width: the minimum of wrapped texts, taken at whatever width they had
    // before, must not make the scroll area give it more.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *padded = new QVBoxLayout(content);
    padded->setContentsMargins(padding, padding, padding, padding);
    m_timeline = new DelegationRunTimeline(store, taskId, std::move(retry), content, motion);
    padded->addWidget(m_timeline);
    setWidget(content);
    // Has to come after setWidget(), which turns auto-fill on for the widget it is given; set
    // earlier, it would be undone and an opaque background would cover the popover's own.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    m_timeline->installEventFilter(this);
}

QSize RunTimelineScroll::sizeHint() const
{
    QWidget *content = widget();
    // Applies pending layout changes first, so that the height isn't measured from stale rows.
    // With a bar 14 wide, for example, a width of 380 is measured at 366.
    content->layout()->activate();
    // Measured as if the scroll bar took its room: the scroll area decides on its bar at the width it last had, and
    // a text that wraps once more there would keep a bar that is not needed.
    const int bar = verticalScrollBar()->sizeHint().width();
    return {m_width, content->heightForWidth(m_width - bar)};
}

bool RunTimelineScroll::eventFilter(QObject *watched, QEvent *event)
{
    // The timeline grows and shrinks as the Store changes; the popover follows once the layout has settled.
    if (event->type() == QEvent::LayoutRequest && !m_changeQueued) {
        // One change can send layout requests to both watched widgets, and several in a row. The
        // flag folds them into a single contentChanged(), and is cleared before the signal so that
        // a change made in response queues again.
        m_changeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_changeQueued = false;
            updateGeometry();
            emit contentChanged();
        });
    }
    // The base class watches the content through this same filter to adjust its scroll bars on a
    // resize, so events must be passed on.
    return QScrollArea::eventFilter(watched, event);
}

// The task's status counts only without a run: a finished task that still has a run keeps the run
// line, while a delegated task in To Do without one shows nothing.
RunStatusSection::Line RunStatusSection::line(const TaskItem &task, bool hasRun, bool hasDelegation)
{
    if (hasRun) {
        return Line::run;
    }
    return task.status == TaskStatus::doing && hasDelegation ? Line::delegated : Line::none;
}

std::optional<Webhook> RunStatusSection::retryRoute(const QList<Webhook> &routes,
                                                    const std::optional<Delegation> &delegation)
{
    if (!delegation || !delegation->webhookId) {
        return std::nullopt;
    }
    for (const Webhook &route : routes) {
        if (route.id == *delegation->webhookId) {
            return route;
        }
    }
    return std::nullopt;
}

RunStatusSection::RunStatusSection(DetailViewState &state, DetailEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(environment)
    , m_runButton(new DelegationRunStatus(IconSize, this, environment.motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(TextStyle::caption));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_runButton->setToolTip(QStringLiteral("Show this run's activity"));
    m_runButton->setAccessibleDescription(QStringLiteral("Shows the run's activity"));
    column->addWidget(m_runButton);
    m_runButton->hide();
    connect(m_runButton, &QAbstractButton::clicked, this, [this] { m_state.setShowsRun(!m_state.showsRun()); });
    connect(&m_state, &DetailViewState::showsRunChanged, this, &RunStatusSection::showsRunChanged);
    connect(&m_state, &DetailViewState::taskChanged, this, &RunStatusSection::refresh);
    if (Store *store = m_state.store()) {
        for (auto signal : {&Store::runsChanged, &Store::webhooksChanged, &Store::listenersChanged,
                            &Store::delegationsChanged, &Store::tasksChanged}) {
            connect(store, signal, this, &RunStatusSection::refresh);
        }
    }
    refresh();
}

RunStatusSection::~RunStatusSection()
{
    // Disconnected first, so that a dismissal signalled during the deletion can't call into a
    // section that is itself being destroyed.
    if (m_popover != nullptr) {
        m_popover->disconnect(this);
        delete m_popover;
    }
}

DelegationRunTimeline *RunStatusSection::timeline() const
{
    return m_scroll != nullptr ? m_scroll->timeline() : nullptr;
}

void RunStatusSection::closePopover()
{
    if (m_popover == nullptr) {
        return;
    }
    // Each opening reads the timeline afresh.
    DetailPopover *popover = m_popover;
    // Cleared before anything else, so that an opening before the deferred delete builds a new
    // popover. The disconnect keeps hide() from reporting a dismissal back, and deleteLater() is
    // needed because this can run inside a signal or a retry callback coming from the popover's
    // own contents.
    m_popover = nullptr;
    popover->disconnect(this);
    popover->hide();
    popover->deleteLater();
}

void RunStatusSection::refresh()
{
    Store *store = m_state.store();
    const TaskItem &task = m_state.task();
    const std::optional<DelegationRun> run = store != nullptr ? store->delegationStatus(task) : std::nullopt;
    const std::optional<Delegation> delegation = store != nullptr ? store->delegation(task) : std::nullopt;
    m_line = line(task, run.has_value(), delegation.has_value());
    // A run exists only if there is a Store, so `store` needs no further check here. If the run's
    // route is no longer in the list, `agent` stays empty.
    if (run) {
        std::optional<QString> agent;
        for (const Webhook &route : store->webhooks()) {
            if (route.id == run->webhookId) {
                agent = route.name;
                break;
            }
        }
        m_runButton->setRun(*run, agent, store->runListenerName(*run), store->isListenerOnline(run->webhookId));
    }
    m_runButton->setVisible(m_line == Line::run);
    if (m_line == Line::delegated) {
        // Made on first need and then kept, only hidden and shown. `delegation` is set here, since
        // line() answers `delegated` only with one.
        if (m_delegated == nullptr) {
            m_delegated = new DelegatedStatus(delegation->agent, IconSize, this, m_environment.motion);
            layout()->addWidget(m_delegated);
        }
        m_delegated->setAgent(delegation->agent);
        m_delegated->show();
    } else if (m_delegated != nullptr) {
        m_delegated->hide();
    }
    setVisible(m_line != Line::none);
    // Comes last, when m_line is already up to date, as clearing the flag leads to
    // showsRunChanged().
    if (m_line != Line::run && m_state.showsRun()) {
        m_state.setShowsRun(false); // nothing left to show the activity of
    }
}

void RunStatusSection::showsRunChanged()
{
    Store *store = m_state.store();
    if (!m_state.showsRun()) {
        closePopover();
        return;
    }
    if (m_popover != nullptr || store == nullptr || m_line != Line::run) {
        return;
    }
    m_popover =
        new DetailPopover(TimelineWidth, m_environment.appearanceSettings(), m_runButton, TimelineMaximumHeight);
    m_scroll = new RunTimelineScroll(
        *store, m_state.task().id, [this] { retryRun(); }, TimelineWidth, TimelinePadding, m_popover,
        m_environment.motion);
    m_popover->setContent(m_scroll, 0);
    m_popover->setWindowTitle(QStringLiteral("Run activity"));
    connect(m_popover, &DetailPopover::dismissed, this, [this] { m_state.setShowsRun(false); });
    connect(m_scroll, &RunTimelineScroll::contentChanged, this, [this] {
        // The report comes a turn of the event loop late. Without the visibility test, popUp()
        // could bring back a popover that was hidden in the meantime.
        if (m_popover != nullptr && m_popover->isVisible()) {
            m_popover->popUp(m_runButton);
        }
    });
    m_popover->popUp(m_runButton);
}

void RunStatusSection::retryRun()
{
    // Closing first is possible although the call comes from the timeline, because closePopover()
    // defers the deletion.
    m_state.setShowsRun(false);
    Store *store = m_state.store();
    WorkspaceController *controller = m_state.controller();
    if (store == nullptr || controller == nullptr) {
        return;
    }
    // Looked up at the moment of the retry, as the route may have been removed while the popover
    // was open; then the popover closes and no composer opens.
    const std::optional<Webhook> route = retryRoute(store->webhooks(), store->delegation(m_state.task()));
    if (!route) {
        return;
    }
    controller->setDelegateComposer(route->id);
    controller->setDelegateSendAt(std::nullopt);
}

} // namespace tandro
