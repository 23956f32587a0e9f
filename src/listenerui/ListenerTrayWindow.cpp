// The listener's tray window.
#include "listenerui/ListenerTrayWindow.h"

#include "listener/DelegateListenerController.h"
#include "listenerui/AgentRow.h"
#include "listenerui/ListenerActions.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerRows.h"
#include "listenerui/MenuControls.h"
#include "platform/Async.h"
#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/Divider.h"
#include "ui/LineLimitedLabel.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Builds the tray window once, in the constructor, and from then on fills it from the listener and
// the glyph model. Their signals reach scheduleRefresh(), which runs refresh() while the window is
// visible; popUp() and showEvent() refresh in any case, so changes made while hidden are caught
// up. refresh() sets texts and visibility, hands new rows to the two list models, then fits the
// height and starts or stops the three timers, in that order. Clicks come back as dispatch ids or
// button signals and end in the listener or in one of the app's hooks.
constexpr int ElapsedMs = 1000;
constexpr int UsageMs = 60'000;
constexpr int WindowGap = 4;

QWidget *insetDivider()
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(new Divider(Qt::Horizontal, 1.0));
    return holder;
}

// An exclamation mark beside the listener's error, in orange.
class WarningIcon final : public QWidget
{
public:
    explicit WarningIcon(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The orange is looked up from the palette at each paint, so the icon follows a change of
        // scheme with the next repaint, without the help the label needs from tintWarning().
        QPainter painter(this);
        Symbols::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(rect()), 11,
                       Theme::system(SystemColor::orange, palette()));
    }
};

} // namespace

// Picks an anchor, centres the window on it and clamps the result to the screen. With a 1920 by
// 1080 screen at 0,0, a 24 by 24 icon at 1800,0 and a window of 340 by 400, the centre is 1811,11;
// x would be 1641 but is held to 1580, and y is 23 + 1 + 4 = 28.
QPoint listenerMenuPosition(const QRect &iconGeometry, const std::optional<QPoint> &cursor, const QRect &screen,
                            const QSize &size)
{
    QRect anchor;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty() && screen.intersects(iconGeometry)) {
        anchor = iconGeometry;
    } else if (cursor && screen.contains(*cursor)) {
        // A one-pixel rectangle lets the pointer go through the same arithmetic as an icon.
        anchor = QRect(*cursor, QSize(1, 1));
    } else {
        // QRect::right() is left + width - 1, hence the + 1 here and below: on a 1920 wide screen
        // at 0, a 340 wide window starts at 1580.
        return {screen.right() + 1 - size.width(), screen.top()};
    }
    // When the window is larger than the screen, the upper bound would fall below the lower one,
    // which std::clamp does not allow. The maximum keeps the bounds in order and pins such a
    // window to the left or top edge.
    const int maxX = std::max(screen.left(), screen.right() + 1 - size.width());
    const int maxY = std::max(screen.top(), screen.bottom() + 1 - size.height());
    const int x = std::clamp(anchor.center().x() - size.width() / 2, screen.left(), maxX);
    const bool below = anchor.center().y() < screen.center().y();
    // Above an anchor whose top is at 1056, a window 400 high starts at 1056 - 4 - 400 = 652,
    // leaving the same gap as below one.
    const int y = below ? anchor.bottom() + 1 + WindowGap : anchor.top() - WindowGap - size.height();
    return {x, std::clamp(y, screen.top(), maxY)};
}

