// The two choices every Mac run of a delegated task carries: which agent CLI runs it, and how much of the Mac that
// CLI may change.
#pragma once

#include "model/delegation/DelegationCoding.h"
#include "platform/EnumWords.h"

#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace tandro {

// The agent CLI of a route, dispatch, run or health entry. Walks over runners take them in declaration order.
enum class AIRunner { claude, codex };

// The file access granted to a run.
enum class AIAccess { readOnly, workspaceWrite, fullAccess };

inline constexpr EnumWords<AIRunner, 2> AIRunnerWords{{{
    {AIRunner::claude, QLatin1StringView("claude")},
    {AIRunner::codex, QLatin1StringView("codex")},
}}};
inline constexpr EnumWords<AIAccess, 3> AIAccessWords{{{
    {AIAccess::readOnly, QLatin1StringView("read_only")},
    {AIAccess::workspaceWrite, QLatin1StringView("workspace_write")},
    {AIAccess::fullAccess, QLatin1StringView("full_access")},
}}};

inline QString toWire(AIRunner value)
{
    return AIRunnerWords.text(value);
}
inline QString toWire(AIAccess value)
{
    return AIAccessWords.text(value);
}
// Exact, case-sensitive match of a stored word (no trimming); nothing for any other text.
inline std::optional<AIRunner> runnerFromWire(QStringView word)
{
    return AIRunnerWords.fromWord(word);
}

// "Claude Code" or "Codex": the one name of a runner in every sentence and label.
QString displayName(AIRunner runner);

// Decoding a lone value: a text that is no stored word fails as data corrupted, a non-text as a type mismatch.
AIRunner runnerFromJson(const QJsonValue &value);
AIAccess accessFromJson(const QJsonValue &value);
inline QJsonValue toJson(AIRunner value)
{
    return toWire(value);
}
inline QJsonValue toJson(AIAccess value)
{
    return toWire(value);
}

// The access level a run's parameters ask for through "access". Only the exact words "read_only" and
// "full_access" change the default, workspace write; anything else (another case, a hyphen, an empty text,
// "workspace_write" itself or no parameter) keeps it.
AIAccess accessLevel(const ParamMap &params);

// The parameter that carries the access level.
inline constexpr QLatin1StringView AccessParam("access");

} // namespace tandro
