// OnboardingPhase: where one user stands with the first-run onboarding (being checked, still to do, done, or out of
// reach with the failure's sentence), and OnboardingCompletion: where saving its completion stands.
#pragma once

#include <QMetaType>
#include <QString>

namespace tandro {

// A value. Two phases are equal when they have the same kind; two unavailable phases also need equal messages
// (the other kinds never carry one).
struct OnboardingPhase
{
    enum class Kind { checking, required, completed, unavailable };

    Kind kind = Kind::checking;
    QString message; // the failure's sentence, for `unavailable` only

    static OnboardingPhase checking() { return {Kind::checking, {}}; }
    static OnboardingPhase required() { return {Kind::required, {}}; }
    static OnboardingPhase completed() { return {Kind::completed, {}}; }
    static OnboardingPhase unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }

    bool operator==(const OnboardingPhase &) const = default;
};

enum class OnboardingCompletion { idle, saving, failed };

} // namespace tandro

Q_DECLARE_METATYPE(tandro::OnboardingPhase)