// Members are initialised in the order the class declares them, and the list relies on it: m_now
// comes before the delegates that are given it, and each row model and delegate before the list
// view that refers to them. Widgets made here without a parent get one when the layouts below are
// installed.
ListenerTrayWindow::ListenerTrayWindow(DelegateListenerController &listener, ListenerGlyphModel &glyph,
                                       ListenerMenuHooks hooks, std::function<QDateTime()> now, QWidget *parent)
    : Popover(parent)
    , m_listener(&listener)
    , m_glyph(&glyph)
    , m_hooks(std::move(hooks))
    , m_now(now ? std::move(now) : std::function<QDateTime()>(&TimeContext::now))
    , m_tile(new GlyphTile)
    , m_titleLabel(new TextLabel(Theme::systemFont(14, QFont::DemiBold), Hierarchy::primary))
    , m_subtitleLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_pill(new StatusPill)
    , m_warningRow(new QWidget)
    , m_warningLabel(new LineLimitedLabel(Theme::font(TextStyle::caption), Hierarchy::primary, 2))
    , m_signedInPart(new QWidget)
    , m_runningCount(new TextLabel(Theme::font(TextStyle::caption, QFont::Medium), Hierarchy::tertiary))
    , m_runningEmpty(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_runningRows(new ListenerRowsModel(ListenerRowsModel::Kind::running, this))
    , m_runningDelegate(new ListenerRowDelegate(ListenerRowsModel::Kind::running, m_now, this))
    , m_runningList(new ListenerListView(*m_runningRows, *m_runningDelegate))
    , m_agentsChecking(new TextLabel(Theme::font(TextStyle::caption, QFont::Medium), Hierarchy::tertiary))
    , m_claudeRow(new AgentRow(AIRunner::claude))
    , m_codexRow(new AgentRow(AIRunner::codex))
    , m_recentPart(new QWidget)
    , m_recentRows(new ListenerRowsModel(ListenerRowsModel::Kind::recent, this))
    , m_recentDelegate(new ListenerRowDelegate(ListenerRowsModel::Kind::recent, m_now, this))
    , m_recentList(new ListenerListView(*m_recentRows, *m_recentDelegate))
    , m_openApp(new OpenAppRow(std::nullopt))
    , m_checkButton(new MenuIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Check the CLIs again"), 12))
    , m_settingsButton(
          new MenuIconButton(QStringLiteral("gearshape"), QStringLiteral("Delegate Listener settings…"), 12))
    , m_stopListeningButton(new MenuIconButton(QStringLiteral("power"), QStringLiteral("Stop listening"), 12))
    , m_elapsedTimer(new QTimer(this))
    , m_scanTimer(new QTimer(this))
    , m_usageTimer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // fitHeight() asks the layout for its height at this same width, so the two must stay equal.
    setFixedWidth(Width);
    setAccessibleName(QStringLiteral("Delegate Listener"));
    setWindowTitle(QStringLiteral("Delegate Listener"));

    // Header.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 12);
    headerRow->setSpacing(12);
    headerRow->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    m_subtitleLabel->setElideMode(Qt::ElideRight);
    m_titleLabel->setElideMode(Qt::ElideRight);
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_subtitleLabel);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(8);
    headerRow->addWidget(m_pill, 0, Qt::AlignVCenter);

    // The listener's error.
    auto *warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(14, 0, 14, 10);
    warning->setSpacing(6);
    warning->addWidget(new WarningIcon, 0, Qt::AlignTop);
    warning->addWidget(m_warningLabel, 1);
    tintWarning();

    // Running, Agents, Recent.
    QVBoxLayout *runningContent = nullptr;
    // makeSection() hands back the section's column through its last argument. The empty text and
    // the list share that column, and refresh() shows exactly one of them.
    m_runningSection = makeSection(QStringLiteral("Running"), m_runningCount, runningContent);
    m_runningEmpty->setText(
        QStringLiteral("Nothing running. Delegate a task to a Mac route from any device and it runs here."));
    m_runningEmpty->setWordWrap(true);
    m_runningEmpty->setContentsMargins(6, 0, 6, 0);
    runningContent->addWidget(m_runningEmpty);
    runningContent->addWidget(m_runningList);
    QVBoxLayout *agentsContent = nullptr;
    m_agentsSection = makeSection(QStringLiteral("Agents"), m_agentsChecking, agentsContent);
    agentsContent->addWidget(m_claudeRow);
    agentsContent->addWidget(m_codexRow);
    QVBoxLayout *recentContent = nullptr;
    m_recentSection = makeSection(QStringLiteral("Recent"), nullptr, recentContent);
    recentContent->addWidget(m_recentList);

    // The divider sits in the same widget as the section, so hiding m_recentPart removes both and
    // leaves no stray line above the footer.
    auto *recentPart = new QVBoxLayout(m_recentPart);
    recentPart->setContentsMargins(0, 0, 0, 0);
    recentPart->setSpacing(0);
    recentPart->addWidget(insetDivider());
    recentPart->addWidget(m_recentSection);

    // Everything that needs an account hangs under this one widget, so a single setVisible() in
    // refresh() covers it when nobody is signed in.
    auto *signedIn = new QVBoxLayout(m_signedInPart);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(0);
    signedIn->addWidget(insetDivider());
    signedIn->addWidget(m_runningSection);
    signedIn->addWidget(insetDivider());
    signedIn->addWidget(m_agentsSection);
    signedIn->addWidget(m_recentPart);

    // Footer.
    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 8, 8, 8);
    footerRow->setSpacing(2);
    footerRow->addWidget(m_openApp, 1);
    footerRow->addWidget(m_checkButton);
    footerRow->addWidget(m_settingsButton);
    footerRow->addWidget(m_stopListeningButton);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(m_warningRow);
    column->addWidget(m_signedInPart);
    column->addWidget(insetDivider());
    column->addWidget(footer);

    // Each call places its second widget right after its first, so the pairs have to form one
    // chain from the running list down to the last footer button.
    setTabOrder(m_runningList, m_recentList);
    setTabOrder(m_recentList, m_openApp);
    setTabOrder(m_openApp, m_checkButton);
    setTabOrder(m_checkButton, m_settingsButton);
    setTabOrder(m_settingsButton, m_stopListeningButton);

    connect(m_openApp, &QAbstractButton::clicked, this, &ListenerTrayWindow::openApp);
    connect(m_checkButton, &QAbstractButton::clicked, this, &ListenerTrayWindow::checkCLIs);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &ListenerTrayWindow::openListenerSettings);
    connect(m_stopListeningButton, &QAbstractButton::clicked, this, &ListenerTrayWindow::stopListening);
    connect(m_runningList, &ListenerListView::stopRequested, this, &ListenerTrayWindow::stopRun);
    connect(m_runningList, &ListenerListView::openRequested, this, &ListenerTrayWindow::openRun);
    connect(m_recentList, &ListenerListView::openRequested, this, &ListenerTrayWindow::openRun);

    // The timers are only set up here; updateTimers() decides when they run.
    m_elapsedTimer->setInterval(ElapsedMs);
    connect(m_elapsedTimer, &QTimer::timeout, m_runningList, &ListenerListView::updateElapsedTimes);
    m_scanTimer->setInterval(ScanFrameMs);
    // Precise timing keeps the steps close to 16 ms, about 62 frames a second.
    m_scanTimer->setTimerType(Qt::PreciseTimer);
    connect(m_scanTimer, &QTimer::timeout, m_runningList, &ListenerListView::updateScanLines);
    m_usageTimer->setInterval(UsageMs);
    // Usage text depends on the time, so both agent rows are given one shared moment without a
    // full refresh.
    connect(m_usageTimer, &QTimer::timeout, this, [this] {
        const QDateTime now = m_now();
        m_claudeRow->refreshUsage(now);
        m_codexRow->refreshUsage(now);
    });

    // The braced list needs one common type, so these signals must share one signature; a signal
    // with other arguments needs a connect of its own. Nothing merges them: two signals in a row
    // while the window is visible mean two refreshes.
    for (auto signal :
         {&DelegateListenerController::userIdChanged, &DelegateListenerController::runningChanged,
          &DelegateListenerController::startedAtChanged, &DelegateListenerController::recentChanged,
          &DelegateListenerController::lastErrorChanged, &DelegateListenerController::healthChanged,
          &DelegateListenerController::usageChanged, &DelegateListenerController::isCheckingHealthChanged,
          &DelegateListenerController::maxConcurrentRunsChanged, &DelegateListenerController::routeNamesChanged}) {
        connect(&listener, signal, this, &ListenerTrayWindow::scheduleRefresh);
    }
    connect(&glyph, &ListenerGlyphModel::moodChanged, this, &ListenerTrayWindow::scheduleRefresh);
    // A new pose goes straight to the tile and spares the rows a refresh. Poses skipped while
    // hidden are made up for by refresh(), which sets the current one.
    connect(&glyph, &ListenerGlyphModel::poseChanged, this, [this] {
        if (isVisible() && m_glyph) {
            m_tile->setPose(m_glyph->pose());
        }
    });
    // Fills the window before it is first shown. It is still hidden here, so updateTimers() leaves
    // the timers stopped.
    refresh();
}

