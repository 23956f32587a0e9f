// The Agents pane's decisions.
#include "agents/AgentsPaneRules.h"

#include "model/Reminder.h"
#include "model/delegation/DelegateOutcome.h"
#include "platform/Text.h"

#include <QSet>

#include <cmath>

namespace tandro {

namespace {

using State = ScheduledDelegation::State;

// Distances below this count as the same send time in sendHasChanges: 59,999 ms is no change,
// 60,000 ms is one.
constexpr qint64 SameTimeMs = 60 * 1000;

bool isWholeAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

} // namespace

QString projectFolderSummary(const QList<Project> &projects, const QHash<QUuid, QString> &everyMacFolders,
                             const QHash<QUuid, QHash<QUuid, QString>> &macFolders)
{
    int count = 0;
    for (const Project &project : projects) {
        // The lookup goes through constFind because an entry may exist with an empty inner hash,
        // which must not count. A project with a folder for every Mac and two more on single Macs
        // still adds 1.
        const auto onMacs = macFolders.constFind(project.id);
        if (everyMacFolders.contains(project.id) || (onMacs != macFolders.constEnd() && !onMacs->isEmpty())) {
            ++count;
        }
    }
    if (count == 0) {
        return QStringLiteral("Optional. Run each project's tasks in its own folder.");
    }
    if (count == 1) {
        return QStringLiteral("1 project has a folder");
    }
    return QString::number(count) + QStringLiteral(" projects have a folder");
}

bool scheduleSwitchIsOn(const std::optional<UserSettings> &settings)
{
    // No settings row short-circuits to on, so the optional is read only when it holds a value.
    return !settings || settings->scheduleDelegate;
}

bool showsWaitingEntry(bool switchOn, int openSends)
{
    return switchOn || openSends > 0;
}

bool showsProjectFolderBlock(const QList<Webhook> &routes)
{
    return std::any_of(routes.cbegin(), routes.cend(),
                       [](const Webhook &route) { return route.kind == Webhook::Kind::mac; });
}

QString agentKeyName(const QString &typed)
{
    return trimmedNonEmpty(typed).value_or(QStringLiteral("Agent"));
}

QList<CopyLine> keySetupLines(const QUrl &mcpURL, const QUrl &agentAPIURL, const QString &key)
{
    if (!isWholeAddress(mcpURL) || !isWholeAddress(agentAPIURL)) {
        return {};
    }
    const QString mcp = mcpURL.toString();
    // The key ends up in plain text in three of the four values, so the returned list needs the
    // same care as the key itself.
    const QString bearer = QStringLiteral("Authorization: Bearer ") + key;
    return {
        {QStringLiteral("Claude Code — run in a terminal"), QStringLiteral("claude mcp add --transport http tandro ") +
                                                                mcp + QStringLiteral(" --header \"") + bearer + u'"'},
        {QStringLiteral("Any MCP client — URL"), mcp},
        {QStringLiteral("Any MCP client — header"), bearer},
        {QStringLiteral("REST — create a draft"),
         QStringLiteral("curl -X POST ") + agentAPIURL.toString() + QStringLiteral("/tasks -H \"") + bearer +
             QStringLiteral("\" -H \"Content-Type: application/json\" -d '{\"title\":\"Suggested task\"}'")},
    };
}

QString mcpURLText(const QUrl &mcpURL)
{
    return isWholeAddress(mcpURL) ? mcpURL.toString()
                                  : QStringLiteral("Unavailable — no website is set for this build.");
}

FolderSave folderSave(const QString &typed, const std::optional<QString> &stored)
{
    const QString trimmed = trimSpacesAndTabs(typed);
    // This test comes before validation, so an untouched field is never refused, whatever is
    // stored. With nothing stored, a blank field equals the empty fallback and writes nothing;
    // with "~/a" stored, " ~/a " does the same, while a blank field goes on to a write that
    // removes the folder.
    if (trimmed == stored.value_or(QString())) {
        return {};
    }
    if (trimmed.isEmpty() || isValidFolderPath(trimmed)) {
        return {FolderSave::Kind::write, trimmed};
    }
    return {FolderSave::Kind::refuse, QString()};
}

QString folderPlaceholder(bool macChosen, const std::optional<QString> &everyMacFolder)
{
    if (macChosen && everyMacFolder) {
        return *everyMacFolder;
    }
    return QStringLiteral("Route's folder");
}

QString folderPickerCaption(bool macChosen)
{
    return macChosen ? QStringLiteral("Only on the Mac picked, where it wins over the folder for every Mac. Blank uses "
                                      "that one.")
                     : QStringLiteral("Used on every Mac that has no folder of its own for the project.");
}

QString cappedInstructions(const QString &text)
{
    // Counting graphemes rather than code units makes an emoji built from several code points cost
    // one; text of exactly 4000 comes back unchanged.
    return graphemeCount(text) > MaxInstructions ? stringPrefix(text, MaxInstructions) : text;
}

bool sendHasChanges(const ScheduledDelegation &current, const QDateTime &sendAt, const QString &instructions)
{
    if (current.status == State::failed) {
        return true;
    }
    // The absolute value makes moving a send earlier count like moving it later: 10:00 to 09:59 is
    // a change, 10:00 to 10:00:30 is not.
    if (std::llabs(current.sendAt.msecsTo(sendAt)) >= SameTimeMs) {
        return true;
    }
    // Only the typed side is trimmed, so this relies on the stored message having no outer white
    // space.
    return trimWhitespace(instructions) != current.message;
}

QDateTime initialSendTime(const ScheduledDelegation &scheduled, const QDateTime &now)
{
    // The comparison is strict: a send due exactly now is treated as past and gets a fresh time.
    if (scheduled.sendAt > now) {
        return scheduled.sendAt;
    }
    // A past send starts at the first reminder preset for now; the 3600 seconds apply only when
    // there are no presets.
    const QList<ReminderPreset> presets = reminderPresets(now);
    return presets.isEmpty() ? now.addSecs(3600) : presets.first().date;
}

bool sendIsEditable(State state)
{
    return state == State::pending || state == State::failed;
}

SendEditorStatus sendStatusLine(State state, const QString &routeName, const QString &timing)
{
    // There is no default case, so compilers can warn when a new state is not handled here. Only
    // pending uses the timing, and only sending shimmers.
    switch (state) {
    case State::pending:
        return {QStringLiteral("Going to ") + routeName + QStringLiteral(" · ") + timing, false};
    case State::sending:
        return {QStringLiteral("Sending to ") + routeName, true};
    case State::sent:
        return {QStringLiteral("Sent to ") + routeName, false};
    case State::failed:
        return {QStringLiteral("Couldn't send to ") + routeName, false};
    case State::canceled:
        return {QStringLiteral("Called off"), false};
    }
    return {};
}

QString sendRouteName(const QList<Webhook> &routes, const QUuid &routeId)
{
    for (const Webhook &route : routes) {
        if (route.id == routeId) {
            return route.name;
        }
    }
    return QStringLiteral("an agent");
}

QString sendTaskTitle(const std::optional<QString> &title)
{
    // A title of nothing but spaces is not empty and is returned as it is.
    if (!title || title->isEmpty()) {
        return QStringLiteral("Untitled task");
    }
    return *title;
}

QString cancelSendTitle(State state)
{
    // Every state but failed gets the pending wording, here and in rescheduleTitle, so both titles
    // fit only where sendIsEditable is true.
    return state == State::failed ? QStringLiteral("Dismiss") : QStringLiteral("Cancel Send");
}

QString rescheduleTitle(State state)
{
    return state == State::failed ? QStringLiteral("Schedule Again") : QStringLiteral("Reschedule");
}

} // namespace tandro
