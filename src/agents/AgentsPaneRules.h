// AgentsPaneRules: the decisions of the Agents pane, its key sheet, the project-folder rows and the scheduled-send
// editor, as plain functions of the Store's values, so the widgets only apply them.
#pragma once

#include "model/Project.h"
#include "model/UserSettings.h"
#include "model/delegation/ScheduledDelegation.h"
#include "model/delegation/Webhook.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tandro {

// --- The pane

// "Optional. Run each project's tasks in its own folder." for none, else how many of `projects` have a folder on
// every Mac or on any one Mac; each project counts once and folders of projects no longer listed not at all.
QString projectFolderSummary(const QList<Project> &projects, const QHash<QUuid, QString> &everyMacFolders,
                             const QHash<QUuid, QHash<QUuid, QString>> &macFolders);

// The scheduling switch: the settings' choice, on while there is no settings row.
bool scheduleSwitchIsOn(const std::optional<UserSettings> &settings);
// The "Waiting to send" entry shows while the switch is on or a send is still open.
bool showsWaitingEntry(bool switchOn, int openSends);
// The project-folders block shows once some route runs on a Mac.
bool showsProjectFolderBlock(const QList<Webhook> &routes);

// --- Agent keys

// The name a new key is made with: the typed text trimmed of white space and line breaks, "Agent" when blank.
QString agentKeyName(const QString &typed);

struct CopyLine
{
    QString title;
    QString value;

    bool operator==(const CopyLine &) const = default;
};
// The four set-up lines of a new key, in the sheet's order; none while either address is not a whole one (no web
// site known), since a line with a bare path in it would fail wherever it is pasted.
QList<CopyLine> keySetupLines(const QUrl &mcpURL, const QUrl &agentAPIURL, const QString &key);
// What stands in for the MCP URL and the set-up lines while there is no address to give.
inline constexpr QLatin1StringView NoWebsiteSentence("No website is set for this build.");
inline constexpr QLatin1StringView
    NoSetupLinesSentence("The set-up lines are unavailable: no website is set for this build.");
// The MCP URL's text in the pane, or the sentence that there is none.
QString mcpURLText(const QUrl &mcpURL);

// --- Project folders

inline constexpr QLatin1StringView FolderRuleSentence("Use ~, ~/something or a full path starting with /.");

// What leaving or confirming a folder field does.
struct FolderSave
{
    enum class Kind { nothing, write, refuse };
    Kind kind = Kind::nothing;
    QString folder; // the trimmed text to write (empty removes)

    bool operator==(const FolderSave &) const = default;
};
// `typed` against the stored folder (none: nothing stored): unchanged once trimmed of spaces and tabs writes
// nothing; blank or a valid path writes; anything else is refused with FolderRuleSentence.
FolderSave folderSave(const QString &typed, const std::optional<QString> &stored);
// The field's placeholder: the folder for every Mac while one Mac is chosen and it has one, else "Route's folder".
QString folderPlaceholder(bool macChosen, const std::optional<QString> &everyMacFolder);
// The caption under the Mac picker.
QString folderPickerCaption(bool macChosen);

// --- Scheduled sends

// The most the instructions field takes, in user-perceived characters: what the Store keeps of a message.
inline constexpr int MaxInstructions = 4000;
// `text` cut to MaxInstructions user-perceived characters.
QString cappedInstructions(const QString &text);

// Whether "Reschedule" has something to do: a failed send always; else a time 60 s or more away from the send's,
// either way, or instructions that differ from the send's once trimmed.
bool sendHasChanges(const ScheduledDelegation &current, const QDateTime &sendAt, const QString &instructions);
// Where the editor's time starts: the send's own when still ahead, else an hour from now.
QDateTime initialSendTime(const ScheduledDelegation &scheduled, const QDateTime &now);
// Whether the editor shows its field, time row and buttons.
bool sendIsEditable(ScheduledDelegation::State state);

struct SendEditorStatus
{
    QString text;
    bool shimmers = false;

    bool operator==(const SendEditorStatus &) const = default;
};
// The editor's status line for the send's state, its route's name and, for a pending send, its timing.
SendEditorStatus sendStatusLine(ScheduledDelegation::State state, const QString &routeName, const QString &timing);
// The route's name, "an agent" when the route is gone; the task's title, "Untitled task" when gone or empty.
QString sendRouteName(const QList<Webhook> &routes, const QUuid &routeId);
QString sendTaskTitle(const std::optional<QString> &title);
// The left and right buttons of an editable send.
QString cancelSendTitle(ScheduledDelegation::State state);
QString rescheduleTitle(ScheduledDelegation::State state);

} // namespace tandro
