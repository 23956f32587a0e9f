// The board's text limits.
#include "model/FeedbackLimits.h"

#include "platform/Text.h"

namespace tandro {

std::optional<QString> feedbackTextTooLarge(const QString &text, const FeedbackTextLimit &limit)
{
    // UTF-16 needs at most three UTF-8 bytes a unit, so most texts are within the bound without being encoded.
    if (text.size() * 3 <= limit.mostBytes || text.toUtf8().size() <= limit.mostBytes) {
        return std::nullopt;
    }
    return QStringLiteral("The %1 is too long to store (at most %2 bytes; emoji and accented letters take several "
                          "each).")
        .arg(limit.what)
        .arg(limit.mostBytes);
}

std::optional<QString> feedbackTextProblem(const QString &text, const FeedbackTextLimit &limit)
{
    const int length = graphemeCount(text);
    if (length < limit.leastCharacters) {
        return limit.leastCharacters == 1
                   ? QStringLiteral("The %1 is empty.").arg(limit.what)
                   : QStringLiteral("The %1 needs at least %2 characters.").arg(limit.what).arg(limit.leastCharacters);
    }
    if (length > limit.mostCharacters) {
        return QStringLiteral("The %1 can have at most %2 characters.").arg(limit.what).arg(limit.mostCharacters);
    }
    return feedbackTextTooLarge(text, limit);
}

} // namespace tandro
