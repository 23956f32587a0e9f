// ListenerError: why a claimed dispatch cannot be run on this Mac (no CLI, a refused model, effort, folder or
// session); its message is the sentence the Delegate Listener writes as the run's error.
#pragma once

#include "model/delegation/AIRunner.h"
#include "platform/Errors.h"

#include <QString>

#include <optional>

namespace tandro {

class ListenerError final : public AppError
{
public:
    enum class Kind {
        cliMissing,
        invalidModel,
        unsupportedEffort,
        invalidEffort,
        folderMissing,
        folderOutsideHome,
        invalidSession
    };

    static ListenerError cliMissing(AIRunner runner);
    // The trimmed model id that failed the model-id pattern.
    static ListenerError invalidModel(const QString &model);
    // The effort, and the display name of the model that does not offer it.
    static ListenerError unsupportedEffort(const QString &effort, const QString &model);
    // The trimmed effort that failed the effort pattern.
    static ListenerError invalidEffort(const QString &effort);
    // The folder as the dispatch wrote it (trimmed, before "~" is expanded).
    static ListenerError folderMissing(const QString &folder);
    static ListenerError folderOutsideHome(const QString &folder);
    static ListenerError invalidSession();

    Kind kind() const { return m_kind; }
    std::optional<AIRunner> runner() const { return m_runner; }
    // The model, effort or folder the error is about; empty for the cases that carry none.
    QString subject() const { return m_subject; }
    // The model's display name of unsupportedEffort; empty otherwise.
    QString modelName() const { return m_modelName; }

    // The same case with the same payload.
    bool operator==(const ListenerError &other) const
    {
        return m_kind == other.m_kind && m_runner == other.m_runner && m_subject == other.m_subject &&
               m_modelName == other.m_modelName;
    }

private:
    ListenerError(Kind kind, std::optional<AIRunner> runner, QString subject, QString modelName);
    static QString sentence(Kind kind, std::optional<AIRunner> runner, const QString &subject,
                            const QString &modelName);

    Kind m_kind;
    std::optional<AIRunner> m_runner;
    QString m_subject;
    QString m_modelName;
};

} // namespace tandro
