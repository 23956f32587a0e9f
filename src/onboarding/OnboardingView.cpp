// The first-run flow: its column, its illustration, its keys.
#include "onboarding/OnboardingView.h"

#include "onboarding/OnboardingAccessible.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingCopy.h"
#include "onboarding/OnboardingFade.h"
#include "onboarding/OnboardingProgress.h"
#include "onboarding/OnboardingScene.h"
#include "onboarding/OnboardingTransition.h"
#include "ui/BrevantiMark.h"
#include "ui/ReduceMotion.h"
#include "workspace/WorkspaceController.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tandro {
namespace {

// The illustration's side: a faint wash of the text colour behind the scene.
class SceneArea final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is taken from the palette on each paint, so the wash follows a palette change
        // at the next repaint.
        QPainter painter(this);
        painter.fillRect(rect(),
                         Theme::withOpacity(palette().color(QPalette::Text), OnboardingView::SceneBackdropOpacity));
    }
};

// The guarded pointer is a parameter and so is kept in the coroutine's frame; a controller already
// gone when the task begins makes this do nothing.
QCoro::Task<> recheckOnce(QPointer<OnboardingController> onboarding)
{
    if (onboarding != nullptr) {
        // A named token, not a default argument's temporary in the awaited call: GCC 12 can destroy such a temporary
        // twice.
        const CancelToken token;
        co_await onboarding->recheck(token);
    }
}

// The flow's key handler as the main panel controller holds it; its type tells the flow's own handler apart from
// one another screen installed since.
struct FlowKeys
{
    // Guarded, since the handler is stored in the controller and could be called after the view is
    // gone; it then reports the key as not consumed.
    QPointer<OnboardingView> view;

    bool operator()(QKeyEvent *key) const { return view != nullptr && view->handleKey(key); }
};

// Adds a row inset on both sides, leaving 320 - 2 × 32 = 256 px for its widgets. Rows that need
// the full width are added to the column directly.
QHBoxLayout *insetRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(OnboardingView::ColumnInset, 0, OnboardingView::ColumnInset, 0);
    row->setSpacing(0);
    column->addLayout(row);
    return row;
}

} // namespace

