// OnboardingLoadingView: what shows while the account's onboarding is being checked: a quiet spinner that fades
// in only when the check takes longer than half a second.
#pragma once

#include "platform/Async.h"

#include <QWidget>

#include <chrono>

namespace tandro {

class OnboardingFade;
class OnboardingSpinner;
class ReduceMotion;

// Main thread. Each show starts invisible; the wait is cancelled when it hides. Nothing turns before the indicator
// shows.
class OnboardingLoadingView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds SlowAfter{500};

    // `clock` times the half second; `motion` null: ReduceMotion::shared().
    explicit OnboardingLoadingView(QWidget *parent = nullptr, SteadyClock &clock = SteadyClock::system(),
                                   ReduceMotion *motion = nullptr);
    ~OnboardingLoadingView() override;

    bool isSlow() const { return m_isSlow; }
    OnboardingSpinner *indicator() const { return m_indicator; }
    bool isWaiting() const { return m_wait.isRunning(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QCoro::Task<> waitThenShow(QPointer<OnboardingLoadingView> view, SteadyClock &clock, CancelToken token);
    void becomeSlow();

    SteadyClock &m_clock;
    bool m_isSlow = false;
    OnboardingSpinner *m_indicator; // child
    OnboardingFade *m_fade;         // child of the indicator
    TaskHandle m_wait;
};

} // namespace tandro
