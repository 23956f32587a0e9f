// RootView: the whole content of the main panel. From the session, the onboarding phase of its user and the Store
// the main-panel controller holds it picks the one page to show (a spinner while the session starts, sign-in, the
// onboarding's loading, unavailable or flow view, a spinner while the user's Store is attached, the workspace); it
// keeps the onboarding controller in step with the signed-in user and is the one place a Store is attached.
#pragma once

#include "onboarding/RootPage.h"
#include "platform/Async.h"
#include "workspace/WorkspaceView.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

namespace tandro {

class WorkspaceController;
class OnboardingController;
class OnboardingMemory;
class OnboardingRemote;
class ReduceMotion;
class RootFade;
class SessionController;
class ShortcutStore;

// Where the root view finds what it does not make itself. The defaults are the app's.
struct RootViewOptions
{
    std::shared_ptr<OnboardingRemote> remote; // null: the backend's procedures, over the session's client
    std::shared_ptr<OnboardingMemory> memory; // null: this machine's defaults
    SteadyClock *clock = nullptr;             // the onboarding's retry pause; null: the system's
    QString outboxFile;                       // see SignInController
    ReduceMotion *motion = nullptr;           // null: ReduceMotion::shared()
    ShortcutStore *shortcuts = nullptr;       // the workspace's key bindings; null: ShortcutStore::shared()
    WorkspaceFactories workspaceFactories;    // the detail's views, which the app names; none: the list alone
};

// Main thread; made once for the life of the panel, 720 × 480, with the session and the controller outliving it.
// It owns the panel's onboarding controller, which a change of user resets and starts again, never replaces.
//
// The user-id task runs from construction: on each change of the session's user id the previous run is cancelled
// and a new one starts the onboarding check for the new user, resets the controller when the session is ready and
// nobody is signed in, and does nothing before the session is ready. A Store is attached only for a user whose
// onboarding counts as completed, in a call queued after the page switched to the store spinner; the user id going
// drops the Store at once. A closed Store (a sign-out under way) shows as none and is never attached over: it is
// dropped when the user id changes. The controller is told whether the workspace is the page shown, so the list's
// keys never act behind another page.
class RootView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize Size{720, 480};

    RootView(SessionController &session, WorkspaceController &controller, RootViewOptions options = {},
             QWidget *parent = nullptr);
    ~RootView() override;

    RootState state() const;
    RootPage page() const { return m_page; }
    QWidget *pageWidget() const { return m_pageWidget; }
    OnboardingController &onboarding() const { return *m_onboarding; }
    // The workspace while it is the page shown, else null.
    WorkspaceView *workspace() const;
    // Whether the last switch animated along the slow spring (the phase of the user changed).
    bool lastSwitchAnimated() const { return m_lastSwitchAnimated; }
    // The picture of the page left behind while it fades out; null when no fade runs.
    const RootFade *fade() const { return m_fade; }

signals:
    // The page shown changed; `animated` says whether the switch runs along the slow spring.
    void pageChanged(tandro::RootPage page, bool animated);

private:
    void evaluateSoon();
    void evaluate();
    void userChanged();
    void startUserTask();
    void attachWhenQueued();
    void attachStore();
    QWidget *makePage(RootPage page);
    // What distinguishes one page widget from the next one of the same page: the Store a workspace shows, the
    // sentence of an unavailable check.
    QString pageIdentity(RootPage page) const;

    SessionController &m_session;
    WorkspaceController &m_controller;
    RootViewOptions m_options;
    OnboardingController *m_onboarding; // child
    QStackedLayout *m_stack;
    RootFade *m_fade; // child
    QPointer<QWidget> m_pageWidget;
    RootPage m_page = RootPage::startingSpinner;
    QString m_pageIdentity;
    bool m_hasPage = false;
    std::optional<OnboardingPhase> m_animationKey;
    bool m_lastSwitchAnimated = false;
    bool m_evaluationQueued = false;
    bool m_attachQueued = false;
    TaskHandle m_userTask;
};

} // namespace tandro