// Builds the column and the illustration once; later changes only swap the contents of the two
// transitions and restyle the controls. Input does not alter the view directly: buttons and keys
// ask the onboarding controller to move or finish, and its stepChanged and completionChanged
// signals bring the result back through showStep() and apply(). So a step changed from elsewhere
// shows in the same way.
OnboardingView::OnboardingView(OnboardingController &onboarding, WorkspaceController &controller, QWidget *parent,
                               ReduceMotion *motion, SteadyClock &clock)
    : QWidget(parent)
    , m_onboarding(onboarding)
    , m_controller(controller)
    , m_motion(motion != nullptr ? motion : &ReduceMotion::shared())
    , m_clock(clock)
    , m_look(OnboardingFlowLook::of(onboarding.step(), onboarding.completion()))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *column = new QWidget(this);
    column->setFixedWidth(ColumnWidth);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, ColumnInset, 0, ColumnInset);
    stack->setSpacing(0);

    m_topRow = new QWidget(column);
    auto *top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new BrevantiMark(16, Hierarchy::primary, m_topRow), 0, Qt::AlignVCenter);
    top->addStretch();
    m_skip = new OnboardingButton(OnboardingButton::Style::plain, QStringLiteral("Skip"), m_topRow, m_motion);
    top->addWidget(m_skip, 0, Qt::AlignVCenter);
    insetRow(stack)->addWidget(m_topRow);
    stack->addStretch(1);

    m_progress = new OnboardingProgress(onboarding.step(), column, m_motion);
    insetRow(stack)->addWidget(m_progress, 0, Qt::AlignLeft);
    stack->addSpacing(18);
    // The copy slides across the column's whole width, so it is not cut at the inset.
    m_copyTransition = new OnboardingTransition(column, m_motion);
    m_copyTransition->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    stack->addWidget(m_copyTransition);
    stack->addStretch(1);

    m_notice = new OnboardingLabel(OnboardingFlowLook::FailureNotice, Theme::font(TextStyle::callout),
                                   Hierarchy::secondary, column);
    m_notice->setAccessibleName(OnboardingFlowLook::FailureNotice);
    m_notice->setContentsMargins(0, 0, 0, 12);
    insetRow(stack)->addWidget(m_notice);

    auto *buttons = insetRow(stack);
    buttons->setSpacing(10);
    m_primary = new OnboardingButton(OnboardingButton::Style::prominent, m_look.primaryTitle, column, m_motion);
    m_back = new OnboardingButton(OnboardingButton::Style::glass, QStringLiteral("Back"), column, m_motion);
    buttons->addWidget(m_primary, 0, Qt::AlignVCenter);
    buttons->addWidget(m_back, 0, Qt::AlignVCenter);
    buttons->addStretch();
    layout->addWidget(column);

    auto *area = new SceneArea(this);
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_sceneTransition = new OnboardingTransition(area, m_motion);
    areaLayout->addWidget(m_sceneTransition);
    layout->addWidget(area, 1);

    // apply() drives these three, so they have to exist before the first showStep().
    m_skipFade = new OnboardingFade(m_skip);
    m_backFade = new OnboardingFade(m_back);
    m_noticeFade = new OnboardingFade(m_notice);
    setTabOrder(m_skip, m_primary);
    setTabOrder(m_primary, m_back);

    connect(m_primary, &QAbstractButton::clicked, this, &OnboardingView::primaryAction);
    connect(m_back, &QAbstractButton::clicked, this, [this] { moveBy(-1); });
    connect(m_skip, &QAbstractButton::clicked, this, &OnboardingView::skip);
    connect(&onboarding, &OnboardingController::stepChanged, this, [this] { showStep(true); });
    connect(&onboarding, &OnboardingController::completionChanged, this, [this] {
        // Read before apply() replaces m_look. The alert is posted only when the notice goes from
        // hidden to shown; a completion change that leaves it up is not announced again.
        const bool wasFailed = m_look.showsNotice;
        apply(true);
        if (!wasFailed && m_look.showsNotice) {
            postAlert(m_notice);
        }
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The signal belongs to the application and arrives whether or not the flow is on screen,
        // hence the visibility check.
        if (state == Qt::ApplicationActive && isVisible()) {
            TaskHandle::start([onboarding = QPointer<OnboardingController>(&m_onboarding)](CancelToken) {
                return recheckOnce(onboarding);
            });
        }
    });
    // Last, since it fills both transitions and, through apply(), touches the fades and buttons
    // made above. Nothing is animated, as there is no earlier step to leave.
    showStep(false);
}

OnboardingView::~OnboardingView()
{
    // Needed besides hideEvent(): once the base destructor runs, a hide no longer reaches this
    // class's override, and the handler would stay installed.
    releaseKeys();
}

OnboardingScene *OnboardingView::scene() const
{
    return qobject_cast<OnboardingScene *>(m_sceneTransition->content());
}

OnboardingCopy *OnboardingView::copy() const
{
    // The transition's content is the inset holder made in showStep(), so the copy is looked up
    // inside it.
    auto *holder = m_copyTransition->content();
    return holder != nullptr ? holder->findChild<OnboardingCopy *>() : nullptr;
}

// Returns true when the key must go no further. A next or previous key counts as consumed even
// when moveBy() declines, at either end of the flow or while saving, so it does not fall through
// to whatever else handles keys.
bool OnboardingView::handleKey(QKeyEvent *event)
{
    const OnboardingKeyAction action =
        onboardingKeyAction(event->key(), event->modifiers(), event->isAutoRepeat(), m_onboarding.step());
    switch (action) {
    case OnboardingKeyAction::pass:
        return false;
    case OnboardingKeyAction::consume:
        return true;
    case OnboardingKeyAction::next:
        moveBy(1);
        return true;
    case OnboardingKeyAction::previous:
        moveBy(-1);
        return true;
    case OnboardingKeyAction::finish:
        m_onboarding.finish();
        return true;
    }
    return false;
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Replaces whatever handler was installed; it is not remembered or put back on hiding.
    m_controller.setKeyInterceptor(FlowKeys{this});
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    releaseKeys();
    QWidget::hideEvent(event);
}