ListenerTrayWindow::~ListenerTrayWindow() = default;

// Builds a titled section and returns it without a parent, for the caller to add to a layout. The
// title line is the first entry of the column given back in `content`, so whatever the caller adds
// lands below it. `trailing` goes to the right end of the title line and may be null, as for
// Recent.
QWidget *ListenerTrayWindow::makeSection(const QString &title, TextLabel *trailing, QVBoxLayout *&content)
{
    auto *section = new QWidget;
    content = new QVBoxLayout(section);
    content->setContentsMargins(8, 10, 8, 10);
    content->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(6, 0, 6, 2);
    line->setSpacing(0);
    auto *titleLabel = new TextLabel(Theme::font(TextStyle::caption, QFont::Medium), Hierarchy::tertiary);
    titleLabel->setText(title);
    line->addWidget(titleLabel);
    line->addStretch(1);
    if (trailing != nullptr) {
        line->addWidget(trailing);
    }
    content->addLayout(line);
    return section;
}

// Any runner other than claude gets the codex row, so a further runner would need its own case
// here.
AgentRow *ListenerTrayWindow::agentRow(AIRunner runner) const
{
    return runner == AIRunner::claude ? m_claudeRow : m_codexRow;
}

bool ListenerTrayWindow::isTickingElapsed() const
{
    return m_elapsedTimer->isActive();
}

