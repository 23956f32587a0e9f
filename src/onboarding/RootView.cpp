// The main panel's root: the page choice, the onboarding kept in step with the user, and the Store's attachment.
#include "onboarding/RootView.h"

#include "onboarding/DeviceOnboardingMemory.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingLoadingView.h"
#include "onboarding/OnboardingSpinner.h"
#include "onboarding/OnboardingUnavailableView.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/RootFade.h"
#include "onboarding/SignInView.h"
#include "onboarding/SupabaseOnboardingRemote.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "ui/EffectNesting.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRoot, "tandro.onboarding.root")

namespace tandro {
namespace {

constexpr qreal SpinnerSide = 16;

// Reads the session once: a user is checked, nobody once the session is ready resets the controller, and before it
// is ready nothing happens.
QCoro::Task<> followUser(QPointer<OnboardingController> onboarding, QPointer<SessionController> session,
                         CancelToken token)
{
    if (!onboarding || !session) {
        co_return;
    }
    if (const std::optional<QUuid> userId = session->userId()) {
        co_await onboarding->start(*userId, token);
    } else if (session->isReady()) {
        onboarding->reset();
    }
}

QCoro::Task<> checkAgain(QPointer<OnboardingController> onboarding, QUuid userId)
{
    if (onboarding) {
        co_await onboarding->start(userId);
    }
}

QCoro::Task<> signOutOf(QPointer<SessionController> session)
{
    if (session) {
        co_await session->signOut();
    }
}

// The small spinner centred in a page of its own.
QWidget *spinnerPage(QWidget *parent, ReduceMotion *motion)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new OnboardingSpinner(SpinnerSide, page, motion);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

} // namespace

RootView::RootView(SessionController &session, WorkspaceController &controller, RootViewOptions options,
                   QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_controller(controller)
    , m_options(std::move(options))
    , m_stack(new QStackedLayout(this))
{
    if (!m_options.remote) {
        m_options.remote = std::make_shared<SupabaseOnboardingRemote>(session.client());
    }
    if (!m_options.memory) {
        m_options.memory = std::make_shared<DeviceOnboardingMemory>();
    }
    m_onboarding = new OnboardingController(m_options.remote, m_options.memory, OnboardingController::RetryDelay,
                                            m_options.clock ? *m_options.clock : SteadyClock::system(), this);
    m_fade = new RootFade(this);
    setFixedSize(Size);
    m_stack->setContentsMargins(0, 0, 0, 0);

    connect(&session, &SessionController::isReadyChanged, this, &RootView::evaluateSoon);
    connect(&session, &SessionController::userIdChanged, this, &RootView::userChanged);
    connect(&session, &SessionController::isResettingPasswordChanged, this, &RootView::evaluateSoon);
    connect(m_onboarding, &OnboardingController::phaseChanged, this, &RootView::evaluateSoon);
    connect(m_onboarding, &OnboardingController::userIdChanged, this, &RootView::evaluateSoon);
    connect(&controller, &WorkspaceController::storeChanged, this, &RootView::evaluateSoon);

    startUserTask();
    evaluate();
}

RootView::~RootView()
{
    m_userTask.cancel();
}

WorkspaceView *RootView::workspace() const
{
    return m_page == RootPage::workspace ? qobject_cast<WorkspaceView *>(m_pageWidget.data()) : nullptr;
}

RootState RootView::state() const
{
    RootState state;
    state.isReady = m_session.isReady();
    state.userId = m_session.userId();
    state.needsNewPassword = m_session.needsNewPassword();
    if (state.userId) {
        state.phase = m_onboarding->phase(*state.userId);
    }
    if (const Store *store = m_controller.store(); store && !store->isClosed()) {
        state.storeUserId = store->userId();
    }
    return state;
}

void RootView::userChanged()
{
    startUserTask();
    const Store *store = m_controller.store();
    // Signing out drops the Store at once; a Store the sign-out closed is never shown or kept for the next sign-in,
    // even of the same user.
    if (store && (!m_session.userId() || store->isClosed())) {
        m_controller.attachStore(std::nullopt);
        m_session.setCurrentStore(nullptr);
    }
    evaluateSoon();
}

void RootView::startUserTask()
{
    m_userTask.cancel();
    m_userTask = TaskHandle::start([onboarding = QPointer(m_onboarding), session = QPointer(&m_session)](
                                       CancelToken token) { return followUser(onboarding, session, token); });
}

void RootView::evaluateSoon()
{
    if (m_evaluationQueued) {
        return;
    }
    m_evaluationQueued = true;
    // One evaluation after the changes of one turn of the event loop: a check taking its user changes the user
    // before the phase, and between the two a returning user would flash the loading view.
    QMetaObject::invokeMethod(this, &RootView::evaluate, Qt::QueuedConnection);
}

void RootView::evaluate()
{
    m_evaluationQueued = false;
    const RootState current = state();
    const RootPage page = rootPage(current);
    const std::optional<OnboardingPhase> key = rootAnimationKey(current);
    const bool animated = m_hasPage && key != m_animationKey;
    m_animationKey = key;

    const QString identity = pageIdentity(page);
    if (!m_hasPage || page != m_page || identity != m_pageIdentity) {
        QPixmap picture;
        if (animated && m_pageWidget && isVisible()) {
            picture = grabWithoutEffects(m_pageWidget);
        }
        QWidget *old = m_pageWidget;
        if (const QWidget *focus = QApplication::focusWidget(); old && focus && old->isAncestorOf(focus)) {
            // Held here, the keyboard starts from the top of the new page rather than in whichever control the
            // stack would pick; the sign-in screen then puts it in its first field.
            setFocus(Qt::OtherFocusReason);
        }
        m_page = page;
        m_pageIdentity = identity;
        m_hasPage = true;
        m_lastSwitchAnimated = animated;
        m_pageWidget = makePage(page);
        m_stack->addWidget(m_pageWidget);
        m_stack->setCurrentWidget(m_pageWidget);
        if (old) {
            m_stack->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        if (!picture.isNull()) {
            m_fade->start(picture);
        }
        m_fade->raise();
        qCDebug(lcRoot).noquote() << "Page:" << rootPageName(page);
        emit pageChanged(page, animated);
    }
    // The list's keys and its undo act only while its page is the one on screen.
    m_controller.setShowsWorkspace(page == RootPage::workspace);
    if (page == RootPage::storeSpinner) {
        attachWhenQueued();
    }
}

QString RootView::pageIdentity(RootPage page) const
{
    switch (page) {
    case RootPage::workspace:
        return QString::number(quintptr(m_controller.store()));
    case RootPage::unavailable:
        return m_session.userId() ? m_onboarding->phase(*m_session.userId()).message : QString();
    case RootPage::startingSpinner:
    case RootPage::signIn:
    case RootPage::loading:
    case RootPage::onboarding:
    case RootPage::storeSpinner:
        return QString();
    }
    return QString();
}

void RootView::attachWhenQueued()
{
    if (m_attachQueued) {
        return;
    }
    m_attachQueued = true;
    // Attaching emits the controller's change at once; queued, it never runs inside the evaluation that asked for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_attachQueued = false;
            attachStore();
        },
        Qt::QueuedConnection);
}

void RootView::attachStore()
{
    const RootState current = state();
    if (rootPage(current) != RootPage::storeSpinner) {
        return;
    }
    const Store *store = m_controller.store();
    if (store && store->isClosed() && store->userId() == *current.userId) {
        return; // the user's sign-out is under way; its end drops the Store
    }
    m_controller.attachStore(current.userId);
    m_session.setCurrentStore(m_controller.store());
}

QWidget *RootView::makePage(RootPage page)
{
    SteadyClock &clock = m_options.clock ? *m_options.clock : SteadyClock::system();
    switch (page) {
    case RootPage::startingSpinner:
    case RootPage::storeSpinner:
        return spinnerPage(this, m_options.motion);
    case RootPage::signIn:
        return new SignInView(m_session, m_options.outboxFile, this, m_options.motion);
    case RootPage::loading:
        return new OnboardingLoadingView(this, clock, m_options.motion);
    case RootPage::onboarding:
        return new OnboardingView(*m_onboarding, m_controller, this, m_options.motion, clock);
    case RootPage::unavailable: {
        const QUuid userId = m_session.userId().value_or(QUuid());
        return new OnboardingUnavailableView(
            m_onboarding->phase(userId).message,
            [onboarding = QPointer(m_onboarding), userId] { return checkAgain(onboarding, userId); },
            [session = QPointer(&m_session)] { return signOutOf(session); }, this, m_options.motion);
    }
    case RootPage::workspace:
        return new WorkspaceView(m_controller, *m_controller.store(), m_options.workspaceFactories,
                                 WorkspaceEnvironment{m_options.shortcuts, m_options.clock, m_options.motion}, this);
    }
    return nullptr;
}

} // namespace tandro
