// What an ended agent run means for the person who delegated it: the final reply, whether the run is blocked, and
// the one sentence that says why a failed run failed. Texts quoting CLI output come back redacted.
#pragma once

#include "model/delegation/AIRunner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace tandro {

// Lower-case markers, found by plain substring search in lower-cased text. Earlier lists take precedence in
// cliFailureText.
std::span<const QString> signInMarkers();
std::span<const QString> modelMarkers();
std::span<const QString> rateLimitMarkers();
std::span<const QString> networkMarkers();

// Whether `output` of a run that resumed a stored session says that session no longer exists.
bool isLostSessionError(AIRunner runner, const QString &output);

// The "result" text of the last Claude Code result event in `output`; none when that event has no text result or
// there is no result event.
std::optional<QString> lastResultEventText(const QString &output);

// The run's final reply: Codex's last-message text; for Claude Code the last result event, else the output itself
// unless it looks like JSON. Trimmed, redacted, cut to 4,000 characters; none when empty.
std::optional<QString> runResultText(AIRunner runner, const QString &output, const std::optional<QString> &lastMessage);

// True when the reply's first non-blank line, without Markdown emphasis and heading marks, begins "blocked:" in
// any case.
bool isBlockedMarker(const QString &text);

// Whether a run that ended well still counts as blocked, and the message to show when it stopped while background
// work was running.
struct BlockedVerdict
{
    bool isBlocked = false;
    std::optional<QString> message; // only for a block caused by waiting background work

    bool operator==(const BlockedVerdict &) const = default;

    static BlockedVerdict notBlocked() { return {}; }
    static BlockedVerdict blocked(std::optional<QString> message = std::nullopt)
    {
        return BlockedVerdict{true, std::move(message)};
    }
};

// `waitingOn`: the background jobs a Claude Code run's last turn ended on (empty for Codex).
BlockedVerdict blockedVerdict(AIRunner runner, const std::optional<QString> &finalReply, const QStringList &waitingOn);

// The lines of `output` that tell what went wrong: the text of failed result events, error events and failed
// turns, and every line that is not a JSON event, in order, each line once. Successful events are left out, and so
// are warnings with their hints and stack traces (OutputNoise).
QString failureDetail(const QString &output);

bool containsAnyMarker(std::span<const QString> markers, const QString &text);

// The error sentence of a failed run: sign-in, model, usage limit and network problems by their markers (in that
// order of precedence), else the exit code with the last three redacted lines of the failure detail; when some of
// its lines begin "Error:" (in any case), the last three of those.
QString cliFailureText(AIRunner runner, const std::optional<QString> &model, const QString &output, int exitCode);

} // namespace tandro
