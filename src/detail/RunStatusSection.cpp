// The detail's run line and the popover of the run's timeline.
#include "detail/RunStatusSection.h"

#include "detail/DelegationRunStatus.h"
#include "detail/DelegationRunTimeline.h"
#include "detail/MacDetailState.h"
#include "store/Store.h"
#include "ui/DelegatedStatus.h"
#include "ui/Theme.h"
#include "workspace/MacController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {

RunTimelinePopover::RunTimelinePopover(Store &store, const QUuid &taskId, std::function<void()> retry, QWidget *anchor,
                                       ReduceMotion *motion)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint)
    , m_anchor(anchor)
    , m_scroll(new QScrollArea(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("Run activity"));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    // Its height is the timeline's at the popover's width: the minimum of wrapped texts, taken at whatever width they
    // had before, must not make the scroll area give it more.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *padding = new QVBoxLayout(content);
    padding->setContentsMargins(Padding, Padding, Padding, Padding);
    m_timeline = new DelegationRunTimeline(store, taskId, std::move(retry), content, motion);
    padding->addWidget(m_timeline);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);
    frame->addWidget(m_scroll);
    setFixedWidth(Width);
    content->installEventFilter(this);
    m_timeline->installEventFilter(this);
}

void RunTimelinePopover::place()
{
    m_placeQueued = false;
    QWidget *content = m_scroll->widget();
    const int inner = Width - 2;
    content->layout()->activate();
    // Measured as if the scroll bar took its room: the scroll area decides on its bar at the width it last had, and
    // a text that wraps once more there would keep a bar that is not needed.
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const int wanted = content->heightForWidth(inner - bar);
    const int height = std::min(MaximumHeight, wanted + 2);
    resize(Width, height);
    if (m_anchor == nullptr) {
        return;
    }
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QScreen *screen = m_anchor->screen() != nullptr ? m_anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(anchor.topLeft(), QSize(4000, 4000));
    const int x = std::clamp(anchor.center().x() - Width / 2, room.left(), std::max(room.left(), room.right() - Width));
    int y = anchor.top() - AnchorGap - height;
    if (y < room.top()) {
        y = std::min(anchor.bottom() + AnchorGap, std::max(room.top(), room.bottom() - height));
    }
    move(x, y);
}

bool RunTimelinePopover::eventFilter(QObject *watched, QEvent *event)
{
    // The timeline grows and shrinks as the Store changes; the box follows once the layout has settled.
    if (event->type() == QEvent::LayoutRequest && !m_placeQueued) {
        m_placeQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (m_placeQueued) {
                place();
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

bool RunTimelinePopover::event(QEvent *event)
{
    // Esc belongs to the popover while it is open: the pane's own Esc (close the composer, then the pane) reaches
    // into popups, so it is claimed here before any shortcut sees it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RunTimelinePopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RunTimelinePopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit closed();
}

void RunTimelinePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(Theme::separator(palette()));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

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

RunStatusSection::RunStatusSection(MacDetailState &state, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_state(state)
    , m_motion(motion)
    , m_runButton(new DelegationRunStatus(IconSize, this, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(TextStyle::caption));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_runButton->setToolTip(QStringLiteral("Show this run's activity"));
    m_runButton->setAccessibleDescription(QStringLiteral("Shows the run's activity"));
    // A press on the line while its popover is open only closes the popover, as the popover takes that press.
    m_runButton->setAttribute(Qt::WA_NoMouseReplay);
    column->addWidget(m_runButton);
    m_runButton->hide();
    connect(m_runButton, &QAbstractButton::clicked, this, [this] { m_state.setShowsRun(!m_state.showsRun()); });
    connect(&m_state, &MacDetailState::showsRunChanged, this, &RunStatusSection::showsRunChanged);
    connect(&m_state, &MacDetailState::taskChanged, this, &RunStatusSection::refresh);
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
    if (m_popover != nullptr) {
        m_popover->disconnect(this);
        m_popover->close();
    }
}

void RunStatusSection::refresh()
{
    Store *store = m_state.store();
    const TaskItem &task = m_state.task();
    const std::optional<DelegationRun> run = store != nullptr ? store->delegationStatus(task) : std::nullopt;
    const std::optional<Delegation> delegation = store != nullptr ? store->delegation(task) : std::nullopt;
    m_line = line(task, run.has_value(), delegation.has_value());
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
        if (m_delegated == nullptr) {
            m_delegated = new DelegatedStatus(delegation->agent, IconSize, this, m_motion);
            layout()->addWidget(m_delegated);
        }
        m_delegated->setAgent(delegation->agent);
        m_delegated->show();
    } else if (m_delegated != nullptr) {
        m_delegated->hide();
    }
    setVisible(m_line != Line::none);
    if (m_line != Line::run && m_state.showsRun()) {
        m_state.setShowsRun(false); // nothing left to show the activity of
    }
}

void RunStatusSection::showsRunChanged()
{
    Store *store = m_state.store();
    if (!m_state.showsRun()) {
        if (m_popover != nullptr) {
            m_popover->close();
        }
        return;
    }
    if (m_popover != nullptr || store == nullptr || m_line != Line::run) {
        return;
    }
    m_popover = new RunTimelinePopover(
        *store, m_state.task().id, [this] { retryRun(); }, m_runButton, m_motion);
    connect(m_popover, &RunTimelinePopover::closed, this, [this] { m_state.setShowsRun(false); });
    m_popover->place();
    m_popover->show();
    m_popover->setFocus(Qt::PopupFocusReason);
}

void RunStatusSection::retryRun()
{
    m_state.setShowsRun(false);
    Store *store = m_state.store();
    MacController *controller = m_state.controller();
    if (store == nullptr || controller == nullptr) {
        return;
    }
    const std::optional<Webhook> route = retryRoute(store->webhooks(), store->delegation(m_state.task()));
    if (!route) {
        return;
    }
    controller->setDelegateComposer(route->id);
    controller->setDelegateSendAt(std::nullopt);
}

} // namespace tandro
