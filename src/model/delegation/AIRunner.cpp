// Runner and access-level words, names and decoding.
#include "model/delegation/AIRunner.h"

#include "platform/Json.h"

namespace tandro {
namespace {

template <typename Enum, std::size_t Count>
Enum decodeLone(const QJsonValue &value, const EnumWords<Enum, Count> &words, QLatin1StringView typeName)
{
    if (!value.isString()) {
        throw DecodeError(DecodeError::Kind::typeMismatch, QString(),
                          QStringLiteral("Expected a string for %1.").arg(QString(typeName)));
    }
    if (const std::optional<Enum> decoded = words.fromWord(value.toString())) {
        return *decoded;
    }
    throw coding::unknownWord(QLatin1StringView(), typeName, value.toString());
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
    return decodeLone(value, AIRunnerWords, QLatin1StringView("AIRunner"));
}

AIAccess accessFromJson(const QJsonValue &value)
{
    return decodeLone(value, AIAccessWords, QLatin1StringView("AIAccess"));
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
