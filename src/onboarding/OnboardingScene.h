// OnboardingScene: the frame around one step's illustration: at most 340 by exactly 264, centred; one image for
// screen readers, named by the step's sentence; and the stage clock that builds the illustration up, 0.14 s after
// it shows and then every 0.42 s until its final stage, each change easing along the slow spring.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/SceneKit.h"
#include "platform/Async.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace tandro {

class ReduceMotion;
class ShimmerSweep;

// Main thread. The clock runs only while the scene shows and has not reached its final stage; hiding it or
// changing its step cancels the clock, and a new show starts the illustration over. Under reduced motion the
// final stage shows at once and no clock or easing runs.
class OnboardingScene final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds FirstAdvance{140};
    static constexpr std::chrono::milliseconds LaterAdvance{420};

    // `motion` null: ReduceMotion::shared(); `clock` times the stages.
    OnboardingScene(OnboardingStep step, QWidget *parent = nullptr, ReduceMotion *motion = nullptr,
                    SteadyClock &clock = SteadyClock::system());
    ~OnboardingScene() override;

    OnboardingStep step() const { return m_step; }
    // A new step starts at stage 0 (its final stage under reduced motion).
    void setStep(OnboardingStep step);
    int stage() const { return m_stage; }
    int finalStage() const;
    SceneMoment moment() const;
    SceneDescription description() const;
    // Where the illustration's frame lies in the widget: centred in its contents.
    QRectF frameRect() const;

    bool isClockRunning() const { return m_clock.isRunning(); }
    bool isEasing() const;
    bool isShimmering() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void stageChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> runClock(QPointer<OnboardingScene> scene, SteadyClock &clock, int finalStage,
                                  CancelToken token);
    void runStages();
    void stopStages();
    void advance();
    void updateShimmer();

    OnboardingStep m_step;
    ReduceMotion *m_motion;
    SteadyClock &m_steadyClock;
    int m_stage = 0;
    TaskHandle m_clock;
    QVariantAnimation *m_easing; // child; the milliseconds since the stage was reached
    ShimmerSweep *m_shimmer;     // child; the delegated line's band
};

} // namespace tandro
