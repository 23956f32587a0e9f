// RouteEditorRules: the route editor's decisions as plain functions: the parameter rows and the parameters they
// make, validation, the access level and folder written into a draft, which Mac a route runs on and what is known
// about its CLI, the texts and options of each section, and the curl example of a revealed credential.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateListener.h"
#include "model/delegation/RouteDraft.h"
#include "model/delegation/Webhook.h"
#include "ui/Theme.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tandro {

// One free parameter as the user edits it; `id` tells two rows with the same text apart.
struct ParamRow
{
    QUuid id;
    QString key;
    QString value;

    bool operator==(const ParamRow &) const = default;
    // A row with a fresh id.
    static ParamRow make(QString key, QString value);
};

// The parameters the "On the Mac" section owns; they never show as rows.
inline constexpr QLatin1StringView FolderParam("cwd");
bool isReservedParam(const QString &name);

// The rows a route opens with: its parameters other than "cwd" and "access", by name in ascending order.
QList<ParamRow> paramRowsOf(const ParamMap &params);
// What a save sends: the draft's "cwd" and "access", then each row with key and value trimmed of spaces and tabs,
// rows with an empty key or value left out, a later row replacing an earlier entry of the same name.
ParamMap mergedParams(const ParamMap &draftParams, const QList<ParamRow> &rows);

// The draft a sheet opens with: the route's, or an empty one of `kind` for a new route.
RouteDraft initialDraft(const std::optional<Webhook> &route, Webhook::Kind kind);
// The sentence that blocks saving, or none: a URL route's URL first, then validateRouteDraft on the merged
// parameters.
std::optional<QString> routeValidationMessage(const RouteDraft &draft, const QList<ParamRow> &rows);
// What a save sends: the draft with the merged parameters, and a URL route's URL as normalizedLink reads it.
RouteDraft draftToSave(const RouteDraft &draft, const QList<ParamRow> &rows);

// The access level written into parameters: workspace write removes "access" rather than storing its word.
ParamMap withAccess(ParamMap params, AIAccess access);
// The folder field's rule: a blank text removes "cwd", anything else is stored as typed.
ParamMap withFolder(ParamMap params, const QString &typed);
// A chosen folder as stored: the home folder as "~", a folder inside it as "~/rest", any other path unchanged.
// Only a whole path segment counts: with home "/home/ann", "/home/anna/x" stays as it is.
QString homeRelativeFolder(const QString &path, const QString &home);

// What the editor knows about the Macs: this Mac's listener and, while signed in, the store's listeners.
struct MacContext
{
    bool hasStore = false;
    QUuid thisMacId;
    ListenerHealth thisHealth;
    bool thisIsEnabled = false;
    bool thisIsChecking = false;
    QString defaultFolder;
    QList<DelegateListener> listeners;        // the store's, most recently seen first
    QList<DelegateListener> visibleListeners; // Store::visibleListeners
    QDateTime now;
};

// The Mac the draft names when it is another Mac than this one and the store lists it.
std::optional<DelegateListener> remoteListener(const std::optional<QUuid> &listenerId, const MacContext &macs);
// Whether the draft names another Mac (known or not); such a route never reads "this Mac".
bool namesAnotherMac(const std::optional<QUuid> &listenerId, const MacContext &macs);
// The other Mac's name: its listener's, or "another Mac" when the store doesn't know it; none for this or any Mac.
std::optional<QString> otherMacName(const std::optional<QUuid> &listenerId, const MacContext &macs);
// What is known about the runner's CLI on the Mac the route runs on. This or any Mac: this Mac's own report once it
// was checked, else the first online Mac's; another Mac: its report only, none when the store doesn't know it.
std::optional<CLIHealth> runnerHealth(const RouteDraft &draft, const MacContext &macs);
QList<CLIModel> runnerModels(const std::optional<CLIHealth> &health);
std::optional<CLIModel> selectedModel(const QList<CLIModel> &models, const QString &model);

// "Claude Code 2.1 · signed in · ann@x · 5 models", or "Codex isn't installed on this Mac.".
QString healthSummary(const CLIHealth &health, AIRunner runner, const QString &macName);

// The CLI status block under the runner picker: a circle and a line, then a caption line; or a caption alone.
struct RunnerStatusLook
{
    std::optional<SystemColor> circle; // none: no first line
    QString title;
    QString caption;

    bool operator==(const RunnerStatusLook &) const = default;
};
RunnerStatusLook runnerStatus(const RouteDraft &draft, const MacContext &macs);

// One entry of a picker: what it shows and what it writes.
struct RouteOption
{
    QString label;
    QString value;

    bool operator==(const RouteOption &) const = default;
};
// "CLI default", the listed models but one with id "default", then the draft's own id when no model has it.
QList<RouteOption> modelOptions(const QList<CLIModel> &models, const QString &model);
// "Model default" (with the model's default effort), then the model's efforts.
QList<RouteOption> effortOptions(const CLIModel &model);
// The index of the option writing `value`, or -1.
int optionIndex(const QList<RouteOption> &options, const QString &value);

// "Any Mac", then each visible Mac, this one marked " (this Mac)"; a Mac the draft names that isn't among them is
// kept as a last option so the choice stays visible.
QList<RouteOption> runsOnOptions(const std::optional<QUuid> &listenerId, const MacContext &macs);

// The labels of the access levels in picker order, and the help text of each.
QStringList accessLabels();
QString accessHelp(AIAccess access);
int accessIndex(AIAccess access);
AIAccess accessAt(int index);

// The curl command that queues a prompt with a revealed token: each value single-quoted for a POSIX shell.
QString curlExample(const RouteCredential &credential);
// The credential's token, else its secret, else the empty text.
QString shownCredential(const RouteCredential &credential);
// `text` made safe inside single quotes for a POSIX shell: each "'" becomes '\''.
QString singleQuoteEscaped(const QString &text);

} // namespace tandro
