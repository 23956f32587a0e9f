// The listener pane's texts.
#include "listenerui/ListenerPaneLook.h"

#include "platform/Formatters.h"

#include <QDir>
#include <QStringList>

namespace tandro {
namespace {

// Turns the listener's state into the words, marks and row lists shown in the pane, keeping
// nothing between calls except one shared separator string. What varies comes in as arguments, the
// current time included, and missing values either fall back to a set text or drop out. Both run
// captions build on the same list of CLI, model and effort, joined with that separator.
const QString &dot()
{
    static const QString separator = QStringLiteral(" · ");
    return separator;
}

// The CLI name always leads; model and effort follow only when set and non-empty, so a dispatch
// with neither gives a caption without a stray separator.
QStringList runParts(const DelegateDispatch &dispatch)
{
    QStringList parts{displayName(dispatch.runner)};
    for (const std::optional<QString> &part : {dispatch.model, dispatch.effort}) {
        if (part && !part->isEmpty()) {
            parts.append(*part);
        }
    }
    return parts;
}

} // namespace

// The order of the checks is the rule. Switched off with two runs still going reads "Off", and
// being signed out hides the run count. The heartbeat matters only when no run is going.
QString listenerStatusLine(bool enabled, bool signedIn, qsizetype running, const std::optional<QDateTime> &heartbeat,
                           const QDateTime &now)
{
    if (!enabled) {
        return QStringLiteral("Off");
    }
    if (!signedIn) {
        return QStringLiteral("On · sign in to listen");
    }
    if (running == 1) {
        return QStringLiteral("On · running a task");
    }
    if (running >= 2) {
        return QStringLiteral("On · running %1 tasks").arg(running);
    }
    // Must stay ahead of the last return, which dereferences the heartbeat.
    if (!heartbeat) {
        return QStringLiteral("On · connecting…");
    }
    return QStringLiteral("On · listening · seen by Tandro ") +
           formatRelativeDate(*heartbeat, now, RelativeDateStyle::named, RelativeUnits::full);
}

QString quitLine(bool stopRunsOnQuit)
{
    return stopRunsOnQuit
               ? QStringLiteral("On by default. Quitting stops the Claude Code and Codex runs in progress.")
               : QStringLiteral(
                     "Tandro waits for the runs in progress to finish before quitting. New tasks stay queued.");
}

// `checking` counts only while there is no result yet; during a later check the rows of the last
// result stay. An installed CLI with version "1.2", signed in without detail, gives "Yes · 1.2",
// "Yes" and then the models row.
QList<HealthRow> cliStatusRows(const std::optional<CLIHealth> &health, bool checking)
{
    const Tint secondary = Tint::label(Hierarchy::secondary);
    const Tint green = Tint::of(SystemColor::green);
    const Tint red = Tint::of(SystemColor::red);
    const QString check = QStringLiteral("checkmark.circle.fill");
    const QString cross = QStringLiteral("xmark.circle.fill");
    if (!health) {
        return {{QStringLiteral("Status"), checking ? QStringLiteral("Checking…") : QStringLiteral("Not checked yet"),
                 std::nullopt, secondary, false}};
    }
    QList<HealthRow> rows;
    if (health->installed) {
        const bool hasVersion = health->version && !health->version->isEmpty();
        rows.append({QStringLiteral("Installed"),
                     hasVersion ? QStringLiteral("Yes · ") + *health->version : QStringLiteral("Yes"), check, green,
                     false});
        switch (health->auth) {
        case CLIHealth::Auth::signedIn:
            rows.append(
                {QStringLiteral("Signed in"),
                 health->authDetail && !health->authDetail->isEmpty() ? *health->authDetail : QStringLiteral("Yes"),
                 check, green, false});
            break;
        case CLIHealth::Auth::signedOut:
            rows.append({QStringLiteral("Signed in"), QStringLiteral("No"), cross, red, false});
            break;
        case CLIHealth::Auth::unknown:
            rows.append({QStringLiteral("Signed in"), QStringLiteral("Couldn't tell"),
                         QStringLiteral("questionmark.circle"), secondary, false});
            break;
        }
        // Without discovery the model list is not read at all; the row explains the state instead,
        // in orange.
        if (health->discovery == CLIHealth::Discovery::unavailable) {
            rows.append({QStringLiteral("Models"), QStringLiteral("Discovery unavailable — typed model ids still work"),
                         std::nullopt, Tint::of(SystemColor::orange), true});
        } else {
            QStringList ids;
            for (const CLIModel &model : health->models) {
                ids.append(model.id);
            }
            rows.append({QStringLiteral("Models"), ids.join(QStringLiteral(", ")), std::nullopt, secondary, true});
        }
    } else {
        rows.append({QStringLiteral("Installed"), QStringLiteral("Not found"), cross, red, false});
    }
    // Outside the installed branch, so a CLI that was not found can carry a problem line too. The
    // empty label is what marks the row as one.
    if (health->problem) {
        rows.append({QString(), *health->problem, std::nullopt, secondary, true});
    }
    return rows;
}

QString summaryFooter(AIRunner runner, const std::optional<QString> &defaultModel)
{
    const QString name = displayName(runner);
    return QStringLiteral("“Get summary” on a running task reads its transcript so far and has this model summarise "
                          "it — through ") +
           name + QStringLiteral(", in a session of its own with no tools. Blank uses ") +
           defaultModel.value_or(name + QStringLiteral("'s default")) + QStringLiteral(".");
}

QString summaryPlaceholder(const std::optional<QString> &defaultModel)
{
    return defaultModel.value_or(QStringLiteral("CLI default"));
}

// With home "/home/user", a choice of "/home/user/work/../src/" is cleaned to "/home/user/src" and
// stored as "~/src".
std::optional<QString> defaultFolderValue(const QString &chosen, const QString &home)
{
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(chosen);
    const QString homePath = QDir::cleanPath(home);
    if (path == homePath) {
        return QStringLiteral("~");
    }
    // Cleaning strips a trailing slash except from the root, so the slash is added only where it
    // is missing; a home of "/" would otherwise give the prefix "//", which matches nothing.
    const QString prefix = homePath.endsWith(u'/') ? homePath : homePath + u'/';
    if (path.startsWith(prefix)) {
        return QStringLiteral("~/") + path.mid(prefix.size());
    }
    return path;
}

// Only an absent route name falls back; an empty one would be shown as it is.
QString paneRunTitle(const DelegateDispatch &dispatch, const std::optional<QString> &routeName)
{
    return routeName.value_or(displayName(dispatch.runner));
}

QString runningCaption(const DelegateDispatch &dispatch)
{
    return runParts(dispatch).join(dot());
}

QString recentCaption(const DelegateDispatch &dispatch)
{
    QStringList parts = runParts(dispatch);
    parts.append(toWire(dispatch.status));
    return parts.join(dot());
}

// The switch has no default, so a compiler can warn when a new status lacks a mark. The empty
// string after it covers values outside the enumeration.
QString recentStatusGlyph(DelegateDispatch::Status status)
{
    switch (status) {
    case DelegateDispatch::Status::queued:
        return QStringLiteral("◌");
    case DelegateDispatch::Status::running:
        return QStringLiteral("◐");
    case DelegateDispatch::Status::done:
        return QStringLiteral("✓");
    case DelegateDispatch::Status::failed:
        return QStringLiteral("✕");
    case DelegateDispatch::Status::canceled:
    case DelegateDispatch::Status::expired:
        return QStringLiteral("–");
    }
    return {};
}

// An error text stored on a run with another status is left out, and a failed run with no text or
// an empty one gets no line.
std::optional<QString> recentErrorLine(const DelegateDispatch &dispatch)
{
    if (dispatch.status != DelegateDispatch::Status::failed || !dispatch.error || dispatch.error->isEmpty()) {
        return std::nullopt;
    }
    return dispatch.error;
}

} // namespace tandro
