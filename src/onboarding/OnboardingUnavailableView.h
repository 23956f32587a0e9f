// OnboardingUnavailableView: what shows when the account cannot be reached and this machine holds no sign that
// the user finished the onboarding: the failure's own sentence under a fixed title, "Try again" and "Sign out".
#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace tandro {

class OnboardingButton;
class OnboardingLabel;
class ReduceMotion;

// Main thread. "Try again" runs `retry` once at a time (a second press while it runs does nothing) and reads
// "Trying…" meanwhile; "Sign out" runs `signOut` each time it is pressed. Failures of either are not shown here.
class OnboardingUnavailableView final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    static constexpr int MessageWidth = 360;
    static constexpr int RetryLabelWidth = 220;

    OnboardingUnavailableView(QString message, Action retry, Action signOut, QWidget *parent = nullptr,
                              ReduceMotion *motion = nullptr);

    bool isRetrying() const { return m_isRetrying; }
    void setMessage(const QString &message);

    OnboardingButton *retryButton() const { return m_retry; }
    OnboardingButton *signOutButton() const { return m_signOut; }
    OnboardingLabel *title() const { return m_title; }
    OnboardingLabel *message() const { return m_message; }

private:
    static QCoro::Task<> runRetry(QPointer<OnboardingUnavailableView> view, Action retry);
    void tryAgain();
    void setRetrying(bool retrying);

    Action m_retryAction;
    Action m_signOutAction;
    bool m_isRetrying = false;
    OnboardingLabel *m_title; // children, all
    OnboardingLabel *m_message;
    OnboardingButton *m_retry;
    OnboardingButton *m_signOut;
};

} // namespace tandro