bool ListenerTrayWindow::isScanning() const
{
    return m_scanTimer->isActive();
}

bool ListenerTrayWindow::isTickingUsage() const
{
    return m_usageTimer->isActive();
}

void ListenerTrayWindow::popUp(const QRect &iconGeometry)
{
    // Must come before size() is read below: the refresh sets the height, and the position depends
    // on it.
    refresh();
    QPoint position = pos();
    // Wayland does not let a client place its own top-level windows, so there the current position
    // is passed on as it is.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // This point only chooses the screen; a point on no screen falls back to the primary one.
        QPoint anchor = iconGeometry.isValid() ? iconGeometry.center() : QCursor::pos();
        QScreen *screen = QGuiApplication::screenAt(anchor);
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            position = listenerMenuPosition(iconGeometry, QCursor::pos(), screen->availableGeometry(), size());
        }
    }
    open(nullptr, position);
}

void ListenerTrayWindow::scheduleRefresh()
{
    m_dirty = true;
    if (isVisible()) {
        refresh();
    }
}

void ListenerTrayWindow::refresh()
{
    m_dirty = false;
    // Both are guarded pointers that turn null when their object is destroyed. The window then
    // keeps its last contents.
    if (!m_listener || !m_glyph) {
        return;
    }
    const DelegateListenerController &listener = *m_listener;
    // One moment serves the agent rows and the recent rows' times, so they agree within a refresh.
    const QDateTime now = m_now();

    const ListenerHeaderLook header = listenerHeaderLook(m_glyph->mood(), listener.hostName());
    m_titleLabel->setText(header.title);
    m_subtitleLabel->setText(header.subtitle);
    m_pill->setLook(header.dot, header.pillWord);
    m_tile->setPose(m_glyph->pose());
    m_tile->setToolTip(m_glyph->tooltip());

    m_warningLabel->setText(listener.lastError().value_or(QString()));
    m_warningRow->setVisible(listener.lastError().has_value());

    const bool signedIn = listener.userId().has_value();
    m_signedInPart->setVisible(signedIn);
    m_checkButton->setVisible(signedIn);
    // While a check is going the button spins and takes no clicks, so a second check cannot be
    // started from it.
    m_checkButton->setSpins(listener.isCheckingHealth());
    m_checkButton->setEnabled(!listener.isCheckingHealth());

    RunNaming naming;
    // The lambda holds a guarded pointer rather than the reference, and gives no name once the
    // listener is gone.
    naming.routeName = [listener = m_listener](const QUuid &routeId) -> std::optional<QString> {
        return listener ? listener->routeName(routeId) : std::nullopt;
    };
    naming.task = m_hooks.task;
    // Rebuilt from nothing by the two loops below. A row's `opens` is set exactly where its task
    // is inserted, which keeps clickable rows and openRun() in step.
    m_openers.clear();

    QList<ListenerRowLook> running;
    for (const DelegateDispatch &dispatch : listener.running()) {
        ListenerRowLook look;
        look.id = dispatch.id;
        look.title = runTitle(dispatch, naming);
        look.detail = runDetail(dispatch, naming);
        look.runner = dispatch.runner;
        // A run without a recorded start counts its elapsed time from the dispatch's creation.
        look.startedAt = listener.startedAt().value(dispatch.id, dispatch.createdAt);
        if (const std::optional<TaskItem> task = runTask(dispatch, naming)) {
            look.opens = true;
            m_openers.insert(dispatch.id, *task);
        }
        running.append(look);
    }
    // The model has to be up to date before updateTimers(), which reads its row count.
    m_runningRows->apply(running);
    m_runningEmpty->setVisible(running.isEmpty());
    m_runningList->setVisible(!running.isEmpty());
    m_runningCount->setText(runningCountText(running.size(), listener.maxConcurrentRuns()));

    m_agentsChecking->setText(listener.isCheckingHealth() ? QStringLiteral("Checking…") : QString());
    m_claudeRow->setState(listener.health().claude, listener.usage().value(AIRunner::claude), now);
    m_codexRow->setState(listener.health().codex, listener.usage().value(AIRunner::codex), now);

    QList<ListenerRowLook> recent;
    for (const DelegateDispatch &dispatch : recentRows(listener.running(), listener.recent())) {
        ListenerRowLook look;
        look.id = dispatch.id;
        look.title = runTitle(dispatch, naming);
        look.runner = dispatch.runner;
        look.status = statusLook(dispatch);
        look.dimmed = isDimmedRecent(dispatch);
        // A dispatch without a finish time is dated by its creation.
        look.timeText = formatRelativeDate(dispatch.finishedAt.value_or(dispatch.createdAt), now,
                                           RelativeDateStyle::named, RelativeUnits::abbreviated);
        if (const std::optional<TaskItem> task = runTask(dispatch, naming)) {
            look.opens = true;
            m_openers.insert(dispatch.id, *task);
        }
        recent.append(look);
    }
    m_recentRows->apply(recent);
    m_recentPart->setVisible(!recent.isEmpty());

    m_openApp->setKeys(m_hooks.showHideKeys ? m_hooks.showHideKeys() : std::nullopt);
    // The height comes after every text and visibility change above, since each can alter it. The
    // timers come last because they depend on the rows and on what the agent rows show.
    fitHeight();
    updateTimers();
}

