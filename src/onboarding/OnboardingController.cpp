// The onboarding's phase for the signed-in user, its step on this machine and the save of its completion.
#include "onboarding/OnboardingController.h"

#include "onboarding/OnboardingMemory.h"
#include "onboarding/OnboardingRemote.h"
#include "platform/Observable.h"

namespace tandro {
namespace {

// The status request: one retry after `delay` when the first attempt fails, no third attempt. A cancellation, of
// a request or of the pause, ends it at once.
QCoro::Task<bool> askWithRetry(std::shared_ptr<OnboardingRemote> remote, SteadyClock &clock, Nanoseconds delay,
                               QUuid userId, CancelToken token)
{
    try {
        co_return co_await remote->isCompleted(userId, token);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
        // A dropped connection or a server that was briefly away: worth one more try.
    }
    co_await sleepFor(clock, delay, token);
    co_return co_await remote->isCompleted(userId, token);
}

} // namespace

OnboardingController::OnboardingController(std::shared_ptr<OnboardingRemote> remote,
                                           std::shared_ptr<OnboardingMemory> memory, Nanoseconds retryDelay,
                                           SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_remote(std::move(remote))
    , m_memory(std::move(memory))
    , m_retryDelay(retryDelay)
    , m_clock(clock)
{}

// A save still under way finishes on its own; it holds this controller weakly and applies nothing once it is gone.
OnboardingController::~OnboardingController() = default;

OnboardingPhase OnboardingController::phase(const QUuid &userId) const
{
    if (m_userId == userId) {
        return m_phase;
    }
    return m_memory->isConfirmed(userId) ? OnboardingPhase::completed() : OnboardingPhase::checking();
}

QCoro::Task<> OnboardingController::start(QUuid userId, CancelToken token)
{
    const QPointer<OnboardingController> self(this);
    if (m_userId == userId) {
        if (m_phase.kind == OnboardingPhase::Kind::completed || m_phase.kind == OnboardingPhase::Kind::required) {
            co_return;
        }
    } else {
        reset();
        setUserId(userId);
    }
    const qint64 generation = m_generation;
    const bool flagged = m_memory->isConfirmed(userId);
    setPhase(flagged ? OnboardingPhase::completed() : OnboardingPhase::checking());

    bool completed = false;
    std::optional<QString> failure;
    try {
        completed = co_await askWithRetry(m_remote, m_clock, m_retryDelay, userId, token);
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || self->m_generation != generation) {
        co_return;
    }
    if (failure) {
        // With the flag the user stays in: the backend is out of reach, not saying no.
        if (!flagged) {
            self->setPhase(OnboardingPhase::unavailable(*failure));
        }
    } else if (completed) {
        self->markCompletedLocally(userId);
    } else {
        // The backend decides: a flag here without its record (the record was cleared) no longer lets the user in.
        self->m_memory->setConfirmed(false, userId);
        self->setStep(self->m_memory->step(userId).value_or(OnboardingStep::tasks));
        self->setPhase(OnboardingPhase::required());
    }
}

void OnboardingController::reset()
{
    m_completionTask.cancel();
    m_completionTask = TaskHandle();
    ++m_generation;
    setUserId(std::nullopt);
    setPhase(OnboardingPhase::checking());
    setStep(OnboardingStep::tasks);
    setIsMovingForward(true);
    setCompletion(OnboardingCompletion::idle);
}

QCoro::Task<> OnboardingController::recheck(CancelToken token)
{
    if (!m_userId || m_phase.kind != OnboardingPhase::Kind::required) {
        co_return;
    }
    const QPointer<OnboardingController> self(this);
    const QUuid userId = *m_userId;
    const qint64 generation = m_generation;
    bool completed = false;
    try {
        completed = co_await m_remote->isCompleted(userId, token);
    } catch (const std::exception &) {
        // Asked on every activation; the flow simply stays until a later answer.
        co_return;
    }
    if (completed && self && self->m_generation == generation &&
        self->m_phase.kind == OnboardingPhase::Kind::required) {
        self->markCompletedLocally(userId);
    }
}

void OnboardingController::go(OnboardingStep step)
{
    setIsMovingForward(rawValue(m_step) < rawValue(step));
    setStep(step);
    if (m_completion != OnboardingCompletion::idle) {
        setCompletion(OnboardingCompletion::idle);
    }
    if (m_userId) {
        m_memory->setStep(step, *m_userId);
    }
}

void OnboardingController::finish()
{
    if (!m_userId || m_phase.kind != OnboardingPhase::Kind::required || m_step != LastOnboardingStep ||
        m_completion == OnboardingCompletion::saving) {
        return;
    }
    setCompletion(OnboardingCompletion::saving);
    const qint64 generation = m_generation;
    // A finished save left here is only let go; a failed one was cleared before it failed.
    m_completionTask = TaskHandle::start(
        [controller = QPointer<OnboardingController>(this), remote = m_remote, userId = *m_userId,
         generation](CancelToken token) { return save(controller, remote, userId, generation, std::move(token)); });
}

QCoro::Task<> OnboardingController::save(QPointer<OnboardingController> controller,
                                         std::shared_ptr<OnboardingRemote> remote, QUuid userId, qint64 generation,
                                         CancelToken token)
{
    bool saved = false;
    try {
        co_await remote->markCompleted(userId, token);
        saved = true;
    } catch (const CancelledError &) {
        // Only reset() cancels a save, and it has moved on to another generation.
        co_return;
    } catch (const std::exception &) {
        // The flow shows its fixed notice; the error's own text is not for the user here.
    }
    if (!controller || controller->m_generation != generation) {
        co_return;
    }
    controller->m_completionTask = TaskHandle();
    if (controller->m_phase.kind != OnboardingPhase::Kind::required) {
        co_return;
    }
    if (saved) {
        controller->markCompletedLocally(userId);
    } else {
        controller->setCompletion(OnboardingCompletion::failed);
    }
}

void OnboardingController::markCompletedLocally(const QUuid &userId)
{
    m_memory->setConfirmed(true, userId);
    m_memory->setStep(std::nullopt, userId);
    setCompletion(OnboardingCompletion::idle);
    setPhase(OnboardingPhase::completed());
}

void OnboardingController::setUserId(std::optional<QUuid> userId)
{
    publish(this, m_userId, std::move(userId), &OnboardingController::userIdChanged);
}

void OnboardingController::setPhase(OnboardingPhase phase)
{
    publish(this, m_phase, std::move(phase), &OnboardingController::phaseChanged);
}

void OnboardingController::setStep(OnboardingStep step)
{
    publish(this, m_step, step, &OnboardingController::stepChanged);
}

void OnboardingController::setIsMovingForward(bool forward)
{
    publish(this, m_isMovingForward, forward, &OnboardingController::isMovingForwardChanged);
}

void OnboardingController::setCompletion(OnboardingCompletion completion)
{
    publish(this, m_completion, completion, &OnboardingController::completionChanged);
}

} // namespace tandro
