// The onboarding's backend interface and its error.
#include "onboarding/OnboardingRemote.h"

namespace tandro {

OnboardingError::OnboardingError(Kind kind)
    : AppError(QStringLiteral("Your session changed. Please try again."))
    , m_kind(kind)
{}

OnboardingRemote::~OnboardingRemote() = default;

} // namespace tandro
