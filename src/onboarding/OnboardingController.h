// OnboardingController: whether the signed-in user must go through the first-run onboarding, the step shown, and
// the save of its completion. The backend's record decides; this machine's flag lets a user who finished before in
// at once and keeps letting them in while the backend cannot be reached.
#pragma once

#include "onboarding/OnboardingPhase.h"
#include "onboarding/OnboardingStep.h"
#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tandro {

class OnboardingMemory;
class OnboardingRemote;

// One for the life of the main panel, on the main thread. The root view calls start() when the session's user
// changes to a user and reset() when the session is ready without one; the flow views call go(), finish() and
// recheck(). Each observed field tells only on a real change.
//
// Every reply of the backend is applied only while the generation read before its request is unchanged: reset()
// raises it, so an answer for a user who signed out (or was replaced) is dropped. Failures never escape: a status
// check that fails twice makes the phase `unavailable` (unless this machine holds the flag), a failed save sets
// `completion` to `failed`, recheck() drops its failures, and cancellations change nothing.
class OnboardingController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(tandro::OnboardingPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(tandro::OnboardingStep step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool isMovingForward READ isMovingForward NOTIFY isMovingForwardChanged)
    Q_PROPERTY(tandro::OnboardingCompletion completion READ completion NOTIFY completionChanged)

public:
    // The pause before the one retry of the status request that the root view asks for.
    static constexpr std::chrono::milliseconds RetryDelay{800};

    // The save task keeps `remote` alive past the controller; `clock` times the retry's pause.
    OnboardingController(std::shared_ptr<OnboardingRemote> remote, std::shared_ptr<OnboardingMemory> memory,
                         Nanoseconds retryDelay, SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~OnboardingController() override;

    const std::optional<QUuid> &userId() const { return m_userId; }
    const OnboardingPhase &phase() const { return m_phase; }
    OnboardingStep step() const { return m_step; }
    bool isMovingForward() const { return m_isMovingForward; }
    OnboardingCompletion completion() const { return m_completion; }
    Nanoseconds retryDelay() const { return m_retryDelay; }
    qint64 generation() const { return m_generation; }
    bool isSaveRunning() const { return m_completionTask.isRunning(); }

    // The phase to show for `userId` now, changing nothing: this controller's phase when it holds that user, else
    // `completed` when this machine holds the user's flag, else `checking`.
    OnboardingPhase phase(const QUuid &userId) const;

    // Takes the user (resetting for another user) and asks the backend, with one retry after the retry delay;
    // returns when the answer is applied. For the user already held it sends nothing while the phase is
    // `required` or `completed`, and asks again from `checking` or `unavailable`. Cancelling `token` cancels the
    // request and changes nothing.
    QCoro::Task<> start(QUuid userId, CancelToken token = {});
    // Forgets the user and cancels a running save.
    void reset();
    // Asks the backend once more while the flow shows (`required`); a user who finished elsewhere is let in.
    QCoro::Task<> recheck(CancelToken token = {});
    // Moves to `step` and saves it on this machine; clears a failed save.
    void go(OnboardingStep step);
    // Records the completion, on the last step of a required onboarding that is not saving already.
    void finish();

signals:
    void userIdChanged();
    void phaseChanged();
    void stepChanged();
    void isMovingForwardChanged();
    void completionChanged();

private:
    static QCoro::Task<> save(QPointer<OnboardingController> controller, std::shared_ptr<OnboardingRemote> remote,
                              QUuid userId, qint64 generation, CancelToken token);
    void setUserId(std::optional<QUuid> userId);
    void setPhase(OnboardingPhase phase);
    void setStep(OnboardingStep step);
    void setIsMovingForward(bool forward);
    void setCompletion(OnboardingCompletion completion);
    void markCompletedLocally(const QUuid &userId);

    std::shared_ptr<OnboardingRemote> m_remote;
    std::shared_ptr<OnboardingMemory> m_memory;
    Nanoseconds m_retryDelay;
    SteadyClock &m_clock;

    std::optional<QUuid> m_userId;
    OnboardingPhase m_phase;
    OnboardingStep m_step = OnboardingStep::tasks;
    bool m_isMovingForward = true;
    OnboardingCompletion m_completion = OnboardingCompletion::idle;
    TaskHandle m_completionTask;
    qint64 m_generation = 0;
};

} // namespace tandro