void OnboardingView::releaseKeys()
{
    // Only this view's own handler: a flow shown after this one keeps its keys.
    const FlowKeys *installed = m_controller.keyInterceptor().target<FlowKeys>();
    if (installed != nullptr && (installed->view == this || installed->view == nullptr)) {
        m_controller.setKeyInterceptor({});
    }
}

// Derives the look afresh from the controller's step and completion and sets each control from it,
// so it can be called after either changes, in any order.
void OnboardingView::apply(bool animated)
{
    m_look = OnboardingFlowLook::of(m_onboarding.step(), m_onboarding.completion());
    m_skipFade->setShown(m_look.showsSkip, animated);
    m_backFade->setShown(m_look.showsBack, animated);
    m_noticeFade->setShown(m_look.showsNotice, animated);
    // Disabling the row disables Skip inside it; the primary button and Back sit in the column and
    // are set one by one.
    m_topRow->setEnabled(m_look.controlsEnabled);
    m_primary->setEnabled(m_look.controlsEnabled);
    m_back->setEnabled(m_look.controlsEnabled);
    m_primary->setTitle(m_look.primaryTitle);
    m_primary->setTrailing(m_look.primaryShowsSpinner ? OnboardingButton::Trailing::spinner
                                                      : OnboardingButton::Trailing::returnGlyph);
}

// Builds new copy and a new illustration for the controller's current step rather than altering
// the old ones, because the transitions need separate old and new content. The controller must
// already hold the new step and direction when this runs.
void OnboardingView::showStep(bool animated)
{
    const OnboardingStep step = m_onboarding.step();
    const bool forward = m_onboarding.isMovingForward();
    auto *holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto *inset = new QVBoxLayout(holder);
    // The inset is part of the moving content: the text rests 32 px from the edge, yet slides in a
    // transition as wide as the column. Moving forward, it starts at 32 + 36 = 68 px.
    inset->setContentsMargins(ColumnInset, 0, ColumnInset, 0);
    inset->addWidget(new OnboardingCopy(step, Qt::AlignLeft, holder));
    // The holder is made without a parent; the transition adopts it here and deletes it when the
    // next step replaces it. The scene below is handed over in the same way.
    m_copyTransition->setContent(holder, forward, animated);

    auto *scene = new OnboardingScene(step, nullptr, m_motion, m_clock);
    // The scene's frame keeps 30 px from the area's sides.
    scene->setContentsMargins(30, 0, 30, 0);
    m_sceneTransition->setContent(scene, forward, animated);
    m_progress->setStep(step);
    apply(animated);
}

// Moving between steps needs the onboarding to be still required and no save in progress. moveBy()
// and skip() both ask here, so buttons and keys follow one rule.
bool OnboardingView::canMove() const
{
    return m_onboarding.phase().kind == OnboardingPhase::Kind::required &&
           m_onboarding.completion() != OnboardingCompletion::saving;
}

// The same button advances on the earlier steps and completes the flow on the last, matching the
// title that apply() gives it.
void OnboardingView::primaryAction()
{
    if (m_onboarding.step() == LastOnboardingStep) {
        m_onboarding.finish();
    } else {
        moveBy(1);
    }
}

// Only the sign of the offset counts: a positive one goes a single step forward, anything else a
// single step back. Beyond either end there is no target and the call does nothing. The view
// itself changes later, on stepChanged.
void OnboardingView::moveBy(int offset)
{
    if (!canMove()) {
        return;
    }
    const std::optional<OnboardingStep> target =
        offset > 0 ? nextStep(m_onboarding.step()) : previousStep(m_onboarding.step());
    if (target) {
        m_onboarding.go(*target);
    }
}

// Jumps to the last step without finishing, so the user still completes the flow there; on the
// last step it does nothing.
void OnboardingView::skip()
{
    if (canMove() && m_onboarding.step() != LastOnboardingStep) {
        m_onboarding.go(LastOnboardingStep);
    }
}

} // namespace tandro
