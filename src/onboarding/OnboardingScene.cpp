// The illustration's frame, its stage clock and its easing.
#include "onboarding/OnboardingScene.h"

#include "onboarding/DemoScenes.h"
#include "onboarding/OnboardingAccessible.h"
#include "ui/ReduceMotion.h"
#include "ui/ShimmerText.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tandro {

// Plays a step's illustration as numbered stages and paints it centred in the widget. A show calls
// runStages, whose clock coroutine calls advance for each stage, and advance restarts the easing.
// Painting reads the stage, the eased time and the shimmer's phase, so a change to one of these
// also asks for a repaint. A hide, a new step and a new run each go through stopStages first,
// which keeps two clocks from driving one scene.
OnboardingScene::OnboardingScene(OnboardingStep step, QWidget *parent, ReduceMotion *motion, SteadyClock &clock)
    : QWidget(parent)
    , m_step(step)
    , m_motion(motion != nullptr ? motion : &ReduceMotion::shared())
    , m_steadyClock(clock)
    , m_easing(new QVariantAnimation(this))
    , m_shimmer(new ShimmerSweep(this, m_motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleRole(this, QAccessible::Graphic);
    setAccessibleName(DemoScenes::accessibleSentence(step));
    m_easing->setStartValue(0);
    m_easing->setEndValue(0);
    connect(m_easing, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // At the results scene's stage 3 the shimmer lasts just as long as the easing, so the easing's
    // end has to switch it off. The repaint then draws the stage at rest, with no elapsed time
    // set.
    connect(m_easing, &QVariantAnimation::finished, this, [this] {
        updateShimmer();
        update();
    });
    connect(m_shimmer, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
    if (m_motion->isOn()) {
        m_stage = finalStage();
    }
}

OnboardingScene::~OnboardingScene()
{
    m_clock.cancel();
}

void OnboardingScene::setStep(OnboardingStep step)
{
    if (step == m_step) {
        return;
    }
    stopStages();
    m_step = step;
    setAccessibleName(DemoScenes::accessibleSentence(step));
    m_stage = m_motion->isOn() ? finalStage() : 0;
    // While hidden, the scene just takes its starting stage; showEvent starts the clock later.
    if (isVisible()) {
        runStages();
    }
    emit stageChanged();
    update();
}

int OnboardingScene::finalStage() const
{
    return DemoScenes::finalStage(m_step);
}

SceneMoment OnboardingScene::moment() const
{
    SceneMoment moment;
    moment.stage = m_stage;
    if (isEasing()) {
        // The animation counts milliseconds and the moment wants seconds: 210 becomes 0.21. At
        // rest, elapsed keeps its default.
        moment.elapsed = m_easing->currentValue().toDouble() / 1000;
    }
    return moment;
}

SceneDescription OnboardingScene::description() const
{
    return DemoScenes::describe(m_step, moment(), frameRect().width());
}

QRectF OnboardingScene::frameRect() const
{
    const QRectF area = contentsRect();
    const qreal width = std::min<qreal>(area.width(), DemoScenes::MaxWidth);
    // A contents area of 500 by 300 puts a 340 by 264 frame at 80, 18 from its corner. A narrower
    // area shrinks the width but not the height, so in an area lower than 264 the top lies above
    // it.
    return {area.left() + (area.width() - width) / 2, area.top() + (area.height() - DemoScenes::Height) / 2, width,
            DemoScenes::Height};
}

bool OnboardingScene::isEasing() const
{
    return m_easing->state() == QAbstractAnimation::Running;
}

bool OnboardingScene::isShimmering() const
{
    return m_shimmer->isSweeping();
}

QSize OnboardingScene::sizeHint() const
{
    return {int(DemoScenes::MaxWidth), int(DemoScenes::Height)};
}

QSize OnboardingScene::minimumSizeHint() const
{
    return {200, int(DemoScenes::Height)};
}

void OnboardingScene::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    runStages();
}

void OnboardingScene::hideEvent(QHideEvent *event)
{
    stopStages();
    QWidget::hideEvent(event);
}

void OnboardingScene::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = frameRect();
    // The scene is painted from its own origin, so the painter moves to the frame's corner first.
    painter.translate(frame.topLeft());
    paintScene(painter, description(), palette(), m_shimmer->phase());
}

void OnboardingScene::runStages()
{
    stopStages();
    if (m_motion->isOn()) {
        m_stage = finalStage();
    } else {
        m_stage = 0;
        m_clock =
            TaskHandle::start([scene = QPointer<OnboardingScene>(this), &clock = m_steadyClock, last = finalStage()](
                                  CancelToken token) { return runClock(scene, clock, last, std::move(token)); });
    }
    updateShimmer();
    emit stageChanged();
    update();
}

// Leaves m_stage alone: setStep and runStages set it afterwards, and after a hide it stands until
// the next show.
void OnboardingScene::stopStages()
{
    m_clock.cancel();
    m_clock = TaskHandle();
    if (isEasing()) {
        m_easing->stop();
    }
    m_shimmer->stop();
}

QCoro::Task<> OnboardingScene::runClock(QPointer<OnboardingScene> scene, SteadyClock &clock, int finalStage,
                                        CancelToken token)
{
    for (int stage = 1; stage <= finalStage; ++stage) {
        // With a final stage of 3, the stages come 140, 560 and 980 ms after the start.
        co_await sleepFor(clock, stage == 1 ? FirstAdvance : LaterAdvance, token);
        // The scene may have been destroyed or the clock cancelled during the sleep, so this comes
        // before each use of it.
        if (!scene || token.isCancelled()) {
            co_return;
        }
        scene->advance();
    }
}

void OnboardingScene::advance()
{
    m_stage = std::min(m_stage + 1, finalStage());
    // An easing longer than the gap between stages would still be running, and start() does
    // nothing on a running animation.
    m_easing->stop();
    const int duration = DemoScenes::easingMilliseconds(m_step, m_stage);
    m_easing->setDuration(duration);
    m_easing->setStartValue(0);
    // Ending at the duration, on the default linear curve, makes the current value the
    // milliseconds since this stage began.
    m_easing->setEndValue(duration);
    m_easing->start();
    // Has to follow start(): at stage 3 updateShimmer asks isEasing(), and would stop the band if
    // the easing were not yet running.
    updateShimmer();
    emit stageChanged();
    update();
}

void OnboardingScene::updateShimmer()
{
    // The delegated line shows (and shines) at the results scene's stage 2 and while it fades out after it.
    const bool shows = m_step == OnboardingStep::results && (m_stage == 2 || (m_stage == 3 && isEasing()));
    // Acting only on a change lets the sweep run on unbroken from stage 2 into stage 3's easing.
    if (shows == m_shimmer->isSweeping()) {
        return;
    }
    if (shows) {
        m_shimmer->restart();
    } else {
        m_shimmer->stop();
    }
}

} // namespace tandro
