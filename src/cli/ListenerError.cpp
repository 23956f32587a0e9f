// The sentences of the refusals of a dispatch run.
#include "cli/ListenerError.h"

#include "cli/OutputText.h"
#include "platform/Text.h"

namespace tandro {

// Each factory picks a kind and fills only the payload that kind uses, and the private constructor
// turns both into the sentence passed to AppError. The base class is initialised before the
// members, so the sentence is built before subject and modelName are moved from. The payload is
// kept beside the sentence, so errors can be compared without reading their text.
ListenerError::ListenerError(Kind kind, std::optional<AIRunner> runner, QString subject, QString modelName)
    : AppError(sentence(kind, runner, subject, modelName))
    , m_kind(kind)
    , m_runner(runner)
    , m_subject(std::move(subject))
    , m_modelName(std::move(modelName))
{}

ListenerError ListenerError::cliMissing(AIRunner runner)
{
    return ListenerError(Kind::cliMissing, runner, QString(), QString());
}

ListenerError ListenerError::invalidModel(const QString &model)
{
    return ListenerError(Kind::invalidModel, std::nullopt, model, QString());
}

ListenerError ListenerError::unsupportedEffort(const QString &effort, const QString &model)
{
    // The effort travels as the subject and the model as modelName; sentence() relies on that
    // order, and swapping them would put the quotes around the model.
    return ListenerError(Kind::unsupportedEffort, std::nullopt, effort, model);
}

ListenerError ListenerError::invalidEffort(const QString &effort)
{
    return ListenerError(Kind::invalidEffort, std::nullopt, effort, QString());
}

ListenerError ListenerError::folderMissing(const QString &folder)
{
    return ListenerError(Kind::folderMissing, std::nullopt, folder, QString());
}

ListenerError ListenerError::folderOutsideHome(const QString &folder)
{
    return ListenerError(Kind::folderOutsideHome, std::nullopt, folder, QString());
}

ListenerError ListenerError::invalidSession()
{
    // Carries no payload, so the refused id appears neither in the sentence nor in subject().
    return ListenerError(Kind::invalidSession, std::nullopt, QString(), QString());
}

QString ListenerError::sentence(Kind kind, std::optional<AIRunner> runner, const QString &subject,
                                const QString &modelName)
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind
    // without a sentence.
    switch (kind) {
    case Kind::cliMissing:
        // cliMissing() passes a runner, so the fallback only spares this line from reading an
        // empty optional.
        return displayName(runner.value_or(AIRunner::claude)) +
               QStringLiteral(" isn't installed on this Mac, or Tandro can't find it. Set its path in Settings "
                              "\u2192 Delegate Listener.");
    case Kind::invalidModel:
        return quoted(subject) + QStringLiteral(" isn't a model id the CLI could take.");
    case Kind::unsupportedEffort:
        return modelName + QStringLiteral(" doesn't take the ") + quoted(subject) +
               QStringLiteral(" effort on this Mac.");
    case Kind::invalidEffort:
        return quoted(subject) + QStringLiteral(" isn't an effort level.");
    case Kind::folderMissing:
        return QStringLiteral("The folder ") + subject + QStringLiteral(" doesn't exist on this Mac.");
    case Kind::folderOutsideHome:
        return subject + QStringLiteral(" is outside your home folder. Pick a folder inside it.");
    case Kind::invalidSession:
        return QStringLiteral("The earlier session's id isn't one the CLI could take.");
    }
    return QString();
}

} // namespace tandro
