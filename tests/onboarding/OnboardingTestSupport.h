// Stand-ins for the onboarding's two sides: a backend whose answers, delays and failures a test scripts on a test
// clock, and a memory that keeps the step and flag in this process.
#pragma once

#include "onboarding/OnboardingMemory.h"
#include "onboarding/OnboardingPhase.h"
#include "onboarding/OnboardingRemote.h"
#include "ui/Appearance.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>

namespace tandro {

inline void PrintTo(const OnboardingPhase &phase, std::ostream *os)
{
    const char *kinds[] = {"checking", "required", "completed", "unavailable"};
    *os << kinds[int(phase.kind)];
    if (!phase.message.isEmpty()) {
        *os << " \"" << phase.message.toStdString() << '"';
    }
}

} // namespace tandro

namespace tandro::test {

// A window of the panel's size painting the palette's background, as the panel's glass does, with an empty layout
// for the view under test.
inline std::unique_ptr<QWidget> panelHost(ColorScheme scheme)
{
    auto host = std::make_unique<QWidget>();
    host->setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
    host->setAutoFillBackground(true);
    host->resize(720, 480);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return host;
}

// Each call takes the next scripted answer: after its delay on the clock, the answer or the failure. A call
// without a scripted answer fails the test.
class ScriptedOnboardingRemote final : public OnboardingRemote
{
public:
    struct Answer
    {
        bool completed = false;
        std::optional<QString> failure; // thrown as a user-facing error
        Nanoseconds delay{0};
        bool sessionChanged = false; // throws OnboardingError instead
        bool ignoresCancel = false;  // the answer comes even after the caller cancelled, as a reply already sent

        static Answer says(bool completed, Nanoseconds delay = Nanoseconds(0))
        {
            return Answer{completed, std::nullopt, delay, false, false};
        }
        static Answer fails(const char *sentence, Nanoseconds delay = Nanoseconds(0))
        {
            return Answer{false, QString::fromUtf8(sentence), delay, false, false};
        }
    };

    explicit ScriptedOnboardingRemote(TestClock &clock)
        : m_clock(clock)
    {}

    QList<Answer> statusAnswers;
    QList<Answer> saveAnswers;
    QList<Nanoseconds> statusCalls; // when each status request began, on the clock
    QList<Nanoseconds> saveCalls;
    QList<QUuid> askedFor;

    QCoro::Task<bool> isCompleted(QUuid userId, CancelToken token) override
    {
        statusCalls.append(m_clock.now());
        askedFor.append(userId);
        const Answer answer = next(statusAnswers, "status");
        co_await settle(answer, token);
        co_return answer.completed;
    }

    QCoro::Task<> markCompleted(QUuid userId, CancelToken token) override
    {
        saveCalls.append(m_clock.now());
        askedFor.append(userId);
        const Answer answer = next(saveAnswers, "save");
        co_await settle(answer, token);
    }

private:
    static Answer next(QList<Answer> &answers, const char *what)
    {
        if (answers.isEmpty()) {
            ADD_FAILURE() << "an unscripted " << what << " request";
            throw AppError(QStringLiteral("No answer was scripted."));
        }
        return answers.takeFirst();
    }

    QCoro::Task<> settle(Answer answer, CancelToken token)
    {
        if (answer.delay > Nanoseconds(0)) {
            // Named, not a temporary in the awaited call: GCC 12 destroys such temporaries twice.
            const CancelToken sleeper = answer.ignoresCancel ? CancelToken() : token;
            co_await sleepFor(m_clock, answer.delay, sleeper);
        }
        if (!answer.ignoresCancel) {
            token.throwIfCancelled();
        }
        if (answer.sessionChanged) {
            throw OnboardingError(OnboardingError::Kind::sessionChanged);
        }
        if (answer.failure) {
            throw AppError(*answer.failure);
        }
    }

    TestClock &m_clock;
};

class MemoryOnboardingMemory final : public OnboardingMemory
{
public:
    std::optional<OnboardingStep> step(const QUuid &userId) const override
    {
        return steps.contains(userId) ? std::optional(steps.value(userId)) : std::nullopt;
    }
    void setStep(std::optional<OnboardingStep> step, const QUuid &userId) override
    {
        if (step) {
            steps.insert(userId, *step);
        } else {
            steps.remove(userId);
        }
    }
    bool isConfirmed(const QUuid &userId) const override { return confirmed.contains(userId); }
    void setConfirmed(bool value, const QUuid &userId) override
    {
        if (value) {
            confirmed.insert(userId);
        } else {
            confirmed.remove(userId);
        }
    }

    QHash<QUuid, OnboardingStep> steps;
    QSet<QUuid> confirmed;
};

} // namespace tandro::test
