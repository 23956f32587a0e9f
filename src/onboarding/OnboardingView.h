// OnboardingView: the first-run flow while the onboarding is required: a text column (the product's mark and
// Skip, the progress dots and the step's copy, the failure notice, the primary button and Back) beside the step's
// illustration. It reads and drives the onboarding controller and takes the panel's keys while it shows.
#pragma once

#include "onboarding/OnboardingFlowLook.h"
#include "platform/Async.h"

#include <QWidget>

class QKeyEvent;

namespace tandro {

class WorkspaceController;
class OnboardingButton;
class OnboardingController;
class OnboardingCopy;
class OnboardingFade;
class OnboardingLabel;
class OnboardingProgress;
class OnboardingScene;
class OnboardingTransition;
class ReduceMotion;

// Main thread; the controllers outlive it. While it shows, it is the main-panel controller's key interceptor:
// Return, keypad Enter and the arrows move through the steps (Ctrl passes every key on); hidden, it is none. Each
// time the application becomes active while it shows, it asks the controller to check again.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ColumnWidth = 320;
    static constexpr int ColumnInset = 32;
    static constexpr double SceneBackdropOpacity = 0.025;

    // `motion` null: ReduceMotion::shared(); `clock` times the illustrations' stages.
    OnboardingView(OnboardingController &onboarding, WorkspaceController &controller, QWidget *parent = nullptr,
                   ReduceMotion *motion = nullptr, SteadyClock &clock = SteadyClock::system());
    ~OnboardingView() override;

    // The key interceptor: true when the flow consumed the key.
    bool handleKey(QKeyEvent *event);

    OnboardingButton *primaryButton() const { return m_primary; }
    OnboardingButton *backButton() const { return m_back; }
    OnboardingButton *skipButton() const { return m_skip; }
    QWidget *topRow() const { return m_topRow; }
    OnboardingLabel *notice() const { return m_notice; }
    OnboardingProgress *progress() const { return m_progress; }
    OnboardingScene *scene() const;
    OnboardingCopy *copy() const;
    OnboardingTransition *sceneTransition() const { return m_sceneTransition; }
    OnboardingTransition *copyTransition() const { return m_copyTransition; }
    const OnboardingFlowLook &look() const { return m_look; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void releaseKeys();
    void apply(bool animated);
    void showStep(bool animated);
    void primaryAction();
    void moveBy(int offset);
    void skip();
    bool canMove() const;

    OnboardingController &m_onboarding;
    WorkspaceController &m_controller;
    ReduceMotion *m_motion;
    SteadyClock &m_clock;
    OnboardingFlowLook m_look;

    QWidget *m_topRow; // children of this view, all
    OnboardingButton *m_skip;
    OnboardingProgress *m_progress;
    OnboardingTransition *m_copyTransition;
    OnboardingLabel *m_notice;
    OnboardingButton *m_primary;
    OnboardingButton *m_back;
    OnboardingTransition *m_sceneTransition;
    OnboardingFade *m_skipFade;
    OnboardingFade *m_backFade;
    OnboardingFade *m_noticeFade;
};

} // namespace tandro
