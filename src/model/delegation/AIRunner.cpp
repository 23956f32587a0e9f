// Runner and access-level words, names and decoding.
#include "model/delegation/AIRunner.h"

#include "platform/Json.h"

namespace tandro {
namespace {

// A lone word, not under a key: not a text is a type mismatch, a text outside the table the strict word reader's
// invalid word.
template <typename Enum, std::size_t Count>
Enum decodeLone(const QJsonValue &value, const EnumWords<Enum, Count> &words)
{
    if (!value.isString()) {
        throw DecodeError(DecodeError::Kind::typeMismatch, QString(), QStringLiteral("Expected a string."));
    }
    if (const std::optional<Enum> decoded = words.fromWord(value.toString())) {
        return *decoded;
    }
    throw json::invalidWord(QLatin1StringView(), value.toString());
}

} // namespace

QString displayName(AIRunner runner)
{
    switch (runner) {
    case AIRunner::claude:
        return QStringLiteral("Claude Code");
    case AIRunner::codex:
        return QStringLiteral("Codex");
    }
    Q_UNREACHABLE();
    return QString();
}

AIRunner runnerFromJson(const QJsonValue &value)
{
    return decodeLone(value, AIRunnerWords);
}

AIAccess accessFromJson(const QJsonValue &value)
{
    return decodeLone(value, AIAccessWords);
}

AIAccess accessLevel(const ParamMap &params)
{
    const auto it = params.constFind(QString(AccessParam));
    if (it == params.constEnd()) {
        return AIAccess::workspaceWrite;
    }
    if (*it == AIAccessWords.word(AIAccess::readOnly)) {
        return AIAccess::readOnly;
    }
    if (*it == AIAccessWords.word(AIAccess::fullAccess)) {
        return AIAccess::fullAccess;
    }
    return AIAccess::workspaceWrite;
}

} // namespace tandro
