// Readers of the usage replies of the two agent CLIs: Claude Code's answer to its "get_usage" control request and
// Codex's answer to "account/rateLimits/read", each turned into the plan and its usage windows.
#pragma once

#include "model/delegation/CLIHealth.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tandro {

// Pure functions of one reply line and the moment it was read; nothing throws. A line that is not the expected
// answer at all gives no usage; an answer without readable limits gives a usage with no limits and a sentence in
// `problem` saying why. Unknown keys are ignored.

std::optional<CLIUsage> parseClaudeUsage(const QString &line, const QDateTime &checkedAt);
std::optional<CLIUsage> parseCodexUsage(const QString &line, const QDateTime &checkedAt);

// A reset time written as ISO-8601 internet date and time (with "Z" or an offset), with or without fractional
// seconds; more than three fraction digits are cut to three. Nothing for a missing value, a non-text or a text
// that does not read. The instant comes back in UTC.
std::optional<QDateTime> parseResetDate(const std::optional<QJsonValue> &value);

} // namespace tandro
