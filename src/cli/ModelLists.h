// Readers of the model-list replies of the two agent CLIs: Claude Code's answer to its "initialize" control request
// and Codex's answer to "model/list".
#pragma once

#include "model/delegation/CLIHealth.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

// Pure functions of one reply line; nothing throws. A reply of the wrong shape gives no list at all; an entry that
// fails its checks is left out and the others keep their order. Unknown keys are ignored; nothing is sorted or
// de-duplicated.

std::optional<QList<CLIModel>> parseClaudeModels(const QString &line);
std::optional<CLIModel> parseClaudeModel(const QJsonObject &entry);

// One page of Codex's model list with the cursor of the next page, when the CLI named one.
struct CodexModelPage
{
    QList<CLIModel> models;
    std::optional<QString> nextCursor;

    bool operator==(const CodexModelPage &) const = default;
};

std::optional<CodexModelPage> parseCodexModels(const QString &line);
std::optional<CLIModel> parseCodexModel(const QJsonObject &entry);

} // namespace tandro