void ListenerTrayWindow::fitHeight()
{
    // The width is fixed; the height follows the content, wrapped lines included.
    layout()->activate();
    // Wrapped labels make the height depend on the width, so the layout is asked for its height at
    // 340; its plain size hint could assume another width and cut off lines.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(Width) : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

// Called at the end of each refresh and on hiding, so it must be harmless to repeat in any state.
void ListenerTrayWindow::updateTimers()
{
    const bool shown = isVisible();
    const bool runs = shown && m_runningRows->rowCount() > 0;
    // A timer that already runs is left alone, because start() would begin its interval anew: with
    // a refresh every 500 ms, the 1000 ms elapsed timer would never fire.
    const auto follow = [](QTimer *timer, bool on) {
        if (on && !timer->isActive()) {
            timer->start();
        } else if (!on && timer->isActive()) {
            timer->stop();
        }
    };
    follow(m_elapsedTimer, runs);
    follow(m_scanTimer, runs);
    // isVisibleTo(this) reads the signed-in part's own state relative to the window; `shown`
    // covers the window itself.
    const bool usage =
        shown && m_signedInPart->isVisibleTo(this) && (m_claudeRow->showsUsage() || m_codexRow->showsUsage());
    follow(m_usageTimer, usage);
}

// Starts from the window's palette and replaces one role, so the label's other colours still
// follow the scheme. Setting the label's palette sends the change event to the label, not to this
// window, so changeEvent() is not entered again from here.
void ListenerTrayWindow::tintWarning()
{
    // The label draws in its palette's text colour; the error's is orange, in the scheme of the moment.
    QPalette colors = palette();
    colors.setColor(QPalette::Text, Theme::system(SystemColor::orange, palette()));
    m_warningLabel->setPalette(colors);
}

void ListenerTrayWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label holds a fixed copy of the orange, which has to be worked out again when the
    // palette changes.
    if (event->type() == QEvent::PaletteChange) {
        tintWarning();
    }
}

