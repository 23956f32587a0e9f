// The feature-request board's limits on what it stores, shared by the app, which holds a text back before it sends
// it, and the service, which refuses it: counts of user-perceived characters, and a bound in bytes as well, since
// one character can be a letter followed by any number of combining marks.
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace tandro {

struct FeedbackTextLimit
{
    QLatin1StringView what; // as a sentence names it: "title"
    int leastCharacters;
    int mostCharacters;
    int mostBytes; // of its UTF-8 text
};

// Room for text of any script, and for emoji well beyond real use, at about eight bytes a character.
inline constexpr FeedbackTextLimit FeedbackTitleLimit{QLatin1StringView("title"), 3, 120, 1024};
inline constexpr FeedbackTextLimit FeedbackBodyLimit{QLatin1StringView("description"), 0, 2000, 16384};
inline constexpr FeedbackTextLimit FeedbackCommentLimit{QLatin1StringView("comment"), 1, 1000, 8192};

// The most one answer of the board may hold: a page of its requests or of one request's comments. The service ends a
// page well within it, and the app reads no answer larger (a service that sent one would be sending more than a
// page, whatever the page was asked to hold).
inline constexpr qsizetype FeedbackPageMaxBytes = 320 * 1024;

// Why `text` (trimmed already) is too short or too long for the board, as the sentence the person reads.
std::optional<QString> feedbackTextProblem(const QString &text, const FeedbackTextLimit &limit);
// Only the byte bound's sentence: for a field that cuts what is typed at its character count and shows "too
// short" by a disabled button.
std::optional<QString> feedbackTextTooLarge(const QString &text, const FeedbackTextLimit &limit);

} // namespace tandro
