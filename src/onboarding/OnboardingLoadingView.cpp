// The loading view and its half-second grace.
#include "onboarding/OnboardingLoadingView.h"

#include "onboarding/OnboardingAccessible.h"
#include "onboarding/OnboardingFade.h"
#include "onboarding/OnboardingSpinner.h"

#include <QVBoxLayout>

namespace tandro {

// Holds the spinner back until the view has stayed on screen for SlowAfter. A show starts a
// cancellable wait, whose end calls becomeSlow to fade the spinner in. A hide cancels that wait
// and resets the view, so the next show waits from the beginning.
OnboardingLoadingView::OnboardingLoadingView(QWidget *parent, SteadyClock &clock, ReduceMotion *motion)
    : QWidget(parent)
    , m_clock(clock)
    , m_indicator(new OnboardingSpinner(16, this, motion))
    , m_fade(new OnboardingFade(m_indicator))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleRole(m_indicator, QAccessible::ProgressBar);
    m_indicator->setAccessibleName(QStringLiteral("Loading your account"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    // Hidden rather than transparent, so it turns no timer before it is wanted.
    m_fade->setShown(false, false);
}

OnboardingLoadingView::~OnboardingLoadingView()
{
    m_wait.cancel();
}

void OnboardingLoadingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_wait.cancel();
    // The coroutine may wake after the view is gone, so it gets a QPointer and no `this`; the
    // clock goes in by reference and must outlive the wait.
    m_wait = TaskHandle::start([view = QPointer<OnboardingLoadingView>(this), &clock = m_clock](CancelToken token) {
        return waitThenShow(view, clock, std::move(token));
    });
}

void OnboardingLoadingView::hideEvent(QHideEvent *event)
{
    m_wait.cancel();
    m_wait = TaskHandle();
    m_isSlow = false;
    // Without this reset the next show would begin with the spinner already visible.
    m_fade->setShown(false, false);
    QWidget::hideEvent(event);
}

QCoro::Task<> OnboardingLoadingView::waitThenShow(QPointer<OnboardingLoadingView> view, SteadyClock &clock,
                                                  CancelToken token)
{
    co_await sleepFor(clock, SlowAfter, token);
    // Checked after the sleep, as the view can be destroyed or hidden meanwhile.
    if (view != nullptr && !token.isCancelled()) {
        view->becomeSlow();
    }
}

void OnboardingLoadingView::becomeSlow()
{
    m_isSlow = true;
    m_fade->setShown(true);
}

} // namespace tandro