void ListenerTrayWindow::showEvent(QShowEvent *event)
{
    Popover::showEvent(event);
    // Marked seen before the refresh, so the header, tile and tooltip are drawn from the glyph
    // model as it stands afterwards.
    if (m_glyph) {
        m_glyph->markSeen();
    }
    // The window counts as visible by now, so this refresh can start the timers, which the one in
    // popUp() cannot do when the window was hidden.
    refresh();
}

bool ListenerTrayWindow::wasJustHidden() const
{
    return wasJustDismissed();
}

// After hide() the window no longer counts as visible when this event arrives, so updateTimers()
// stops all three timers.
void ListenerTrayWindow::hideEvent(QHideEvent *event)
{
    Popover::hideEvent(event);
    updateTimers();
}

// The window is hidden before the hook runs, so it is out of the way when the app comes forward.
// With an empty hook the click just closes the window.
void ListenerTrayWindow::openApp()
{
    hide();
    if (m_hooks.openApp) {
        m_hooks.openApp();
    }
}

// Leaves the window open, so that the spinning button and the agent rows can show the check's
// progress through the listener's signals.
void ListenerTrayWindow::checkCLIs()
{
    startHealthCheck(m_listener);
}

void ListenerTrayWindow::openListenerSettings()
{
    hide();
    if (m_hooks.openSettings) {
        m_hooks.openSettings();
    }
}

void ListenerTrayWindow::stopListening()
{
    hide();
    if (m_listener) {
        m_listener->setEnabled(false);
    }
}

// The window stays open and the row is not removed here; it goes with the refresh that follows
// once the listener's running list changes.
void ListenerTrayWindow::stopRun(const QUuid &dispatchId)
{
    if (m_listener) {
        stopRunOnThisMachine(*m_listener, dispatchId);
    }
}

void ListenerTrayWindow::openRun(const QUuid &dispatchId)
{
    // An id without a task at the last refresh does nothing, and the window stays open.
    const auto found = m_openers.constFind(dispatchId);
    if (found == m_openers.cend()) {
        return;
    }
    // Copied before anything else runs: a refresh set off by hiding or by the hook would clear
    // m_openers and leave `found` pointing at nothing.
    const TaskItem task = *found;
    hide();
    if (m_hooks.showTask) {
        m_hooks.showTask(task);
    }
}

} // namespace tandro
