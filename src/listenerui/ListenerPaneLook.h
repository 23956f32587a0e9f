// ListenerPaneLook: what the Delegate Listener pane of the settings window shows, as plain functions of the
// listener's state: the status line, the quit line, each CLI's health rows and footer, run captions and marks, and
// the value a chosen default folder is stored as.
#pragma once

#include "listenerui/ListenerMenuLook.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

// The line under "Listen for delegated tasks"; the first rule that applies gives it.
QString listenerStatusLine(bool enabled, bool signedIn, qsizetype running, const std::optional<QDateTime> &heartbeat,
                           const QDateTime &now);
// The line under the quit toggle.
QString quitLine(bool stopRunsOnQuit);

// One health row of a CLI: a labelled value with an optional symbol, or a problem line of its own.
struct HealthRow
{
    QString label; // empty: the problem line
    QString text;
    std::optional<QString> symbol;
    Tint tint;
    bool caption = false; // the smaller caption size
    bool operator==(const HealthRow &) const = default;
};
QList<HealthRow> cliStatusRows(const std::optional<CLIHealth> &health, bool checking);

// The footer under a CLI's section: which model summarises, through which CLI.
QString summaryFooter(AIRunner runner, const std::optional<QString> &defaultModel);
// The summary model field's placeholder.
QString summaryPlaceholder(const std::optional<QString> &defaultModel);

// The value a folder chosen for the default folder is stored as: "~" for the home folder, "~/…" inside it, the full
// path elsewhere; none when nothing was chosen. Both paths are cleaned first, so "/home/user2" is not inside
// "/home/user".
std::optional<QString> defaultFolderValue(const QString &chosen, const QString &home);

// A run's title in the pane: its route's name, else its CLI's name.
QString paneRunTitle(const DelegateDispatch &dispatch, const std::optional<QString> &routeName);
// The caption of a running run: CLI, model, effort; of a recent run, its status word after them.
QString runningCaption(const DelegateDispatch &dispatch);
QString recentCaption(const DelegateDispatch &dispatch);
// The character in front of a recent run.
QString recentStatusGlyph(DelegateDispatch::Status status);
// The red line under a failed recent run; none for every other run.
std::optional<QString> recentErrorLine(const DelegateDispatch &dispatch);

} // namespace tandro
