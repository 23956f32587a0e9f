// The account out of reach.
#include "onboarding/OnboardingUnavailableView.h"

#include "onboarding/OnboardingAccessible.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingCopy.h"
#include "platform/Async.h"
#include "ui/BrevantiMark.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Shows a fixed title and a changeable message with two buttons that start caller-supplied
// coroutines. Retrying goes through tryAgain(), which marks the view busy and starts runRetry();
// that awaits the action and clears the mark if the view still exists. Signing out keeps no state
// here. Both coroutines are plain functions that take their arguments by value, so the action
// lives in the coroutine's own frame rather than in the short-lived lambda that started it.
QCoro::Task<> runSignOut(OnboardingUnavailableView::Action signOut)
{
    co_await signOut();
}

} // namespace

OnboardingUnavailableView::OnboardingUnavailableView(QString message, Action retry, Action signOut, QWidget *parent,
                                                     ReduceMotion *motion)
    : QWidget(parent)
    , m_retryAction(std::move(retry))
    , m_signOutAction(std::move(signOut))
    , m_title(new OnboardingLabel(QStringLiteral("Can't reach your account"),
                                  Theme::font(TextStyle::title3, QFont::DemiBold), Hierarchy::primary, this))
    , m_message(new OnboardingLabel(message, Theme::font(TextStyle::callout), Hierarchy::tertiary, this))
    , m_retry(new OnboardingButton(OnboardingButton::Style::prominent, QStringLiteral("Try again"), this, motion))
    , m_signOut(new OnboardingButton(OnboardingButton::Style::plain, QStringLiteral("Sign out"), this, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *subtitle = new OnboardingLabel(QStringLiteral("Check your connection and try again."),
                                         Theme::font(TextStyle::body), Hierarchy::secondary, this);
    for (OnboardingLabel *label : {m_title, subtitle, m_message}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    setAccessibleRole(m_title, QAccessible::Heading);
    m_title->setAccessibleName(m_title->text());
    m_message->setFixedWidth(MessageWidth);
    m_retry->setMinimumLabelWidth(RetryLabelWidth);
    m_signOut->setPlainColor(Hierarchy::primary, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(22);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // centred vertically.
    layout->addStretch();
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *mark = new BrevantiMark(28, Hierarchy::primary, this);
    texts->addWidget(mark, 0, Qt::AlignHCenter);
    texts->addSpacing(4);
    // The title and subtitle take the whole width and centre their lines; the message keeps its own width.
    texts->addWidget(m_title);
    texts->addWidget(subtitle);
    texts->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addLayout(texts);
    auto *actions = new QVBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(m_retry, 0, Qt::AlignHCenter);
    actions->addWidget(m_signOut, 0, Qt::AlignHCenter);
    layout->addLayout(actions);
    layout->addStretch();

    connect(m_retry, &QAbstractButton::clicked, this, &OnboardingUnavailableView::tryAgain);
    // The action is copied into the lambda, so the task does not reach back into the view for it.
    connect(m_signOut, &QAbstractButton::clicked, this,
            [this] { TaskHandle::start([signOut = m_signOutAction](CancelToken) { return runSignOut(signOut); }); });
}

void OnboardingUnavailableView::setMessage(const QString &message)
{
    m_message->setText(message);
}

void OnboardingUnavailableView::tryAgain()
{
    // The flag, not only the disabled button, keeps a second retry from starting while one is
    // under way.
    if (m_isRetrying) {
        return;
    }
    // Set before the task starts: a retry that ended before start() returned would otherwise clear
    // the flag first and then have it set for good.
    setRetrying(true);
    TaskHandle::start([view = QPointer<OnboardingUnavailableView>(this), retry = m_retryAction](CancelToken) {
        return runRetry(view, retry);
    });
}

// Static, with a guarded pointer instead of `this`, because the view may be destroyed while the
// retry is suspended; the pointer is then null and the end of the retry touches nothing. An empty
// action throws std::bad_function_call, which the handler catches like other standard exceptions.
QCoro::Task<> OnboardingUnavailableView::runRetry(QPointer<OnboardingUnavailableView> view, Action retry)
{
    try {
        co_await retry();
    } catch (const std::exception &) {
        // The retry reports through the phase it sets; this view only stops saying it is trying.
    }
    if (view != nullptr) {
        view->setRetrying(false);
    }
}

// The flag, the title and the enabled state change together here, so the button cannot read
// "Trying…" while it accepts presses.
void OnboardingUnavailableView::setRetrying(bool retrying)
{
    m_isRetrying = retrying;
    m_retry->setTitle(retrying ? QStringLiteral("Trying…") : QStringLiteral("Try again"));
    m_retry->setEnabled(!retrying);
}

} // namespace tandro
